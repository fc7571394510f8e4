// Keystone editing in the running program, as the operator does it: the
// Keystone tab shows the element over the mix; in Pivot Mode a corner pivot
// dragged with the pointer warps the output window, and Undo, from the menu
// or its key, puts the output back as it was.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The editor's tab the remote selects by index.
constexpr float keystone_tab = 3;
// The File menu and its Undo item.
constexpr int file_menu = 0;
constexpr int item_undo = 7;

// The box of the pixels showing the colour.
pixel_box box_of(const kvl_test::screen_picture& s, const kvl_test::rgba& colour, int tolerance)
{
    pixel_box b{s.w, s.h, -1, -1, 0};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            if (near(s.at(x, y), colour, tolerance)) {
                b.x1 = std::min(b.x1, x), b.x2 = std::max(b.x2, x);
                b.y1 = std::min(b.y1, y), b.y2 = std::max(b.y2, y);
                ++b.n;
            }
    return b;
}

// The mix's picture in the Keystone tab's Mapping View: the largest patch of
// tinted pixels (the grey mesh and the canvas around it have none); the
// view's own preview shows a small copy.
pixel_box tinted_patch(const kvl_test::screen_picture& s)
{
    pixel_box best;
    for (const pixel_box& b : patches(s, [](const kvl_test::rgba& c) { return int(c.r) > int(c.b) + 25; }))
        // The editor's half: the right one holds the renderer's preview of the mix and the tracks.
        if (b.x2 < s.w / 2 && b.n > best.n)
            best = b;
    return best;
}

