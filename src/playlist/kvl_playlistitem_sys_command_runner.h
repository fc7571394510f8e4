#pragma once
// Starts the command lines of the system-command cells and sees them end. A
// line runs through the shell (`shell` -c line) in a working directory of its
// own (the program's stays where it is), with its standard output on
// /dev/null, the program's standard input and error output, and none of the
// program's other descriptors (sockets, files). One watcher thread reaps every
// command, so that no frame waits for one, and reports each that ended with a
// status other than 0 or by a signal (PL013, through the log, which any thread
// may use).
//
// The state is the run's own, made on first use. start and stop are called on
// the main thread; running from any thread. stop, at shut-down, joins the
// watcher and leaves commands still running to run on unreported: the show
// may start them to outlive the program. A later start watches them again.
#include <cstddef>
#include <string>

class kvl_playlistitem_sys_command_runner {
public:
    enum class t_start {
        started,
        no_directory, // empty, missing, not a folder or not enterable: nothing ran
        not_started,  // no process could be started
    };

    static constexpr const char* exit_status_text = "PL013: System command of %s ended with exit status %d";
    static constexpr const char* signal_text = "PL013: System command of %s ended by signal %d";

    // `line` and `directory` as UTF-8; `who` names the command's cell in reports.
    static t_start start(const std::string& line, const std::string& directory, const std::string& who);
    // Commands started and not yet reaped and reported.
    static size_t running();
    // Joins the watcher; see above.
    static void stop();

    // The shell's path; tests name one that is not there.
    static inline std::string shell = "/bin/sh";

    kvl_playlistitem_sys_command_runner() = delete;
};
