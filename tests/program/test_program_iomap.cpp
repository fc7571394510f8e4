// The IO map in the running program, as the operator programs with it: the
// panel hangs at the top of the Preload tab with the keyboard face, opens
// downwards by its lower edge, a key flashes its facet, and a facet dragged
// onto a slider maps that key to the slider.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

class ProgramIoMap : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"760\"/></windows>");
    }
};

// Pixels of the canvas's left half below the strip that `in` takes.
int count_left(const kvl_test::screen_picture& s, int from_y, const std::function<bool(const kvl_test::rgba&)>& in)
{
    int n = 0;
    for (int y = from_y; y < s.h; ++y)
        for (int x = 0; x < s.w / 2; ++x)
            n += in(s.at(x, y));
    return n;
}

// The face's key plates: the skin's bluish greys.
bool key_plate(const kvl_test::rgba& c)
{
    return c.b >= c.r + 4 && c.b <= c.r + 8 && c.r >= 90 && c.r <= 175;
}

// The flash over a key: red, with little green and blue (not the orange of
// the sliders).
bool flash(const kvl_test::rgba& c)
{
    return c.r > 110 && c.g < 90 && c.b < 90;
}

TEST_F(ProgramIoMap, TheKeyboardFaceFlashesItsKeyAndADraggedFacetMapsIt)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    // Minimised, the panel is its header strip; its grip at the strip's
    // lower right corner opens it downwards.
    int strip = 0;
    kvl_test::screen_picture open;
    for (int attempt = 0; attempt < 5 && !open.w; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture closed = grab_canvas(p);
        strip = io_map_strip_bottom(closed);
        ASSERT_GT(strip, 10) << "no IO map header at the top of the Preload tab";
        ASSERT_LT(count_left(closed, strip, key_plate), 5000) << "a face shows while the panel is minimised";
        const int grip_x = closed.w / 2 - 8, grip_y = strip - 7;
        if (!drag_canvas(p, grip_x, grip_y, grip_x, closed.h * 3 / 4))
            continue;
        frames_after_input(p);
        const kvl_test::screen_picture s = grab_canvas(p);
        if (count_left(s, strip, key_plate) > 20000)
            open = s;
    }
    ASSERT_TRUE(open.w) << "the panel did not open onto the keyboard face";

    // The A key flashes its facet.
    std::vector<pixel_box> lit;
    for (int attempt = 0; attempt < 5 && lit.empty(); ++attempt) {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_a});
        frames_after_input(p);
        const kvl_test::screen_picture s = grab_canvas(p);
        for (const pixel_box& b : patches(s, flash))
            if (b.n > 100 && b.cx() < s.w / 2 && b.cy() > strip)
                lit.push_back(b);
    }
    ASSERT_FALSE(lit.empty()) << "the key's facet did not flash";
    // The plate's highlight may cut the flash in two: the largest part is the key.
    const pixel_box key = *std::max_element(lit.begin(), lit.end(), [](const pixel_box& a, const pixel_box& b) {
        return a.n < b.n;
    });
    for (const pixel_box& b : lit)
        EXPECT_LT(std::abs(b.cx() - key.cx()) + std::abs(b.cy() - key.cy()), 40) << "another key flashed";

    // Dragged onto the first track's fader, the facet maps the key to it:
    // the key then moves the fader.
    const kvl_test::rgba orange{255, 160, 0, 255};
    auto fader_orange = [&](const kvl_test::screen_picture& s) {
        int n = 0;
        for (int y = s.h / 3; y < s.h * 2 / 3; ++y)
            for (int x = s.w / 2; x < s.w * 11 / 20; ++x)
                n += near(s.at(x, y), orange, 40);
        return n;
    };
    pixel_box fader;
    {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture s = grab_canvas(p);
        const std::vector<pixel_box> bars = patches(s, [&](const kvl_test::rgba& c) { return near(c, orange, 40); });
        for (const pixel_box& b : bars)
            if (b.cx() > s.w / 2 && b.cx() < s.w * 11 / 20 && b.y2 - b.y1 > 50)
                fader = b;
        ASSERT_GT(fader.n, 0) << "no track fader on the right";
        ASSERT_TRUE(drag_canvas(p, key.cx(), key.cy(), fader.cx(), fader.cy()));
        frames_after_input(p);
    }
    int before = 0;
    {
        kvl_test::display_lock exclusive;
        before = fader_orange(grab_canvas(p));
    }
    bool moved = false;
    for (int attempt = 0; attempt < 10 && !moved; ++attempt) {
        kvl_test::display_lock exclusive;
        press_keys(disp.d, p.windows.main, {XK_a});
        frames_after_input(p);
        const kvl_test::screen_picture s = grab_canvas(p);
        moved = std::abs(fader_orange(s) - before) > 200;
    }
    EXPECT_TRUE(moved) << "the key did not move the fader it was mapped to";
    ASSERT_EQ(run.terminate(), 0);
}

} // namespace
