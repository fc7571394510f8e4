#include "playlist/kvl_playlistitem_sys_command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "utils/kvl_crashhandler.h"
#include "utils/kvl_log.h"
#include "utils/kvl_spawn_attributes.h"

extern char** environ;

namespace {

using runner = kvl_playlistitem_sys_command_runner;

// How often the watcher looks for ended commands while any runs.
constexpr std::chrono::milliseconds poll_interval{20};

struct child {
    pid_t pid;
    std::string who;
};

struct ended {
    std::string who;
    int status;
};

struct watch_state {
    std::mutex m;
    std::condition_variable cv;
    std::vector<child> children;
    size_t reporting = 0; // reaped, report not yet written
    bool stopping = false;
    std::thread thread; // started and joined on the main thread only

    void stop_watcher()
    {
        {
            const std::lock_guard<std::mutex> lock(m);
            stopping = true;
        }
        cv.notify_all();
        if (thread.joinable())
            thread.join();
        const std::lock_guard<std::mutex> lock(m);
        stopping = false;
    }
    // A test program that never stopped it: joined before the log goes.
    ~watch_state() { stop_watcher(); }
};

watch_state& state()
{
    static watch_state s;
    return s;
}

void report(const ended& e)
{
    if (WIFEXITED(e.status) && WEXITSTATUS(e.status) != 0) {
        KVL_ERROR(wxString::Format(runner::exit_status_text, wxString::FromUTF8(e.who), WEXITSTATUS(e.status))
                      .utf8_str());
    } else if (WIFSIGNALED(e.status)) {
        KVL_ERROR(
            wxString::Format(runner::signal_text, wxString::FromUTF8(e.who), WTERMSIG(e.status)).utf8_str());
    }
}

void watch(watch_state& s)
{
    set_exception_handlers();
    set_thread_name("kvl_playlistitem_sys_command_runner::watch");
    std::unique_lock<std::mutex> lock(s.m);
    while (!s.stopping) {
        if (s.children.empty()) {
            s.cv.wait(lock, [&] { return s.stopping || !s.children.empty(); });
            continue;
        }
        std::vector<ended> done;
        for (auto it = s.children.begin(); it != s.children.end();) {
            int status = 0;
            const pid_t r = waitpid(it->pid, &status, WNOHANG);
            if (r == it->pid) {
                done.push_back({std::move(it->who), status});
                it = s.children.erase(it);
            } else if (r < 0 && errno != EINTR) {
                it = s.children.erase(it); // reaped elsewhere: nothing to report
            } else {
                ++it;
            }
        }
        if (!done.empty()) {
            // Reports take the configuration's lock: not under ours.
            s.reporting += done.size();
            lock.unlock();
            for (const ended& e : done) {
                try {
                    report(e);
                } catch (...) {
                }
            }
            lock.lock();
            s.reporting -= done.size();
            continue;
        }
        s.cv.wait_for(lock, poll_interval, [&] { return s.stopping; });
    }
}

bool enterable_directory(const std::string& dir)
{
    struct stat st {};
    return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(dir.c_str(), X_OK) == 0;
}

// The shell on the line, in the directory; its pid, or -1.
pid_t spawn_shell(const std::string& line, const std::string& dir)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    kvl_spawn_attributes attr;
    const std::string dash_c = "-c";
    char* argv[] = {const_cast<char*>(runner::shell.c_str()), const_cast<char*>(dash_c.c_str()),
                    const_cast<char*>(line.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, runner::shell.c_str(), &fa, attr.get(), argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

} // namespace

runner::t_start kvl_playlistitem_sys_command_runner::start(const std::string& line,
                                                           const std::string& directory,
                                                           const std::string& who)
{
    if (!enterable_directory(directory))
        return t_start::no_directory;
    const pid_t pid = spawn_shell(line, directory);
    if (pid < 0)
        return t_start::not_started;
    watch_state& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    s.children.push_back({pid, who});
    if (!s.thread.joinable()) {
        try {
            s.thread = std::thread(watch, std::ref(s));
        } catch (...) {
            // The command runs; the next start tries the watcher again.
        }
    }
    s.cv.notify_all();
    return t_start::started;
}

size_t kvl_playlistitem_sys_command_runner::running()
{
    watch_state& s = state();
    const std::lock_guard<std::mutex> lock(s.m);
    return s.children.size() + s.reporting;
}

void kvl_playlistitem_sys_command_runner::stop()
{
    state().stop_watcher();
}
