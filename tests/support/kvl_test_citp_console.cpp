/*
 * Builds CITP messages byte by byte, parses replies with length checks, and runs the sockets that
 * carry them. The builders nest: a request fills its body, a layer function puts its type in
 * front, and citp_message adds the outer header with the total size. On the way in, the client
 * collects stream bytes in one buffer, from which receive cuts whole messages and receive_bytes
 * takes raw runs, so the two can alternate. Its receiving waits go through pump_until. The client
 * needs a successful connect before data can flow, while the multicast listener joins its group on
 * construction.
 */
#include "support/kvl_test_citp_console.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/kvl_test_support.h"

namespace kvl_test::citp {

namespace {

// MessageSize follows the cookie (4 bytes), the version (2) and RequestIndex (2).
constexpr size_t size_field = 8;
constexpr size_t read_chunk = 64 * 1024;
// What a console would take as one message at most before calling the stream broken.
constexpr uint32_t max_sane_message = 16 * 1024 * 1024;

// `size` is the length of the whole message, these 20 bytes included, not of the body alone.
bytes header(const char* content_type, uint32_t size, uint8_t major, uint8_t minor)
{
    bytes h;
    put_four(h, "CITP");
    put8(h, major);
    put8(h, minor);
    put16(h, 0);    // RequestIndex
    put32(h, size); // MessageSize
    put16(h, 1);    // MessagePartCount
    put16(h, 0);    // MessagePart
    put_four(h, content_type);
    return h;
}

bool set_nonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

uint32_t fourcc(const char* four)
{
    return uint32_t(uint8_t(four[0])) | uint32_t(uint8_t(four[1])) << 8 | uint32_t(uint8_t(four[2])) << 16 |
           uint32_t(uint8_t(four[3])) << 24;
}

void put8(bytes& b, uint8_t v)
{
    b.push_back(v);
}

void put16(bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(bytes& b, uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

void put_four(bytes& b, const char* four)
{
    b.insert(b.end(), four, four + 4);
}

void put_text(bytes& b, const std::string& text)
{
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

// Gives 0 when the field would run past the end, so a caller that must tell a missing field from a
// zero checks the length itself.
uint16_t get16(const bytes& b, size_t at)
{
    return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}

uint32_t get32(const bytes& b, size_t at)
{
    if (at + 4 > b.size())
        return 0;
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bytes citp_message(const char* content_type, const bytes& body, uint8_t major, uint8_t minor)
{
    bytes m = header(content_type, uint32_t(citp_header_size + body.size()), major, minor);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// The type takes bytes 20 to 23, so `body` starts at pinf_header_size.
bytes pinf_message(const char* pinf_type, const bytes& body)
{
    bytes b;
    put_four(b, pinf_type);
    b.insert(b.end(), body.begin(), body.end());
    return citp_message("PINF", b);
}

bytes msex_message(const char* msex_type, const bytes& body)
{
    bytes b;
    // These two version bytes put the type at offset 22 and the body at 26, unlike PINF with 20
    // and 24.
    put8(b, 1); // MSEX 1.0
    put8(b, 0);
    put_four(b, msex_type);
    b.insert(b.end(), body.begin(), body.end());
    return citp_message("MSEX", b);
}

bytes geli(uint8_t library_type, const bytes& library_numbers)
{
    bytes b;
    put8(b, library_type);
    // One byte holds the count, so it matches the list up to 255 numbers. It lies at offset 27 of
    // the finished message, which is where set_byte can falsify it.
    put8(b, uint8_t(library_numbers.size()));
    b.insert(b.end(), library_numbers.begin(), library_numbers.end());
    return msex_message("GELI", b);
}

bytes gein(uint8_t library_type, uint8_t library_number, const bytes& element_numbers)
{
    bytes b;
    put8(b, library_type);
    put8(b, library_number);
    put8(b, uint8_t(element_numbers.size()));
    b.insert(b.end(), element_numbers.begin(), element_numbers.end());
    return msex_message("GEIn", b);
}

// Eleven bytes of fixed fields precede the list; the element count is the last of them, at offset
// 37 of the message.
bytes geth(const char* format, uint16_t width, uint16_t height, uint8_t flags, uint8_t library_type,
           uint8_t library_number, const bytes& element_numbers)
{
    bytes b;
    put_four(b, format);
    put16(b, width);
    put16(b, height);
    put8(b, flags);
    put8(b, library_type);
    put8(b, library_number);
    put8(b, uint8_t(element_numbers.size()));
    b.insert(b.end(), element_numbers.begin(), element_numbers.end());
    return msex_message("GETh", b);
}

bytes gvsr()
{
    return msex_message("GVSr", {});
}

bytes rqst(uint16_t source, const char* format, uint16_t width, uint16_t height, uint8_t fps, uint8_t timeout)
{
    bytes b;
    put16(b, source);
    put_four(b, format);
    put16(b, width);
    put16(b, height);
    put8(b, fps);
    put8(b, timeout);
    return msex_message("RqSt", b);
}

bytes pnam(const std::string& name)
{
    bytes b;
    put_text(b, name);
    return pinf_message("PNam", b);
}

bytes ploc(uint16_t port, const std::string& type, const std::string& name, const std::string& state)
{
    bytes b;
    put16(b, port);
    put_text(b, type);
    put_text(b, name);
    put_text(b, state);
    return pinf_message("PLoc", b);
}

// Changes only the header field; the bytes that follow stay as they are. The message must already
// hold its header, since the index is not checked.
void set_message_size(bytes& message, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        message[size_field + size_t(i)] = uint8_t(size >> (8 * i));
}

void set_byte(bytes& message, size_t at, uint8_t value)
{
    message[at] = value;
}

// The content type decides where to look, because MSEX has two version bytes before its type.
// Other content types give 0.
uint32_t message::layer_type() const
{
    if (content_type() == fourcc("PINF"))
        return get32(data, 20);
    if (content_type() == fourcc("MSEX"))
        return get32(data, 22);
    return 0;
}

bool message::is(const char* layer, const char* type) const
{
    return content_type() == fourcc(layer) && layer_type() == fourcc(type);
}

// Walks the sources with a cursor, since names vary in length, and checks the remaining bytes
// before each read. One source named "A" makes 42 bytes: 26 header, 2 count, 2 identifier, 4 name
// with its terminator, 8 fixed fields.
std::optional<std::vector<vsrc_source>> decode_vsrc(const message& m)
{
    const bytes& d = m.data;
    // The stated size must equal the bytes held, which also refuses a broken stream that
    // cut_message handed over whole.
    if (!m.is("MSEX", "VSrc") || d.size() < msex_header_size + 2 || m.size() != d.size())
        return std::nullopt;
    size_t at = msex_header_size;
    const uint16_t count = get16(d, at);
    at += 2;
    std::vector<vsrc_source> out;
    for (uint16_t i = 0; i < count; ++i) {
        vsrc_source s;
        if (at + 2 > d.size())
            return std::nullopt;
        s.identifier = get16(d, at);
        at += 2;
        for (;;) {
            if (at + 2 > d.size())
                return std::nullopt;
            const char16_t u = char16_t(get16(d, at));
            at += 2;
            if (u == 0)
                break;
            s.name.push_back(u);
        }
        if (at + 8 > d.size())
            return std::nullopt;
        s.physical_output = d[at];
        s.layer_number = d[at + 1];
        s.flags = get16(d, at + 2);
        s.width = get16(d, at + 4);
        s.height = get16(d, at + 6);
        at += 8;
        out.push_back(std::move(s));
    }
    // Bytes left over after the counted sources make the message malformed.
    if (at != d.size())
        return std::nullopt;
    return out;
}

std::optional<stream_frame> decode_stfr(const message& m)
{
    const bytes& d = m.data;
    constexpr size_t fixed = msex_header_size + 12;
    if (!m.is("MSEX", "StFr") || d.size() < fixed || m.size() != d.size())
        return std::nullopt;
    stream_frame f;
    f.source = get16(d, msex_header_size);
    f.format = get32(d, msex_header_size + 2);
    f.width = get16(d, msex_header_size + 6);
    f.height = get16(d, msex_header_size + 8);
    f.buffer_size = get16(d, msex_header_size + 10);
    // The picture must fill the rest exactly: a buffer_size of 1000 needs a message of 38 + 1000 =
    // 1038 bytes.
    if (fixed + f.buffer_size != d.size())
        return std::nullopt;
    f.jpeg.assign(d.begin() + ptrdiff_t(fixed), d.end());
    return f;
}

// Takes a raw datagram, so it checks the cookie and both types itself; the length test comes
// first.
std::optional<ploc_fields> decode_ploc(const bytes& d)
{
    if (d.size() < pinf_header_size + 2 || get32(d, 0) != fourcc("CITP") || get32(d, 8) != d.size() ||
        get32(d, 16) != fourcc("PINF") || get32(d, 20) != fourcc("PLoc"))
        return std::nullopt;
    ploc_fields f;
    f.port = get16(d, pinf_header_size);
    size_t at = pinf_header_size + 2;
    // Each text ends at its NUL and the next starts one byte later. If a text ends the datagram
    // too early, the next search starts at the end, finds nothing and the datagram is refused.
    for (std::string* t : {&f.type, &f.name, &f.state}) {
        const auto nul = std::find(d.begin() + ptrdiff_t(at), d.end(), uint8_t(0));
        if (nul == d.end())
            return std::nullopt;
        t->assign(d.begin() + ptrdiff_t(at), nul);
        at = size_t(nul - d.begin()) + 1;
    }
    if (at != d.size())
        return std::nullopt;
    return f;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Tested before the clock, so a condition already true succeeds even with a limit of zero,
        // and one met during the last pump still counts.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pump_events(std::chrono::milliseconds(1));
    }
}

// Binding to port 0 makes the system pick a port, which getsockname then reads back. Nothing
// reserves it after the close; 0 means failure.
uint16_t free_tcp_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

console::~console()
{
    close();
}

bool console::connect(uint16_t port, const char* from, int receive_buffer)
{
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0)
        return false;
    // Set before connecting, because the TCP window scale is settled during the handshake.
    if (receive_buffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The local port stays 0, so the system picks one; only the source address is fixed.
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close();
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect itself blocks, but the system completes the handshake for a listening socket, so
    // code on this same thread need not accept first. Later calls must not block, or the events
    // could not be pumped.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 || !set_nonblocking(m_fd)) {
        close();
        return false;
    }
    m_eof = false;
    m_in.clear();
    return true;
}

bool console::send(const bytes& data)
{
    return send(data.data(), data.size());
}

// Sends everything or fails, across as many partial writes as it takes. When the socket is full it
// pumps events, so that a receiver on this thread can drain it. The ten seconds cover the whole
// call and are checked only when no progress was made.
bool console::send(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_fd >= 0 && size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection closed by the other side would raise
        // SIGPIPE and end the test program.
        const ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pump_events(std::chrono::milliseconds(1));
    }
    return m_fd >= 0;
}

// Drains the socket into m_in until it would block. Bytes that came before the end of the stream
// stay there and can still be cut.
bool console::read_available()
{
    if (m_fd < 0 || m_eof)
        return false;
    uint8_t buf[read_chunk];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_in.insert(m_in.end(), buf, buf + n);
            continue;
        }
        // A reset or other hard error counts as the end of the stream, just like an orderly close.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            m_eof = true;
            return false;
        }
        return true;
    }
}

// Takes at most one message off the front of m_in. With 50 bytes buffered and a stated size of 30,
// it returns 30 and leaves 20 for the next call.
std::optional<message> console::cut_message()
{
    if (m_in.size() < citp_header_size)
        return std::nullopt;
    const uint32_t size = get32(m_in, size_field);
    if (size < citp_header_size || size > max_sane_message) {
        // A broken stream: hand it over whole, the test will say what is wrong.
        message m{m_in};
        m_in.clear();
        return m;
    }
    if (m_in.size() < size)
        return std::nullopt;
    message m{bytes(m_in.begin(), m_in.begin() + ptrdiff_t(size))};
    m_in.erase(m_in.begin(), m_in.begin() + ptrdiff_t(size));
    return m;
}

std::optional<message> console::receive(std::chrono::milliseconds limit)
{
    std::optional<message> got;
    pump_until(
        [&] {
            read_available();
            got = cut_message();
            // Cutting comes before the look at m_eof, so messages that arrived ahead of a close
            // are still delivered, one per call.
            return got.has_value() || m_eof;
        },
        limit);
    return got;
}

std::optional<bytes> console::receive_bytes(size_t count, std::chrono::milliseconds limit)
{
    pump_until(
        [&] {
            read_available();
            return m_in.size() >= count || m_eof;
        },
        limit);
    // On a timeout or an early close the bytes read so far stay buffered for a later call.
    if (m_in.size() < count)
        return std::nullopt;
    bytes out(m_in.begin(), m_in.begin() + ptrdiff_t(count));
    m_in.erase(m_in.begin(), m_in.begin() + ptrdiff_t(count));
    return out;
}

// Reads first, because only a read reveals the close; what it finds is kept in m_in for receive.
bool console::closed()
{
    read_available();
    return m_eof;
}

bool console::wait_closed(std::chrono::milliseconds limit)
{
    return pump_until([&] { return closed(); }, limit);
}

// Discards unread bytes but leaves m_eof alone; the next successful connect resets it. Calling it
// twice is harmless.
void console::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_in.clear();
}

multicast_listener::multicast_listener()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0)
        return;
    // Must be set before bind to share the port with other listeners.
    const int yes = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ploc_port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq m{};
    ::inet_pton(AF_INET, ploc_group, &m.imr_multiaddr);
    // Joins on the loopback interface, so group traffic is asked for there and not on the default
    // network interface.
    m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

multicast_listener::~multicast_listener()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<bytes> multicast_listener::receive(std::chrono::milliseconds limit)
{
    if (m_fd < 0)
        return std::nullopt;
    // Blocks this thread for up to `limit`; a timeout and an error both give nothing.
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, int(limit.count())) <= 0)
        return std::nullopt;
    // Larger than any UDP payload over IPv4, so a datagram is not cut short.
    bytes buf(64 * 1024);
    const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), 0);
    if (n < 0)
        return std::nullopt;
    buf.resize(size_t(n));
    return buf;
}

} // namespace kvl_test::citp
