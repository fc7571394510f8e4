#pragma once
// Reporting to the operator: information lines, once-only lines and errors with
// repeat suppression. Records go through the wx log framework (status level for
// information, error level for errors); every line is also written to standard
// error, one line per report, whatever `/stability/` `loglevel` says.
#include <chrono>
#include <wx/log.h>
#include <wx/string.h>

class wxSplashScreen;

// Information line from a printf format (formatted with the C library's printf
// rules, the result read as UTF-8). Reads no configuration. Runtime text (file
// names, peer data) must go through the wxString form, never as the format.
void KVL_INFO(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Information line from a wide format, formatted with the wx rules ("%s" takes
// a wide string).
void KVL_INFO(const wchar_t* fmt, ...);
// Information line showing the text unchanged; nothing when `loglevel` is 0.
void KVL_INFO(wxString text);
// As the text form, at most once per run for equal texts.
void KVL_INFO_ONCE(const wxString& text);
// Error report: repeat suppression and the last error kept in `/stability/`.
void KVL_ERROR(const char* text);

// A developer's line under a wx log component (for filtering), printf-style;
// the arguments are not even evaluated while debug lines are off.
#define KVL_DEBUG(component, ...)                                                                            \
    do {                                                                                                     \
        if (wxLog::IsLevelEnabled(wxLOG_Debug, component))                                                   \
            wxLogger(wxLOG_Debug, __FILE__, __LINE__, __func__, component).Log(__VA_ARGS__);                 \
    } while (0)

// While one of these lives, reports of this thread do not touch the configuration
// store: they go to the log and standard error as if `loglevel` were 1 and nothing
// is stored. For the store's own code that may report while it is being built
// (a report would otherwise request the store that is not there yet). Reports made
// while a report of the same thread is reading the store behave the same way.
class kvl_log_config_busy_scope {
public:
    kvl_log_config_busy_scope();
    ~kvl_log_config_busy_scope();
    kvl_log_config_busy_scope(const kvl_log_config_busy_scope&) = delete;
    kvl_log_config_busy_scope& operator=(const kvl_log_config_busy_scope&) = delete;
};

// Console printer: at most 1023 characters to standard output, no line break added.
int print_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// True while the start-up splash screen is up. Safe on any thread.
bool splash_running();
// Builds and shows the splash screen; null when `showsplash` is off or the
// image does not load. Main thread only.
wxSplashScreen* check_splash();

// Progress of the preload progress window. The application shell plugs its
// window in with `set_progress_sink`; without a sink the forwarders do nothing.
struct kvl_progress_sink {
    void (*message_mayor)(const wxString& text) = nullptr;
    void (*message_minor)(const wxString& text) = nullptr;
    void (*gauge_mayor)(double fraction) = nullptr;
    void (*gauge_minor)(double fraction) = nullptr;
};
void set_progress_sink(const kvl_progress_sink& sink);

void progress_display_message_mayor(wxString text);
void progress_display_message_minor(wxString text);
void progress_display_mayor(double fraction);
void progress_display_minor(double fraction);

// Debug scope: remembers a label and when it was made; writes nothing.
class kvl_dbglog_this_scope_in_millis {
public:
    explicit kvl_dbglog_this_scope_in_millis(const wxString& label);
    ~kvl_dbglog_this_scope_in_millis();
    kvl_dbglog_this_scope_in_millis(const kvl_dbglog_this_scope_in_millis&) = delete;
    kvl_dbglog_this_scope_in_millis& operator=(const kvl_dbglog_this_scope_in_millis&) = delete;

    std::chrono::system_clock::time_point start;
    wxString label;
};

// An accumulated message and its label, rewritten by the owner; writes nothing.
class kvl_dbglog_shutdown_message {
public:
    explicit kvl_dbglog_shutdown_message(const wxString& label = wxString());
    ~kvl_dbglog_shutdown_message();

    wxString message;
    wxString label;
};
