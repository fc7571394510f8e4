// Art-Net input against reading the same datagrams, in the same run: one
// frame of 64 universes (512 channels each; 4 of them listened to, with 16
// channels changing in each every frame) sent over loopback to our node on
// 6454, read and checked by the node, handed to the DMX handler's change
// detection and queued with batchevent; the baseline reads the same 64
// datagrams from a plain socket into 516-byte frames. The sends and the
// drain of the queued events are outside both timings. Counters: `ratio`
// (node path / baseline), `goal` 5 with `goal_is_min` 0, and `events` per
// frame (64 expected).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <tinyxml.h>

#include "bench_goal.h"
#include "bench_work.h"
#include "io/kvl_artnet_node.h"
#include "io/kvl_iodmx.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int universes_sent = 64;
constexpr int listened = 4;
constexpr int changing = 16;
constexpr double goal_ratio = 5.0;

std::vector<uint8_t> artdmx(uint8_t universe, const uint8_t* channels)
{
    std::vector<uint8_t> p = {'A',  'r', 't', '-', 'N', 'e',      't', 0,    0x00,
                              0x50, 0,   14,  0,   0,   universe, 0,   0x02, 0x00};
    p.insert(p.end(), channels, channels + 512);
    return p;
}

int bound_socket(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int big = 1 << 21;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uint16_t port_of(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void send_to(int fd, uint16_t port, const std::vector<uint8_t>& d)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The loopback delivers inside sendto; this only makes sure of it.
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 1000) > 0;
}

void BM_ArtNetInputAgainstReadingTheDatagrams(benchmark::State& state)
{
    const uint8_t was_starting = kvl_frameclock::startingup;
    kvl_frameclock::startingup = 0;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::services services;
    {
        kvl_iodmx dmx; // Art-Net off in the configuration: the node is ours here
        TiXmlElement empty("config0");
        dmx.reload(empty);
        services.set(kvl_widget::io_dmx, &dmx);
        kvl_artnet_node node("127.0.0.1");
        // Loopback senders are the node's own address: taken while the switch is on.
        node.allow_receiving_from_localhost(true);
        node.set_dmx_handler(&kvl_iodmx::dmx_handler, nullptr);
        for (int p = 0; p < listened; ++p)
            node.set_port_addr(p, p);
        const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int plain = bound_socket(0);
        if (!node.start() || sender < 0 || plain < 0) {
            state.SkipWithError("cannot bind 6454 on loopback");
            return;
        }
        const int big = 1 << 21;
        ::setsockopt(node.fd(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        const uint16_t plain_port = port_of(plain);

        std::vector<std::vector<uint8_t>> frame(universes_sent);
        uint8_t channels[512] = {};
        kvl_bench::paired_timer timer(state);
        int64_t events = 0, frames = 0, plain_read = 0;
        std::vector<uint8_t> buf(2048);
        std::vector<uint8_t> into(kvl_iodmx::row_bytes);
        for (auto _ : state) {
            ++frames;
            for (int u = 0; u < universes_sent; ++u) {
                std::memset(channels, uint8_t(u), sizeof channels);
                if (u < listened)
                    for (int i = 0; i < changing; ++i)
                        channels[i * 31] = uint8_t(frames + i);
                frame[size_t(u)] = artdmx(uint8_t(u), channels);
            }
            for (const auto& d : frame)
                send_to(sender, kvl_artnet_node::port_number, d);
            readable(node.fd());
            timer.measured([&] { node.read(); }); // every waiting datagram
            for (int u = 0; u < listened; ++u)
                for (int i = 0; i < changing; ++i)
                    events += int64_t(dmx.queued(u, i * 31 + 1));
            dmx.on_frame_end();

            for (const auto& d : frame)
                send_to(sender, plain_port, d);
            readable(plain);
            timer.baseline([&] {
                for (int n = 0; n < universes_sent; ++n) {
                    const ssize_t got = ::recv(plain, buf.data(), buf.size(), MSG_DONTWAIT);
                    if (got < ssize_t(18))
                        continue;
                    ++plain_read;
                    std::fill(into.begin(), into.end(), uint8_t(0));
                    std::memcpy(into.data(), buf.data() + 18, size_t(got) - 18);
                    benchmark::DoNotOptimize(into.data());
                }
            });
        }
        if (kvl_bench::work_done(state, events > 0, "the node queued no channel change") &&
            kvl_bench::work_done(state, plain_read == frames * universes_sent, "the plain socket missed datagrams"))
            kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
        state.counters["events"] = frames > 0 ? double(events) / double(frames) : 0;
        state.SetItemsProcessed(frames * universes_sent);
        ::close(sender);
        ::close(plain);
        services.restore();
    }
    kvl_frameclock::startingup = was_starting;
}
BENCHMARK(BM_ArtNetInputAgainstReadingTheDatagrams)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
