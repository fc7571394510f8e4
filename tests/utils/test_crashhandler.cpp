/*
 * Tests of the crash handler that let a second copy of this program crash and then examine what it
 * left behind. run_child starts the copy with its own HOME and a mode in KVL_CRASHTEST; the
 * disabled test in the copy installs the handlers and crashes in the way the mode names. The
 * parent then checks the exit status, the report file and standard error. The last tests call the
 * handler's name and calendar helpers directly, without a crash.
 */
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_singleton.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable; run_child copies the environment from
// it.
extern char** environ;

namespace fs = std::filesystem;

// ---- what the crashing child process does --------------------------------

namespace {

// Volatile, so the compiler has to read it and cannot conclude that the recursion below has no
// end.
volatile int g_never = 0;

// Kept out of line so that the trace has a frame of this name to show. The sanitizers are switched
// off here because they would report the null write themselves before the real signal arrives.
__attribute__((noinline, no_sanitize("address", "undefined"))) void kvl_crashtest_null_write()
{
    volatile int* volatile p = nullptr;
    *p = 1;
}

__attribute__((noinline)) void kvl_crashtest_abort()
{
    std::abort();
}

__attribute__((noinline)) int kvl_crashtest_recurse(int depth)
{
    // Makes each call use at least 512 bytes of stack; volatile keeps the array from being
    // optimised away.
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (g_never)
        return pad[0];
    // The addition after the call keeps it from being a tail call, which could be turned into a
    // loop that never fills the stack.
    return kvl_crashtest_recurse(depth + 1) + pad[0];
}

// Nothing catches this on the worker thread, so the runtime calls std::terminate, which ends in
// abort; the case therefore expects SIGABRT.
__attribute__((noinline)) void kvl_crashtest_throw()
{
    throw std::runtime_error("kvl crash test");
}

// Installs the handlers concurrently, and twice on each thread. All the threads have ended when
// this returns, so the crash comes after they are gone.
void install_from_threads(int n)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([] {
            set_exception_handlers();
            set_exception_handlers();
        });
    for (auto& t : threads)
        t.join();
}

} // namespace

// Runs only in a child started by the tests below (KVL_CRASHTEST names the case);
// it never returns normally there.
TEST(CrashHandlerChild, DISABLED_Crash)
{
    const char* mode_env = std::getenv("KVL_CRASHTEST");
    ASSERT_NE(mode_env, nullptr);
    const std::string mode = mode_env;

    kvl_config* conf = Singleton<kvl_config>::request(); // kept until the process ends
    // Only this mode sets a run count, which the parent expects as "00042" in the file name; the
    // other modes expect "00000".
    if (mode == "segv")
        conf->setLong("/stability/", "runcount", 42);

    // As at start-up: twice on the main thread, and worker threads install it too.
    ASSERT_EQ(set_exception_handlers(), 0);
    install_from_threads(4);
    ASSERT_EQ(set_exception_handlers(), 0);

    if (mode == "segv") {
        kvl_crashtest_null_write();
    } else if (mode == "segv_nodir") {
        // Removed after the handlers were installed, so the directory has to be made again during
        // the crash; the parent checks that it exists with mode 0700.
        fs::remove_all(std::string(get_postmortem_dump_dir().utf8_str()));
        kvl_crashtest_null_write();
    } else if (mode == "names") {
        for (int i = 0; i < 2; ++i)
            printf("dump name: %s\n",
                   static_cast<const char*>(get_postmortem_dump_filename().GetFullPath().utf8_str()));
        // Standard output is a file here and so fully buffered; without the flush the crash could
        // lose the names.
        fflush(stdout);
        kvl_crashtest_null_write();
    } else if (mode == "abort") {
        kvl_crashtest_abort();
    } else if (mode == "terminate") {
        std::thread worker([] {
            set_exception_handlers();
            kvl_crashtest_throw();
        });
        worker.join();
    } else if (mode == "two_threads") {
        // Both fault at about the same moment: one report, not two interleaved.
        std::atomic<int> ready{0};
        auto fault = [&ready] {
            set_exception_handlers();
            // Counted only after installing, so neither thread faults before both have their
            // handlers. The busy wait then releases them close together.
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            kvl_crashtest_null_write();
        };
        std::thread a(fault), b(fault);
        a.join();
        b.join();
    } else if (mode == "overflow") {
        kvl_crashtest_recurse(0);
    } else if (mode == "overflow_thread") {
        std::thread worker([] {
            // A handler cannot run on a stack that is used up, and an alternate signal stack
            // belongs to a single thread, so this thread must call the installer itself.
            set_exception_handlers();
            kvl_crashtest_recurse(0);
        });
        worker.join();
    }
    // Reached only when the crash did not happen; the child then ends as an ordinary failed test,
    // not with the 255 the parent expects.
    FAIL() << "no crash in mode " << mode;
}

