#pragma once
// An Art-Net 4 peer for tests on loopback: it sends from an address of its
// own choosing (127.0.0.5 is not the node's, 127.0.0.1 is) to the loopback
// broadcast 127.255.255.255:6454, as a console on the show network does, and
// listens on 0.0.0.0:6454 beside the node (SO_REUSEADDR) for what the node
// broadcasts. Datagrams are built from the published Art-Net packet layout.
// One thread per peer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvl_test {

struct artnet_datagram {
    std::vector<uint8_t> bytes;
    uint32_t from = 0; // host order
    uint16_t opcode() const { return bytes.size() >= 10 ? uint16_t(bytes[8] | (bytes[9] << 8)) : 0; }
};

class artnet_peer {
public:
    static constexpr uint32_t loopback_broadcast = 0x7FFFFFFF;
    static constexpr uint16_t artnet_port = 6454;

    // Sends from `source` (dotted IPv4); ok() false when a socket could not be made.
    explicit artnet_peer(const std::string& source = "127.0.0.5");
    ~artnet_peer();
    artnet_peer(const artnet_peer&) = delete;
    artnet_peer& operator=(const artnet_peer&) = delete;
    bool ok() const { return m_ok; }

    // An ArtDmx of the given channels on SubUni `universe` and Net `net`.
    static std::vector<uint8_t> artdmx(uint8_t universe, const std::vector<uint8_t>& channels,
                                       uint8_t net = 0, uint8_t protocol_version = 14);
    // An ArtPoll (Art-Net 4 layout).
    static std::vector<uint8_t> artpoll();

    bool send(const std::vector<uint8_t>& datagram, uint32_t to = loopback_broadcast);
    // Reads until `done` holds for a datagram (kept, with all read before it)
    // or the time is up; datagrams from the peer's own address are skipped.
    bool wait_for(const std::function<bool(const artnet_datagram&)>& done,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Everything read so far.
    const std::vector<artnet_datagram>& received() const { return m_received; }
    void forget() { m_received.clear(); }
    // What others sent before now: the peer sends a marker through the same
    // loopback and returns what was read before it came back. Loopback
    // delivers in order inside sendto, so a send the node made earlier is
    // among them; "nothing sent" needs no quiet wait.
    std::vector<artnet_datagram> sent_so_far();

private:
    bool read_one(int timeout_ms, artnet_datagram* out);

    bool m_ok = false;
    uint32_t m_source = 0;
    int m_send_fd = -1;
    int m_listen_fd = -1;
    std::vector<artnet_datagram> m_received;
    uint32_t m_markers = 0;
};

} // namespace kvl_test
