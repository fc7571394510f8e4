#include "kvl_test_kill_during_save.h"

#include "kvl_test_process.h"
#include "kvl_test_support.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

namespace kvl_test {

namespace {

// Set in the checking copy of the test program; names the file its summary goes to.
constexpr const char* kRoleVariable = "KVL_KILL_DURING_SAVE";
// A checking copy still running after this long is taken for hung; below
// CTest's time-out, so the floor of kills has room on a loaded machine.
constexpr auto kCheckerDeadline = std::chrono::seconds(240);
// A worker silent this long is taken for hung. Only a hang guard: no kill is
// timed, so a slow machine changes where no kill lands.
constexpr int kWorkerSilentMs = 60000;
// What a worker sends on its progress pipe.
constexpr char kStarted = 's';
constexpr char kSaved = 'd';
// A worker whose save failed ends with this code; one that could not set up
// the count of its calls with the other.
constexpr int kSaveFailedExit = 3;
constexpr int kCannotCountExit = 4;
// Saves of the first worker, for a first count of the calls a save makes
// once its file is open.
constexpr int kTimingSaves = 8;
// Every other worker finishes this many saves before the save it is killed
// in, so a kill meets a save as it runs in a process that has saved before.
constexpr int kWarmSaves = 1;
// The kill moments are placed in the calls that follow the open of the file
// the save writes: the worker counts its own calls that open, change or close
// files, and kills itself before the one its moment names, which then never
// runs. So where a kill lands in the write depends on neither the machine's
// load nor the share of the save that comes before the write. The moments fall
// over the calls up to the save's end and a little past it, so some land
// after the file is complete.
constexpr double kSpanShare = 1.25;
// The calls are cut in this many equal strata and each round of kills hits
// every stratum once, in a seeded order: however soon the run stops, its
// kills are spread over the whole write rather than bunched by chance.
constexpr int kStrata = 50;
// The median of the latest counts, for even and odd versions apart, since a
// document's versions differ in size.
constexpr size_t kCountsKept = 15;
constexpr long kNoKill = std::numeric_limits<long>::max();
// The worker's own calls, made from its trap handler, carry this in an
// argument none of the counted calls takes, and the filter lets them through.
constexpr uint64_t kPassMark = 0x6b766c2d70617373ull;

// The calls a worker counts: those that open, change, name or close files.
// None takes six arguments, so the sixth is free for the pass mark.
constexpr long kCountedCalls[] = {
    SYS_open,      SYS_openat,   SYS_creat,   SYS_close,     SYS_write,     SYS_pwrite64,
    SYS_writev,    SYS_pwritev,  SYS_ftruncate, SYS_fallocate, SYS_fsync,   SYS_fdatasync,
    SYS_sync_file_range, SYS_flock, SYS_rename, SYS_renameat, SYS_renameat2, SYS_link,
    SYS_linkat,    SYS_unlink,   SYS_unlinkat, SYS_symlink,  SYS_symlinkat, SYS_chmod,
    SYS_fchmod,    SYS_fchmodat, SYS_fchown,  SYS_mkdir,     SYS_mkdirat,   SYS_rmdir,
};

std::set<std::string> names_in(const fs::path& folder)
{
    const std::vector<std::string> names = folder_names(folder);
    return std::set<std::string>(names.begin(), names.end());
}

int thread_count()
{
    int n = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s;
}

// One record on a worker's progress pipe, written whole (well below PIPE_BUF).
struct progress {
    char kind = 0;
    int version = -1;
    // For a finished save: the counted calls it made after the open of its
    // file, up to its report; -1 when it opened none for writing.
    long calls = -1;
};

// A worker's count of its calls. The worker is a forked copy of a process with
// one thread, and only its trap handler and its save loop touch this.
struct call_count {
    bool armed = false;       // counting towards the kill
    bool opened = false;      // since armed, a file was opened for writing
    long after_open = 0;      // counted calls begun since then
    long kill_before = kNoKill;
    bool save_opened = false; // the save under way opened its file
    long save_calls = 0;      // counted calls it began since
};
call_count g_count;

bool opens_for_writing(long nr, const uint64_t* args)
{
    uint64_t flags = 0;
    switch (nr) {
    case SYS_creat:
        return true;
    case SYS_open:
        flags = args[1];
        break;
    case SYS_openat:
        flags = args[2];
        break;
    default:
        return false;
    }
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

// Runs in place of each counted call: kills the worker before the call its
// moment names, otherwise makes the call with the pass mark and returns its
// result as the call would have.
void on_counted_call(int, siginfo_t* info, void* context)
{
    const int saved_errno = errno;
    greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const long nr = info->si_syscall;
    const uint64_t args[5] = {uint64_t(regs[REG_RDI]), uint64_t(regs[REG_RSI]), uint64_t(regs[REG_RDX]),
                              uint64_t(regs[REG_R10]), uint64_t(regs[REG_R8])};
    call_count& c = g_count;
    if (c.armed && c.opened && ++c.after_open > c.kill_before) {
        ::syscall(SYS_kill, ::getpid(), SIGKILL);
        for (;;)
            ::pause();
    }
    if (c.save_opened)
        ++c.save_calls;
    long ret = ::syscall(nr, args[0], args[1], args[2], args[3], args[4], kPassMark);
    if (ret == -1)
        ret = -errno;
    if (ret >= 0 && opens_for_writing(nr, args)) {
        c.opened = c.opened || c.armed;
        c.save_opened = true;
    }
    regs[REG_RAX] = ret;
    errno = saved_errno;
}

// Has every counted call of this process trap to on_counted_call.
bool count_calls()
{
    struct sigaction sa {};
    sa.sa_sigaction = on_counted_call;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigset_t sys;
    sigemptyset(&sys);
    sigaddset(&sys, SIGSYS);
    if (::sigaction(SIGSYS, &sa, nullptr) != 0 || ::sigprocmask(SIG_UNBLOCK, &sys, nullptr) != 0)
        return false;

    constexpr size_t n = std::size(kCountedCalls);
    constexpr uint32_t mark_low = uint32_t(kPassMark), mark_high = uint32_t(kPassMark >> 32);
    constexpr uint32_t sixth = offsetof(seccomp_data, args) + 5 * sizeof(uint64_t);
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    // Each counted call jumps past the rest of the list and the allow that ends it.
    for (size_t i = 0; i < n; ++i)
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(kCountedCalls[i]), uint8_t(n - i), 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, sixth));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mark_low, 0, 2));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, sixth + 4));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mark_high, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog prog{uint16_t(f.size()), f.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Saves versions first, first + 1, ... until it is killed, a record on the
// pipe before the first and after each. After `warm` saves it counts towards
// its kill, before the counted call `kill_before` places after the open of
// the file it writes; after `last` saves it kills itself between two saves.
[[noreturn]] void run_worker(const saved_document& doc, int first, int fd, int warm, long kill_before, int last)
{
    if (!count_calls())
        ::_exit(kCannotCountExit);
    g_count.kill_before = kill_before;
    progress rec;
    rec.kind = kStarted;
    if (::write(fd, &rec, sizeof rec) != ssize_t(sizeof rec))
        ::_exit(kSaveFailedExit);
    for (int n = first;; ++n) {
        if (n - first == last)
            ::raise(SIGKILL);
        g_count.armed = g_count.armed || n - first == warm;
        g_count.save_opened = false;
        g_count.save_calls = 0;
        if (!doc.save(n))
            ::_exit(kSaveFailedExit);
        rec.kind = kSaved;
        rec.version = n;
        rec.calls = g_count.save_opened ? g_count.save_calls : -1;
        if (::write(fd, &rec, sizeof rec) != ssize_t(sizeof rec))
            ::_exit(kSaveFailedExit);
    }
}

// One worker's life: forked, left to save until it kills itself.
struct worker_end {
    bool ok = false; // false when the run cannot go on
    int saves = 0;   // saves the worker reported finished
    // The counted calls of each reported save, by its version.
    std::vector<std::pair<int, long>> writes;
};

// A worker killed in its save after the first `warm_saves`, before the counted
// call that follows the first `calls` after the open of the file it writes;
// or, with `timed` saves, between two saves after that many.
worker_end run_and_kill(const saved_document& doc, int first, long calls, int warm_saves, int timed, int kill_no)
{
    worker_end r;
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "kill " << kill_no << ": no pipe: " << std::strerror(errno);
        return r;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "kill " << kill_no << ": fork failed: " << std::strerror(errno);
        ::close(p[0]);
        ::close(p[1]);
        return r;
    }
    if (pid == 0) {
        ::close(p[0]);
        run_worker(doc, first, p[1], warm_saves, timed > 0 ? kNoKill : calls, timed > 0 ? timed : -1);
    }
    ::close(p[1]);
    // The records up to the worker's end, when its pipe closes.
    bool started = false, silent = false;
    std::string pending;
    for (;;) {
        pollfd pf{p[0], POLLIN, 0};
        const int ready = ::poll(&pf, 1, kWorkerSilentMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1) {
            silent = true;
            break;
        }
        char buf[512];
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, size_t(n));
        for (; pending.size() >= sizeof(progress); pending.erase(0, sizeof(progress))) {
            progress rec;
            std::memcpy(&rec, pending.data(), sizeof rec);
            if (rec.kind == kStarted)
                started = true;
            if (rec.kind != kSaved)
                continue;
            ++r.saves;
            if (rec.calls >= 0)
                r.writes.emplace_back(rec.version, rec.calls);
        }
    }
    ::close(p[0]);
    if (silent)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!started || silent || r.saves < warm_saves) {
        ADD_FAILURE() << "kill " << kill_no << ": the worker "
                      << (silent ? "went silent" : !started ? "did not begin to save" : "did not finish its first saves")
                      << " (status " << status << "; exit " << kCannotCountExit
                      << " means it could not count its calls, " << kSaveFailedExit << " that a save failed)";
        return r;
    }
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        ADD_FAILURE() << "kill " << kill_no << ": the worker ended before it was killed (status " << status
                      << "; " << kSaveFailedExit << " means a save failed)";
        return r;
    }
    r.ok = true;
    return r;
}

