// The operator's main window as the real program draws it: the editor with
// the preload places fills the left half, and the right half holds the output
// renderer's panel, the track manager and the layer manager, top to bottom,
// each found by what it draws.
#include "program/program_fixture.h"

#include <algorithm>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// What only the panels of the right half draw.
// The active track's frame in the track manager.
const kvl_test::rgba active_track_red{76, 0, 0, 255};
// The layer manager's slot buttons.
const kvl_test::rgba slot_grey{115, 115, 115, 255};
// Nothing drawn: the clear colour (and the renderer's preview of an empty output).
const kvl_test::rgba black{0, 0, 0, 255};

std::string describe(const pixel_box& b)
{
    std::ostringstream o;
    o << "(" << b.x1 << ", " << b.y1 << ")-(" << b.x2 << ", " << b.y2 << ") of " << b.n << " pixels";
    return o.str();
}

int width(const pixel_box& b)
{
    return b.x2 - b.x1 + 1;
}
int height(const pixel_box& b)
{
    return b.y2 - b.y1 + 1;
}

// The panels as the picture shows them; a box with n 0 was not found.
struct main_window_panels {
    // The active track's frame: the largest patch of its red.
    pixel_box track_manager;
    // The layer manager's list of slots: the longest column of slot buttons
    // of one width with one left edge, one below the other.
    pixel_box layer_slots;
    int slot_count = 0;
    // The renderer's preview: the uppermost wide black box of the right half.
    pixel_box renderer_preview;
    // Black boxes reaching into the left half: a hole, or the renderer's
    // preview over the places.
    std::vector<pixel_box> left_black;
    // Drawn pixels of the right half, of all of them.
    double right_drawn_share = 0;
};

main_window_panels find_panels(const kvl_test::screen_picture& s)
{
    main_window_panels out;
    const int half = s.w / 2;
    for (const pixel_box& b :
         patches(s, [](const kvl_test::rgba& c) { return near(c, active_track_red, 8); }))
        if (b.n > out.track_manager.n)
            out.track_manager = b;

    // Slot buttons: wide, flat patches; the list is the longest column of them.
    std::vector<pixel_box> buttons;
    for (const pixel_box& b : patches(s, [](const kvl_test::rgba& c) { return near(c, slot_grey, 3); }))
        if (width(b) >= s.w / 16 && height(b) >= 8 && height(b) * 3 < width(b))
            buttons.push_back(b);
    for (const pixel_box& first : buttons) {
        pixel_box column = first;
        int count = 0;
        for (const pixel_box& b : buttons)
            if (std::abs(b.x1 - first.x1) <= 1 && std::abs(width(b) - width(first)) <= 1) {
                ++count;
                column.y1 = std::min(column.y1, b.y1), column.y2 = std::max(column.y2, b.y2);
                column.x2 = std::max(column.x2, b.x2);
                column.n += b.n;
            }
        if (count > out.slot_count) {
            out.slot_count = count;
            out.layer_slots = column;
        }
    }

    const std::vector<pixel_box> dark = patches(s, [](const kvl_test::rgba& c) { return near(c, black, 2); });
    for (const pixel_box& b : dark) {
        // Solid boxes only: the thin lines between the windows join into one patch.
        if (b.n < 100 || b.n * 10 < width(b) * height(b) * 9)
            continue;
        if (b.x1 < half)
            out.left_black.push_back(b);
        else if (width(b) >= s.w / 8 && height(b) >= s.h / 20 &&
                 (out.renderer_preview.n == 0 || b.y1 < out.renderer_preview.y1))
            out.renderer_preview = b;
    }
    int drawn = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = half; x < s.w; ++x)
            drawn += near(s.at(x, y), black, 2) ? 0 : 1;
    out.right_drawn_share = double(drawn) / double(std::max(1, (s.w - half) * s.h));
    return out;
}

class ProgramMainWindow : public ProgramStart {
protected:
    // The canvas once the track manager shows on it (the first frames may
    // come before the panels are laid out), else the last look.
    kvl_test::screen_picture look(started_program& p)
    {
        kvl_test::screen_picture last;
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            kvl_test::screen_picture s;
            {
                kvl_test::display_lock exclusive;
                s = grab_canvas(p);
            }
            if (s.w > 0) {
                last = std::move(s);
                if (find_panels(last).track_manager.n > 0)
                    break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return last;
    }
};

TEST_F(ProgramMainWindow, TheRightHalfHoldsTheRendererTheTrackManagerAndTheLayerManager)
{
    // A first run: the editor opens on its Preload tab, the places in the left half.
    write_configuration(home.path(), "<windows><misc><editor last_active_tab=\"0\"/></misc></windows>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const kvl_test::screen_picture s = look(p);
    ASSERT_GT(s.w, 0) << "the main window's canvas could not be read";
    const int half = s.w / 2;
    const main_window_panels found = find_panels(s);

    // Nothing left undrawn in the right half: the panels fill it.
    EXPECT_GT(found.right_drawn_share, 0.5) << "the right half of the main window is black";

    ASSERT_GT(found.track_manager.n, 0) << "no track manager in the main window";
    EXPECT_GE(found.track_manager.x1, half) << "track manager at " << describe(found.track_manager);
    EXPECT_GE(width(found.track_manager), s.w / 8) << describe(found.track_manager);
    EXPECT_GE(height(found.track_manager), s.h / 10) << describe(found.track_manager);

    ASSERT_GE(found.slot_count, 4) << "no layer manager's slot list in the main window";
    EXPECT_GE(found.layer_slots.x1, half) << "layer manager's slots at " << describe(found.layer_slots);

    ASSERT_GT(found.renderer_preview.n, 0) << "no renderer's preview in the right half";
    // Top to bottom: the renderer, the track manager, the layer manager.
    EXPECT_LT(found.renderer_preview.y2, found.track_manager.y1)
        << "renderer " << describe(found.renderer_preview) << ", track manager "
        << describe(found.track_manager);
    EXPECT_LT(found.track_manager.y2, found.layer_slots.y1)
        << "track manager " << describe(found.track_manager) << ", layer manager "
        << describe(found.layer_slots);

    // Nothing black over the places: no hole and no renderer's panel there.
    for (const pixel_box& b : found.left_black)
        ADD_FAILURE() << "black over the left half at " << describe(b);

    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
