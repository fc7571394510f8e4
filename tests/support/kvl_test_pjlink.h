#pragma once
// A fake PJLink class 1 projector on 127.0.0.1 (a port of its own), for the
// code that switches projectors: it greets each connection ("PJLINK 0", or
// "PJLINK 1 <random>" when it has a password), checks the digest in front of
// the command against OpenSSL's MD5(random + password), answers "PJLINK ERRA"
// to a wrong one and "<command>=OK" otherwise, after an optional delay. It
// keeps every command line it received, and the raw bytes of each. A test may
// script it instead: a greeting of its own, sent whole or in pieces with a
// pause between them, closed right after; an answer of its own, or none; or
// silence after accepting. `unanswered_listener` is a port that never
// answers a connection attempt at all, as a host that is off. Header-only; programs that include it link
// libcrypto. Its thread is joined by the destructor; the setters may be
// called from the test's thread while it serves.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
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
    void set_greeting(std::string raw) { set_greeting_pieces({std::move(raw)}, {}); }
    // Greets with these pieces, one write each, with the gap between them.
    void set_greeting_pieces(std::vector<std::string> pieces, std::chrono::milliseconds gap)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_greeting = std::move(pieces);
        m_gap = gap;
    }
    // Closes the connection right after the greeting.
    void set_close_after_greeting(bool close) { m_close_after_greeting = close; }
    // Answers a command (its digest right) with exactly these bytes; an empty
    // text answers nothing until the client gives up. Nothing set: "=OK".
    void set_answer(std::optional<std::string> raw)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = std::move(raw);
    }
    // Accepts, then says nothing until the client gives up.
    void set_silent(bool silent) { m_silent = silent; }
    // The command lines received (without digest and carriage return).
    std::vector<std::string> commands()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    // Every byte each connection sent, in order of the connections.
    std::vector<std::string> received()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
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
    // Until the client closes its end or the projector goes.
    void hold(int c)
    {
        while (!m_stop) {
            if (!wait_in(c, 20))
                continue;
            char ch = 0;
            if (::recv(c, &ch, 1, 0) <= 0)
                return;
        }
    }
    void talk(int c)
    {
        std::vector<std::string> greeting;
        std::chrono::milliseconds gap{};
        std::optional<std::string> answer;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            greeting = m_greeting;
            gap = m_gap;
            answer = m_answer;
            m_received.emplace_back();
        }
        if (m_silent) {
            hold(c);
            return;
        }
        if (greeting.empty())
            greeting = {m_password.empty() ? std::string("PJLINK 0\r") : std::string("PJLINK 1 ") + random + "\r"};
        for (size_t i = 0; i < greeting.size(); ++i) {
            if (i > 0)
                pause(gap);
            say(c, greeting[i]);
        }
        if (m_close_after_greeting)
            return;
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_stop && std::chrono::steady_clock::now() < until) {
            if (!wait_in(c, 20))
                continue;
            char ch = 0;
            if (::recv(c, &ch, 1, 0) != 1)
                return;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_received.back().push_back(ch);
            }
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
            pause(m_delay);
            if (!answer)
                say(c, command.substr(0, 6) + "=OK\r");
            else if (answer->empty())
                hold(c);
            else
                say(c, *answer);
            return;
        }
    }
    void pause(std::chrono::milliseconds t)
    {
        const auto end = std::chrono::steady_clock::now() + t;
        while (!m_stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::string m_password;
    std::chrono::milliseconds m_delay;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_close_after_greeting{false};
    std::vector<std::string> m_greeting;
    std::chrono::milliseconds m_gap{};
    std::optional<std::string> m_answer;
    std::vector<std::string> m_received;
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::vector<std::string> m_commands;
    std::thread m_thread;
};

// A listener on 127.0.0.1 whose queue of connections is full and never
// taken: the kernel drops every further connection attempt unanswered, so a
// client's connect waits as for a host that is switched off.
class unanswered_listener {
public:
    unanswered_listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)!::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_fillers.push_back(c);
        }
    }
    ~unanswered_listener()
    {
        for (const int c : m_fillers)
            ::close(c);
        ::close(m_fd);
    }
    unanswered_listener(const unanswered_listener&) = delete;
    unanswered_listener& operator=(const unanswered_listener&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_fillers;
};

} // namespace kvl_test
