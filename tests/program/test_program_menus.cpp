// The main window's menus from the keyboard while the canvas has the focus,
// as in any program of the desktop: Alt with a menu's underlined letter opens
// that menu, F10 the first one, and every shortcut a menu shows runs its item.
#include "program/program_fixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <gtk/gtk.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <wx/accel.h>
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include "app/kvl_menubar.h"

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

// A shortcut as a menu shows it beside an item (the toolkit may add one the
// label does not spell, as for a stock item), with the item it belongs to.
struct shown_shortcut {
    std::string label;
    int id = 0;
    guint key = 0; // the key's symbol, as the display's keyboard names it
    bool ctrl = false, shift = false, alt = false;
};

void collect_shown(wxMenu* menu, std::vector<shown_shortcut>& out)
{
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->GetSubMenu()) {
            collect_shown(item->GetSubMenu(), out);
            continue;
        }
        GtkWidget* widget = item->GetMenuItem();
        if (item->IsSeparator() || !widget)
            continue;
        // What the item's label shows beside its text: the visible key of
        // the accelerators that activate the item.
        guint key = 0;
        GdkModifierType mods = GdkModifierType(0);
        GList* closures = gtk_widget_list_accel_closures(widget);
        for (GList* l = closures; l && key == 0; l = l->next) {
            auto* closure = static_cast<GClosure*>(l->data);
            GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
            GtkAccelKey* found =
                group ? gtk_accel_group_find(
                            group, [](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean { return c == wanted; },
                            closure)
                      : nullptr;
            if (found && (found->accel_flags & GTK_ACCEL_VISIBLE)) {
                key = found->accel_key;
                mods = found->accel_mods;
            }
        }
        g_list_free(closures);
        if (key == 0)
            continue;
        out.push_back({item->GetItemLabelText().utf8_string(), item->GetId(), key,
                       (mods & GDK_CONTROL_MASK) != 0, (mods & GDK_SHIFT_MASK) != 0,
                       (mods & GDK_MOD1_MASK) != 0});
    }
}

// The program's menu bar, built here by the program's own code on a main
// window of this process, and the shortcuts its menus show; with the command
// its accelerator table gives each (-1: none).
struct shown_menubar {
    std::vector<shown_shortcut> shortcuts;
    std::vector<int> table_commands;
};

shown_menubar read_menubar()
{
    shown_menubar out;
    wxFileHistory history; // outlives the frame, whose menu it was told to use
    auto* frame = new wxFrame(nullptr, wxID_ANY, "menu bar as shown", wxPoint(40, 40), wxSize(800, 500));
    kvl_build_menubar(*frame, history);
    wxMenuBar* bar = frame->GetMenuBar();
    for (size_t m = 0; bar && m < bar->GetMenuCount(); ++m)
        collect_shown(bar->GetMenu(m), out.shortcuts);
    const wxAcceleratorTable* table = frame->GetAcceleratorTable();
    for (const shown_shortcut& s : out.shortcuts) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = s.key < 128 ? std::toupper(int(s.key)) : int(s.key);
        key.m_controlDown = s.ctrl;
        key.m_shiftDown = s.shift;
        key.m_altDown = s.alt;
        out.table_commands.push_back(table ? table->GetCommand(key) : -1);
    }
    frame->Destroy();
    kvl_test::pump_events();
    return out;
}

std::string keys_text(const shown_shortcut& s)
{
    return std::string(s.ctrl ? "Ctrl+" : "") + (s.shift ? "Shift+" : "") + (s.alt ? "Alt+" : "") +
           char(std::toupper(int(s.key)));
}

// The shortcut's keys pressed and released on the main window.
void press_shortcut(Display* d, const started_program& p, const shown_shortcut& s)
{
    const KeySym key = s.key;
    if (s.ctrl && s.shift)
        press_keys(d, p.windows.main, {XK_Control_L, XK_Shift_L, key});
    else if (s.ctrl && s.alt)
        press_keys(d, p.windows.main, {XK_Control_L, XK_Alt_L, key});
    else if (s.ctrl)
        press_keys(d, p.windows.main, {XK_Control_L, key});
    else if (s.alt)
        press_keys(d, p.windows.main, {XK_Alt_L, key});
    else
        press_keys(d, p.windows.main, {key});
}

// Counts the openings of a folder (a listing opens it).
class folder_openings {
public:
    explicit folder_openings(const std::filesystem::path& dir)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, dir.c_str(), IN_OPEN);
    }
    ~folder_openings()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    folder_openings(const folder_openings&) = delete;
    folder_openings& operator=(const folder_openings&) = delete;
    bool ok() const { return m_fd >= 0 && m_watch >= 0; }

    // Openings of the folder itself reported within the time.
    int count_for(std::chrono::milliseconds duration)
    {
        int n = 0;
        for (auto end = std::chrono::steady_clock::now() + duration;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return n;
            pollfd pfd{m_fd, POLLIN, 0};
            if (poll(&pfd, 1, int(left.count())) <= 0)
                continue;
            alignas(inotify_event) char buf[4096];
            const ssize_t got = read(m_fd, buf, sizeof buf);
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if ((e->mask & IN_OPEN) && (e->mask & IN_ISDIR) && e->len == 0)
                    ++n;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

// Each shortcut a menu shows, pressed on the main window, runs its item. The
// interface password is set: a guarded item asks for it first (and Escape
// refuses, so that nothing runs, Exit included); Reload Effects, not guarded,
// reads the effects folder again.
TEST_F(ProgramStart, EveryShortcutAMenuShowsRunsItsItem)
{
    const shown_menubar bar = read_menubar();
    ASSERT_GE(bar.shortcuts.size(), 20u) << "the menus show no shortcuts";
    for (size_t i = 0; i < bar.shortcuts.size(); ++i)
        EXPECT_EQ(bar.table_commands[i], bar.shortcuts[i].id)
            << bar.shortcuts[i].label << " shows " << keys_text(bar.shortcuts[i])
            << ", which the main window's accelerator table does not give to it";

    write_configuration(home.path(), "");
    std::filesystem::create_directories(home.path() / ".korvalith");
    {
        std::ofstream out(home.path() / ".korvalith" / "password.txt");
        out << "secret\n";
    }
    const std::filesystem::path effects = kvl_test::program_path().parent_path() / "effects";
    folder_openings effect_reads(effects);
    ASSERT_TRUE(effect_reads.ok()) << "cannot watch " << effects;

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());

    for (const shown_shortcut& s : bar.shortcuts) {
        SCOPED_TRACE(s.label + " (" + keys_text(s) + ")");
        if (s.id == kvl_cmd::reload_fx) {
            effect_reads.count_for(std::chrono::milliseconds(0)); // the start's own reads
            {
                kvl_test::display_lock exclusive;
                press_shortcut(disp.d, p, s);
            }
            EXPECT_GT(effect_reads.count_for(5s), 0) << "the effects folder was not read again";
            continue;
        }
        Window asked = 0;
        {
            kvl_test::display_lock exclusive;
            for (int attempt = 0; attempt < 2 && !asked; ++attempt) {
                press_shortcut(disp.d, p, s);
                asked = wait_for_window(disp.d, run.pid(), "Password", 5s);
            }
        }
        EXPECT_NE(asked, Window(0)) << "the item did not run: it asked for no password";
        if (asked) {
            ASSERT_TRUE(close_with_escape(disp.d, run, asked, "Password"));
        }
    }
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
