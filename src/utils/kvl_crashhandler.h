#pragma once
// Crash reports: on a segmentation fault or an abort the handler writes the stack
// trace to standard error and to a text file in the dump folder, then ends the
// process with status 255.
#include <wx/filename.h>
#include <wx/string.h>

#include <cstddef>
#include <ctime>

// Installs the handler for SIGSEGV and SIGABRT. Safe to call any number of times
// and from any thread: the first call prepares the dump folder and the file-name
// parts, each calling thread gets its own alternate signal stack (so a stack
// overflow is reported too), and the process-wide actions are set only when they
// are not ours already. Always returns 0.
int set_exception_handlers();

// Writes the crash report for the signal and ends the process with status 255.
[[noreturn]] void signalHandler(int sig);

// The dump folder (user local data directory + "/minidumps"), created 0700 with
// its missing parents when absent; a folder that cannot be made is not reported.
wxString get_postmortem_dump_dir();

// A fresh dump file name in the dump folder; advances the per-run file counter.
wxFileName get_postmortem_dump_filename();

// Thread naming: no effect on this platform.
void set_thread_name(const wxString& name);

// The CPU usage figure: always 0 on this platform.
double get_cpu_usage();

namespace kvl_crashhandler_detail {

// Writes "kvl_<runcount %05ld>_<counter %04ld>_<%Y-%m-%d-%H%M%S>.txt" and a
// terminating NUL into buf; returns the length without the NUL, or 0 when the
// buffer is too small. Async-signal-safe.
size_t format_dump_name(char* buf, size_t size, long runcount, long counter, const std::tm& t);

// Broken-down time of t shifted by utc_offset seconds (fields tm_year .. tm_sec,
// tm_yday and tm_wday). Async-signal-safe, unlike localtime_r.
void broken_down_time(std::time_t t, long utc_offset, std::tm& out);

} // namespace kvl_crashhandler_detail