// ---- the tests proper -------------------------------------------------------

namespace {

// The status is the raw value from waitpid. The initial -1 does not count as a normal exit for
// WIFEXITED, so a child that never started fails the callers' checks too.
struct child_result {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so a missing report shows up as failed
// searches in the text.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts this test program again in crash mode, HOME pointed at `home`.
child_result run_child(const std::string& mode, const fs::path& home)
{
    kvl_test::temp_dir io;
    // The output goes to files rather than pipes, so the child cannot block on a full pipe while
    // the parent only polls for its end.
    const fs::path outp = io.path() / "out", errp = io.path() / "err";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        // HOME and KVL_CRASHTEST are dropped before the new values are added, since with
        // duplicates it would be open which one getenv finds. DISPLAY is left out so that the
        // child runs without a screen.
        if (v.rfind("HOME=", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 || v.rfind("KVL_CRASHTEST=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("KVL_CRASHTEST=" + mode);
    // Holds pointers into the strings of env, so env must not change from here until the child is
    // started. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    // The link leads to the running program whatever the current directory or argv[0] is.
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=CrashHandlerChild.DISABLED_Crash";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    child_result r;
    // posix_spawn returns the error number instead of setting errno, so rc is what strerror gets.
    int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start the child: " << std::strerror(rc);
        return r;
    }
    // A handler that hangs must fail the test, not stall the suite.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        // With WNOHANG the call returns 0 while the child is still running, which leads on to the
        // deadline check and a short sleep.
        pid_t w = waitpid(pid, &r.status, WNOHANG);
        if (w == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon; it collects the child and
            // stores a status that is not a normal exit.
            waitpid(pid, &r.status, 0);
            ADD_FAILURE() << "the crashed child did not end";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Read only once the child has ended, so both files are complete; they must be read before io
    // goes out of scope.
    r.out = slurp(outp);
    r.err = slurp(errp);
    return r;
}

// "kvl_<runcount>_<counter>_YYYY-MM-DD-HHMMSS.txt"
bool is_dump_name(const std::string& name, const std::string& runcount, const std::string& counter)
{
    const std::string head = "kvl_" + runcount + "_" + counter + "_";
    // A 'd' stands for any digit and every other character for itself, which works because ".txt"
    // contains no 'd'.
    const std::string shape = "dddd-dd-dd-dddddd.txt";
    // The exact length is checked first, so the indexing in the loop stays inside the name.
    if (name.size() != head.size() + shape.size() || name.compare(0, head.size(), head) != 0)
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        char c = name[head.size() + i];
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i])
            return false;
    }
    return true;
}

std::vector<fs::path> dump_files(const fs::path& home)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code a missing directory gives an empty list instead of an exception. The
    // order of the entries is unspecified.
    for (auto& e : fs::directory_iterator(home / ".korvalith" / "minidumps", ec))
        files.push_back(e.path());
    return files;
}

struct crash_case {
    const char* mode;
    const char* signal_text; // in the report's first line
    const char* function;    // a frame the symbolic trace must name
    const char* runcount;    // run-count field of the file name
    const char* counter;     // file-counter field of the file name
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const crash_case& c, std::ostream* os)
{
    *os << c.mode;
}

class CrashHandlerReport : public testing::TestWithParam<crash_case> {};

TEST_P(CrashHandlerReport, WritesTraceToFileAndStderrAndExits255)
{
    const crash_case& c = GetParam();
    kvl_test::temp_home home;
    child_result r = run_child(c.mode, home.path());
    SCOPED_TRACE("child stderr:\n" + r.err);

    // The handler has to end the process by a normal exit; a child killed by the signal itself
    // fails here.
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal "
                                     << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0);
    EXPECT_EQ(WEXITSTATUS(r.status), 255);

    const fs::path dir = home.path() / ".korvalith" / "minidumps";
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: the owner alone may enter the
    // directory or, further down, read the report.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::vector<fs::path> files = dump_files(home.path());
    // Exactly one file, also when two threads crash together.
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(is_dump_name(name, c.runcount, c.counter)) << name;
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string report = slurp(files[0]);
    SCOPED_TRACE("report:\n" + report);
    EXPECT_NE(report.find(std::string("Fatal signal ") + c.signal_text), std::string::npos);
    EXPECT_NE(report.find("Raw stack ("), std::string::npos);
    EXPECT_NE(report.find("\n#0 0x"), std::string::npos);
    EXPECT_NE(report.find("Executable mappings:"), std::string::npos);
    EXPECT_EQ(report.find("Symbol resolution"), std::string::npos) << "symbol resolution failed";
    EXPECT_EQ(report.find("gtest_filter"), std::string::npos) << "the command line is not reported";