// How many counted calls a save makes from the open of its file to its end:
// the median of the latest counts, for even and odd versions apart.
class write_calls {
public:
    void add(const std::vector<std::pair<int, long>>& writes)
    {
        for (const auto& [version, n] : writes) {
            std::vector<long>& kept = m_kept[version % 2];
            kept.push_back(n);
            if (kept.size() > kCountsKept)
                kept.erase(kept.begin());
        }
    }
    long median(int version) const
    {
        std::vector<long> v = m_kept[version % 2];
        if (v.empty())
            v = m_kept[(version + 1) % 2];
        if (v.empty())
            return 1;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return std::max(v[v.size() / 2], 1L);
    }

private:
    std::vector<long> m_kept[2];
};

// What the folder must look like after each kill, and the tally of the run.
class after_kill_checks {
public:
    after_kill_checks(const saved_document& doc, int version)
        : m_doc(doc), m_baseline(names_in(doc.folder)), m_version(version)
    {
    }
    int version() const { return m_version; }
    const kill_summary& summary() const { return m_summary; }

    // False when the run cannot go on.
    bool check(int kill_no, int saves)
    {
        ++m_summary.kills;
        m_summary.saves += saves;
        const std::optional<int> found = m_doc.read();
        const int last_done = m_version + saves;
        if (found == last_done) {
            ++m_summary.kept_old;
        } else if (found == last_done + 1) {
            ++m_summary.took_new;
        } else {
            ADD_FAILURE() << "kill " << kill_no << ": the document reads back as "
                          << (found ? "version " + std::to_string(*found) : std::string("nothing"))
                          << "; version " << last_done << " was saved last and " << last_done + 1
                          << " was being saved";
            return false;
        }
        m_version = *found;

        const std::vector<std::string> left = leftovers();
        if (!left.empty())
            ++m_summary.left_behind;
        std::map<std::string, int> still;
        for (const std::string& name : left) {
            const auto it = m_seen_at.find(name);
            const int since = it == m_seen_at.end() ? m_summary.saves : it->second;
            if (m_summary.saves > since)
                ADD_FAILURE() << "kill " << kill_no << ": " << name
                              << " was left by an earlier kill and a later save did not remove it";
            still[name] = since;
        }
        m_seen_at.swap(still);
        return !::testing::Test::HasFailure();
    }

