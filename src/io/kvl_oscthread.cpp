#include "io/kvl_oscthread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/kvl_osc.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_log.h"

namespace {

// The largest payload of one UDP datagram over IPv4.
constexpr size_t max_datagram_bytes = 65507;

// Closes a descriptor at the end of its scope.
class fd_scope {
public:
    explicit fd_scope(int fd) : m_fd(fd) {}
    ~fd_scope()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    fd_scope(const fd_scope&) = delete;
    fd_scope& operator=(const fd_scope&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string errno_text(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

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
        fd_scope sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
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
        for (;;) {
            pollfd fds[2] = {{sock.get(), POLLIN, 0}, {m_wake_fd, POLLIN, 0}};
            const int r = ::poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents)
                break;
            if (!(fds[0].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t from_len = sizeof from;
            const ssize_t n = ::recvfrom(sock.get(), buffer.data(), buffer.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &from_len);
            if (n <= 0)
                continue;
            listener.ProcessPacket(buffer.data(), int(n),
                                   IpEndpointName(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)));
        }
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