    // The symbolic trace names the crashing function, with its source line.
    const size_t sym = report.find("Stack trace (most recent call last)");
    // Has to stop the test on failure, because sym is the starting point for the searches and the
    // substr below.
    ASSERT_NE(sym, std::string::npos);
    EXPECT_NE(report.find(c.function, sym), std::string::npos);
    EXPECT_NE(report.find("test_crashhandler.cpp", sym), std::string::npos);

    // Standard error carries the same trace: the raw part and the symbolic part.
    const size_t maps = report.find("Executable mappings:");
    // The stretch from the mappings up to the symbolic trace is not compared, so it may be absent
    // from standard error.
    EXPECT_NE(r.err.find(report.substr(0, maps)), std::string::npos);
    EXPECT_NE(r.err.find(report.substr(sym)), std::string::npos);
    EXPECT_NE(r.err.find("Crash report written to " + files[0].string()), std::string::npos);
    size_t reports = 0;
    for (size_t at = r.err.find("Fatal signal "); at != std::string::npos;
         at = r.err.find("Fatal signal ", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u);

    if (std::string(c.mode) == "terminate") {
        // The runtime's own message about the uncaught exception must still appear although
        // handlers are installed.
        EXPECT_NE(r.err.find("terminate called after throwing"), std::string::npos);
    }
    if (std::string(c.mode) == "names") {
        // Each name made advances the counter: the crash itself then takes the next one.
        std::istringstream lines(r.out);
        std::vector<std::string> names;
        // The child's output also holds GoogleTest's own lines, so only those with the prefix
        // count; 11 is the length of "dump name: ".
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("dump name: ", 0) == 0)
                names.push_back(line.substr(11));
        ASSERT_EQ(names.size(), 2u) << r.out;
        const std::string& first = names[0];
        const std::string& second = names[1];
        EXPECT_EQ(fs::path(first).parent_path(), dir);
        EXPECT_TRUE(is_dump_name(fs::path(first).filename().string(), "00000", "0000")) << first;
        EXPECT_TRUE(is_dump_name(fs::path(second).filename().string(), "00000", "0001")) << second;
    }
}

// The mode also serves as the test name, so it must be unique and made of letters, digits and
// underscores. The "names" case expects counter 0002 because its two printed names have used 0000
// and 0001.
INSTANTIATE_TEST_SUITE_P(
    CrashHandler, CrashHandlerReport,
    testing::Values(crash_case{"segv", "11 (SIGSEGV)", "kvl_crashtest_null_write", "00042", "0000"},
                    crash_case{"segv_nodir", "11 (SIGSEGV)", "kvl_crashtest_null_write", "00000", "0000"},
                    crash_case{"names", "11 (SIGSEGV)", "kvl_crashtest_null_write", "00000", "0002"},
                    crash_case{"two_threads", "11 (SIGSEGV)", "kvl_crashtest_null_write", "00000", "0000"},
                    crash_case{"abort", "6 (SIGABRT)", "kvl_crashtest_abort", "00000", "0000"},
                    crash_case{"terminate", "6 (SIGABRT)", "kvl_crashtest_throw", "00000", "0000"},
                    crash_case{"overflow", "11 (SIGSEGV)", "kvl_crashtest_recurse", "00000", "0000"},
                    crash_case{"overflow_thread", "11 (SIGSEGV)", "kvl_crashtest_recurse", "00000", "0000"}),
    [](const testing::TestParamInfo<crash_case>& info) { return std::string(info.param.mode); });

TEST(CrashHandlerReport, KeepsAnEarlierReportWithTheSameName)
{
    // A crashed run never counts itself, so the next run has the same run count;
    // an earlier report of that name is kept and the counter moves on.
    kvl_test::temp_home home;
    const fs::path dir = home.path() / ".korvalith" / "minidumps";
    fs::create_directories(dir);
    std::time_t now = std::time(nullptr);
    std::vector<fs::path> planted;
    // The second in which the child crashes is not known beforehand, so a report is planted for
    // each of the 121 seconds from now to now + 120, which matches the time run_child waits.
    for (int dt = 0; dt <= 120; ++dt) {
        std::time_t t = now + dt;
        std::tm lt{};
        // Local time, as the planted names must equal those the child would choose itself.
        localtime_r(&t, &lt);
        char name[128];
        ASSERT_GT(kvl_crashhandler_detail::format_dump_name(name, sizeof(name), 0, 0, lt), 0u);
        planted.push_back(dir / name);
        std::ofstream(dir / name) << "earlier report";
    }
    child_result r = run_child("abort", home.path());
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 255);
    for (auto& p : planted)
        EXPECT_EQ(slurp(p), "earlier report") << p;
    std::vector<fs::path> files = dump_files(home.path());
    // One more than planted: the new report was added and none was replaced or removed.
    ASSERT_EQ(files.size(), planted.size() + 1);
    bool found = false;
    for (auto& f : files)
        found |= is_dump_name(f.filename().string(), "00000", "0001");
    EXPECT_TRUE(found) << "the report took the next counter";
}

