/*
 * Looks programs up on PATH and spawns them with posix_spawnp, passing pointers into the caller's
 * strings, which must stay alive until that call returns. One way of running drains a pipe and
 * waits for the exit status; the other hands back the process id at once. A separate step reads a
 * program's log and repeats sanitizer crash lines on standard error.
 */
#include "support/kvl_test_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/kvl_test_support.h"

extern char** environ;

namespace kvl_test {

bool on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // With "/a:" the second round starts at 3, equal to the size; substr still accepts that, the
    // empty folder is skipped and the missing colon ends the loop.
    while (at <= p.size()) {
        const size_t end = p.find(':', at);
        const std::string dir = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

int run_tool(const std::vector<std::string>& argv, std::string* out)
{
    if (argv.empty())
        return -1;
    int pipe_fd[2] = {-1, -1};
    // Close-on-exec keeps the pipe out of programs that other threads start meanwhile: a stray
    // write end there would hold back the end of file the read loop waits for.
    if (::pipe2(pipe_fd, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int r = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fd[1]);
    if (r != 0) {
        ::close(pipe_fd[0]);
        return -1;
    }
    char buf[4096];
    ssize_t n;
    // Reading comes before waitpid, since a program with more output than the pipe holds would
    // block and never exit. Without `out` the bytes are still drained.
    while ((n = ::read(pipe_fd[0], buf, sizeof buf)) > 0)
        if (out)
            out->append(buf, size_t(n));
    ::close(pipe_fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int start_quietly(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return -1;
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? int(pid) : -1;
}

void pass_on_tracer_crash(const std::filesystem::path& log)
{
    if (log.empty())
        return;
    std::istringstream in(kvl_test::file_bytes(log));
    std::vector<std::string> lines;
    bool tracer = false, fatal = false;
    for (std::string line; std::getline(in, line);) {
        // rfind from position 0 matches at the line's start alone; the second phrase may stand
        // anywhere.
        const bool t = line.rfind("Tracer caught signal", 0) == 0;
        const bool f = line.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
        if (t || f)
            lines.push_back(line);
        tracer = tracer || t;
        fatal = fatal || f;
    }
    // Either phrase alone passes nothing on.
    if (tracer && fatal)
        for (const std::string& line : lines)
            std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace kvl_test
