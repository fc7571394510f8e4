// Stream frames to a lighting console: StFr messages with 40 KB of JPEG data,
// sent by the media server (message built, header stamped, written through
// the peer's non-blocking connection, its backlog written on the socket's
// output events) to a console on loopback whose thread reads everything; each
// frame timed until the console has read it. The baseline, in the same run:
// the same bytes written with blocking send() on a plain TCP socket to the same
// kind of reading thread, timed the same way. Goal: at most 1.5 times the
// baseline. Needs a display for the toolkit's socket events.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <wx/socket.h>

#include "bench_goal.h"
#include "bench_work.h"
#include "citp/CITP_Mediaserver.h"
#include "citp/CITP_Peer.h"
#include "support/kvl_test_citp_console.h"
#include "support/kvl_test_support.h"

namespace {

namespace kc = kvl_test::citp;

constexpr size_t jpeg_bytes = 40 * 1000;
constexpr size_t stfr_fixed = kc::msex_header_size + 12;
constexpr double goal = 1.5;
constexpr uint16_t source = 0;

// A TCP client whose thread reads and counts every byte that arrives.
class reading_client {
public:
    explicit reading_client(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~reading_client()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    reading_client(const reading_client&) = delete;
    reading_client& operator=(const reading_client&) = delete;

    bool ok() const { return m_ok; }
    int fd() const { return m_fd; }
    void start_reading()
    {
        m_reader = std::thread([this] {
            std::vector<char> buf(256 * 1024);
            for (;;) {
                const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
                if (n <= 0)
                    return;
                m_read.fetch_add(size_t(n), std::memory_order_release);
            }
        });
    }
    void stop()
    {
        if (m_reader.joinable()) {
            ::shutdown(m_fd, SHUT_RDWR);
            m_reader.join();
        }
    }
    size_t read() const { return m_read.load(std::memory_order_acquire); }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::atomic<size_t> m_read{0};
    std::thread m_reader;
};

// The baseline's two ends: a listening socket and the connection it accepted.
class plain_connection {
public:
    plain_connection()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_client = std::make_unique<reading_client>(ntohs(a.sin_port));
        if (m_client->ok())
            m_server = ::accept(m_listen, nullptr, nullptr);
        if (m_server >= 0)
            m_client->start_reading();
    }
    ~plain_connection()
    {
        if (m_server >= 0)
            ::close(m_server);
        m_client.reset();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    plain_connection(const plain_connection&) = delete;
    plain_connection& operator=(const plain_connection&) = delete;

    bool ok() const { return m_server >= 0; }
    bool write_all(const std::vector<char>& b)
    {
        size_t at = 0;
        while (at < b.size()) {
            const ssize_t n = ::send(m_server, b.data() + at, b.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += size_t(n);
        }
        return true;
    }
    size_t read() const { return m_client->read(); }

private:
    int m_listen = -1, m_server = -1;
    std::unique_ptr<reading_client> m_client;
};

void BM_CitpStFr40KBToAReadingConsoleVsPlainSocket(benchmark::State& state)
{
    if (!kvl_test::start_gui_toolkit()) {
        state.SkipWithError("needs a display for the toolkit's socket events");
        return;
    }
    std::vector<char> jpeg(jpeg_bytes);
    std::mt19937 rng(62);
    for (char& c : jpeg)
        c = char(rng());
    const size_t frame_message = stfr_fixed + jpeg_bytes;
    // The baseline writes a message of the same size.
    std::vector<char> plain_message(frame_message);
    std::copy(jpeg.begin(), jpeg.end(), plain_message.begin() + ptrdiff_t(stfr_fixed));

    const uint16_t port = kc::free_tcp_port();
    wxIPV4address at;
    at.Hostname("127.0.0.1");
    at.Service(port);
    auto peer = std::make_unique<CITP_Peer>(at, port, "bench", "Running");
    auto server = std::make_unique<CITP_Mediaserver>(peer.get());
    server->setClock([] { return int64_t(1'000'000); });
    reading_client console(port);
    plain_connection plain;
    if (!peer->isListening() || !console.ok() || !plain.ok() ||
        !kc::pump_until([&] { return peer->hasConsoleConnection(); })) {
        state.SkipWithError("no console connection on loopback");
        return;
    }
    // The console asks for a stream that lasts the whole run.
    const kc::bytes request = kc::rqst(source, "JPEG", 640, 360, 30, 255);
    if (::send(console.fd(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()) ||
        !kc::pump_until([&] { return server->isVideoStreamRequested(source); })) {
        state.SkipWithError("the stream request was not taken");
        return;
    }
    console.start_reading();

    kvl_bench::paired_timer timer(state);
    size_t sent = 0, plain_sent = 0;
    bool failed = false;
    for (auto _ : state) {
        timer.measured([&] {
            if (!server->sendJpegToStream(source, jpeg.data(), long(jpeg.size()), wxSize(640, 360))) {
                failed = true;
                return;
            }
            sent += frame_message;
            while (console.read() < sent)
                kvl_test::pump_events();
        });
        timer.baseline([&] {
            if (!plain.write_all(plain_message)) {
                failed = true;
                return;
            }
            plain_sent += frame_message;
            while (plain.read() < plain_sent) {
            }
        });
        if (failed) {
            state.SkipWithError("a frame was not sent");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(sent));
    if (!kvl_bench::work_done(state, sent > 0 && console.read() >= sent, "the console read no stream frame") ||
        !kvl_bench::work_done(state, plain_sent > 0 && plain.read() >= plain_sent,
                              "the plain socket's reader read nothing"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), goal, kvl_bench::goal_kind::at_most);
    console.stop();
    server.reset();
    peer.reset();
    kvl_test::pump_events();
}
BENCHMARK(BM_CitpStFr40KBToAReadingConsoleVsPlainSocket)->UseManualTime();

} // namespace
