#pragma once
// A lighting console of the tests' own, scripted from the published CITP
// layouts (CITP header, PINF and MSEX 1.0 messages) and written apart from the
// system's CITP library, so tests check the library against the layouts and
// not against itself: message builders and readers, a TCP client on loopback
// and a listener of the PLoc multicast group on 127.0.0.1. The client's waits
// pump the toolkit's events, so the code under test runs on the test's own
// thread meanwhile. Test main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvl_test::citp {

using bytes = std::vector<uint8_t>;

constexpr size_t citp_header_size = 20;
constexpr size_t pinf_header_size = 24;
constexpr size_t msex_header_size = 26;
constexpr const char* ploc_group = "224.0.0.180";
constexpr uint16_t ploc_port = 4809;

// The little-endian number of a four-letter cookie or content type.
uint32_t fourcc(const char* four);

void put8(bytes& b, uint8_t v);
void put16(bytes& b, uint16_t v);
void put32(bytes& b, uint32_t v);
void put_four(bytes& b, const char* four);
// The text's bytes and one NUL.
void put_text(bytes& b, const std::string& text);
uint16_t get16(const bytes& b, size_t at);
uint32_t get32(const bytes& b, size_t at);

// A whole message: the CITP header (size stamped) then `body`.
bytes citp_message(const char* content_type, const bytes& body, uint8_t major = 1, uint8_t minor = 0);
// PINF and MSEX 1.0 messages: their header, then `body`.
bytes pinf_message(const char* pinf_type, const bytes& body);
bytes msex_message(const char* msex_type, const bytes& body);

bytes geli(uint8_t library_type, const bytes& library_numbers);
bytes gein(uint8_t library_type, uint8_t library_number, const bytes& element_numbers);
bytes geth(const char* format, uint16_t width, uint16_t height, uint8_t flags, uint8_t library_type,
           uint8_t library_number, const bytes& element_numbers);
bytes gvsr();
bytes rqst(uint16_t source, const char* format, uint16_t width, uint16_t height, uint8_t fps, uint8_t timeout);
bytes pnam(const std::string& name);
bytes ploc(uint16_t port, const std::string& type, const std::string& name, const std::string& state);
// Sets MessageSize of a built message to `size` (for messages that lie).
void set_message_size(bytes& message, uint32_t size);
// Sets a one-byte count field at `at` (for over-counted requests).
void set_byte(bytes& message, size_t at, uint8_t value);

// One received message and what its headers say.
struct message {
    bytes data;
    uint32_t cookie() const { return get32(data, 0); }
    uint8_t version_major() const { return data[4]; }
    uint8_t version_minor() const { return data[5]; }
    uint32_t size() const { return get32(data, 8); }
    uint16_t part_count() const { return get16(data, 12); }
    uint16_t part() const { return get16(data, 14); }
    uint32_t content_type() const { return get32(data, 16); }
    // The PINF content type (offset 20) or the MSEX one (offset 22).
    uint32_t layer_type() const;
    bool is(const char* layer, const char* type) const;
};

struct vsrc_source {
    uint16_t identifier = 0;
    std::u16string name;
    uint8_t physical_output = 0, layer_number = 0;
    uint16_t flags = 0, width = 0, height = 0;
};
// The sources of a VSrc; nothing when the message is no well-formed VSrc.
std::optional<std::vector<vsrc_source>> decode_vsrc(const message& m);

struct stream_frame {
    uint16_t source = 0;
    uint32_t format = 0;
    uint16_t width = 0, height = 0, buffer_size = 0;
    bytes jpeg;
};
std::optional<stream_frame> decode_stfr(const message& m);

struct ploc_fields {
    uint16_t port = 0;
    std::string type, name, state;
};
std::optional<ploc_fields> decode_ploc(const bytes& datagram);

// Pumps the toolkit's events until `done` holds (true) or `limit` passes.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t free_tcp_port();

class console {
public:
    console() = default;
    ~console();
    console(const console&) = delete;
    console& operator=(const console&) = delete;

    // Connects from `from` (any 127.x address) to 127.0.0.1:port; a
    // receive_buffer above 0 shrinks the socket's receive buffer first.
    bool connect(uint16_t port, const char* from = "127.0.0.1", int receive_buffer = 0);
    bool send(const bytes& data);
    bool send(const void* data, size_t size);
    // Waits, pumping events, for one whole message; nothing in time, or when
    // the connection closed first.
    std::optional<message> receive(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits, pumping events, until `count` bytes of the stream are read; the
    // raw stream, messages not cut out (for checks of whole byte runs).
    std::optional<bytes> receive_bytes(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Waits, pumping events, until the other side closed the connection.
    bool wait_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Whether the other side has closed, by what has arrived so far.
    bool closed();
    void close();
    bool is_connected() const { return m_fd >= 0; }

private:
    // Reads what is there without waiting; false at the end of the stream.
    bool read_available();
    std::optional<message> cut_message();

    int m_fd = -1;
    bool m_eof = false;
    bytes m_in;
};

// A UDP socket in the PLoc group on 127.0.0.1, port 4809 (shared with other
// listeners of the machine), for the announcements of the code under test.
class multicast_listener {
public:
    multicast_listener();
    ~multicast_listener();
    multicast_listener(const multicast_listener&) = delete;
    multicast_listener& operator=(const multicast_listener&) = delete;

    bool ok() const { return m_fd >= 0; }
    // One datagram, waiting without pumping events (the announcer is a thread).
    std::optional<bytes> receive(std::chrono::milliseconds limit);

private:
    int m_fd = -1;
};

} // namespace kvl_test::citp
