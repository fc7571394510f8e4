/*
 * Exercises the desktop helpers against real and made-up surroundings: monitor geometry, pointer
 * and keys, dialogs, menus and drops, the screensaver lock, locale, vsync, frame-rate warnings and
 * the file manager. Pure calculations run on hand-built data, while tests that need a window,
 * focus or a GL context go through KVL_SKIP_OR_FAIL when the display can't provide it. Most tests
 * share a fixture that sets up a configuration and a log capture and afterwards puts back the
 * process-wide canvas size and main window. External programs are replaced by small shell scripts
 * that write down how they were called, and the tests read those records back. Much of the tested
 * state outlives a single test, so the reset calls and their order matter.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glx.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file that doesn't exist gives an empty list, since the first getline fails. The screensaver
// tests use this to mean that the program has not been called yet.
std::vector<std::string> read_lines(const fs::path& p)
{
    std::vector<std::string> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void write_script(const fs::path& p, const std::string& body)
{
    {
        // The inner block closes the stream before anything can run the script. Linux refuses to
        // execute a file that is still open for writing, and buffered text might not be on disk
        // yet.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << "#!/bin/sh\n" << body;
    }
    // Replaces the mode instead of adding to it, so the script ends up readable, writable and
    // executable for the owner alone.
    fs::permissions(p, fs::perms::owner_all);
}

// Waits, dispatching events, until the condition holds or about ten seconds pass.
bool wait_until(const std::function<bool()>& cond)
{
    for (int i = 0; i < 500; ++i) {
        if (cond())
            return true;
        // With a GUI the conditions usually depend on events being handled, so plain sleeping
        // would leave them false until the time is up.
        if (kvl_test::have_gui())
            kvl_test::pump_events(20ms);
        else
            std::this_thread::sleep_for(20ms);
    }
    // One last check, so that a condition which became true during the final 20 ms still counts.
    return cond();
}

// Runs a program and waits for it, without a shell.
int run_sync(std::vector<const char*> argv)
{
    // The array form of wxExecute finds the end of the arguments by a null pointer. The vector is
    // taken by value, so the caller's list stays as it was.
    argv.push_back(nullptr);
    // Keeps wx messages about a program that can't be started out of the log; the failure shows in
    // the return value alone.
    wxLogNull quiet;
    // Gives the exit code of the program, or -1 if it could not be started. No events are
    // dispatched during the wait, so no handler runs in between.
    return int(wxExecute(argv.data(), wxEXEC_SYNC | wxEXEC_NOEVENTS));
}

// Holds Control on the test display while it lives.
class control_held {
public:
    control_held() { m_ok = run_sync({"/usr/bin/xdotool", "keydown", "ctrl"}) == 0; }
    // Releases the key even if pressing it reported a failure. A key left down would change what
    // later tests on the same display see.
    ~control_held() { run_sync({"/usr/bin/xdotool", "keyup", "ctrl"}); }
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// A fresh home and configuration per test, held as the engine holds it, with
// our own log target at the level the application sets.
class DesktopTest : public ::testing::Test {
protected:
    // The configuration and the log scope are made here and not with the fixture object, so that
    // TearDown can end them in a chosen order.
    void SetUp() override
    {
        m_conf.emplace();
        m_active.emplace(m_log, wxLOG_Status);
        // The canvas size is global and several tests overwrite it, so the values found here are
        // put back in TearDown.
        m_saved_w = kvl_frameclock::breite;
        m_saved_h = kvl_frameclock::hoehe;
    }
    void TearDown() override
    {
        kvl_desktop_set_main_window(nullptr, nullptr);
        kvl_frameclock::breite = m_saved_w;
        kvl_frameclock::hoehe = m_saved_h;
        // Flushed while the capture is still the active target, so that held-back messages end up
        // there and not in whatever target follows.
        wxLog::FlushActive();
        m_active.reset();
        m_conf.reset();
    }

    kvl_config* conf() { return m_conf->get(); }
    // Returns what was logged since the previous call. Tests rely on this when they expect one
    // message, call again and then expect none.
    std::vector<wxString> logged()
    {
        wxLog::FlushActive();
        return m_log.take_texts();
    }

    // Members are built in this order and destroyed in reverse: the home exists before the
    // configuration is taken and outlives it, and the log outlives the scope that points to it.
    kvl_test::temp_home m_home;
    std::optional<kvl_singleton_ref<kvl_config>> m_conf;
    kvl_test::log_capture m_log;
    std::optional<kvl_test::log_capture::scope> m_active;
    int64_t m_saved_w = 0, m_saved_h = 0;
};

// Fills in the same scale for both axes and leaves sparebox as t_mon creates it.
t_mon mon(uint32_t index, int x, int y, int w, int h, float scale = 1.0f)
{
    t_mon m;
    m.geometry = wxRect(x, y, w, h);
    m.index = index;
    m.name = wxString::Format("Monitor %u", index);
    m.scale_x = m.scale_y = scale;
    return m;
}

} // namespace

// ---- monitors ----

TEST(DesktopMonitors, ListIsSortedByXAndKeepsDisplayIndexes)
{
    // Display 0 lies to the right of display 1, so after the sort the place in the list and the
    // index differ. An index must therefore not be used as a position in the list.
    std::vector<t_mon> list = {mon(0, 1920, 0, 1920, 1080), mon(1, 0, 0, 1920, 1080)};
    kvl_desktop_detail::sort_monitors(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].index, 1u);
    EXPECT_EQ(list[0].name, "Monitor 1");
    EXPECT_EQ(list[1].index, 0u);
}

TEST(DesktopMonitors, MonitorAtPoint)
{
    // Already sorted by x, which decides what "the last one" means: index 0 at x = 1920. The point
    // (100, 2000) lies within the first monitor's x range, yet gives the last monitor, so the
    // fallback doesn't look for the nearest one.
    const std::vector<t_mon> list = {mon(1, 0, 0, 1920, 1080), mon(0, 1920, 0, 1920, 1080)};
    const struct {
        wxPoint p;
        uint32_t index;
    } cases[] = {
        {{0, 0}, 1},      // left edge belongs to the monitor
        {{1919, 500}, 1}, //
        {{1920, 500}, 0}, // its right edge is the next monitor's left edge
        {{5000, 10}, 0},  // right of all: the last one
        {{100, 2000}, 0}, // below all: the last one as well
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl_desktop_detail::monitor_at(list, c.p).index, c.index) << c.p.x << "," << c.p.y;

    // With no monitors there is no last one to fall back on; the result is a plain default entry
    // with scale 1, so callers can still divide by the scale.
    const t_mon none = kvl_desktop_detail::monitor_at({}, wxPoint(10, 10));
    EXPECT_TRUE(none.geometry.IsEmpty());
    EXPECT_EQ(none.index, 0u);
    EXPECT_TRUE(none.name.empty());
    EXPECT_TRUE(none.sparebox.is_empty());
    EXPECT_FLOAT_EQ(none.scale_x, 1.0f);
    EXPECT_FLOAT_EQ(none.scale_y, 1.0f);
}

TEST(DesktopMonitors, VirtualScreenScalesFarEdgesAndHoldsTheOrigin)
{
    // Far edges are position plus size, times the scale: (0 + 1920) * 2 = 3840. A lone monitor at
    // x = 1920 still gives a rectangle from 0 to 3840, because the origin is included. With a
    // monitor at -1280 the width runs from -1280 to 1920, which is 3200.
    const struct {
        std::vector<t_mon> list;
        wxRect expected;
    } cases[] = {
        {{mon(0, 0, 0, 1920, 1080, 2.0f)}, wxRect(0, 0, 3840, 2160)},
        {{mon(0, 1920, 0, 1920, 1080)}, wxRect(0, 0, 3840, 1080)},
        {{mon(0, -1280, 0, 1280, 1024), mon(1, 0, 0, 1920, 1080)}, wxRect(-1280, 0, 3200, 1080)},
        {{}, wxRect(0, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvl_desktop_detail::virtual_screen_rect(c.list), c.expected) << c.list.size();
}

TEST(DesktopMonitors, SystemListOnTheTestDisplay)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    const std::vector<t_mon> list = get_system_monitors();
    ASSERT_FALSE(list.empty());
    for (size_t i = 0; i < list.size(); ++i) {
        // The name follows the display index, not the position in the sorted list.
        EXPECT_EQ(list[i].name, wxString::Format("Monitor %u", list[i].index));
        EXPECT_GE(list[i].scale_x, 1.0f);
        EXPECT_EQ(list[i].scale_x, list[0].scale_x) << "every entry carries the first monitor's scale";
        EXPECT_TRUE(list[i].sparebox.is_empty());
        if (i > 0) {
            // Equal x values are allowed, as with mirrored displays or displays stacked on top of
            // each other.
            EXPECT_LE(list[i - 1].geometry.x, list[i].geometry.x);
        }
    }
    const wxRect v = getVirtualScreenRect();
    EXPECT_TRUE(v.Contains(wxPoint(0, 0)) || v.IsEmpty());
    EXPECT_EQ(get_system_monitor_at(wxPoint(1, 1)).index, list.front().index);
}

// ---- pointer ----

namespace {

// A shown frame with a GL canvas filling it, registered as the main window.
class main_window {
public:
    main_window(int x, int y, int w, int h)
    {
        // The size given here covers the whole frame including decorations. SetClientSize below
        // makes the client area itself w by h, so that the canvas fills it exactly.
        frame = new wxFrame(nullptr, wxID_ANY, "kvl desktop test", wxPoint(x, y), wxSize(w, h));
        wxGLAttributes attrs;
        attrs.PlatformDefaults().RGBA().DoubleBuffer().EndList();
        canvas = new wxGLCanvas(frame, attrs, wxID_ANY, wxPoint(0, 0), wxSize(w, h));
        frame->SetClientSize(w, h);
        frame->Show();
        // Repeated after Show, because a window manager may choose its own place when the window
        // appears. The pointer tests need a known distance to the screen edges.
        frame->Move(x, y);
        wait_until([&] { return frame->IsShownOnScreen(); });
        kvl_test::pump_events(50ms);
        // The pointer functions work from the registered window together with breite and hoehe, so
        // all three are set as one step. The size must match the canvas, or flipping and clamping
        // would use wrong edges.
        kvl_desktop_set_main_window(frame, canvas);
        kvl_frameclock::breite = w;
        kvl_frameclock::hoehe = h;
    }
    ~main_window()
    {
        // Unregistered before the frame goes, so that the desktop code keeps no pointer to a
        // deleted window. Destroy only schedules the deletion of a top-level window; pumping
        // events afterwards lets it happen.
        kvl_desktop_set_main_window(nullptr, nullptr);
        frame->Destroy();
        kvl_test::pump_events(20ms);
    }
    // Warps the pointer and waits until the display reports it there.
    void warp(int x, int y)
    {
        // Takes coordinates relative to the client area, which may be negative or beyond its size.
        // The display server moves the pointer in its own time, so without the wait a following
        // read could still see the old place.
        move_mouse(wxPoint(x, y));
        const wxPoint want = frame->ClientToScreen(wxPoint(x, y));
        wait_until([&] { return wxGetMousePosition() == want; });
    }
    // Asks the display each time, independent of the position remembered per frame, so it can
    // serve as the reference value.
    wxPoint pointer_in_canvas() const { return canvas->ScreenToClient(wxGetMousePosition()); }

    wxFrame* frame = nullptr;
    wxGLCanvas* canvas = nullptr;
};

} // namespace

TEST_F(DesktopTest, PointerIsTakenOncePerFrame)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    // There is one pointer per display, so a test that moves it holds the lock until its end.
    // Declared before the window, it is also released after the window is gone.
    kvl_test::display_lock exclusive;
    main_window win(100, 100, 400, 300);
    // A new frame number makes the next query read the pointer afresh. Without it the value
    // remembered from an earlier frame would come back.
    ++kvl_frameclock::framecounter;
    win.warp(10, 20);
    const wxPoint first = getMousePositionInWindowsPixels();
    EXPECT_EQ(first, win.pointer_in_canvas());
    EXPECT_EQ(first, wxPoint(10, 20));

    win.warp(200, 150);
    EXPECT_EQ(getMousePositionInWindowsPixels(), first) << "the same frame sees the same point";
    // The remembered point (10, 20) is used here too, although the pointer is now at (200, 150).
    // Only y is turned over: 300 - 20 = 280.
    EXPECT_EQ(getMousePositionInGLPixels(), wxPoint(10, 300 - 20));

    ++kvl_frameclock::framecounter;
    EXPECT_EQ(getMousePositionInWindowsPixels(), wxPoint(200, 150));
    const wxRealPoint gl = getMousePositionInGLCoords();
    // The canvas is 17 units wide and both axes use the same factor, 17 / 400. So x = 200 gives
    // 8.5, and y is flipped first: (300 - 150) * 17 / 400 = 6.375.
    EXPECT_DOUBLE_EQ(gl.x, 200 * 17.0 / 400);
    EXPECT_DOUBLE_EQ(gl.y, (300 - 150) * 17.0 / 400);
}

TEST_F(DesktopTest, PointerOutsideTheCanvasIsClamped)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::display_lock exclusive;
    // Placed far enough from the screen corner that the point 40 left of and 30 above the canvas
    // is still on the screen, where the pointer can reach it.
    main_window win(300, 300, 400, 300);
    // Clamping comes before flipping: y = -30 becomes 0 and then 300 - 0 = 300, while y = 350
    // becomes 300 and then 0.
    const struct {
        wxPoint at;
        wxPoint clamped;
    } cases[] = {
        {{-40, -30}, {0, 300}},  // left of and above
        {{450, 350}, {400, 0}},  // right of and below
        {{100, 50}, {100, 250}}, // inside: only flipped
    };
    for (const auto& c : cases) {
        win.warp(c.at.x, c.at.y);
        ++kvl_frameclock::framecounter;
        // The plain window position stays unclamped; code that wants to know whether the pointer
        // has left the canvas can rely on that.
        ASSERT_EQ(getMousePositionInWindowsPixels(), c.at);
        EXPECT_EQ(getMousePositionInWindowsPixels_KVL_Point(), c.clamped) << c.at.x << "," << c.at.y;
        const wxRealPoint r = getMousePositionInWindowsPixels_KVL_RealPoint();
        EXPECT_EQ(wxPoint(int(r.x), int(r.y)), c.clamped);
    }
}

TEST_F(DesktopTest, CanvasUnitsAndInsideTest)
{
    // No window is needed, as the conversions use just these two values. A width of 340 makes 20
    // pixels per unit, so 170 becomes 8.5 and 20 becomes 1.0.
    kvl_frameclock::breite = 340;
    kvl_frameclock::hoehe = 200;
    const wxRealPoint u = pixels2window(wxRealPoint(170, 20));
    EXPECT_DOUBLE_EQ(u.x, 8.5);
    EXPECT_DOUBLE_EQ(u.y, 1.0);

    // Both far edges count as inside: 340 and 200 are accepted, 341 and 201 are not.
    const struct {
        wxPoint p;
        bool inside;
    } cases[] = {
        {{0, 0}, true}, {{340, 200}, true}, {{341, 0}, false}, {{-1, 10}, false}, {{10, 201}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(mouse_inside_user_interface(c.p), c.inside) << c.p.x << "," << c.p.y;

    // Before the canvas has a size nothing turns infinite.
    kvl_frameclock::breite = 0;
    kvl_frameclock::hoehe = 0;
    const wxRealPoint z = pixels2window(wxRealPoint(10, 10));
    EXPECT_TRUE(std::isfinite(z.x) && std::isfinite(z.y));
    // No main window is registered in this test, so the pointer query also has to cope without a
    // canvas.
    const wxRealPoint g = getMousePositionInGLCoords();
    EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y));
}

TEST(DesktopKeys, UpperCaseLettersBecomeLowerCase)
{
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so an off-by-one in the range check
    // would show up here.
    const struct {
        int in, out;
    } cases[] = {{'[', '['}, {'a', 'a'}, {'Z', 'z'}, {'A', 'a'}, {'@', '@'}, {'0', '0'}};
    for (const auto& c : cases) {
        wxKeyEvent ev(wxEVT_KEY_DOWN);
        ev.m_keyCode = c.in;
        // Changes the key code within the event it is given, so a caller must not expect the
        // original code afterwards.
        kvl_translate_key_event_to_char_event(ev);
        EXPECT_EQ(ev.m_keyCode, c.out) << c.in;
    }
    EXPECT_EQ(kvl_get_modifier_key_name(), "Ctrl");
}

TEST_F(DesktopTest, WheelDirectionFollowsTheSetting)
{
    EXPECT_FALSE(mousewheel_reversed());
    EXPECT_FLOAT_EQ(mousewheel_reversed_factor(), 1.0f);
    // Changed after the first query: the setting is looked up on each call, so it takes effect
    // without a restart.
    conf()->setBool("/windows/misc/", "reverse_mousewheel", true);
    EXPECT_TRUE(mousewheel_reversed());
    EXPECT_FLOAT_EQ(mousewheel_reversed_factor(), -1.0f);
}

// ---- dialogs, menus, drops ----

TEST_F(DesktopTest, DialogPositionDefaultsAndIsStoredPosyFirst)
{
    EXPECT_EQ(kvl_get_wxdialog_position("Media"), wxPoint(50, 50));
    // Asking for the position has also stored the defaults in this section. TinyXML keeps
    // attributes in the order they were added, so posy first means that y is read before x;
    // swapping the reads would change the saved layout.
    TiXmlElement section = conf()->getXMLElement("/dialogMedia/");
    const TiXmlAttribute* a = section.FirstAttribute();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), "posy");
    ASSERT_NE(a->Next(), nullptr);
    EXPECT_STREQ(a->Next()->Name(), "posx");

    conf()->setLong("/dialogroute/", "posx", 640);
    conf()->setLong("/dialogroute/", "posy", 480);
    EXPECT_EQ(kvl_get_wxdialog_position("route"), wxPoint(640, 480));
}

TEST_F(DesktopTest, DialogPositionWithControlHeldIsTheMainFrame)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::display_lock exclusive;
    main_window win(220, 160, 200, 100);
    // Declared after the window, so the key is released before the window is destroyed.
    control_held ctrl;
    // xdotool may be done before the key state reaches this process, so success of the program
    // alone is not enough to go on.
    if (!ctrl.ok() || !wait_until([] { return kvl_check_modifierkey_pressed(); }))
        KVL_SKIP_OR_FAIL("cannot hold Control on the test display");
    EXPECT_EQ(kvl_get_wxdialog_position("About"), win.frame->GetPosition());
    // Since a normal query stores its defaults, an empty section proves that the configuration was
    // skipped altogether.
    EXPECT_EQ(conf()->getXMLElement("/dialogAbout/").FirstAttribute(), nullptr) << "nothing was read";
}

TEST_F(DesktopTest, FileDropNotifiesTheOwnerAtOnce)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "drop");
    wxTextCtrl* field = new wxTextCtrl(frame, wxID_ANY);
    auto* target = new kvl_filedroptarget(field);
    // The control takes ownership of the target, which is why it is created with new and not
    // deleted here.
    field->SetDropTarget(target);
    std::vector<wxArrayString> seen;
    int id = 0;
    // The handler fetches the names from the target, so the target must store them before it sends
    // the event. Sending first would hand out the names of the previous drop.
    field->Bind(wxEVT_FILEDROPPED, [&](wxCommandEvent& ev) {
        id = ev.GetId();
        seen.push_back(static_cast<kvl_filedroptarget*>(field->GetDropTarget())->get_files());
    });

    wxArrayString first;
    first.Add("/media/a.mov");
    first.Add("/media/b c.png");
    // Called directly, as the toolkit would do at the end of a drag, so the frame needn't be
    // shown.
    EXPECT_TRUE(target->OnDropFiles(0, 0, first));
    ASSERT_EQ(seen.size(), 1u) << "handled before the drop returns";
    EXPECT_EQ(seen[0], first);
    EXPECT_EQ(id, -1);

    wxArrayString second;
    second.Add("/media/c.wav");
    EXPECT_TRUE(target->OnDropFiles(5, 5, second));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(target->get_files(), second) << "the last drop replaces the names";
    frame->Destroy();
    kvl_test::pump_events();
}

TEST(DesktopDrop, WithoutOwnerKeepsNamesAndAccepts)
{
    wxArrayString initial;
    initial.Add("x.kvl");
    kvl_filedroptarget kept(initial);
    EXPECT_EQ(kept.get_files(), initial);
    // Without an owner there is nobody to notify, and a drop must still be accepted and
    // remembered.
    EXPECT_EQ(kept.get_owner(), nullptr);

    kvl_filedroptarget none;
    wxArrayString names;
    names.Add("y.kvl");
    EXPECT_TRUE(none.OnDropFiles(1, 2, names));
    EXPECT_EQ(none.get_files(), names);
}

TEST(DesktopDrop, ARefusingTargetShowsNoDropAndTakesNone)
{
    kvl_filedroptarget target;
    struct row {
        bool accepting;
        const char* dropped;
        wxDragResult over;
        bool taken;
        const char* kept;
    };
    // The rows build on each other, as one target goes through all of them: the second row keeps
    // "a.txt" because the first row stored it.
    const row rows[] = {
        {true, "a.txt", wxDragCopy, true, "a.txt"},
        {false, "b.txt", wxDragNone, false, "a.txt"},
        {true, "c.txt", wxDragCopy, true, "c.txt"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.dropped);
        target.set_accepting(r.accepting);
        EXPECT_EQ(target.is_accepting(), r.accepting);
        EXPECT_EQ(target.OnEnter(1, 1, wxDragCopy), r.over);
        EXPECT_EQ(target.OnDragOver(1, 1, wxDragCopy), r.over);
        wxArrayString names;
        names.Add(r.dropped);
        // Refusal is tested here as well as during the drag, since the drop call has its own check
        // and must not depend on the drag result.
        EXPECT_EQ(target.OnDropFiles(1, 1, names), r.taken);
        ASSERT_EQ(target.get_files().size(), 1u);
        EXPECT_EQ(target.get_files()[0], r.kept) << "a refused drop keeps the names of the last one";
    }
}

namespace {
// The address of this list doubles as the token, so scope_leave can tell whether it was given
// exactly what scope_enter returned.
std::vector<std::string> g_scope_calls;
void* scope_enter()
{
    g_scope_calls.push_back("enter");
    return &g_scope_calls;
}
void scope_leave(void* token)
{
    g_scope_calls.push_back(token == &g_scope_calls ? "leave" : "leave with a foreign token");
}
} // namespace

TEST_F(DesktopTest, PopupMenuRoutesCommandsAndRestoresTheHandlerChain)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::display_lock exclusive;
    g_scope_calls.clear();
    // The hook is global to the process, so it is taken out again at the end of the test.
    kvl_desktop_set_popup_scope_hook({scope_enter, scope_leave});

    // Without a main frame nothing is shown and the scope is not entered.
    wxMenu idle;
    kvl_show_rightclick_popupmenu(nullptr, idle);
    EXPECT_TRUE(g_scope_calls.empty());

    main_window win(120, 120, 300, 200);
    win.warp(50, 50);
    int motions = 0;
    win.canvas->Bind(wxEVT_MOTION, [&](wxMouseEvent& ev) {
        ++motions;
        ev.Skip();
    });
    wxEvtHandler handler;
    int commands = 0;
    handler.Bind(
        wxEVT_MENU, [&](wxCommandEvent& ev) { commands += ev.GetId() == wxID_HIGHEST + 1; },
        wxID_HIGHEST + 1);
    wxMenu menu;
    wxMenuItem* item = menu.Append(wxID_HIGHEST + 1, "Item");

    // Picks the item once the menu is up, as the operator would.
    bool picked = false;
    // The popup call returns once the menu has closed, so the choice has to come from a timer that
    // fires in the menu's own event loop. Activating the item sends the command, and popping the
    // menu down lets the blocked call return.
    wxTimer picker;
    picker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        picked = true;
        gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
        gtk_menu_popdown(GTK_MENU(menu.m_menu));
    });
    picker.StartOnce(200);
    kvl_show_rightclick_popupmenu(&handler, menu);
    // If the menu closed by itself before 200 ms, the timer is still pending and must not act on a
    // menu that is no longer up.
    picker.Stop();
    kvl_test::pump_events(50ms);

    // A window without pushed handlers is its own event handler. The local handler must be off the
    // chain before it goes out of scope, or the frame would keep a dangling pointer.
    EXPECT_EQ(win.frame->GetEventHandler(), win.frame) << "the handler is popped again";
    EXPECT_EQ(handler.GetNextHandler(), nullptr);
    EXPECT_EQ(motions, 1) << "the canvas saw the pointer after the menu";
    EXPECT_EQ(g_scope_calls, (std::vector<std::string>{"enter", "leave"}));
    // Whether the timer got its turn depends on the display keeping the menu open, so the command
    // is checked only if it did. The scope and handler checks above hold either way.
    if (picked) {
        EXPECT_EQ(commands, 1) << "the menu's command reached the handler";
    }
    kvl_desktop_set_popup_scope_hook({});
}

TEST_F(DesktopTest, OpenModalDialogIsFoundThroughTheFocus)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_test::display_lock exclusive;
    wxDialog dlg(nullptr, wxID_ANY, "modal");
    wxTextCtrl* field = new wxTextCtrl(&dlg, wxID_ANY);
    wxDialog* found_modal = nullptr;
    // Starts as a value that is not null, so the later check for null can only pass through the
    // result of the call.
    wxDialog* found_after = reinterpret_cast<wxDialog*>(1);
    wxTimer step;
    int ticks = 0;
    // The focus comes through the display server: on a loaded machine more
    // than a tick after it was asked for.
    constexpr int focus_wait_ticks = 50;
    step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The first tick runs inside the modal loop, when the dialog is already up and can take
        // the focus. Later ticks come every 100 ms and give up waiting at the 50th, after about
        // five seconds.
        if (++ticks == 1) {
            field->SetFocus();
            return;
        }
        if (wxWindow::FindFocus() == nullptr && ticks < focus_wait_ticks)
            return;
        // Must be asked while ShowModal is still running; ending the dialog first would leave
        // nothing modal to find.
        found_modal = kvl_get_open_modal_wxdialog();
        step.Stop();
        dlg.EndModal(wxID_OK);
    });
    step.Start(100);
    dlg.ShowModal();
    if (wxWindow::FindFocus() == nullptr && found_modal == nullptr)
        KVL_SKIP_OR_FAIL("the test display gives no keyboard focus");
    EXPECT_EQ(found_modal, &dlg);

    // Shown, focused, but not modal.
    dlg.Show();
    // The same dialog with the same focus, so the only difference from before is that it isn't
    // modal.
    field->SetFocus();
    kvl_test::pump_events(100ms);
    found_after = kvl_get_open_modal_wxdialog();
    EXPECT_EQ(found_after, nullptr);
    dlg.Hide();
}

// ---- screensaver ----

namespace {

// A stand-in for gsettings that logs each call and answers "get" with the
// given value, optionally waiting for a go-ahead file first.
class fake_gsettings {
public:
    explicit fake_gsettings(const std::string& prior, bool wait_for_go = false, bool hang = false)
    {
        m_log = m_dir.path() / "calls";
        m_go = m_dir.path() / "go";
        // The call is logged before anything that may block, so a test can see that the program
        // has started although it has not answered.
        std::string body = "echo \"$*\" >> '" + m_log.string() + "'\n";
        body += "if [ \"$1\" = get ]; then\n";
        // exec makes sleep take the place of the shell. Ending the process then ends the sleep
        // too, with no child left running.
        if (hang)
            body += "  exec sleep 1000\n";
        if (wait_for_go)
            body += "  while [ ! -e '" + m_go.string() + "' ]; do sleep 0.02; done\n";
        body += "  echo " + prior + "\nfi\n";
        write_script(m_dir.path() / "gsettings", body);
        // Forgets what an earlier test left behind, such as a remembered user setting, so the next
        // switch-off asks the new script.
        kvl_desktop_detail::reset_screensaver_state();
        // The hanging script gets a short limit of 300 ms to keep the test quick. The others get
        // 10 s, so that a slow machine isn't mistaken for a hang.
        kvl_desktop_detail::set_gsettings_program((m_dir.path() / "gsettings").string(),
                                                  hang ? std::chrono::milliseconds(300) : 10s);
    }
    ~fake_gsettings()
    {
        // Lets a script that is still waiting finish, for instance when a check failed before the
        // test gave the go-ahead. The directory is removed after this body, so the go file can
        // still be found.
        go();
        kvl_desktop_detail::reset_screensaver_state();
        kvl_desktop_detail::set_gsettings_program("/usr/bin/gsettings", 3s);
    }
    void go() { std::ofstream(m_go.string()).put('1'); }
    std::vector<std::string> calls() const { return read_lines(m_log); }

private:
    kvl_test::temp_dir m_dir;
    fs::path m_log, m_go;
};

// The script joins its arguments with spaces, so these lines show the words and their order but
// not where one argument ends.
const std::string kGet = "get org.gnome.desktop.screensaver lock-enabled";
const std::string kSetOff = "set org.gnome.desktop.screensaver lock-enabled false";
const std::string kSetOn = "set org.gnome.desktop.screensaver lock-enabled true";

} // namespace

TEST_F(DesktopTest, ScreensaverLockIsGivenBackAsTheUserHadIt)
{
    const struct {
        std::string prior;
        std::vector<std::string> calls;
    } cases[] = {
        {"true", {kGet, kSetOff, kSetOn}},
        {"false", {kGet, kSetOff, kSetOff}},
        {"garbage", {kGet, kSetOff, kSetOn}}, // unknown: the lock goes back on
    };
    for (const auto& c : cases) {
        fake_gsettings fake(c.prior);
        enable_screensaver(false);
        enable_screensaver(true);
        // Both switches run in the background, in the order they were asked for. Without this wait
        // the log could be read half-written.
        kvl_desktop_detail::wait_for_screensaver_job();
        EXPECT_EQ(fake.calls(), c.calls) << c.prior;
    }
}

TEST_F(DesktopTest, ScreensaverRepeatedOffReadsTheUserSettingOnce)
{
    fake_gsettings fake("true");
    enable_screensaver(false);
    enable_screensaver(false);
    enable_screensaver(true);
    enable_screensaver(true);
    kvl_desktop_detail::wait_for_screensaver_job();
    // The second switch-off sets the value again but doesn't ask again: the answer would then be
    // our own "false", and the user's "true" would be lost. The second switch-on has nothing left
    // to give back and makes no call.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{kGet, kSetOff, kSetOff, kSetOn}));
}

TEST_F(DesktopTest, ScreensaverUntouchedWithoutPowerManagement)
{
    fake_gsettings fake("false");
    conf()->setBool("/stability/", "power_management", false);
    enable_screensaver(false);
    enable_screensaver(true);
    kvl_desktop_detail::wait_for_screensaver_job();
    // Not even the reading call is made, so the setting applies before the program is started at
    // all.
    EXPECT_TRUE(fake.calls().empty()) << "the user's own setting stays as it is";
}

TEST_F(DesktopTest, ScreensaverDoesNotWaitForTheSettingsDaemon)
{
    fake_gsettings fake("true", /*wait_for_go=*/true);
    enable_screensaver(false);
    // Back here while the program still waits: nothing has been set yet.
    EXPECT_TRUE(wait_until([&] { return !fake.calls().empty(); }));
    // The set call has to wait for the answer to get, since otherwise the user's value would
    // already be overwritten when it is read.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{kGet}));
    fake.go();
    kvl_desktop_detail::wait_for_screensaver_job();
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{kGet, kSetOff}));
}

