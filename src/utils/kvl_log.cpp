#include "utils/kvl_log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/log.h>
#include <wx/region.h>
#include <wx/splash.h>
#include <wx/thread.h>

#include "utils/kvl_config.h"
#include "utils/kvl_convert.h"
#include "utils/kvl_log_repeat.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr int splash_window_id = 6012;

// Number of live splash windows; read from any thread instead of a window lookup.
std::atomic<int> g_splash_windows{0};

// >0 while this thread is inside the configuration store on behalf of a report
// (or while the store is being built): nested reports must not request it again.
thread_local int tl_config_busy = 0;

struct busy_guard {
    busy_guard() { ++tl_config_busy; }
    ~busy_guard() { --tl_config_busy; }
    busy_guard(const busy_guard&) = delete;
    busy_guard& operator=(const busy_guard&) = delete;
};

std::atomic<void (*)(const wxString&)> g_sink_message_mayor{nullptr};
std::atomic<void (*)(const wxString&)> g_sink_message_minor{nullptr};
std::atomic<void (*)(double)> g_sink_gauge_mayor{nullptr};
std::atomic<void (*)(double)> g_sink_gauge_minor{nullptr};

// One line per report on standard error, in one write so that lines of several
// threads do not interleave. Line breaks inside the text are escaped.
void stderr_line(const char* tag, const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string line(tag);
    line += ": ";
    line.reserve(line.size() + utf8.length() + 1);
    for (size_t i = 0; i < utf8.length(); ++i) {
        const char c = utf8.data()[i];
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line += c;
        }
    }
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// A record as the framework's level macros make it: dropped when logging is off
// for this thread or the level is not enabled.
void emit_record(wxLogLevel level, const wxString& text, const char* func, int line)
{
    if (!wxLog::IsLevelEnabled(level, wxASCII_STR(wxLOG_COMPONENT))) {
        return;
    }
    wxLog::OnLog(level, text, wxLogRecordInfo(__FILE__, line, func, wxLOG_COMPONENT));
}

void info_record(const wxString& text, int line)
{
    stderr_line("INFO", text);
    emit_record(wxLOG_Status, text, "KVL_INFO", line);
}

// A pending error reaches the operator at once. The GUI targets may only be
// flushed on the main thread; records of other threads are delivered there.
void flush_errors()
{
    if (wxThread::IsMain()) {
        wxLog::FlushActive();
    }
}

// `/stability/` `loglevel`; 1 when the store may not be asked (nested report)
// or cannot be made.
long read_loglevel()
{
    if (tl_config_busy > 0) {
        return 1;
    }
    busy_guard busy;
    try {
        kvl_singleton_ref<kvl_config> conf;
        return static_cast<long>(conf->getLong("/stability/", "loglevel", 1));
    } catch (...) {
        return 1;
    }
}

std::string vformat(const char* fmt, va_list ap)
{
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0) {
        return std::string();
    }
    if (static_cast<size_t>(n) < sizeof(small)) {
        return std::string(small, static_cast<size_t>(n));
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The wx rule for wide formats: "%s" and "%c" take wide arguments ("%hs" a
// narrow one). The C library reads a plain "%s" of a wide format as narrow.
std::wstring wx_wide_format(const wchar_t* fmt)
{
    std::wstring out;
    for (const wchar_t* p = fmt; *p; ++p) {
        out += *p;
        if (*p != L'%') {
            continue;
        }
        ++p;
        if (*p == L'%') {
            out += *p;
            continue;
        }
        while (*p && std::wcschr(L"-+ #0123456789.*$'I", *p)) {
            out += *p++;
        }
        if (*p == L'h' && (p[1] == L's' || p[1] == L'c')) {
            ++p; // narrow argument: the plain form in the C library's terms
        } else if (*p == L's' || *p == L'c') {
            out += L'l';
        }
        if (!*p) {
            break;
        }
        out += *p;
    }
    return out;
}

// Texts already shown by KVL_INFO_ONCE (value true) or only written to standard
// error while `loglevel` was 0 (value false).
std::mutex& once_mutex()
{
    static std::mutex m;
    return m;
}

std::map<wxString, bool>& once_set()
{
    static std::map<wxString, bool> s;
    return s;
}

class kvl_splashscreen : public wxSplashScreen {
public:
    kvl_splashscreen(const wxBitmap& bitmap, wxWindow* parent)
        : wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 8000, parent, splash_window_id,
                         wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_SHAPED)
    {
        ++g_splash_windows;
    }
    ~kvl_splashscreen() override { --g_splash_windows; }
};

} // namespace

