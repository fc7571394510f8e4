// The running program's playlist tab as an operator uses its cells' menu: a
// left click on a cell and into its panel, then right clicks on cells at
// three places in turn; each menu is read from the canvas with its corner
// where the pointer was, however far the click before it.
#include "program_fixture.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

// An empty cell's grey in the even columns (the odd ones are shaded); the
// cell panel's background.
const kvl_test::rgba empty_grey{114, 114, 114, 255};
constexpr int grey_tolerance = 3;
const kvl_test::rgba panel_grey{64, 64, 64, 255};
// ImGui may round a window's place by a pixel; its border is a pixel more.
constexpr int corner_tolerance = 3;

// The largest patch of a colour on the canvas; none when it is missing.
std::optional<pixel_box> largest(const kvl_test::screen_picture& s, const kvl_test::rgba& colour, int tolerance)
{
    std::optional<pixel_box> best;
    for (const pixel_box& b : patches(s, [&](const kvl_test::rgba& c) { return near(c, colour, tolerance); }))
        if (!best || b.n > best->n)
            best = b;
    return best;
}

// The menu: the largest patch of pixels that differ from the picture before
// it opened and are as dark as a menu's background; none below a menu's size.
std::optional<pixel_box> menu_box(const kvl_test::screen_picture& before, const kvl_test::screen_picture& now)
{
    if (before.w != now.w || before.h != now.h)
        return std::nullopt;
    kvl_test::screen_picture changed = now;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            const kvl_test::rgba a = before.at(x, y), b = now.at(x, y);
            const bool dark = b.r < 48 && b.g < 48 && b.b < 48;
            const bool differs = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 12;
            changed.px[size_t(y) * size_t(now.w) + size_t(x)] =
                dark && differs ? kvl_test::rgba{255, 255, 255, 255} : kvl_test::rgba{0, 0, 0, 255};
        }
    std::optional<pixel_box> best;
    for (const pixel_box& b : patches(changed, [](const kvl_test::rgba& c) { return c.r == 255; }))
        if (!best || b.n > best->n)
            best = b;
    if (!best || best->x2 - best->x1 < 60 || best->y2 - best->y1 < 60)
        return std::nullopt;
    return best;
}

} // namespace

class CellMenu : public ProgramStart {
protected:
    // The right button pressed and released with the pointer resting on a
    // point of the canvas, only when it lands there. The caller holds the
    // display lock.
    bool right_click_canvas(started_program& p, int x, int y)
    {
        int rx = 0, ry = 0;
        if (!rest_on_canvas(p, x, y, rx, ry))
            return false;
        XTestFakeButtonEvent(disp.d, 3, True, CurrentTime);
        XSync(disp.d, False);
        frames_after_input(p);
        XTestFakeButtonEvent(disp.d, 3, False, CurrentTime);
        XSync(disp.d, False);
        frames_after_input(p);
        return true;
    }
};

TEST_F(CellMenu, ACellsMenuOpensWithItsCornerAtThePointerThatOpenedIt)
{
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"1\"/>"
                        "<preload cols=\"1\" rows=\"1\"/><playlistgrid cols=\"4\" cues=\"8\"/></misc></windows>");
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    // The grid's columns of empty cells, on the editor's half of the canvas:
    // grey from its first cue to its last, a row's edge line stopping short
    // of the column's left edge. The first column's first cell is the active
    // one, in another colour; the odd columns are shaded.
    constexpr int cues = 8;
    std::vector<pixel_box> columns;
    kvl_test::screen_picture plain;
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            kvl_test::display_lock exclusive;
            plain = grab_canvas(p);
            columns.clear();
            for (const pixel_box& b : patches(plain, [](const kvl_test::rgba& c) {
                     return near(c, empty_grey, grey_tolerance);
                 }))
                if (b.x2 < plain.w / 2 && b.x2 - b.x1 >= 100 && b.x2 - b.x1 <= 400 && b.y2 - b.y1 >= cues * 12)
                    columns.push_back(b);
            return columns.size() == 2;
        },
        30s))
        << columns.size() << " columns of empty cells on the playlist tab";
    std::sort(columns.begin(), columns.end(), [](const pixel_box& a, const pixel_box& b) { return a.x1 < b.x1; });
    const pixel_box& whole = columns[1];
    const int cue_h = (whole.y2 - whole.y1 + 1) / cues;
    // A point a third into the cell of a column at a cue (from 0).
    struct place {
        int x, y;
    };
    const auto in_cell = [&](const pixel_box& column, int cue) {
        return place{column.x1 + (column.x2 - column.x1) / 3, whole.y1 + cue * cue_h + cue_h / 3};
    };

    // A left click on a cell, then one into the panel's background: the last
    // place ImGui saw the pointer.
    {
        kvl_test::display_lock exclusive;
        const place first = in_cell(whole, 0);
        ASSERT_TRUE(click_canvas(p, first.x, first.y));
    }
    std::optional<pixel_box> panel;
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            kvl_test::display_lock exclusive;
            panel = largest(grab_canvas(p), panel_grey, 2);
            return panel && panel->n > 2000;
        },
        20s))
        << "no cell panel";
    {
        kvl_test::display_lock exclusive;
        ASSERT_TRUE(click_canvas(p, panel->x2 - 20, panel->y2 - 10));
    }

    // Cells at three places in turn, apart in both directions.
    const std::vector<place> targets = {in_cell(columns[0], 2), in_cell(whole, 0), in_cell(columns[0], cues - 1)};
    kvl_test::screen_picture before;
    {
        kvl_test::display_lock exclusive;
        before = grab_canvas(p);
    }
    for (const place& target : targets) {
        const int x = target.x, y = target.y;
        SCOPED_TRACE("right click at " + std::to_string(x) + "," + std::to_string(y));
        // The press closes the menu open before; the release opens the cell's.
        std::optional<pixel_box> menu;
        bool placed = false;
        for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
            {
                kvl_test::display_lock exclusive;
                ASSERT_TRUE(right_click_canvas(p, x, y));
            }
            placed = kvl_test::wait_until(
                [&] {
                    kvl_test::display_lock exclusive;
                    menu = menu_box(before, grab_canvas(p));
                    return menu && std::abs(menu->x1 - x) <= corner_tolerance &&
                           std::abs(menu->y1 - y) <= corner_tolerance;
                },
                5s);
        }
        ASSERT_TRUE(menu) << "no menu came";
        EXPECT_TRUE(placed) << "the menu's corner is at " << menu->x1 << "," << menu->y1;
    }
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace kvl_program_test
