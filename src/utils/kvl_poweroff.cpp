#include "utils/kvl_poweroff.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "utils/kvl_log.h"

namespace {

std::mutex g_program_mutex;
std::string g_program;

// What the waiting process writes, made before the fork: after it only calls
// that are safe in the child of a threaded process run there.
struct prepared {
    std::string path;
    std::string refusal; // "ERROR: " + refused_text + the command line + " "
    const char* argv[4] = {nullptr, "-P", "now", nullptr};
};

// Appends the decimal form of n (n >= 0) to buf at len.
size_t put_number(char* buf, size_t len, size_t cap, int n)
{
    char digits[16];
    size_t k = 0;
    do {
        digits[k++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0 && k < sizeof digits);
    while (k > 0 && len < cap)
        buf[len++] = digits[--k];
    return len;
}

size_t put_text(char* buf, size_t len, size_t cap, const char* text)
{
    while (*text && len < cap)
        buf[len++] = *text++;
    return len;
}

// The detached waiter: never returns.
[[noreturn]] void wait_then_power_off(const prepared& p, unsigned seconds)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The program's own handlers would act on the program's behalf (its
    // terminate path, its crash report).
    for (int sig :
         {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        signal(sig, SIG_DFL);
    // Nothing of the program's stays open here (its sockets, its display),
    // but standard output and error.
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0 && null_in != STDIN_FILENO) {
        dup2(null_in, STDIN_FILENO);
        close(null_in);
    }
    close_range(3, ~0U, 0);

    while (seconds > 0)
        seconds = sleep(seconds);

    int status = 0;
    const pid_t child = fork();
    if (child == 0) {
        execv(p.argv[0], const_cast<char* const*>(p.argv));
        _exit(127);
    }
    if (child > 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            _exit(0);
    }
    char line[1024];
    size_t len = 0;
    const size_t cap = sizeof line - 1;
    len = put_text(line, len, cap, p.refusal.c_str());
    if (child < 0) {
        len = put_text(line, len, cap, "not started");
    } else if (WIFEXITED(status)) {
        len = put_text(line, len, cap, "exit status ");
        len = put_number(line, len, cap, WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        len = put_text(line, len, cap, "signal ");
        len = put_number(line, len, cap, WTERMSIG(status));
    }
    line[len++] = '\n';
    // One write, so that the line does not mix with others.
    while (write(STDERR_FILENO, line, len) < 0 && errno == EINTR) {
    }
    _exit(1);
}

} // namespace

std::string kvl_poweroff::program()
{
    {
        const std::lock_guard<std::mutex> lock(g_program_mutex);
        if (!g_program.empty())
            return g_program;
    }
    if (const char* v = std::getenv(program_variable); v && *v)
        return v;
    return default_program;
}

void kvl_poweroff::set_program(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(g_program_mutex);
    g_program = path;
}

bool kvl_poweroff::start_after(long seconds)
{
    prepared p;
    p.path = program();
    p.argv[0] = p.path.c_str();
    p.refusal = std::string("ERROR: ") + refused_text + p.path + " -P now, ";
    // Above an hour the cue's own range ends; sleep() takes whole seconds.
    constexpr long most = 24L * 3600L;
    const unsigned wait = unsigned(seconds < 0 ? 0 : seconds > most ? most : seconds);

    const pid_t between = fork();
    if (between < 0) {
        KVL_ERROR((std::string(start_failed_text) + ": " + std::strerror(errno)).c_str());
        return false;
    }
    if (between == 0) {
        // A session of its own, so that the program's end (or its terminal's)
        // does not take the waiter along; the go-between ends at once, so the
        // waiter belongs to the system and the program waits for nothing.
        setsid();
        const pid_t waiter = fork();
        if (waiter == 0)
            wait_then_power_off(p, wait);
        _exit(waiter < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        KVL_ERROR(start_failed_text);
        return false;
    }
    return true;
}
