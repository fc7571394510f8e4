// The leak check of the suite, seen from a child test program: what the toolkit
// and the fonts keep for the process is not reported, a leak of ours is, also one
// made inside a toolkit event handler (toolkit frames below ours). The program's
// own check is what its start tests see in its exit status.
// Only in builds with AddressSanitizer, where the check runs.
#if defined(__SANITIZE_ADDRESS__)

#include "support/kvl_test_support.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/timer.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kModeVariable = "KVL_LEAKTEST";
// An odd size, so the report's line is ours beyond doubt.
constexpr size_t kMarkerBytes = 4321;
constexpr const char* kLeakReport = "ERROR: LeakSanitizer: detected memory leaks";

struct leak_marker {
    char bytes[kMarkerBytes];
};

// Written and dropped, so the allocation cannot be left out by the compiler.
void* volatile g_sink = nullptr;

[[gnu::noinline]] void leak_on_purpose()
{
    g_sink = new leak_marker();
    g_sink = nullptr;
}

// Overwrites the stack below the caller, where a stale copy of the lost pointer
// could make the block look reachable.
[[gnu::noinline]] void scrub_stack()
{
    volatile char area[64 * 1024];
    for (size_t i = 0; i < sizeof(area); ++i)
        area[i] = 0;
}

// Text drawn through the toolkit loads the font caches that live for the process.
void draw_text()
{
    wxBitmap bmp(64, 32);
    wxMemoryDC dc(bmp);
    dc.DrawText("Korvalith", 2, 2);
}

struct child_result {
    int status = -1;
    std::string output;
};

// Starts this test program again as the child case below, in the given mode.
child_result run_child(const std::string& mode)
{
    kvl_test::temp_dir io;
    const fs::path outp = io.path() / "out";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind(std::string(kModeVariable) + "=", 0) == 0)
            continue;
        // Reports go where this test reads them, with the status it expects,
        // whatever was given from outside.
        if (v.rfind("LSAN_OPTIONS=", 0) == 0)
            v += ":log_path=stderr:exitcode=23";
        env.push_back(v);
    }
    env.push_back(std::string(kModeVariable) + "=" + mode);
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=LeakCheckChild.DISABLED_Run";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    child_result r;
    const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start the child: " << std::strerror(rc);
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (waitpid(pid, &r.status, WNOHANG) == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &r.status, 0);
            ADD_FAILURE() << "the child did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(outp, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    r.output = ss.str();
    return r;
}

} // namespace

// Runs only in a child started by the test below (KVL_LEAKTEST names the case).
TEST(LeakCheckChild, DISABLED_Run)
{
    const char* mode_env = std::getenv(kModeVariable);
    ASSERT_NE(mode_env, nullptr);
    const std::string mode = mode_env;
    if (kvl_test::have_gui())
        draw_text();
    if (mode == "direct") {
        leak_on_purpose();
    } else if (mode == "handler") {
        ASSERT_TRUE(kvl_test::have_gui());
        // Fired by the toolkit's main loop: its frames lie below the handler's.
        bool fired = false;
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            leak_on_purpose();
            fired = true;
        });
        timer.StartOnce(1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fired && std::chrono::steady_clock::now() < end)
            kvl_test::pump_events(std::chrono::milliseconds(5));
        ASSERT_TRUE(fired);
    } else {
        ASSERT_EQ(mode, "none");
    }
    scrub_stack();
}

TEST(LeakCheck, ChildProgramsReportOurLeaksAndOnlyThose)
{
    struct row {
        const char* mode;
        bool leaks;
    };
    const row rows[] = {
        {"none", false},   // the toolkit's and the fonts' own blocks are suppressed
        {"direct", true},  // allocated by a test
        {"handler", true}, // allocated by our event handler, toolkit frames below
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        if (std::string(r.mode) == "handler" && !kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display: no toolkit main loop without it");
        const child_result got = run_child(r.mode);
        ASSERT_TRUE(WIFEXITED(got.status)) << got.output;
        EXPECT_NE(got.output.find("[       OK ] LeakCheckChild.DISABLED_Run"), std::string::npos)
            << got.output;
        if (!r.leaks) {
            EXPECT_EQ(WEXITSTATUS(got.status), 0) << got.output;
            EXPECT_EQ(got.output.find(kLeakReport), std::string::npos) << got.output;
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(got.status), 23) << got.output;
        EXPECT_NE(got.output.find(kLeakReport), std::string::npos) << got.output;
        EXPECT_NE(got.output.find("Direct leak of " + std::to_string(kMarkerBytes) + " byte(s)"),
                  std::string::npos)
            << got.output;
        EXPECT_NE(got.output.find("leak_on_purpose"), std::string::npos) << got.output;
    }
}

#endif
