#include "kvl_test_kill_during_save.h"

#include "kvl_test_process.h"
#include "kvl_test_support.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
// How long a fresh worker may take to begin saving.
constexpr int kWorkerStartMs = 10000;
// Bytes a worker sends on its progress pipe.
constexpr char kStarted = 's';
constexpr char kSaved = 'd';
// A worker whose save failed ends with this code.
constexpr int kSaveFailedExit = 3;
// Saves of the first worker that are timed, for a first measure of how long
// one save takes.
constexpr int kTimingSaves = 8;
// Every other worker is left to finish this many saves before its kill moment
// is timed: a fresh worker first faults in the memory it shares with this
// process, which on a loaded machine takes many times as long as a save, and
// moments timed from its start would mostly land before its write began.
constexpr int kWarmSaves = 1;
// The kill moments fall within this many saves after the warm ones, so they
// hit a short and a long version alike.
constexpr int kSavesPerSpan = 2;
constexpr auto kShortestSpan = std::chrono::microseconds(50);
// The span is cut in this many equal strata and each round of kills hits every
// stratum once, in a seeded order: however soon the run stops, its kills are
// spread over the whole write rather than bunched by chance.
constexpr int kStrata = 50;
// How long one save takes is measured again on every worker that finishes
// more than one: the span follows the median of the latest measures, so a
// machine that gets busier or quieter during the run keeps the kills spread.
constexpr size_t kSaveTimesKept = 15;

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

// Saves versions first, first + 1, ... until it is killed, one byte on the pipe
// before the first and after each.
[[noreturn]] void run_worker(const saved_document& doc, int first, int fd)
{
    char c = kStarted;
    if (::write(fd, &c, 1) != 1)
        ::_exit(kSaveFailedExit);
    for (int n = first;; ++n) {
        if (!doc.save(n))
            ::_exit(kSaveFailedExit);
        c = kSaved;
        if (::write(fd, &c, 1) != 1)
            ::_exit(kSaveFailedExit);
    }
}

// One worker's life: forked, left to save for a while, killed.
struct worker_end {
    bool ok = false; // false when the run cannot go on
    int saves = 0;   // saves the worker reported finished
    // When this process read each report of a finished save, as long as it
    // watched the pipe.
    std::vector<clock_type::time_point> saved_at;
};

// Kills the worker `delay` after it has reported `wait_saves` finished saves.
worker_end run_and_kill(const saved_document& doc, int first, clock_type::duration delay, int wait_saves,
                        int kill_no)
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
        run_worker(doc, first, p[1]);
    }
    ::close(p[1]);
    auto next_byte = [fd = p[0]]() -> char {
        pollfd pf{fd, POLLIN, 0};
        char c = 0;
        return ::poll(&pf, 1, kWorkerStartMs) == 1 && ::read(fd, &c, 1) == 1 ? c : 0;
    };
    const bool started = next_byte() == kStarted;
    bool warm = started;
    while (warm && r.saves < wait_saves) {
        warm = next_byte() == kSaved;
        if (warm) {
            ++r.saves;
            r.saved_at.push_back(clock_type::now());
        }
    }
    if (warm) {
        // Spun, not slept: the moments that matter are microseconds apart.
        // The pipe is read on the way, so the saves finished meanwhile are
        // timed as closely as the wait itself.
        const auto at = r.saved_at.back() + delay;
        const int fl = ::fcntl(p[0], F_GETFL);
        ::fcntl(p[0], F_SETFL, fl | O_NONBLOCK);
        for (auto now = clock_type::now(); now < at; now = clock_type::now()) {
            char c = 0;
            if (::read(p[0], &c, 1) == 1 && c == kSaved) {
                ++r.saves;
                r.saved_at.push_back(now);
            }
        }
        ::fcntl(p[0], F_SETFL, fl);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ssize_t n = 0;
    char buf[256];
    while ((n = ::read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        r.saves += int(std::count(buf, buf + std::max<ssize_t>(n, 0), kSaved));
    ::close(p[0]);
    if (!started || !warm) {
        ADD_FAILURE() << "kill " << kill_no << ": the worker did not "
                      << (started ? "finish its first saves" : "begin to save");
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

// The time one save takes: the median of the latest measures.
class save_time {
public:
    // Takes the measure a worker's timed reports give, when it has two or more.
    void add(const std::vector<clock_type::time_point>& saved_at)
    {
        if (saved_at.size() < 2)
            return;
        m_kept.push_back((saved_at.back() - saved_at.front()) / int(saved_at.size() - 1));
        if (m_kept.size() > kSaveTimesKept)
            m_kept.erase(m_kept.begin());
    }
    clock_type::duration median() const
    {
        std::vector<clock_type::duration> v = m_kept;
        if (v.empty())
            return kShortestSpan;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    }

private:
    std::vector<clock_type::duration> m_kept;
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

    // The first worker is timed and killed after a few saves; each of the
    // others finishes a warm-up save and is killed at a moment spread over the
    // next two saves.
    const worker_end timed = run_and_kill(doc, 1, {}, kTimingSaves, 0);
    if (!timed.ok || !checks.check(0, timed.saves))
        return checks.summary();
    save_time per_save;
    per_save.add(timed.saved_at);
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
        const auto span = std::max<clock_type::duration>(per_save.median() * kSavesPerSpan, kShortestSpan);
        const double at = (strata[pos] + within(rng)) / kStrata;
        const auto moment = clock_type::duration(clock_type::rep(at * double(span.count())));
        const worker_end w = run_and_kill(doc, checks.version() + 1, moment, kWarmSaves, k);
        per_save.add(w.saved_at);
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