TEST_F(DesktopTest, ScreensaverProgramThatHangsIsEnded)
{
    // The script would answer "false", but only after a sleep that is cut off. The final "true"
    // therefore comes from the rule for unknown values and not from a late answer. The set calls
    // don't sleep and go through normally.
    fake_gsettings fake("false", false, /*hang=*/true);
    enable_screensaver(false);
    kvl_desktop_detail::wait_for_screensaver_job();
    enable_screensaver(true);
    kvl_desktop_detail::wait_for_screensaver_job();
    // The answer never came, so the lock goes back on.
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{kGet, kSetOff, kSetOn}));
}

TEST_F(DesktopTest, ScreensaverMissingProgramIsIgnored)
{
    kvl_desktop_detail::reset_screensaver_state();
    kvl_desktop_detail::set_gsettings_program("/nonexistent/gsettings", 1s);
    enable_screensaver(false);
    enable_screensaver(true);
    kvl_desktop_detail::wait_for_screensaver_job();
    kvl_desktop_detail::reset_screensaver_state();
    kvl_desktop_detail::set_gsettings_program("/usr/bin/gsettings", 3s);
}

// ---- locale ----

TEST_F(DesktopTest, LocaleKeepsTheDecimalPoint)
{
    // Copied into a string, because the pointer from setlocale may be overwritten by the next
    // call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (bool use : {true, false}) {
        conf()->setBool("/windows/misc/", "usetranslation", use);
        set_locale();
        ASSERT_NE(wxGetLocale(), nullptr);
        // Translation may change the other categories, but numbers must keep the point: with a
        // decimal comma, 2.5 would be printed as "2,5".
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << use;
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%.1f", 2.5);
        EXPECT_STREQ(buf, "2.5");
        if (!use) {
            EXPECT_EQ(wxGetLocale()->GetLanguage(), wxLANGUAGE_ENGLISH);
        }
        // A second start-up call replaces the locale object.
        set_locale();
        ASSERT_NE(wxGetLocale(), nullptr);
        clear_locale();
        EXPECT_EQ(wxGetLocale(), nullptr);
        EXPECT_EQ(std::locale(), std::locale::classic());
    }
    // Restoring all categories also brings back the old number format, so that one is set to "C"
    // again afterwards.
    std::setlocale(LC_ALL, before.c_str());
    std::setlocale(LC_NUMERIC, "C");
}

