#include "io/kvl_oscthread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/kvl_osc.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_fd_scope.h"
#include "utils/kvl_log.h"

namespace {

// The largest payload of one UDP datagram over IPv4.
constexpr size_t max_datagram_bytes = 65507;

std::string errno_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Datagrams lost in the socket are reported at most this often, with the count
// since the last report.
constexpr int drop_report_period_ms = 1000;

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Asks for a receive buffer that holds what the server's queue may hold, past
// the system's limit where the process may; says so when the system gives less.
void size_receive_buffer(int fd)
{
    const int asked = int(kvl_osc::max_queued_bytes);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) != 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    int got = 0;
    socklen_t len = sizeof got;
    // The system reports twice what it grants for data, bookkeeping included.
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len) == 0 && got / 2 < asked)
        KVL_INFO(wxString::Format("IO096: OSC receive buffer is %d KiB of the %d KiB asked "
                                  "(net.core.rmem_max): a burst of messages may be lost",
                                  got / 2 / 1024, asked / 1024));
}

// Counts the datagrams the socket lost (the count each datagram carries) and
// reports them, at most once a period.
class drop_report {
public:
    drop_report() = default;
    drop_report(const drop_report&) = delete;
    drop_report& operator=(const drop_report&) = delete;

    void seen(uint32_t total)
    {
        if (total == m_total)
            return;
        m_unreported += uint32_t(total - m_total);
        m_total = total;
        flush(false);
    }
    // Reports what is pending once the period since the last report passed
    // (or now when forced); whether some is still pending.
    bool flush(bool force)
    {
        if (m_unreported == 0)
            return false;
        const int64_t now = steady_ms();
        if (!force && now - m_last_report_ms < drop_report_period_ms)
            return true;
        KVL_INFO(wxString::Format("IO095: %u OSC messages lost: the receive socket's buffer was full",
                                  unsigned(m_unreported)));
        m_unreported = 0;
        m_last_report_ms = now;
        return false;
    }
    // How long the receive loop may wait before a pending report is due.
    int wait_ms() const
    {
        if (m_unreported == 0)
            return -1;
        const int64_t left = drop_report_period_ms - (steady_ms() - m_last_report_ms);
        return left > 0 ? int(left) : 0;
    }

private:
    uint32_t m_total = 0;
    uint32_t m_unreported = 0;
    int64_t m_last_report_ms = -drop_report_period_ms;
};

} // namespace

void OscListener::ProcessPacket(const char* data, int size, const IpEndpointName& remote)
{
    try {
        if (size <= 0 || !kvl_osc::is_well_formed_packet(data, size_t(size)))
            return;
        osc::ReceivedPacket p(data, size);
        if (!p.IsBundle())
            ProcessMessage(osc::ReceivedMessage(p), remote);
        if (m_server.accepts_packets())
            m_server.storepacket(data, size, remote);
    } catch (...) {
    }
}

void OscListener::ProcessMessage(const osc::ReceivedMessage& m, const IpEndpointName& /*remote*/)
{
    m_server.check_flip_signal(m);
}

kvl_oscthread::kvl_oscthread(kvl_osc& server, const IpEndpointName& endpoint)
    : m_server(server), m_endpoint(endpoint)
{
    m_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake_fd < 0)
        throw std::runtime_error(errno_text("eventfd"));
}

kvl_oscthread::~kvl_oscthread()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_wake_fd);
}

void kvl_oscthread::start()
{
    m_thread = std::thread([this] { Entry(); });
}

void kvl_oscthread::stop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake_fd, &one, sizeof one);
}

void kvl_oscthread::Entry()
{
    set_exception_handlers();
    set_thread_name("kvl_oscthread::Entry");
    try {
        kvl_fd_scope sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (sock.get() < 0)
            throw std::runtime_error(errno_text("socket"));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(m_endpoint.port == IpEndpointName::ANY_PORT ? 0 : m_endpoint.port));
        a.sin_addr.s_addr = m_endpoint.address == IpEndpointName::ANY_ADDRESS
                                ? htonl(INADDR_ANY)
                                : htonl(uint32_t(m_endpoint.address));
        if (::bind(sock.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error(errno_text("unable to bind udp socket"));
        size_receive_buffer(sock.get());
        const int on = 1;
        (void)::setsockopt(sock.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
        socklen_t len = sizeof a;
        if (::getsockname(sock.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_bound_port = ntohs(a.sin_port);

        OscListener listener(m_server);
        {
            // Checked under the mutex stop() takes: a stop asked before this
            // point ends the thread here, one asked after it wakes the poll.
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            m_listening = true;
        }
        std::vector<char> buffer(max_datagram_bytes);
        drop_report drops;
        for (;;) {
            pollfd fds[2] = {{sock.get(), POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
            const int r = ::poll(fds, 2, drops.wait_ms());
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                break;
            drops.flush(false);
            if (!(fds[0].revents & POLLIN))
                continue;
            sockaddr_in from{};
            iovec iov{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint32_t))];
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(sock.get(), &msg, 0);
            if (n < 0)
                continue;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    uint32_t total = 0;
                    std::memcpy(&total, CMSG_DATA(c), sizeof total);
                    drops.seen(total);
                }
            }
            if (n == 0)
                continue;
            listener.ProcessPacket(buffer.data(), int(n),
                                   IpEndpointName(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)));
        }
        drops.flush(true);
        m_listening = false;
    } catch (const std::runtime_error& e) {
        m_listening = false;
        const std::string text = std::string("OSC init error: ") + e.what() + " (Port already in use?)";
        KVL_ERROR(text.c_str());
    } catch (...) {
        m_listening = false;
        KVL_ERROR("severe exception at kvl_osc");
    }
}
