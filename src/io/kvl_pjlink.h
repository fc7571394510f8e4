#pragma once
// A PJLink class 1 client for one projector: connect, read the greeting,
// answer an authentication challenge with the credential, send one command,
// read its answer. Every line it reads is bounded and parsed strictly; the
// credential never reaches a log. The operations run the exchange on the
// calling thread; `run_on_worker` runs one on a short-lived worker and waits
// for it at most a given time, so that a script's call never holds a frame
// for long. Made and used by one thread; the worker list is main thread only.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <wx/string.h>

class kvl_pjlink {
public:
    enum class command { power_on, power_off, avmute_on, avmute_off, vmute_on, vmute_off };

    kvl_pjlink() = default;
    ~kvl_pjlink();
    kvl_pjlink(const kvl_pjlink&) = delete;
    kvl_pjlink& operator=(const kvl_pjlink&) = delete;

    // Host and credential are byte strings (UTF-8). Type 0 is PJLink class 1.
    void setup(const std::string& host, int port, int projector_type, const std::string& credential);

    // True when the projector was reached, the command sent and answered.
    bool On();
    bool Off();
    bool pjLink_AVMuteOn();
    bool pjLink_AVMuteOff();
    bool pjLink_VMuteOn();
    bool pjLink_VMuteOff();
    bool send(command c);

    // The script action ("on", "off", "avmute_on" ..., any case).
    static std::optional<command> command_of(const std::string& action);
    // The command line without its carriage return ("%1POWR 1").
    static const char* command_text(command c);

    // One exchange on a worker, waited for at most `wait`; false when it is
    // not done by then (its later answer is logged at the next call or frame).
    // An empty credential takes the host's password from the PJLink store.
    static bool run_on_worker(const std::string& host, int port, const std::string& credential, command c,
                              std::chrono::steady_clock::duration wait);
    // Logs answers that came after their call had given up; joins finished workers.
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

    // The greeting: "PJLINK 0", or "PJLINK 1 " and eight characters (the
    // random number); false for anything else ("PJLINK ERRA" included).
    static bool parse_greeting(const std::string& line, bool& auth, std::string& random);
    // Whether the line is the projector's answer to the command: its "%1",
    // four letters and "=", then a result.
    static bool is_answer_to(command c, const std::string& line);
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

private:
    int fd = -1;
    std::string host;
    int port = 4352;
    int type = 0;
    std::string credential;

    bool exchange(command c);
    bool connect_to();
    // One line up to its carriage return; false on time-out, close or overlength.
    bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline, size_t limit = max_line);
    bool write_all(const std::string& bytes, std::chrono::steady_clock::time_point deadline);
    void close_socket();
};
