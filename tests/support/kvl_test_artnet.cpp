/*
 * Acts as an Art-Net peer for tests: it builds datagrams, sends them from a chosen source address
 * and records what others send to the Art-Net port. Sending and listening use separate sockets, so
 * the listener can also hear the peer's own datagrams, which are recognised by source address and
 * dropped. wait_for() and sent_so_far() both drain the listener into m_received, so a datagram
 * read by one is not new to the other.
 */
#include "support/kvl_test_artnet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvl_test {

namespace {

const uint8_t artnet_id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};

int udp_socket()
{
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

} // namespace

// Any failure returns early, before m_ok is set to true; the destructor still runs and closes
// whichever sockets were opened.
artnet_peer::artnet_peer(const std::string& source)
{
    in_addr a{};
    if (::inet_pton(AF_INET, source.c_str(), &a) != 1)
        return;
    m_source = ntohl(a.s_addr);
    m_send_fd = udp_socket();
    m_listen_fd = udp_socket();
    if (m_send_fd < 0 || m_listen_fd < 0)
        return;
    // Without SO_BROADCAST, sendto() to a broadcast address is refused.
    const int one = 1;
    ::setsockopt(m_send_fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // The port stays 0, so the system picks a free one. The address is what matters, as it marks
    // the peer's own datagrams.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr = a;
    if (::bind(m_send_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        return;
    ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(artnet_port);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
        return;
    m_ok = true;
}

artnet_peer::~artnet_peer()
{
    if (m_send_fd >= 0)
        ::close(m_send_fd);
    if (m_listen_fd >= 0)
        ::close(m_listen_fd);
}

std::vector<uint8_t> artnet_peer::artdmx(uint8_t universe, const std::vector<uint8_t>& channels, uint8_t net,
                                         uint8_t protocol_version)
{
    std::vector<uint8_t> p(artnet_id, artnet_id + 8);
    const size_t n = channels.size();
    // The channel count goes high byte first: 512 channels give 2, 0.
    const uint8_t rest[] = {0x00, 0x50,     0,   protocol_version, 0,
                            0,    universe, net, uint8_t(n >> 8),  uint8_t(n & 0xFF)};
    p.insert(p.end(), rest, rest + sizeof rest);
    p.insert(p.end(), channels.begin(), channels.end());
    return p;
}

std::vector<uint8_t> artnet_peer::artpoll()
{
    std::vector<uint8_t> p(artnet_id, artnet_id + 8);
    // OpCode, ProtVer 14, Flags, DiagPriority, target port bounds, ESTA, OEM.
    const uint8_t rest[] = {0x00, 0x20, 0, 14, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0};
    p.insert(p.end(), rest, rest + sizeof rest);
    return p;
}

bool artnet_peer::send(const std::vector<uint8_t>& datagram, uint32_t to)
{
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(artnet_port);
    dst.sin_addr.s_addr = htonl(to);
    return ::sendto(m_send_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&dst),
                    sizeof dst) == ssize_t(datagram.size());
}

bool artnet_peer::read_one(int timeout_ms, artnet_datagram* out)
{
    // A timeout and a poll error both end as false, with out left untouched.
    pollfd p{m_listen_fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0)
        return false;
    uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_listen_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false;
    out->bytes.assign(buf, buf + n);
    out->from = ntohl(from.sin_addr.s_addr);
    return true;
}

bool artnet_peer::wait_for(const std::function<bool(const artnet_datagram&)>& done,
                           std::chrono::milliseconds timeout)
{
    // One deadline covers the whole wait, so datagrams that do not satisfy done cannot extend it.
    // They are still recorded.
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        artnet_datagram d;
        if (!read_one(int(left.count()), &d))
            continue;
        if (d.from == m_source)
            continue;
        m_received.push_back(d);
        if (done(d))
            return true;
    }
}

// Finds the end of the queue with a numbered marker sent to the listener: what was queued before
// it is read first. Returns the datagrams recorded by this call; if no marker arrives, it stops
// after about five seconds with what it has.
std::vector<artnet_datagram> artnet_peer::sent_so_far()
{
    const std::string tag = "kvl-test-marker-" + std::to_string(++m_markers);
    const std::vector<uint8_t> marker(tag.begin(), tag.end());
    const size_t before = m_received.size();
    std::vector<artnet_datagram> out;
    if (!send(marker))
        return out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        artnet_datagram d;
        if (!read_one(100, &d))
            continue;
        // Compared before the source check, which would drop the marker, as it comes from
        // m_source.
        if (d.bytes == marker)
            break;
        if (d.from != m_source)
            m_received.push_back(d);
    }
    return std::vector<artnet_datagram>(m_received.begin() + long(before), m_received.end());
}

} // namespace kvl_test
