/*
 * Receives DMX frames over Art-Net into per-port buffers, answers polls and broadcasts DMX frames
 * of its own. The constructor finds the interface holding the given address; only then can start()
 * open the socket. The owner then calls read() repeatedly: it drains waiting datagrams, check()
 * validates them, and take_datagram() fills matching ports and runs the callback. Outgoing packets
 * go through send(), which stays silent while local receiving is on. Addresses are kept in host
 * byte order and converted at the socket calls.
 */
#include "io/kvl_artnet_node.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The zero byte is part of the identifier, so comparing and copying use all 8 bytes.
constexpr char artnet_id[8] = {'A', 'r', 't', '-', 'N', 'e', 't', '\0'};
constexpr uint32_t localhost = 0x7F000001;
// The largest datagram read; an ArtDmx is at most 530 bytes.
constexpr size_t receive_bytes = 2048;
// Datagrams handled per read(): a flood can't keep the receiver from
// looking at its stop request.
constexpr int max_datagrams_per_read = 256;
// Fields of an ArtPollReply.
constexpr size_t reply_ip = 10, reply_port = 14, reply_vers = 16, reply_net = 18, reply_sub = 19,
                 reply_status1 = 23, reply_short = 26, reply_long = 44, reply_report = 108,
                 reply_numports = 172, reply_porttypes = 174, reply_goodoutput = 182, reply_swin = 186,
                 reply_swout = 190, reply_style = 200, reply_bindip = 207, reply_bindindex = 211;
constexpr uint8_t style_node = 0x00;
constexpr uint8_t firmware_version = 1;

// Copies at most room - 1 bytes and writes no terminator itself, so the destination must be zeroed
// beforehand, as the reply buffer is. With room for 64, a longer text is cut to 63 bytes.
void put_name(uint8_t* dst, size_t room, const std::string& name)
{
    // Always ends in a zero byte.
    std::memcpy(dst, name.data(), std::min(name.size(), room - 1));
}

} // namespace

kvl_artnet_node::kvl_artnet_node(const std::string& address) : m_address(address)
{
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1) {
        m_error = "no IPv4 address: " + address;
        return;
    }
    m_own = ntohl(a.s_addr);
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        m_error = std::string("getifaddrs: ") + std::strerror(errno);
        return;
    }
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        const uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (ip != m_own)
            continue;
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr)
            m_broadcast = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        else if (i->ifa_netmask)
            m_broadcast = ip | ~ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        else
            m_broadcast = ip;
        m_ok = true;
        break;
    }
    ::freeifaddrs(list);
    if (!m_ok)
        m_error = "no interface holds " + address;
}

kvl_artnet_node::~kvl_artnet_node()
{
    stop();
}

bool kvl_artnet_node::set_port_addr(int port, int address)
{
    if (port < 0 || port >= max_ports || address < 0 || address > 16)
        return false;
    m_ports[size_t(port)].enabled = true;
    m_ports[size_t(port)].address = uint8_t(address);
    return true;
}

uint8_t kvl_artnet_node::port_universe(int port) const
{
    // The subnet fills the high four bits and the port address the low four: subnet 2 with address
    // 5 is universe 0x25, or 37.
    return uint8_t(((m_subnet & 0x0F) << 4) | (m_ports[size_t(port)].address & 0x0F));
}

bool kvl_artnet_node::start()
{
    if (!m_ok)
        return false;
    // A repeated start keeps the open socket and counts as success.
    if (m_fd >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // SO_REUSEADDR has to be set before bind() to have an effect there. Without SO_BROADCAST the
    // system refuses sends to a broadcast address.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_number);
    // Bound to all addresses, not to the node's own: on Linux a socket bound to one unicast
    // address doesn't receive broadcasts. Datagrams from other interfaces can therefore arrive
    // too.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        m_error = std::string("bind 6454: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Stored only after bind() succeeded, so a failed start leaves the node stopped and it can be
    // tried again.
    m_fd = fd;
    return true;
}

void kvl_artnet_node::stop()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // -1 marks the node as stopped for start(), read() and send(), and keeps a second stop() from
    // closing a descriptor that may belong to something else by then.
    m_fd = -1;
}

uint16_t kvl_artnet_node::check(const uint8_t* data, size_t size)
{
    // Returns the opcode of a usable packet and 0 for anything else. Twelve bytes cover the
    // identifier, opcode and version read below.
    if (size < 12 || std::memcmp(data, artnet_id, sizeof artnet_id) != 0)
        return 0;
    const uint16_t op = uint16_t(data[8] | (data[9] << 8));
    // Handled before the version test because a poll reply has no version there: its bytes from 10
    // on hold the sender's IP address.
    if (op == op_poll_reply)
        return size >= reply_swout + max_ports ? op : 0;
    const unsigned version = unsigned(data[10] << 8) | data[11];
    if (version < protocol_version)
        return 0;
    if (op == op_poll)
        return size >= poll_bytes ? op : 0;
    if (op == op_dmx) {
        if (size < dmx_header_bytes)
            return 0;
        // High byte first, unlike the opcode: 0x02 0x00 means 512 channels. The stated length must
        // fit in the bytes received; take_datagram() relies on this when it copies. Extra bytes at
        // the end are ignored.
        const size_t length = size_t(data[16] << 8) | data[17];
        if (length < 1 || length > size_t(dmx_channels) || dmx_header_bytes + length > size)
            return 0;
        return op;
    }
    return 0;
}