    // A save after the last kill leaves the folder as it was after the first.
    void check_final_save()
    {
        if (!m_doc.save(m_version + 1) || m_doc.read() != std::optional<int>(m_version + 1)) {
            ADD_FAILURE() << "the save after the last kill does not read back";
            return;
        }
        const std::vector<std::string> left = leftovers();
        EXPECT_TRUE(left.empty()) << "left after the final save: " << joined(left);
        m_summary.completed = left.empty();
    }

private:
    // Names that were not there after the first save and are not the document's.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> out;
        for (const std::string& name : names_in(m_doc.folder))
            if (!m_baseline.count(name) && !m_doc.is_document(name))
                out.push_back(name);
        return out;
    }

    const saved_document& m_doc;
    const std::set<std::string> m_baseline;
    int m_version;
    kill_summary m_summary;
    // Leftovers standing, with the finished saves counted when each was first seen.
    std::map<std::string, int> m_seen_at;
};

kill_summary check_in_this_process(const saved_document& doc, const kill_options& options)
{
    if (const int threads = thread_count(); threads != 1) {
        ADD_FAILURE() << "the checking copy runs " << threads
                      << " threads; fork() needs it to run one (does the test start the display?)";
        return {};
    }
    if (!doc.save(0) || doc.read() != std::optional<int>(0)) {
        ADD_FAILURE() << "an undisturbed save does not read back";
        return {};
    }
    after_kill_checks checks(doc, 0);

    // The first worker counts the calls of a few saves and is killed between
    // two saves; each of the others finishes a warm-up save and is killed in
    // the next one, at a call spread over its write.
    const worker_end timed = run_and_kill(doc, 1, 0, kWarmSaves, kTimingSaves, 0);
    if (!timed.ok || !checks.check(0, timed.saves))
        return checks.summary();
    write_calls per_write;
    per_write.add(timed.writes);
    std::mt19937 rng(options.seed);
    std::uniform_real_distribution<double> within(0.0, 1.0);
    std::vector<int> strata(kStrata);
    const auto stop_at = clock_type::now() + options.budget;
    // Past the budget the run goes on until the floor is reached.
    for (int k = 1; k <= options.kills && (k <= options.min_kills || clock_type::now() < stop_at); ++k) {
        const int pos = (k - 1) % kStrata;
        if (pos == 0) {
            for (int i = 0; i < kStrata; ++i)
                strata[i] = i;
            std::shuffle(strata.begin(), strata.end(), rng);
        }
        const int first = checks.version() + 1;
        const double at = (strata[pos] + within(rng)) / kStrata * kSpanShare;
        const long calls = long(at * double(per_write.median(first + kWarmSaves)));
        const worker_end w = run_and_kill(doc, first, calls, kWarmSaves, 0, k);
        per_write.add(w.writes);
        if (!w.ok || !checks.check(k, w.saves))
            return checks.summary();
    }
    checks.check_final_save();
    return checks.summary();
}