// Compares the hand-made formatter with snprintf and strftime. The widths are minimums and include
// the sign: -12 becomes "-0012" and 123456 keeps all six digits.
TEST(CrashHandlerName, FormatsAsThePrintfForm)
{
    struct {
        long runcount, counter;
        int year, mon, mday, hour, min, sec;
    } cases[] = {
        {42, 0, 2021, 3, 5, 14, 3, 7},          {0, 0, 1999, 12, 31, 23, 59, 59},
        {123456, 98765, 2038, 1, 19, 3, 14, 8}, {-12, -3, 2000, 2, 29, 0, 0, 0},
        {99999, 9999, 2100, 10, 1, 9, 5, 0},
    };
    for (auto& c : cases) {
        std::tm t{};
        // The table holds ordinary dates, while tm counts years from 1900 and months from 0.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.mon - 1;
        t.tm_mday = c.mday;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        char when[64], expected[160], got[160];
        std::strftime(when, sizeof(when), "%Y-%m-%d-%H%M%S", &t);
        std::snprintf(expected, sizeof(expected), "kvl_%05ld_%04ld_%s.txt", c.runcount, c.counter, when);
        size_t n = kvl_crashhandler_detail::format_dump_name(got, sizeof(got), c.runcount, c.counter, t);
        EXPECT_STREQ(got, expected);
        EXPECT_EQ(n, std::strlen(expected));
    }
    // The same kind of check against a literal, independent of the C library's formatting: tm_year
    // 121 is 2021 and tm_mon 2 is March.
    std::tm t{};
    t.tm_year = 121;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 7;
    char buf[64];
    kvl_crashhandler_detail::format_dump_name(buf, sizeof(buf), 42, 0, t);
    EXPECT_STREQ(buf, "kvl_00042_0000_2021-03-05-140307.txt");
    // Too small a buffer gives nothing rather than a cut name.
    char small[20];
    // The full name has 36 characters, so it cannot fit into 20; the result is 0 and the buffer
    // holds an empty string.
    EXPECT_EQ(kvl_crashhandler_detail::format_dump_name(small, sizeof(small), 42, 0, t), 0u);
    EXPECT_STREQ(small, "");
}

TEST(CrashHandlerName, BrokenDownTimeMatchesTheCLibrary)
{
    // Chosen for the edges: -1 is the last second of 1969, where division must round down rather
    // than toward zero, and 951868800 and 4107542400 are 1 March of 2000, a leap year, and of
    // 2100, which is not one.
    const std::time_t times[] = {0,          -1,          86399,      951782400 /* 2000-02-29 */,
                                 951868800,  1614952987,  2147483647, 4102444800 /* 2100-01-01 */,
                                 4107542400, -86400 * 366};
    const long offsets[] = {0, 3600, -5 * 3600, 5 * 3600 + 1800, 14 * 3600, -12 * 3600};
    for (std::time_t t : times) {
        for (long off : offsets) {
            // Adding the offset and reading the sum as UTC gives the local calendar fields, so
            // gmtime_r can serve as the reference. An offset can move the date: -1 with 3600 falls
            // on 1 January 1970, 00:59:59.
            std::time_t shifted = t + off;
            std::tm want{};
            ASSERT_NE(gmtime_r(&shifted, &want), nullptr);
            std::tm got{};
            kvl_crashhandler_detail::broken_down_time(t, off, got);
            SCOPED_TRACE(testing::Message() << "t=" << t << " offset=" << off);
            EXPECT_EQ(got.tm_year, want.tm_year);
            EXPECT_EQ(got.tm_mon, want.tm_mon);
            EXPECT_EQ(got.tm_mday, want.tm_mday);
            EXPECT_EQ(got.tm_hour, want.tm_hour);
            EXPECT_EQ(got.tm_min, want.tm_min);
            EXPECT_EQ(got.tm_sec, want.tm_sec);
            EXPECT_EQ(got.tm_yday, want.tm_yday);
            EXPECT_EQ(got.tm_wday, want.tm_wday);
        }
    }
}

} // namespace
