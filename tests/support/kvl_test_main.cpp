// Test entry point: with a display the toolkit is started as a GUI application,
// so GL and window tests can run in the same process as the plain ones.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>
// Last: its macros would clash with names in the headers above.
#include <X11/Xlib.h>

// Leaks are checked at every exit. What the toolkit, the fonts and the GL driver
// keep for the life of the process is listed in one suppression file; nothing of
// ours is on it.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1";
}

#define KVL_LSAN_OPTIONS "suppressions=\"" KVL_LSAN_SUPPRESSIONS "\":print_suppressions=0"

extern "C" const char* __lsan_default_options()
{
    return KVL_LSAN_OPTIONS;
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

// Programs a test starts (the application, a second test process) read their
// options from the environment only: they get the same list. Options given from
// outside come later and win.
static void pass_leak_options_on()
{
    std::string options = KVL_LSAN_OPTIONS;
    const char* given = std::getenv("LSAN_OPTIONS");
    if (given && std::string(given).rfind(options, 0) == 0)
        return; // started by a test program already
    if (given && *given)
        options += std::string(":") + given;
    setenv("LSAN_OPTIONS", options.c_str(), 1);
}

// Many test programs connect to the one virtual display at once, and now and
// then a connection is refused: the program then starts itself again, once the
// display takes a connection, a few times before it gives up.
static void start_again_or_give_up(std::vector<char*>& args)
{
    const char* tries = std::getenv("KVL_TEST_TOOLKIT_TRIES");
    const int n = tries ? std::atoi(tries) : 0;
    if (n >= 5)
        return;
    fprintf(stderr, "test main: the toolkit did not start; trying again\n");
    setenv("KVL_TEST_TOOLKIT_TRIES", std::to_string(n + 1).c_str(), 1);
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         std::chrono::steady_clock::now() < end; usleep(50000))
        if (Display* d = XOpenDisplay(nullptr)) {
            XCloseDisplay(d);
            break;
        }
    execv("/proc/self/exe", args.data());
}

int main(int argc, char** argv)
{
    // The arguments as given: the test framework takes its own out of argv.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    pass_leak_options_on();
    testing::InitGoogleTest(&argc, argv);
    setenv("LANG", "C.UTF-8", 0);
    // The test namespace has no accessibility bus: without this the toolkit's
    // bridge keeps trying to reach one on threads of its own until exit.
    setenv("NO_AT_BRIDGE", "1", 0);
    bool gui = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    bool started = false;
    if (gui) {
        wxApp::SetInstance(new wxApp());
        started = wxEntryStart(argc, argv);
    } else {
        started = wxInitialize(argc, argv);
    }
    if (!started && gui)
        start_again_or_give_up(args);
    if (!started) {
        fprintf(stderr, "test main: the toolkit did not start\n");
        return 2;
    }
    // Records go to standard error: an error dialog would wait for a click forever.
    delete wxLog::SetActiveTarget(new wxLogStderr());
    // Numbers in files always use a decimal point, whatever the toolkit set.
    std::setlocale(LC_NUMERIC, "C");
    int rc = RUN_ALL_TESTS();
    if (gui)
        wxEntryCleanup();
    else
        wxUninitialize();
    return rc;
}