void kvl_artnet_node::read()
{
    if (m_fd < 0)
        return;
    uint8_t buffer[receive_bytes];
    for (int i = 0; i < max_datagrams_per_read; ++i) {
        sockaddr_in from{};
        // Set again for each datagram, since recvfrom() overwrites it with the length of the
        // sender's address.
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            // An interrupted call is tried again but uses up one of the rounds. Other errors end
            // the read, including the usual one for an empty queue.
            if (errno == EINTR)
                continue;
            return;
        }
        take_datagram(buffer, size_t(n), ntohl(from.sin_addr.s_addr));
        // The callback run by take_datagram() may have stopped the node, which leaves no socket to
        // read from.
        if (m_fd < 0)
            return;
    }
}

void kvl_artnet_node::take_datagram(const uint8_t* data, size_t size, uint32_t from)
{
    // Our own sends come back through the broadcast: taken only while the
    // switch is on, and then nothing is sent that could come back.
    const bool local = from == m_own || from == localhost;
    if (local && !m_receive_local)
        return;
    switch (check(data, size)) {
    case op_poll:
        send_poll_reply();
        break;
    case op_dmx: {
        if (data[15] != 0) // Net: the node's ports are all in Net 0
            return;
        const uint8_t universe = data[14];
        const int length = int(size_t(data[16] << 8) | data[17]);
        // The loop goes on after a match: two ports set to the same universe both get the frame
        // and each has its callback.
        for (int p = 0; p < max_ports; ++p) {
            port_state& port = m_ports[size_t(p)];
            if (!port.enabled || port_universe(p) != universe)
                continue;
            // Zero past a short frame: nothing of an earlier, longer one stays.
            std::fill(port.data.begin(), port.data.end(), uint8_t(0));
            std::memcpy(port.data.data(), data + dmx_header_bytes, size_t(length));
            // Data and length are both in place before the callback, so it can fetch the new frame
            // with read_dmx().
            port.length = length;
            if (m_callback)
                m_callback(*this, p, m_user);
        }
        break;
    }
    default:
        break;
    }
}

const uint8_t* kvl_artnet_node::read_dmx(int port, int* length) const
{
    if (port < 0 || port >= max_ports) {
        if (length)
            *length = 0;
        return nullptr;
    }
    if (length)
        *length = m_ports[size_t(port)].length;
    // Points into the port's own buffer, which the next matching frame overwrites; a caller that
    // needs the values longer must copy them.
    return m_ports[size_t(port)].data.data();
}

bool kvl_artnet_node::send(const uint8_t* data, size_t size)
{
    // Reports success although nothing goes out, so callers don't take the muted state for a
    // network error. It also mutes poll replies.
    if (m_receive_local)
        return true;
    if (m_fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_number);
    to.sin_addr.s_addr = htonl(m_broadcast);
    return ::sendto(m_fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(size);
}

bool kvl_artnet_node::raw_send_dmx(uint8_t universe, int length, const uint8_t* data)
{
    if (length < 1 || length > dmx_channels || !data)
        return false;
    uint8_t p[dmx_header_bytes + dmx_channels] = {};
    std::memcpy(p, artnet_id, sizeof artnet_id);
    p[8] = uint8_t(op_dmx & 0xFF);
    p[9] = uint8_t(op_dmx >> 8);
    p[10] = 0;
    p[11] = protocol_version;
    p[12] = 0; // sequence
    p[13] = 0; // physical
    p[14] = universe;
    p[15] = 0; // Net
    p[16] = uint8_t(length >> 8);
    p[17] = uint8_t(length & 0xFF);
    std::memcpy(p + dmx_header_bytes, data, size_t(length));
    // Only the header and the channels given are sent, not the whole buffer.
    return send(p, dmx_header_bytes + size_t(length));
}

void kvl_artnet_node::send_poll_reply()
{
    uint8_t r[poll_reply_bytes] = {};
    std::memcpy(r, artnet_id, sizeof artnet_id);
    r[8] = uint8_t(op_poll_reply & 0xFF);
    r[9] = uint8_t(op_poll_reply >> 8);
    r[reply_ip + 0] = uint8_t(m_own >> 24);
    r[reply_ip + 1] = uint8_t(m_own >> 16);
    r[reply_ip + 2] = uint8_t(m_own >> 8);
    r[reply_ip + 3] = uint8_t(m_own);
    // The port goes low byte first: 6454 is 0x1936, sent as 0x36, 0x19.
    r[reply_port] = uint8_t(port_number & 0xFF);
    r[reply_port + 1] = uint8_t(port_number >> 8);
    r[reply_vers + 1] = firmware_version;
    r[reply_net] = 0;
    r[reply_sub] = uint8_t(m_subnet & 0x0F);
    r[reply_status1] = 0;
    put_name(r + reply_short, short_name_bytes, m_short_name);
    put_name(r + reply_long, long_name_bytes, m_long_name);
    put_name(r + reply_report, 64, "#0001 [0000] Korvalith Art-Net node");
    int ports = 0;
    for (int p = 0; p < max_ports; ++p) {
        const port_state& port = m_ports[size_t(p)];
        if (!port.enabled)
            continue;
        // Ends as the highest enabled port plus one, not as a count: with ports 0 and 2 enabled it
        // is 3, and the fields of port 1 stay zero.
        ports = p + 1;
        r[reply_porttypes + p] = port_type_output_dmx;
        r[reply_goodoutput + p] = port.length > 0 ? good_output_data : 0;
        r[reply_swout + p] = uint8_t(port.address & 0x0F);
        r[reply_swin + p] = 0;
    }
    r[reply_numports] = 0;
    r[reply_numports + 1] = uint8_t(ports);
    r[reply_style] = style_node;
    // Copies the address written above, so it must come after those four bytes are set.
    std::memcpy(r + reply_bindip, r + reply_ip, 4);
    r[reply_bindindex] = 1;
    send(r, sizeof r);
}