void KVL_INFO(const char* fmt, ...)
{
    if (fmt == nullptr) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    const std::string bytes = vformat(fmt, ap);
    va_end(ap);
    info_record(kvl_from_utf8(bytes.data(), bytes.size()), __LINE__);
}

void KVL_INFO(const wchar_t* fmt, ...)
{
    if (fmt == nullptr) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    const std::wstring format = wx_wide_format(fmt);
    std::wstring buf(256, L'\0');
    int n = -1;
    // vswprintf gives no length for a too small buffer: grow until it fits.
    while (buf.size() <= (1u << 18)) {
        va_list copy;
        va_copy(copy, ap);
        n = std::vswprintf(buf.data(), buf.size(), format.c_str(), copy);
        va_end(copy);
        if (n >= 0) {
            break;
        }
        buf.resize(buf.size() * 4);
    }
    va_end(ap);
    const wxString text = n > 0 ? wxString(buf.data(), static_cast<size_t>(n)) : wxString();
    info_record(text, __LINE__);
}

void KVL_INFO(wxString text)
{
    if (read_loglevel() == 0) {
        stderr_line("INFO", text);
        return;
    }
    info_record(text, __LINE__);
}

void KVL_INFO_ONCE(const wxString& text)
{
    const bool silent = read_loglevel() == 0;
    bool to_log = false;
    bool to_stderr = false;
    {
        // Test and insertion in one step; the record itself is made outside the
        // lock so that a log target that reports again cannot deadlock here.
        std::lock_guard<std::mutex> lock(once_mutex());
        auto [it, inserted] = once_set().try_emplace(text, false);
        to_stderr = inserted;
        if (!silent && !it->second) {
            it->second = true;
            to_log = true;
        }
    }
    if (to_stderr) {
        stderr_line("INFO", text);
    }
    if (to_log) {
        emit_record(wxLOG_Status, text, "KVL_INFO", __LINE__);
    }
}

void KVL_ERROR(const char* raw)
{
    if (raw == nullptr) {
        return;
    }
    const wxString text = kvl_from_utf8(raw);

    if (tl_config_busy > 0) {
        // Reported from inside the store: show it, store nothing, and do not flush
        // (a dialog would run the event loop in the middle of the store's work).
        stderr_line("ERROR", text);
        emit_record(wxLOG_Error, text, "KVL_ERROR", __LINE__);
        return;
    }

    enum class outcome { silent, info, error, error_capped, counted_only };
    outcome what = outcome::silent;
    wxString shown = text;
    {
        busy_guard busy;
        try {
            kvl_singleton_ref<kvl_config> conf;
            // The read-compare-write of the last error is one step, so two threads
            // reporting at once do not both count from the same stored value.
            std::lock_guard<std::recursive_mutex> lock(conf->get_mutex());
            if (conf->getLong("/stability/", "loglevel", 1) == 0) {
                what = outcome::silent;
            } else if (splash_running() || conf->getBool("/windows/misc/", "kiosk_mode", false) ||
                       conf->getBool("/io/", "translate_active_to_fixture_mode", false)) {
                what = outcome::info;
            } else {
                const int64_t session_max = conf->getLong("/stability/", "session_error_count_max", 100);
                const wxString last = conf->getString("/stability/", "lasterror", "noerror");
                int64_t count = conf->getLong("/stability/", "lasterrcount", 0);
                bool show = true;
                if (text == last) {
                    ++count;
                    show = count <= kvl_log_repeats_shown;
                } else {
                    count = 0;
                }
                if (!show) {
                    what = outcome::counted_only;
                } else {
                    if (count == kvl_log_repeats_shown) {
                        shown += kvl_log_repeat_suffix;
                    }
                    if (session_max > 0) {
                        what = outcome::error;
                    } else if (session_max == 0) {
                        shown = wxString::Format("%s %s %i %s", shown, " / reported max. session errors (", 0,
                                                 ") errors, stop reporting in this session");
                        what = outcome::error;
                    } else {
                        what = outcome::error_capped;
                    }
                }
                conf->setString("/stability/", "lasterror", text);
                conf->setLong("/stability/", "lasterrcount", count);
            }
        } catch (...) {
            // Without a store the error is still shown.
            what = outcome::error;
        }
    }

    switch (what) {
    case outcome::silent:
    case outcome::error_capped:
        stderr_line("ERROR", shown);
        if (what == outcome::error_capped) {
            flush_errors();
        }
        break;
    case outcome::info:
        info_record(text, __LINE__);
        break;
    case outcome::error:
        stderr_line("ERROR", shown);
        emit_record(wxLOG_Error, shown, "KVL_ERROR", __LINE__);
        flush_errors();
        break;
    case outcome::counted_only:
        break;
    }
}