// ---- swap interval ----

TEST_F(DesktopTest, SwapIntervalIsSetOncePerRun)
{
    kvl_test::gl_context gl;
    if (!gl.ok())
        KVL_SKIP_OR_FAIL("needs a GL context");
    typedef int (*get_fn)();
    // May be null if the driver lacks the extension; the interval is then not compared.
    auto get_interval = reinterpret_cast<get_fn>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXGetSwapIntervalMESA")));

    // Without a current context the call fails, once.
    Display* dpy = glXGetCurrentDisplay();
    ASSERT_NE(dpy, nullptr);
    kvl_desktop_detail::reset_vsync();
    glXMakeCurrent(dpy, None, nullptr);
    // Called twice to show that a failed attempt counts as the attempt for this run, so the
    // warning can't repeat with each frame.
    set_vsync();
    set_vsync();
    gl.make_current();
    std::vector<wxString> lines = logged();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), wxString("P006: Cannot set VSync")), 1);

    kvl_desktop_detail::reset_vsync();
    conf()->setBool("/performance/", "vsync", true);
    set_vsync();
    lines = logged();
    // A driver may refuse the request even with a context. The missing warning tells that it was
    // accepted, and only then is the interval compared.
    const bool driver_sets_it =
        std::count(lines.begin(), lines.end(), wxString("P006: Cannot set VSync")) == 0;
    if (driver_sets_it && get_interval) {
        EXPECT_EQ(get_interval(), 1);
    }
    conf()->setBool("/performance/", "vsync", false);
    set_vsync();
    EXPECT_TRUE(logged().empty()) << "a later call does nothing";
    if (driver_sets_it && get_interval) {
        EXPECT_EQ(get_interval(), 1) << "a changed setting waits for a restart";
    }
    // The "already done" mark is global, so it is cleared for whatever test sets the interval
    // next.
    kvl_desktop_detail::reset_vsync();
}