std::string summary_line(const kill_summary& s)
{
    std::ostringstream out;
    out << s.kills << ' ' << s.saves << ' ' << s.kept_old << ' ' << s.took_new << ' ' << s.left_behind << ' '
        << int(s.completed);
    return out.str();
}

std::optional<kill_summary> parse_summary(const std::string& line)
{
    std::istringstream in(line);
    kill_summary s;
    int completed = 0;
    if (!(in >> s.kills >> s.saves >> s.kept_old >> s.took_new >> s.left_behind >> completed))
        return std::nullopt;
    s.completed = completed != 0;
    return s;
}

// Runs the calling test again in a copy of this program without a display; its
// summary, or nothing (with the failure reported) when it failed.
kill_summary run_checking_copy()
{
    kill_summary s;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) {
        ADD_FAILURE() << "kill_during_save runs inside a test";
        return s;
    }
    temp_dir io;
    const fs::path report = io.path() / "summary", out = io.path() / "output";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind(std::string(kRoleVariable) + "=", 0) == 0)
            continue;
        env.push_back(v);
    }
    env.push_back(std::string(kRoleVariable) + "=" + report.string());
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);

    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char* argv[] = {self.data(), filter.data(), nullptr};

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start the checking copy: " << std::strerror(rc);
        return s;
    }
    int status = 0;
    const auto deadline = clock_type::now() + kCheckerDeadline;
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid)
            break;
        if (clock_type::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the checking copy did not end:\n" << file_bytes(out);
            return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        pass_on_tracer_crash(out);
        ADD_FAILURE() << "the checking copy failed (status " << status << "):\n" << file_bytes(out);
        return s;
    }
    const std::optional<kill_summary> got = parse_summary(file_bytes(report));
    if (!got) {
        ADD_FAILURE() << "the checking copy left no summary:\n" << file_bytes(out);
        return s;
    }
    return *got;
}

} // namespace

