#include "support/kvl_test_jack.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/kvl_test_process.h"

namespace kvl_test {

namespace {

using namespace std::chrono_literals;

constexpr const char* server_variable = "JACK_DEFAULT_SERVER";

} // namespace

bool jack_server::installed()
{
    return on_path("jackd") && on_path("jack_lsp") && on_path("jack_rec");
}

jack_server::jack_server()
{
    static int count = 0;
    m_name = "kvl" + std::to_string(::getpid()) + "_" + std::to_string(++count);
    m_server_env = std::make_unique<scoped_env>(server_variable, m_name);
    m_reservation_env = std::make_unique<scoped_env>("JACK_NO_AUDIO_RESERVATION", "1");
    start();
}

void jack_server::start()
{
    m_ok = false;
    // In real time where the system grants it, as on a show machine: its
    // clients then keep the card's deadlines on a busy machine (without it
    // they missed cycles there, the test's own listener as well as the
    // program). Where it is refused, jackd runs on without.
    const int pid = start_quietly({"jackd", "-n", m_name, "-d", "dummy", "-r", std::to_string(rate), "-p", "1024",
                                   "-C", "2", "-P", "2"});
    if (pid < 0) {
        m_why = "jackd did not start";
        return;
    }
    m_pid = pid;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& p : ports())
            if (p == "system:playback_1") {
                m_ok = true;
                return;
            }
        std::this_thread::sleep_for(50ms);
    }
    m_why = "jackd listed no system ports within 20 s";
}

void jack_server::crash()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    m_ok = false;
    m_crashed = true;
}

bool jack_server::start_again()
{
    crash();
    start();
    return m_ok;
}

jack_server::~jack_server()
{
    // A killed server keeps its entry in JACK's registry of servers, which
    // the whole machine shares and which holds eight, until a server of its
    // name starts: one is started and ended cleanly, so that the entry goes.
    if (m_crashed && m_pid <= 0)
        start();
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    // Clients that never closed (a program whose server died) leave their
    // semaphores behind: "jack_sem.<uid>_<server>_<client>".
    const std::string mark = "_" + m_name + "_";
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/dev/shm", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        std::error_code gone;
        if (file.rfind("jack_sem.", 0) == 0 && file.find(mark) != std::string::npos)
            std::filesystem::remove(it->path(), gone);
    }
}

std::vector<std::string> jack_server::ports()
{
    std::string out;
    if (run_tool({"jack_lsp", "-s", m_name}, &out) != 0)
        return {};
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

bool jack_server::record(const std::vector<std::string>& ports, int seconds, const std::filesystem::path& wav)
{
    std::vector<std::string> argv{"jack_rec", "-f", wav.string(), "-d", std::to_string(seconds), "-b", "16"};
    argv.insert(argv.end(), ports.begin(), ports.end());
    return run_tool(argv, nullptr) == 0;
}

std::vector<short> wav_samples(const std::filesystem::path& wav, int* channels)
{
    std::ifstream f(wav, std::ios::binary);
    char riff[12];
    if (!f.read(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return {};
    int ch = 0, bits = 0;
    for (;;) {
        char head[8];
        if (!f.read(head, sizeof head))
            return {};
        uint32_t size = 0;
        std::memcpy(&size, head + 4, 4);
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) {
            char fmt[16];
            f.read(fmt, 16);
            uint16_t c = 0, b = 0;
            std::memcpy(&c, fmt + 2, 2);
            std::memcpy(&b, fmt + 14, 2);
            ch = c, bits = b;
            f.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (ch <= 0 || bits != 16)
                return {};
            // jack_rec may leave the length unset until it ends: read to the end.
            std::vector<short> samples;
            short block[4096];
            while (f.read(reinterpret_cast<char*>(block), sizeof block) || f.gcount() > 0)
                samples.insert(samples.end(), block, block + f.gcount() / 2);
            if (channels)
                *channels = ch;
            return samples;
        } else {
            f.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
        }
        if (!f)
            return {};
    }
}

} // namespace kvl_test
