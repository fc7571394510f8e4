// The main window's menus from the keyboard while the canvas has the focus,
// as in any program of the desktop: Alt with a menu's underlined letter opens
// that menu, F10 the first one.
#include "program/program_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// An open menu: a pop-up window the program put on the screen by itself.
struct popup {
    Window w = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<popup> shown_popups(Display* d, pid_t pid)
{
    std::vector<popup> out;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n))
        return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || !a.override_redirect)
            continue;
        if (window_pid(d, children[i]) != static_cast<unsigned long>(pid))
            continue;
        out.push_back(popup{children[i], a.x, a.y, a.width, a.height});
    }
    if (children)
        XFree(children);
    return out;
}

// The menu the program opened, once it is up; nothing when none came.
std::optional<popup> wait_for_menu(Display* d, pid_t pid)
{
    std::optional<popup> found;
    kvl_test::wait_until(
        [&] {
            XSync(d, False);
            for (const popup& p : shown_popups(d, pid))
                if (p.width > 20 && p.height > 20)
                    found = p;
            return found.has_value();
        },
        5s);
    return found;
}

bool menus_closed(Display* d, pid_t pid)
{
    return kvl_test::wait_until(
        [&] {
            XSync(d, False);
            return shown_popups(d, pid).empty();
        },
        10s);
}

// The item lines a menu's picture shows: bands of rows that differ from the
// menu's background colour (text, or the highlight of the selected item),
// told from the thin separator lines between groups.
int item_lines(const kvl_test::screen_picture& s)
{
    constexpr int margin = 8;   // the frame at the sides
    constexpr int min_line = 6; // rows of a line of text; a separator has one or two
    if (s.w <= 2 * margin || s.h < min_line)
        return 0;
    std::map<uint32_t, int> colours;
    auto key = [](const kvl_test::rgba& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; };
    for (const kvl_test::rgba& c : s.px)
        ++colours[key(c)];
    const uint32_t background = std::max_element(colours.begin(), colours.end(), [](auto& a, auto& b) {
                                    return a.second < b.second;
                                })->first;
    int lines = 0, run = 0;
    for (int y = 0; y <= s.h; ++y) {
        int ink = 0;
        for (int x = margin; y < s.h && x < s.w - margin; ++x)
            if (key(s.at(x, y)) != background)
                ++ink;
        if (ink > 3) {
            ++run;
            continue;
        }
        if (run >= min_line)
            ++lines;
        run = 0;
    }
    return lines;
}

struct opened_menu {
    popup where;
    int items = 0;
};

// Keys pressed on the main window (its canvas has the focus), then the menu
// they opened, read back and closed again with Escape.
std::optional<opened_menu> open_with_keys(Display* d, const started_program& p, pid_t pid,
                                          std::initializer_list<KeySym> keys)
{
    kvl_test::display_lock exclusive;
    XRaiseWindow(d, p.windows.main);
    XSync(d, False);
    if (!menus_closed(d, pid))
        return std::nullopt;
    // Another test's window may take the focus in between: a press that went
    // there opened nothing, so pressing again is harmless.
    std::optional<popup> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
        press_keys(d, p.windows.main, keys);
        menu = wait_for_menu(d, pid);
    }
    if (!menu)
        return std::nullopt;
    opened_menu out{*menu, 0};
    // The menu is drawn just after it is mapped: read it until two looks agree.
    int before = -1;
    kvl_test::wait_until(
        [&] {
            std::this_thread::sleep_for(50ms);
            const int now = item_lines(kvl_test::grab_window(d, menu->w, menu->width, menu->height));
            const bool settled = now > 0 && now == before;
            before = now;
            out.items = now;
            return settled;
        },
        5s);
    press_keys(d, p.windows.main, {XK_Escape});
    EXPECT_TRUE(menus_closed(d, pid)) << "Escape did not close the menu";
    return out;
}

TEST_F(ProgramStart, MenusOpenFromTheKeyboardWhileTheCanvasHasTheFocus)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    // "&File": New Show to Go Kiosk Mode, eleven items (two submenus among them).
    const std::optional<opened_menu> file = open_with_keys(disp.d, p, run.pid(), {XK_Alt_L, XK_f});
    ASSERT_TRUE(file) << "Alt+F opened no menu";
    EXPECT_EQ(file->items, 11);

    // "&Set": its five items, further right along the bar.
    const std::optional<opened_menu> set = open_with_keys(disp.d, p, run.pid(), {XK_Alt_L, XK_s});
    ASSERT_TRUE(set) << "Alt+S opened no menu";
    EXPECT_EQ(set->items, 5);
    EXPECT_GT(set->where.x, file->where.x);

    // "S&ettings", the last menu, by the letter that is not its first.
    const std::optional<opened_menu> settings = open_with_keys(disp.d, p, run.pid(), {XK_Alt_L, XK_e});
    ASSERT_TRUE(settings) << "Alt+E opened no menu";
    EXPECT_GT(settings->where.x, set->where.x);
    EXPECT_EQ(settings->items, 13);

    // F10: the first menu, File.
    const std::optional<opened_menu> first = open_with_keys(disp.d, p, run.pid(), {XK_F10});
    ASSERT_TRUE(first) << "F10 opened no menu";
    EXPECT_EQ(first->where.x, file->where.x);
    EXPECT_EQ(first->where.height, file->where.height);
    EXPECT_EQ(first->items, file->items);

    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