// ---- frame-rate checks ----

TEST_F(DesktopTest, MediaFrameRateWarnsUnlessTheEngineFrameIsAMultiple)
{
    const wxString warn40 =
        "Quality Warning: Media Frame Rate of clip.mov ( 40 ms per frame ) is not a multiple "
        "of the video engine framerate ( 33.33 ms per frame )";
    const wxString warn1667 = "Quality Warning: Media Frame Rate of clip.mov ( 16.67 ms per frame ) is not a "
                              "multiple of the video engine framerate ( 33.33 ms per frame )";
    // At 30 frames per second the engine frame lasts 33.33 ms. With 16.67 ms media, 33.33 is just
    // short of twice 16.67 and leaves 16.66, so it warns. At 25 the engine frame is 40 ms, which
    // is exactly 2 * 20. Zero, negative, infinite and NaN values give no warning, as no meaningful
    // ratio exists.
    const struct {
        int64_t framerate;
        double ms;
        wxString expected; // empty: no warning
    } cases[] = {
        {30, 33.333333, ""}, {30, 40.0, warn40},     {30, 16.666667, warn1667}, // rounding leaves 16.66 over
        {25, 40.0, ""},      {25, 20.0, ""},         {30, 0.0, ""},             // no usable duration
        {30, -5.0, ""},      {30, std::nan(""), ""}, {30, INFINITY, ""},
        {0, 40.0, ""}, // no usable engine rate
        {-30, 40.0, ""},
    };
    for (const auto& c : cases) {
        conf()->setLong("/performance/", "framerate", c.framerate);
        // The whole path is passed in, while the expected text holds just the file name.
        check_media_framerate(c.ms, wxFileName("/media/shows/clip.mov"));
        const std::vector<wxString> lines = logged();
        if (c.expected.empty()) {
            EXPECT_TRUE(lines.empty()) << c.framerate << " " << c.ms;
        } else {
            ASSERT_EQ(lines.size(), 1u) << c.framerate << " " << c.ms;
            EXPECT_EQ(lines[0], c.expected);
        }
    }
    conf()->setLong("/performance/", "framerate", 30);
    conf()->setBool("/performance/", "warn_media_framerate_mismatch", false);
    check_media_framerate(40.0, wxFileName("clip.mov"));
    EXPECT_TRUE(logged().empty());
}

