#pragma once
// A PJLink class 1 client for one projector: each command is one blocking
// exchange on a connection of its own (connect, read the greeting, answer an
// authentication challenge, send the command line, read its answer, close),
// each step bounded by the time-out. Lines from the projector are read to
// their carriage return or the time-out, bounded and parsed strictly: only
// "PJLINK 0" or "PJLINK 1 " and eight characters lets a command go, and only
// "=OK" counts as done. The password and the digest never reach a log; the
// projector's text is cut and escaped. The socket is a plain non-blocking one
// waited on with poll: a blocking socket's connect would not end at the
// time-out. A client is made, set up, used and destroyed by one thread,
// usually a short-lived worker; it shares nothing with other clients.
// `run_on_worker` and the worker list are main thread only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <wx/string.h>

// The bytes as lower-case hexadecimal text, two digits per byte.
std::string string_to_hex(const std::string& bytes);

class kvl_pjlink {
public:
    enum class command { power_on, power_off, avmute_on, avmute_off, vmute_on, vmute_off };
    // What a projector's answer to a command line says.
    enum class answer { ok, undefined_command, out_of_parameter, unavailable_time, projector_failure, auth_refused, invalid };
    // Projector types: only PJLink speaks; the others have no exchange of
    // their own and their power operations send nothing.
    static constexpr int type_pjlink = 0;
    static constexpr int type_nec = 1;
    static constexpr int type_christie = 2;
    static constexpr int type_sanyo = 3;
    static constexpr int type_pjdesign = 4;

    kvl_pjlink() = default;
    ~kvl_pjlink();
    kvl_pjlink(const kvl_pjlink&) = delete;
    kvl_pjlink& operator=(const kvl_pjlink&) = delete;

    // Host and password are byte strings (UTF-8), copied.
    void setup(const std::string& host, int port, int projector_type, const std::string& password);
    void setProjectorIP(const std::string& h) { host = h; }
    void setProjectorPort(int p) { port = p; }
    void setProjectorType(int t) { type = t; }
    void setProjectorPassword(const std::string& p) { password = p; }
    // Set by the power and mute operations (see the table in the source).
    bool getProjectorStatus() const { return status; }

    // Power by projector type; false for the types that send nothing.
    bool On();
    bool Off();
    // One PJLink command each, whatever the projector type. True when the
    // projector answered the command with "=OK".
    bool pjLink_On();
    bool pjLink_Off();
    bool pjLink_AVMuteOn();
    bool pjLink_AVMuteOff();
    bool pjLink_VMuteOn();
    bool pjLink_VMuteOff();
    // On, Off or one of the mutes by command.
    bool send(command c);
    // One exchange for a command line ending in its carriage return ("%1POWR 1\r");
    // true when the projector answered it with "=OK". A line of another form
    // is not sent.
    bool sendPJLinkCommand(const std::string& line);

    // The script action ("on", "off", "avmute_on" ..., any case).
    static std::optional<command> command_of(const std::string& action);
    // The command line without its carriage return ("%1POWR 1").
    static const char* command_text(command c);

    // One exchange on a worker, waited for at most `wait`; false when it is
    // not done by then (its later answer is logged at the next call or frame).
    // An empty credential takes the host's password from the PJLink store.
    static bool run_on_worker(const std::string& host, int port, const std::string& credential, command c,
                              std::chrono::steady_clock::duration wait);
    // Logs what the workers reported; joins finished workers.
    static void report_late_answers();
    // Stops every worker (its socket waits end at once) and joins it.
    static void join_workers();

    static constexpr std::chrono::seconds socket_timeout{5};
    // The time-out of each socket step (connect, greeting, write, answer):
    // socket_timeout unless a test set a shorter one.
    static std::chrono::milliseconds step_timeout();
    static void set_step_timeout_for_tests(std::chrono::milliseconds t);
    // Longest line a projector may send (greeting or answer), carriage return included.
    static constexpr size_t max_line = 136;
    // Longest greeting, carriage return included.
    static constexpr size_t max_greeting = 64;
    // Peer text in a log line: at most this many bytes, control characters escaped.
    static constexpr size_t max_logged_peer_text = 64;

    // The greeting without its carriage return: "PJLINK 0", or "PJLINK 1 "
    // and eight printable characters (the random number); false for
    // anything else ("PJLINK ERRA" included).
    static bool parse_greeting(const std::string& line, bool& auth, std::string& random);
    // The answer (without its carriage return) to the command line: its
    // "%1", four letters and "=", then "OK" or an error code; or "PJLINK ERRA".
    static answer parse_answer(const std::string& command_line, const std::string& line);
    // Peer bytes fit for a log line: cut, and every byte outside printable
    // ASCII written as an escape ("\r", "\x07").
    static std::string escaped_peer_text(const std::string& bytes);

    // While one lives, the reports of this thread's clients go to the sink
    // instead of the queue that the script runner logs; for threads that log
    // on their own.
    class report_scope {
    public:
        explicit report_scope(std::function<void(const wxString&)> sink);
        ~report_scope();
        report_scope(const report_scope&) = delete;
        report_scope& operator=(const report_scope&) = delete;

    private:
        std::function<void(const wxString&)>* previous;
        std::function<void(const wxString&)> own;
    };

    static constexpr const char* late_answer_text = "IO071: PJLink answer came after the script's time budget, taken as false: ";
    static constexpr const char* auth_refused_text = "IO072: PJLink projector refused the credential: ";
    static constexpr const char* bad_answer_text = "IO073: PJLink projector sent no valid answer: ";
    static constexpr const char* no_credential_text =
        "IO092: PJLink projector asks for a password and none is known, nothing sent: ";
    static constexpr const char* unreachable_text = "IO093: PJLink projector not reachable: ";
    static constexpr const char* error_answer_text = "IO094: PJLink projector refused the command: ";

private:
    int fd = -1; // the connection of the exchange under way
    std::string host;
    int port = 4352;
    std::string password;
    bool status = false;
    bool connected = false;
    int type = type_pjlink;

    bool run(command c);
    bool exchange(const std::string& line);
    bool connect_to();
    // One line up to its carriage return; false on time-out, close or
    // overlength (`line` then holds what came). What follows the carriage
    // return in the same read is dropped: nothing may come before our next
    // line went out.
    bool read_line(std::string& line, size_t limit);
    bool write_all(const std::string& bytes);
    void close_socket();
};