kvl_log_config_busy_scope::kvl_log_config_busy_scope()
{
    ++tl_config_busy;
}

kvl_log_config_busy_scope::~kvl_log_config_busy_scope()
{
    --tl_config_busy;
}

int print_log(const char* fmt, ...)
{
    if (fmt == nullptr) {
        return 0;
    }
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n > 0) {
        std::fputs(buf, stdout);
    }
    return 0;
}

bool splash_running()
{
    return g_splash_windows.load() > 0;
}

wxSplashScreen* check_splash()
{
    bool show = true;
    {
        busy_guard busy;
        try {
            kvl_singleton_ref<kvl_config> conf;
            show = conf->getBool("/windows/misc/", "showsplash", true);
        } catch (...) {
            show = false;
        }
    }
    if (!show) {
        return nullptr;
    }

    wxSplashScreen* splash = nullptr;
    wxBitmap bitmap;
    bool loaded = false;
    {
        // A missing image only means no splash; it is not an error for the operator.
        wxLogNull quiet;
        loaded = bitmap.LoadFile(getResourceFilePath("splash_AR-60.bmp"), wxBITMAP_TYPE_BMP) && bitmap.IsOk();
    }
    if (loaded) {
        {
            wxMemoryDC dc(bitmap);
            const wxFont light(14, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_LIGHT);
            const wxFont bold(18, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
            const wxColour grey(120, 120, 120);
            dc.SetBackgroundMode(wxTRANSPARENT);
            dc.SetFont(light);
            dc.SetTextForeground(grey);
            dc.DrawText("Korvalith", 120, 245);
            dc.SetFont(bold);
            dc.SetTextForeground(wxColour(230, 230, 230));
            dc.DrawText("Arbelline", 120, 267);
            dc.SetFont(light);
            dc.SetTextForeground(grey);
            dc.DrawText(wxString("Version") + " " + "6.0.10" + " " + "Linux", 120, 295);
            dc.SelectObject(wxNullBitmap);
        }
        bitmap.SetMask(new wxMask(bitmap, *wxBLACK));
        const wxRegion region(bitmap);
        wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
        splash = new kvl_splashscreen(bitmap, parent);
        splash->SetShape(region);
    }
    if (wxTheApp) {
        wxTheApp->Yield(true);
    }
    return splash;
}

void set_progress_sink(const kvl_progress_sink& sink)
{
    g_sink_message_mayor.store(sink.message_mayor);
    g_sink_message_minor.store(sink.message_minor);
    g_sink_gauge_mayor.store(sink.gauge_mayor);
    g_sink_gauge_minor.store(sink.gauge_minor);
}

void progress_display_message_mayor(wxString text)
{
    if (auto fn = g_sink_message_mayor.load()) {
        fn(text);
    }
}

void progress_display_message_minor(wxString text)
{
    if (auto fn = g_sink_message_minor.load()) {
        fn(text);
    }
}

void progress_display_mayor(double fraction)
{
    if (auto fn = g_sink_gauge_mayor.load()) {
        fn(fraction);
    }
}

void progress_display_minor(double fraction)
{
    if (auto fn = g_sink_gauge_minor.load()) {
        fn(fraction);
    }
}

kvl_dbglog_this_scope_in_millis::kvl_dbglog_this_scope_in_millis(const wxString& label_)
    : start(std::chrono::system_clock::now()), label(label_)
{
}

kvl_dbglog_this_scope_in_millis::~kvl_dbglog_this_scope_in_millis() = default;

kvl_dbglog_shutdown_message::kvl_dbglog_shutdown_message(const wxString& label_) : label(label_) {}

kvl_dbglog_shutdown_message::~kvl_dbglog_shutdown_message() = default;