kill_summary kill_during_save(const saved_document& doc, const kill_options& options)
{
    const char* report = std::getenv(kRoleVariable);
    const bool checking = report && *report;
    const kill_summary s = checking ? check_in_this_process(doc, options) : run_checking_copy();
    if (checking)
        std::ofstream(report, std::ios::binary | std::ios::trunc) << summary_line(s) << '\n';
    std::printf("kill during save: %d kills, %d saves finished, %d cut short, %d just taken, "
                "%d with a leftover\n",
                s.kills, s.saves, s.kept_old, s.took_new, s.left_behind);
    return s;
}

bool in_kill_checking_copy()
{
    const char* report = std::getenv(kRoleVariable);
    return report && *report;
}

saved_document single_file_document(const fs::path& file, std::function<bool(int)> save,
                                    std::function<std::optional<int>()> read)
{
    saved_document doc;
    doc.folder = file.parent_path();
    doc.is_document = [name = file.filename().string()](const std::string& n) { return n == name; };
    doc.save = std::move(save);
    doc.read = std::move(read);
    return doc;
}

namespace {

int versioned_table_rows(int version)
{
    return version % 2 ? 400 : 3;
}

} // namespace

std::string versioned_table_text(int version, const std::string& root_start, const std::string& root,
                                 const std::string& child)
{
    std::string s = root_start;
    for (int i = 0; i < versioned_table_rows(version); ++i)
        s += "<" + child + " v=\"" + std::to_string(version) + "\" i=\"" + std::to_string(i) + "\"/>";
    return s + "</" + root + ">";
}

std::optional<int> versioned_table_version(const std::filesystem::path& file)
{
    TiXmlDocument doc;
    if (!doc.LoadFile(file.string().c_str()) || !doc.RootElement())
        return std::nullopt;
    int v = -1, i = 0;
    for (const TiXmlElement* e = doc.RootElement()->FirstChildElement(); e;
         e = e->NextSiblingElement(), ++i) {
        int ev = -1, ei = -1;
        if (!e->Attribute("v", &ev) || !e->Attribute("i", &ei) || ei != i || (v >= 0 && ev != v))
            return std::nullopt;
        v = ev;
    }
    if (v < 0 || i != versioned_table_rows(v))
        return std::nullopt;
    return v;
}

} // namespace kvl_test
