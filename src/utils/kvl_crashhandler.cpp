#include "utils/kvl_crashhandler.h"

#include "utils/kvl_config.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"

#include <backward.hpp>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

// Everything the signal handler touches is prepared before any fault: the
// handler itself allocates nothing, takes no lock and calls only
// async-signal-safe functions, except for symbol resolution, which runs in a
// forked copy of the process so that a hang or a second fault there cannot keep
// the crashed show machine alive or lose the raw trace already written.

namespace {

constexpr int kMaxFrames = 99;
// Symbol resolution (libdw, demangling, source snippets) runs on this stack.
constexpr size_t kAltStackSize = 1024 * 1024;
constexpr int kResolveTimeoutMs = 20000;

struct prepared_state {
    char dir[PATH_MAX] = {}; // dump folder without trailing separator, UTF-8
    size_t dirlen = 0;
    long runcount = 0;
    backward::StackTrace* trace = nullptr; // capacity reserved for kMaxFrames
};

prepared_state g_prep;
std::once_flag g_prep_once;
std::atomic<bool> g_prepared{false};
std::atomic<long> g_counter{0};
std::atomic<long> g_utc_offset{0};
// Thread id of the thread writing a report, 0 while none is.
std::atomic<pid_t> g_reporter{0};

static_assert(std::atomic<long>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

pid_t current_tid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void refresh_utc_offset()
{
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    if (localtime_r(&now, &lt))
        g_utc_offset.store(lt.tm_gmtoff, std::memory_order_relaxed);
}

// ---- async-signal-safe text building ------------------------------------

struct text_buf {
    char* p;
    size_t size;
    size_t len = 0;
    bool overflow = false;

    void put(char c)
    {
        if (len + 1 < size)
            p[len++] = c;
        else
            overflow = true;
    }
    void put(const char* s)
    {
        while (*s)
            put(*s++);
    }
    void put(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(s[i]);
    }
    // Decimal with at least `width` characters, zero-padded after the sign (printf "%0*ld").
    void put_dec(long v, int width = 0)
    {
        char digits[24];
        int n = 0;
        unsigned long u = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) {
            put('-');
            --width;
        }
        for (int i = n; i < width; ++i)
            put('0');
        while (n)
            put(digits[--n]);
    }
    void put_hex(uintptr_t v)
    {
        static const char hex[] = "0123456789abcdef";
        put("0x");
        char digits[2 * sizeof(v)];
        int n = 0;
        do {
            digits[n++] = hex[v & 15];
            v >>= 4;
        } while (v);
        while (n)
            put(digits[--n]);
    }
    void terminate()
    {
        if (size)
            p[len < size ? len : size - 1] = '\0';
    }
};

bool write_all(int fd, const char* s, size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        s += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The report goes to standard error and, when it could be opened, to the file.
struct report_sink {
    int file = -1;
    void put(const char* s, size_t n)
    {
        write_all(STDERR_FILENO, s, n);
        if (file >= 0)
            write_all(file, s, n);
    }
    void put(const text_buf& b) { put(b.p, b.len); }
};

// mkdir -p on a copy of the prepared folder, each new level 0700.
void make_dirs(const char* path, size_t len)
{
    char buf[PATH_MAX];
    if (len == 0 || len >= sizeof(buf))
        return;
    std::memcpy(buf, path, len);
    buf[len] = '\0';
    for (size_t i = 1; i <= len; ++i) {
        if (buf[i] == '/' || buf[i] == '\0') {
            char keep = buf[i];
            buf[i] = '\0';
            ::mkdir(buf, 0700);
            buf[i] = keep;
        }
    }
}

// Opens a new dump file 0600; never follows a link or replaces an earlier report.
int open_dump_file(char* path, size_t pathsize)
{
    if (!g_prepared.load(std::memory_order_acquire) || g_prep.dirlen == 0)
        return -1;
    bool made_dirs = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        long counter = g_counter.fetch_add(1, std::memory_order_relaxed);
        std::tm t{};
        kvl_crashhandler_detail::broken_down_time(std::time(nullptr),
                                                  g_utc_offset.load(std::memory_order_relaxed), t);
        text_buf b{path, pathsize};
        b.put(g_prep.dir, g_prep.dirlen);
        b.put('/');
        if (b.overflow)
            return -1;
        size_t n = kvl_crashhandler_detail::format_dump_name(path + b.len, pathsize - b.len, g_prep.runcount,
                                                             counter, t);
        if (n == 0)
            return -1;
        for (;;) {
            int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0)
                return fd;
            if (errno == EINTR)
                continue;
            if (errno == ENOENT && !made_dirs) {
                // The folder went away since start-up: make it again, keep the name.
                make_dirs(g_prep.dir, g_prep.dirlen);
                made_dirs = true;
                continue;
            }
            break;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

const char* signal_name(int sig)
{
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void sleep_ms(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

// Executable mappings, so that the raw addresses can be resolved afterwards
// even when symbol resolution failed (addresses are randomised per run).
void write_mappings(int fd)
{
    int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    static const char title[] = "Executable mappings:\n";
    write_all(fd, title, sizeof(title) - 1);
    static char chunk[4096];
    static char line[1024];
    size_t linelen = 0;
    bool toolong = false;
    for (;;) {
        ssize_t n = ::read(maps, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = chunk[i];
            if (linelen < sizeof(line))
                line[linelen++] = c;
            else
                toolong = true;
            if (c != '\n')
                continue;
            // "start-end perms offset dev inode path": perms is e.g. "r-xp".
            const char* sp = static_cast<const char*>(std::memchr(line, ' ', linelen));
            if (!toolong && sp && sp + 4 < line + linelen && sp[3] == 'x')
                write_all(fd, line, linelen);
            linelen = 0;
            toolong = false;
        }
    }
    ::close(maps);
}

void print_symbolic_trace(report_sink& out)
{
    try {
        backward::Printer printer;
        printer.snippet = true;
        printer.color_mode = backward::ColorMode::never;
        printer.object = true;
        printer.address = true;
        printer.trace_context_size = 7;
        printer.inliner_context_size = 5;
        std::ostringstream os;
        printer.print(*g_prep.trace, os);
        const std::string text = os.str();
        out.put(text.data(), text.size());
    } catch (...) {
    }
}

// Resolves the captured addresses in a forked copy of the process and waits for it
// a bounded time; the copy writes to the same stderr and file descriptors.
void resolve_symbols(report_sink& out)
{
    pid_t pid = _Fork();
    if (pid == 0) {
        g_reporter.store(current_tid());
        print_symbolic_trace(out);
        _exit(0);
    }
    const char* problem = nullptr;
    if (pid < 0) {
        problem = "Symbol resolution skipped: cannot start it.\n";
    } else {
        int status = 0;
        bool done = false;
        for (int waited = 0; waited < kResolveTimeoutMs; waited += 10) {
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                done = true;
                break;
            }
            if (r < 0 && errno != EINTR) {
                status = 0; // reaped elsewhere: its outcome is unknown
                done = true;
                break;
            }
            sleep_ms(10);
        }
        if (!done) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            problem = "Symbol resolution timed out.\n";
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            problem = "Symbol resolution failed.\n";
        }
    }
    if (problem)
        out.put(problem, std::strlen(problem));
}

[[noreturn]] void write_report(int sig, siginfo_t* info, void* context)
{
    const pid_t tid = current_tid();
    pid_t expected = 0;
    if (!g_reporter.compare_exchange_strong(expected, tid)) {
        if (expected == tid)
            _exit(255); // a fault while reporting: end at once
        // Another thread is writing a report and will end the process; do not
        // interleave with it, but do not outlive it should it get stuck.
        sleep_ms(kResolveTimeoutMs + 10000);
        _exit(255);
    }

    backward::StackTrace* trace = g_prepared.load(std::memory_order_acquire) ? g_prep.trace : nullptr;
    if (trace)
        trace->load_here(kMaxFrames, context, info ? info->si_addr : nullptr);

    static char path[PATH_MAX + 64];
    report_sink out;
    out.file = open_dump_file(path, sizeof(path));

    static char text[PATH_MAX + 128];
    text_buf b{text, sizeof(text)};
    b.put("\nFatal signal ");
    b.put_dec(sig);
    b.put(" (");
    b.put(signal_name(sig));
    b.put(")");
    if (info && sig == SIGSEGV) {
        b.put(", fault address ");
        b.put_hex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    b.put(", thread ");
    b.put_dec(tid);
    b.put("\n");
    out.put(b);

    if (trace) {
        b.len = 0;
        b.put("Raw stack (");
        b.put_dec(static_cast<long>(trace->size()));
        b.put(" frames, most recent first):\n");
        out.put(b);
        for (size_t i = 0; i < trace->size(); ++i) {
            b.len = 0;
            b.put('#');
            b.put_dec(static_cast<long>(i));
            b.put(' ');
            b.put_hex(reinterpret_cast<uintptr_t>((*trace)[i].addr));
            b.put('\n');
            out.put(b);
        }
        if (out.file >= 0)
            write_mappings(out.file);
        resolve_symbols(out);
    }

    if (out.file >= 0) {
        fsync(out.file);
        ::close(out.file);
        b.len = 0;
        b.put("Crash report written to ");
        b.put(path);
        b.put("\n");
        write_all(STDERR_FILENO, b.p, b.len);
    }
    _exit(255);
}

void on_signal(int sig, siginfo_t* info, void* context)
{
    write_report(sig, info, context);
}

void prepare()
{
    try {
        wxString dir = get_postmortem_dump_dir();
        const wxScopedCharBuffer utf8 = dir.utf8_str();
        if (utf8.length() > 0 && utf8.length() < sizeof(g_prep.dir)) {
            std::memcpy(g_prep.dir, utf8.data(), utf8.length());
            g_prep.dirlen = utf8.length();
        }
    } catch (...) {
    }
    try {
        kvl_singleton_ref<kvl_config> conf;
        g_prep.runcount = static_cast<long>(conf->getLong("/stability/", "runcount", 0));
    } catch (...) {
    }
    // Reserve the frame array and warm up the unwinder outside any fault.
    g_prep.trace = new backward::StackTrace();
    g_prep.trace->load_here(kMaxFrames + 8);
    g_prepared.store(true, std::memory_order_release);
}

void prepare_once()
{
    std::call_once(g_prep_once, prepare);
}

// One alternate signal stack per thread, with a guard page below it. A stack that
// is already in place and large enough (the sanitizer's, say) is kept.
class alt_stack {
public:
    alt_stack() = default;
    alt_stack(const alt_stack&) = delete;
    alt_stack& operator=(const alt_stack&) = delete;

    ~alt_stack()
    {
        if (!m_map)
            return;
        stack_t cur{};
        if (sigaltstack(nullptr, &cur) == 0 && cur.ss_sp == m_sp) {
            stack_t restore = m_prev;
            if (restore.ss_flags & SS_DISABLE) {
                restore = stack_t{};
                restore.ss_flags = SS_DISABLE;
            }
            sigaltstack(&restore, nullptr);
        }
        munmap(m_map, m_maplen);
    }

    void ensure()
    {
        stack_t cur{};
        if (sigaltstack(nullptr, &cur) != 0)
            return;
        if (!(cur.ss_flags & SS_DISABLE) && (cur.ss_sp == m_sp || cur.ss_size >= kAltStackSize))
            return;
        if (!m_map) {
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            m_maplen = kAltStackSize + page;
            void* map =
                mmap(nullptr, m_maplen, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (map == MAP_FAILED)
                return;
            char* sp = static_cast<char*>(map) + page;
            if (mprotect(sp, kAltStackSize, PROT_READ | PROT_WRITE) != 0) {
                munmap(map, m_maplen);
                return;
            }
            m_map = map;
            m_sp = sp;
        }
        stack_t ss{};
        ss.ss_sp = m_sp;
        ss.ss_size = kAltStackSize;
        ss.ss_flags = 0;
        stack_t prev{};
        if (sigaltstack(&ss, &prev) == 0 && prev.ss_sp != m_sp)
            m_prev = prev;
    }

private:
    void* m_map = nullptr;
    size_t m_maplen = 0;
    void* m_sp = nullptr;
    stack_t m_prev{nullptr, SS_DISABLE, 0};
};

thread_local alt_stack t_alt_stack;

void install_action(int sig)
{
    struct sigaction cur {};
    const int flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    if (sigaction(sig, nullptr, &cur) == 0 && (cur.sa_flags & SA_SIGINFO) && cur.sa_sigaction == on_signal &&
        (cur.sa_flags & flags) == flags)
        return;
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sigemptyset(&sa.sa_mask);
    // SA_NODEFER: a fault inside the handler re-enters it and ends the process
    // at once with the same status, instead of a default-action kill.
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

} // namespace

namespace kvl_crashhandler_detail {

size_t format_dump_name(char* buf, size_t size, long runcount, long counter, const std::tm& t)
{
    if (!buf || size == 0)
        return 0;
    text_buf b{buf, size};
    b.put("kvl_");
    b.put_dec(runcount, 5);
    b.put('_');
    b.put_dec(counter, 4);
    b.put('_');
    b.put_dec(t.tm_year + 1900L, 4);
    b.put('-');
    b.put_dec(t.tm_mon + 1, 2);
    b.put('-');
    b.put_dec(t.tm_mday, 2);
    b.put('-');
    b.put_dec(t.tm_hour, 2);
    b.put_dec(t.tm_min, 2);
    b.put_dec(t.tm_sec, 2);
    b.put(".txt");
    if (b.overflow) {
        buf[0] = '\0';
        return 0;
    }
    b.terminate();
    return b.len;
}

void broken_down_time(std::time_t t, long utc_offset, std::tm& out)
{
    const long long s = static_cast<long long>(t) + utc_offset;
    long long days = s / 86400;
    long long rem = s % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    out = std::tm{};
    out.tm_hour = static_cast<int>(rem / 3600);
    out.tm_min = static_cast<int>(rem % 3600 / 60);
    out.tm_sec = static_cast<int>(rem % 60);
    out.tm_wday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    // Civil date from days since the epoch (proleptic Gregorian calendar).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    out.tm_year = static_cast<int>(y - 1900);
    out.tm_mon = static_cast<int>(m - 1);
    out.tm_mday = static_cast<int>(d);
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    static const int before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    out.tm_yday = before_month[m - 1] + static_cast<int>(d) - 1 + (leap && m > 2 ? 1 : 0);
}

} // namespace kvl_crashhandler_detail

int set_exception_handlers()
{
    prepare_once();
    refresh_utc_offset();
    t_alt_stack.ensure();
    install_action(SIGSEGV);
    install_action(SIGABRT);
    return 0;
}

void signalHandler(int sig)
{
    write_report(sig, nullptr, nullptr);
}

wxString get_postmortem_dump_dir()
{
    wxString dir = kvl_user_local_data_dir() + "/minidumps";
    kvl_paths_detail::make_private_dirs(dir);
    return dir;
}

wxFileName get_postmortem_dump_filename()
{
    prepare_once();
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    char name[128];
    kvl_crashhandler_detail::format_dump_name(name, sizeof(name), g_prep.runcount,
                                              g_counter.fetch_add(1, std::memory_order_relaxed), lt);
    wxFileName fn(wxString::FromUTF8(g_prep.dir, g_prep.dirlen), wxString::FromUTF8(name));
    return fn;
}

void set_thread_name(const wxString& name)
{
    (void)name;
}

double get_cpu_usage()
{
    return 0.0;
}