TEST_F(DesktopTest, MonitorFrameRateWarnsForNonMultiples)
{
    using kvl_desktop_detail::display_rate;
    // The first check uses the default engine rate of 30: 60 leaves nothing over, 50 leaves 20 and
    // warns, and 0 Hz counts as unknown and is passed over.
    const std::vector<display_rate> displays = {{"Monitor 0", 60}, {"Monitor 1", 50}, {"Monitor 2", 0}};
    kvl_desktop_detail::check_monitor_framerate_of(displays);
    EXPECT_EQ(logged(),
              (std::vector<wxString>{"Quality Warning: Display Refresh Rate Monitor 1 (50Hz) is not a "
                                     "multiple of the video engine framerate (30Hz)"}));

    conf()->setLong("/performance/", "framerate", 25);
    kvl_desktop_detail::check_monitor_framerate_of(displays);
    // Now the roles are swapped: 50 is twice 25, while 60 leaves 10 over, so there is again
    // exactly one warning.
    EXPECT_EQ(logged().size(), 1u) << "60 Hz is not a multiple of 25";

    // A zero rate would otherwise be a division by zero when the remainder is taken.
    for (int64_t bad : {0, -1}) {
        conf()->setLong("/performance/", "framerate", bad);
        kvl_desktop_detail::check_monitor_framerate_of(displays);
        EXPECT_TRUE(logged().empty()) << bad;
    }
    conf()->setLong("/performance/", "framerate", 30);
    conf()->setBool("/performance/", "warn_monitor_framerate_mismatch", false);
    kvl_desktop_detail::check_monitor_framerate_of(displays);
    EXPECT_TRUE(logged().empty());

    if (kvl_test::have_gui())
        check_monitor_framerate(); // the test display: whatever it reports, no crash
}

