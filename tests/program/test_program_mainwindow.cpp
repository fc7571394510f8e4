// The operator's main window as the real program draws it: the editor with
// the preload places fills the left half, and the right half holds the output
// renderer's panel, the track manager and the layer manager, top to bottom,
// each found by what it draws.
#include "program/program_fixture.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// What is wrong with the main window's layout in the picture; nothing when
// the right half holds the renderer's panel, the track manager and the layer
// manager, top to bottom, and nothing of them lies over the left half.
std::vector<std::string> layout_faults(const kvl_test::screen_picture& s)
{
    std::vector<std::string> faults;
    const auto fault = [&](bool bad, const std::string& what) {
        if (bad)
            faults.push_back(what);
    };
    const int half = s.w / 2;
    const main_window_panels found = find_panels(s);
    // Nothing left undrawn in the right half: the panels fill it.
    fault(found.right_drawn_share <= 0.5, "the right half of the main window is black");

    const pixel_box& tracks = found.track_manager;
    if (tracks.n == 0)
        faults.push_back("no track manager in the main window");
    else
        // From the middle of the window, past a margin of a few pixels.
        fault(tracks.x1 < half || tracks.x1 > half + s.w / 64 || width(tracks) < s.w / 8 ||
                  height(tracks) < s.h / 10,
              "track manager at " + describe(tracks));

    const pixel_box& slots = found.layer_slots;
    if (found.slot_count < 4)
        faults.push_back("no layer manager's slot list in the main window");
    else
        fault(slots.x1 < half, "layer manager's slots at " + describe(slots));

    const pixel_box& preview = found.renderer_preview;
    if (preview.n == 0)
        faults.push_back("no renderer's preview in the right half");
    // Top to bottom: the renderer, the track manager, the layer manager.
    if (preview.n > 0 && tracks.n > 0)
        fault(preview.y2 >= tracks.y1,
              "renderer " + describe(preview) + " not above the track manager " + describe(tracks));
    if (tracks.n > 0 && found.slot_count >= 4)
        fault(tracks.y2 >= slots.y1,
              "track manager " + describe(tracks) + " not above the layer manager " + describe(slots));

    // Nothing black over the places: no hole and no renderer's panel there.
    for (const pixel_box& b : found.left_black)
        faults.push_back("black over the left half at " + describe(b));
    return faults;
}

class ProgramMainWindow : public ProgramStart {
protected:
    // The faults of the main window's layout once there are none, else of
    // the last look: the first frames may come before the panels are laid
    // out, and another program's window may stand over the canvas for a
    // moment.
    std::vector<std::string> layout_faults_settled(started_program& p)
    {
        std::vector<std::string> faults{"the main window's canvas could not be read"};
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            kvl_test::screen_picture s;
            {
                kvl_test::display_lock exclusive;
                s = grab_canvas(p);
            }
            if (s.w > 0) {
                faults = layout_faults(s);
                if (faults.empty())
                    break;
            }
            std::this_thread::sleep_for(100ms);
        }
        return faults;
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
    for (const std::string& fault : layout_faults_settled(p))
        ADD_FAILURE() << fault;

    // The operator makes the window smaller and wider: the halves follow it.
    ASSERT_TRUE(shrink_main_window(p, 1100, 560)) << "the main window's canvas kept its size";
    for (const std::string& fault : layout_faults_settled(p))
        ADD_FAILURE() << "resized: " << fault;
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
