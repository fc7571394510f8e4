#pragma once
// A JACK server of the test's own on the dummy driver (44 100 Hz, two
// channels each way, in real time where the system grants it), which runs its
// clients at the pace of a real sound card:
// the system under test plays into it as into a device, and jack_rec records
// what it plays. While it runs, programs the test starts find it through
// JACK_DEFAULT_SERVER. Owned by one test; main thread.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/kvl_test_env.h"

namespace kvl_test {

class jack_server {
public:
    jack_server();
    ~jack_server();
    jack_server(const jack_server&) = delete;
    jack_server& operator=(const jack_server&) = delete;

    // Whether jackd, jack_lsp and jack_rec are installed; the test skips (fails
    // under the test command) when they are not.
    static bool installed();
    // Started and its system ports listed; why() says what went wrong.
    bool ok() const { return m_ok; }
    const std::string& why() const { return m_why; }

    // Kills the server as a crash does (SIGKILL: its clients are told nothing
    // but what the lost connection tells them).
    void crash();
    // Starts the server again under its name after a crash; whether its
    // system ports came (why() says otherwise).
    bool start_again();

    // The server's ports, one name each ("client:port").
    std::vector<std::string> ports();
    // Records the ports for the given seconds into a 16-bit WAV file (blocks
    // until done); whether jack_rec ended well.
    bool record(const std::vector<std::string>& ports, int seconds, const std::filesystem::path& wav);

    static constexpr int rate = 44100;

private:
    // Starts jackd and waits for its system ports; sets m_ok or m_why.
    void start();

    bool m_ok = false;
    bool m_crashed = false;
    std::string m_why;
    std::string m_name;
    // Clients started while the server runs (the program, the tools) reach it;
    // the dummy driver reserves no sound card.
    std::unique_ptr<scoped_env> m_server_env, m_reservation_env;
    int m_pid = -1;
};

// The samples of a 16-bit WAV file, interleaved, and its channel count;
// empty when it cannot be read.
std::vector<short> wav_samples(const std::filesystem::path& wav, int* channels);

} // namespace kvl_test