// ---- file manager ----

TEST_F(DesktopTest, FileManagerGetsThePathAsOneArgumentWithoutAShell)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs the toolkit's event loop");
    kvl_test::temp_dir dir;
    const fs::path out = dir.path() / "args";
    // Writes one argument per line to a temporary name and renames it at the end. The test waits
    // for the final name, so it can't read a list that is only partly written.
    write_script(dir.path() / "filemanager", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out.string() +
                                                 ".part'; done\n"
                                                 "mv '" +
                                                 out.string() + ".part' '" + out.string() + "'\n");
    const fs::path project_out = dir.path() / "project-args";
    write_script(dir.path() / "other", "echo ran > '" + project_out.string() + "'\n");

    // A show that names its own program: it must not be the one that runs.
    const fs::path show = dir.path() / "show.kvl";
    {
        // The block destroys the zip stream first and then the file stream below it, so the show
        // is complete on disk before it is loaded.
        wxFFileOutputStream file(wxString::FromUTF8(show.string()));
        wxZipOutputStream zip(file);
        const std::string xml = "<KorvalithConfiguration20><Configuration0><filesaving "
                                "platformdefaultexplorer_linux=\"" +
                                (dir.path() / "other").string() +
                                "\" /></Configuration0></KorvalithConfiguration20>";
        ASSERT_TRUE(zip.PutNextEntry("config.xml"));
        zip.Write(xml.data(), xml.size());
        ASSERT_TRUE(zip.Close());
    }
    ASSERT_TRUE(conf()->set_projectfile(wxFileName(wxString::FromUTF8(show.string()))));
    ASSERT_TRUE(conf()->has_project_config());
    // The two spaces before the option check the splitting of the command: they must not produce
    // an empty argument.
    conf()->setString("/filesaving/", "platformdefaultexplorer_linux",
                      wxString::FromUTF8((dir.path() / "filemanager").string() + "  --new-window"));
    // Switched just for the call, so that the program is looked up while a different configuration
    // root is current than the one in force after the test.
    conf()->set_current_root(1);

    const fs::path marker = dir.path() / "pwned";
    // Holds spaces, both kinds of quotes, a non-ASCII letter and a command substitution. If a
    // shell read it, the marker file would be created and the path would fall apart into several
    // arguments.
    const std::string path = "/media/My Shows/$(touch " + marker.string() + "); Müller 'x' \"y\"";
    // Returns without waiting for the file manager, which is why the output has to be polled.
    open_in_system_filebrowser(wxString::FromUTF8(path));
    ASSERT_TRUE(wait_until([&] { return fs::exists(out); })) << "the file manager did not start";
    conf()->set_current_root(0);

    // The option comes first and the path follows unchanged as a single argument; any splitting or
    // quoting would change the number or the text of the lines.
    EXPECT_EQ(read_lines(out), (std::vector<std::string>{"--new-window", path}));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(project_out));
}