// The element around the patch: the mesh reaches out from it to the
// element's outline, beyond which the canvas is dark.
pixel_box element_around(const kvl_test::screen_picture& s, const pixel_box& patch)
{
    const auto dark = [&](int x, int y) {
        const kvl_test::rgba c = s.at(x, y);
        return std::max({c.r, c.g, c.b}) < 40;
    };
    pixel_box b = patch;
    while (b.x1 > 0 && !dark(b.x1 - 1, patch.cy()))
        --b.x1;
    while (b.x2 + 1 < s.w && !dark(b.x2 + 1, patch.cy()))
        ++b.x2;
    while (b.y1 > 0 && !dark(patch.cx(), b.y1 - 1))
        --b.y1;
    while (b.y2 + 1 < s.h && !dark(patch.cx(), b.y2 + 1))
        ++b.y2;
    b.n = (b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
    return b;
}

// A pivot's handle drawn at the point: a small light grey square, where an
// outline alone passes with a line of a pixel.
bool pivot_at(const kvl_test::screen_picture& s, int cx, int cy)
{
    int n = 0;
    for (int y = std::max(cy - 5, 0); y <= std::min(cy + 5, s.h - 1); ++y)
        for (int x = std::max(cx - 5, 0); x <= std::min(cx + 5, s.w - 1); ++x) {
            const kvl_test::rgba c = s.at(x, y);
            n += c.r > 150 && std::abs(int(c.r) - int(c.g)) < 6 && std::abs(int(c.r) - int(c.b)) < 6 ? 1 : 0;
        }
    return n >= 40;
}

class ProgramKeystoneEdit : public ProgramStart {
protected:
    static constexpr int out_w = 320;

    void SetUp() override
    {
        ProgramStart::SetUp();
        // A picture of the output's shape, drawn at its own size in the
        // output's middle: each of its corners shows where the mesh went.
        picture = media_picture("stage.png", colour);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // The element as the Keystone tab draws it, once it shows the mix.
    pixel_box element_on_canvas(started_program& p)
    {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            kvl_test::screen_picture canvas;
            {
                kvl_test::display_lock exclusive;
                canvas = grab_canvas(p);
            }
            const pixel_box patch = tinted_patch(canvas);
            if (patch.n > 100) {
                const pixel_box element = element_around(canvas, patch);
                // The picture fills a fifth of the output's width: the mesh reaches well beyond it.
                if (element.x2 - element.x1 > 3 * (patch.x2 - patch.x1))
                    return element;
            }
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    const kvl_test::rgba colour{230, 120, 20, 255};
    std::filesystem::path picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

// A corner of a box, left or right and top or bottom as the screen shows it.
struct box_corner {
    bool right, bottom;
    int x(const pixel_box& b, int inset = 0) const { return right ? b.x2 - inset : b.x1 + inset; }
    int y(const pixel_box& b, int inset = 0) const { return bottom ? b.y2 - inset : b.y1 + inset; }
    box_corner opposite() const { return {!right, !bottom}; }
};

TEST_F(ProgramKeystoneEdit, ADraggedCornerPivotWarpsTheOutputAndUndoPutsItBack)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(show_on_output(p, picture, colour)) << "the picture did not reach the output";
    const kvl_test::screen_picture plain = settled_output(p);
    ASSERT_EQ(plain.w, out_w);
    const pixel_box shown = box_of(plain, colour, 8);
    ASSERT_GT(shown.n, 0);

    osc.send_float("/kvl/editor", keystone_tab);
    const pixel_box element = element_on_canvas(p);
    ASSERT_GT(element.n, 0) << "the Keystone tab shows no element over the mix";
    // A fresh element is in Element Mode: its double-click steps on to Pivot
    // Mode, where the pivots show.
    ASSERT_TRUE(double_click_to_pivot_mode(p, element, [&](const kvl_test::screen_picture& s) {
        return pivot_at(s, element.x1, element.y2);
    })) << "double-clicks on the element never showed its pivots";

    struct row {
        const char* what;
        box_corner corner;
        bool undo_from_menu; // else its key
    };
    const row rows[] = {
        {"lower left, Undo from the menu", {false, true}, true},
        {"upper right, Ctrl+Z", {true, false}, false},
        {"upper left, Ctrl+Z", {false, false}, false},
        {"lower right, Undo from the menu", {true, true}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The corner a quarter of the element's size inwards, once the press
        // lands on the canvas.
        const int dx = (element.x2 - element.x1) / 4, dy = (element.y2 - element.y1) / 4;
        bool dragged = false;
        for (int attempt = 0; attempt < 5 && !dragged; ++attempt) {
            kvl_test::display_lock exclusive;
            dragged = drag_canvas(p, r.corner.x(element), r.corner.y(element),
                                  r.corner.x(element) + (r.corner.right ? -dx : dx),
                                  r.corner.y(element) + (r.corner.bottom ? -dy : dy));
        }
        ASSERT_TRUE(dragged) << "the pointer never reached the corner";
        const kvl_test::screen_picture moved = settled_output(p);
        ASSERT_EQ(moved.w, out_w);
        // The picture's corner on the dragged side leaves; the opposite one stays.
        EXPECT_FALSE(near(moved.at(r.corner.x(shown, 2), r.corner.y(shown, 2)), colour, 8))
            << "the picture's near corner did not move";
        EXPECT_TRUE(
            near(moved.at(r.corner.opposite().x(shown, 2), r.corner.opposite().y(shown, 2)), colour, 8))
            << "the picture's far corner moved";
        EXPECT_GT(pixels_differing(plain, moved), shown.n / 5) << "the dragged corner did not show";

        if (r.undo_from_menu) {
            bool picked = false;
            for (int attempt = 0; attempt < 5 && !picked; ++attempt) {
                kvl_test::display_lock exclusive;
                picked = pick_menu_item(disp.d, p, file_menu, item_undo);
            }
            ASSERT_TRUE(picked) << "the click never reached the menu bar";
        } else {
            kvl_test::display_lock exclusive;
            press_keys(disp.d, p.windows.main, {XK_Control_L, XK_z});
        }
        ASSERT_TRUE(output_showing(
            p, [&](const auto& s) { return pixels_differing(plain, s) == 0; }, 20s))
            << "Undo did not put the output back";
    }

    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
