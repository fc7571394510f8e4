// A stop from outside (a service manager's SIGTERM) ends the program cleanly
// whatever window is up: the box the log shows at start, a question, the log
// window, file dialogs, a settings form and a wizard opened from inside one.
// Each ends with status 0, no crash report and the end-of-run save.
#include "program/program_fixture.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <tinyxml.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// Where the settings form's last page has its wizard button, from the form's
// top left.
constexpr int wizard_button_x = 136, wizard_button_y = 91;

// The runs the configuration counted before the row's run.
constexpr int runs_before = 5;

class ProgramStop : public ProgramStart, public ::testing::WithParamInterface<size_t> {
public:
    Display* display() const { return disp.d; }
    bool file_dialog(const started_program& p, pid_t pid, int menu, int item, const std::string& title)
    {
        return file_dialog_from_menu(p, pid, menu, item, title);
    }

    // Keys on a window, each pressed and let go, with time for the toolkit to
    // handle it (a settings form stops the frames that would tell).
    void keys(Window w, std::initializer_list<std::initializer_list<KeySym>> presses)
    {
        for (const auto& k : presses) {
            press_keys(disp.d, w, k);
            std::this_thread::sleep_for(150ms);
        }
    }

protected:
    std::filesystem::path config_file() const { return home.path() / ".korvalith" / "config" / "config.xml"; }

    // The run count the saved configuration holds; -1 when it cannot be read.
    int saved_runcount() const
    {
        TiXmlDocument doc;
        if (!doc.LoadFile(config_file().string()))
            return -1;
        const TiXmlElement* st = TiXmlHandle(&doc)
                                     .FirstChild("KorvalithConfiguration20")
                                     .FirstChild("Configuration0")
                                     .FirstChild("stability")
                                     .ToElement();
        int n = -1;
        return st && st->QueryIntAttribute("runcount", &n) == TIXML_SUCCESS ? n : -1;
    }

