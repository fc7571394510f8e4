#pragma once
// A fake PJLink class 1 projector on 127.0.0.1 (a port of its own), for the
// code that switches projectors: it greets each connection ("PJLINK 0", or
// "PJLINK 1 <random>" when it has a password), checks the digest in front of
// the command against MD5(random + password), answers "PJLINK ERRA" to a
// wrong one and "<command>=OK" otherwise, after an optional delay. It keeps
// every command line it received. It can instead greet with a text of the
// test's own, or stay silent after accepting. Header-only; programs that include it link
// libcrypto (kvl_io does). Its thread is joined by the destructor.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <openssl/evp.h>

namespace kvl_test {

class fake_pjlink_projector {
public:
    // On a port of its own, or on `port` when given (the real one, 4352, for
    // a program that knows no other).
    explicit fake_pjlink_projector(std::string password = {}, std::chrono::milliseconds answer_delay = {},
                                   int port = 0)
        : m_password(std::move(password)), m_delay(answer_delay)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~fake_pjlink_projector()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    fake_pjlink_projector(const fake_pjlink_projector&) = delete;
    fake_pjlink_projector& operator=(const fake_pjlink_projector&) = delete;

    int port() const { return m_port; }
    // Greets with exactly these bytes from the next connection on.
    void set_greeting(std::string raw)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_greeting = std::move(raw);
        m_own_greeting = true;
    }
    // Accepts, then says nothing until the client gives up.
    void set_silent(bool silent) { m_silent = silent; }
    // The command lines received (without digest and carriage return).
    std::vector<std::string> commands()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    int connections() const { return m_connections.load(); }
    // The random number the greeting sends.
    static constexpr const char* random = "5a1f93c0";

    static std::string md5_hex(const std::string& text)
    {
        unsigned char d[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
        static const char* hex = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < n; ++i) {
            out.push_back(hex[d[i] >> 4]);
            out.push_back(hex[d[i] & 15]);
        }
        return out;
    }

private:
    bool wait_in(int fd, int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void serve()
    {
        while (!m_stop) {
            if (!wait_in(m_fd, 20))
                continue;
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            ++m_connections;
            talk(c);
            ::close(c);
        }
    }
    void say(int c, const std::string& s) { (void)!::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
    void talk(int c)
    {
        if (m_silent) {
            // Until the client closes its end or the projector goes.
            while (!m_stop) {
                if (!wait_in(c, 20))
                    continue;
                char ch = 0;
                if (::recv(c, &ch, 1, 0) <= 0)
                    return;
            }
            return;
        }
        std::string greeting;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            greeting = m_own_greeting ? m_greeting : std::string();
        }
        if (greeting.empty())
            greeting = m_password.empty() ? std::string("PJLINK 0\r") : std::string("PJLINK 1 ") + random + "\r";
        say(c, greeting);
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_stop && std::chrono::steady_clock::now() < until) {
            if (!wait_in(c, 20))
                continue;
            char ch = 0;
            if (::recv(c, &ch, 1, 0) != 1)
                return;
            if (ch != '\r') {
                line.push_back(ch);
                continue;
            }
            std::string command = line;
            if (!m_password.empty()) {
                const std::string expect = md5_hex(std::string(random) + m_password);
                if (line.compare(0, expect.size(), expect) != 0) {
                    say(c, "PJLINK ERRA\r");
                    return;
                }
                command = line.substr(expect.size());
            }
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_commands.push_back(command);
            }
            const auto end = std::chrono::steady_clock::now() + m_delay;
            while (!m_stop && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            say(c, command.substr(0, 6) + "=OK\r");
            return;
        }
    }

    std::string m_password;
    std::chrono::milliseconds m_delay;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::string m_greeting;
    bool m_own_greeting = false;
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::thread m_thread;
};

} // namespace kvl_test
