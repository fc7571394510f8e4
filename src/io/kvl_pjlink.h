#pragma once
// A PJLink class 1 client for one projector: connect, read the greeting,
// answer an authentication challenge with the credential, send one command,
// read its answer. Every line it reads is bounded and parsed strictly; the
// credential never reaches a log. The operations run the exchange on the
// calling thread; `run_on_worker` runs one on a short-lived worker and waits
// for it at most a given time, so that a script's call never holds a frame
// for long. Made and used by one thread; the worker list is main thread only.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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
    // Longest line a projector may send (greeting or answer), carriage return included.
    static constexpr size_t max_line = 136;

    static constexpr const char* late_answer_text = "IO071: PJLink answer came after the script's time budget, taken as false: ";
    static constexpr const char* auth_refused_text = "IO072: PJLink projector refused the credential: ";
    static constexpr const char* bad_answer_text = "IO073: PJLink projector sent no valid answer: ";

private:
    int fd = -1;
    std::string host;
    int port = 4352;
    int type = 0;
    std::string credential;

    bool exchange(command c);
    bool connect_to();
    // One line up to its carriage return; false on time-out, close or overlength.
    bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline);
    bool write_all(const std::string& bytes, std::chrono::steady_clock::time_point deadline);
    void close_socket();
};