    size_t crash_reports() const
    {
        std::error_code ec;
        size_t n = 0;
        for (const auto& e :
             std::filesystem::directory_iterator(home.path() / ".korvalith" / "minidumps", ec))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
};

// A mapped top-level window of the program whose name ends with `suffix`; 0
// when none came in time.
Window window_ending(Display* d, pid_t pid, const std::string& suffix, std::chrono::milliseconds timeout)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned int n = 0;
        Window found = 0;
        if (XQueryTree(d, root, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !found; ++i) {
                XWindowAttributes a;
                if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable ||
                    window_pid(d, children[i]) != static_cast<unsigned long>(pid))
                    continue;
                const std::string name = window_name(d, children[i]);
                if (name.size() >= suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    found = children[i];
            }
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

struct row {
    const char* name;
    // A config.xml of no bytes instead of a readable one: its box comes up
    // during the start, before the program's windows.
    bool empty_configuration;
    // Opens the window on the started program; 0 when it did not come.
    std::function<Window(ProgramStop&, const program_run&, started_program&)> open;
};

const row rows[] = {
    {"LogBoxAtStart", true,
     [](ProgramStop& t, const program_run& run, started_program& p) {
         return window_ending(t.display(), run.pid(), " Error", 60s);
     }},
    {"Question", false,
     [](ProgramStop& t, const program_run& run, started_program& p) {
         close_window(t.display(), p.windows.main);
         return wait_for_window(t.display(), run.pid(), "Korvalith: Shutdown", 20s);
     }},
    {"LogWindow", false,
     [](ProgramStop& t, const program_run& run, started_program& p) {
         Window log = 0;
         for (int attempt = 0; attempt < 3 && !log; ++attempt) {
             {
                 kvl_test::display_lock exclusive;
                 press_keys(t.display(), p.windows.main, {XK_Control_L, XK_Shift_L, XK_l});
             }
             log = wait_for_window(t.display(), run.pid(), "KVL Log Window", 8s);
         }
         return log;
     }},
    {"FileDialog", false,
     [](ProgramStop& t, const program_run& run, started_program& p) -> Window {
         constexpr int preload_menu = 2, item_load = 0;
         const char* title = "Select a Preload File";
         if (!t.file_dialog(p, run.pid(), preload_menu, item_load, title))
             return 0;
         return wait_for_window(t.display(), run.pid(), title, 20s);
     }},
    {"FolderDialog", false,
     [](ProgramStop& t, const program_run& run, started_program& p) {
         kvl_test::display_lock exclusive;
         press_keys(t.display(), p.windows.main, {XK_Control_L, XK_Shift_L, XK_p});
         return wait_for_window(t.display(), run.pid(), "Select directory for screenshot", 20s);
     }},
    {"SettingsForm", false,
     [](ProgramStop& t, const program_run& run, started_program& p) {
         return open_with_ctrl_key(t.display(), run, p, XK_4, "Windows Startup Misc");
     }},
    {"WizardInsideASettingsForm", false,
     [](ProgramStop& t, const program_run& run, started_program& p) -> Window {
         const Window form = open_with_ctrl_key(t.display(), run, p, XK_4, "Windows Startup Misc");
         if (!form)
             return 0;
         const char* title = "Vaultmap Auto Projection Correction Wizard";
         Display* d = t.display();
         kvl_test::display_lock exclusive;
         // Keys go to the form once it has the input focus.
         kvl_test::wait_until(
             [&] {
                 Window focus = 0;
                 int revert = 0;
                 XGetInputFocus(d, &focus, &revert);
                 for (Window w = focus; w && w != DefaultRootWindow(d);) {
                     if (w == form)
                         return true;
                     Window root = 0, parent = 0, *children = nullptr;
                     unsigned n = 0;
                     if (!XQueryTree(d, w, &root, &parent, &children, &n))
                         return false;
                     if (children)
                         XFree(children);
                     w = parent;
                 }
                 return false;
             },
             5s);
         // From the first page's first control back to its tab, then the
         // last page.
         t.keys(form, {{XK_Shift_L, XK_Tab}, {XK_End}});
         // Its wizard button, below the correction's switch at the page's top left.
         int fx = 0, fy = 0;
         Window child = 0;
         XTranslateCoordinates(d, form, DefaultRootWindow(d), 0, 0, &fx, &fy, &child);
         Window wizard = 0;
         for (int attempt = 0; attempt < 3 && !wizard; ++attempt) {
             if (pointer_over(d, form, fx + wizard_button_x, fy + wizard_button_y)) {
                 XTestFakeButtonEvent(d, 1, True, CurrentTime);
                 XTestFakeButtonEvent(d, 1, False, CurrentTime);
                 XSync(d, False);
             }
             wizard = wait_for_window(d, run.pid(), title, 10s);
         }
         return wizard;
     }},
};

TEST_P(ProgramStop, ATerminateSignalEndsTheRunCleanly)
{
    const row& r = rows[GetParam()];
    std::error_code ec;
    std::filesystem::remove_all(home.path() / ".korvalith", ec);
    if (r.empty_configuration) {
        std::filesystem::create_directories(config_file().parent_path());
        std::ofstream(config_file()).close();
    } else {
        write_configuration(home.path(), "<stability runcount=\"" + std::to_string(runs_before) + "\"/>");
    }
    program_run run(home);
    started_program p;
    if (!r.empty_configuration) {
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
    }
    const Window up = r.open(*this, run, p);
    ASSERT_NE(up, 0u) << "the window did not come up";
    ASSERT_EQ(run.wait_exit(1ms), -1) << "the program ended before the stop";
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.wait_exit(60s), 0) << "the stop did not end the run cleanly";
    EXPECT_EQ(crash_reports(), 0u);
    EXPECT_EQ(saved_runcount(), r.empty_configuration ? 1 : runs_before + 1)
        << "the end-of-run save is missing";
}

INSTANTIATE_TEST_SUITE_P(EachWindow, ProgramStop, ::testing::Range(size_t(0), std::size(rows)),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             return std::string(rows[i.param].name);
                         });

} // namespace
