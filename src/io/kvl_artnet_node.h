#pragma once
// Our Art-Net node: one UDP socket on 0.0.0.0:6454 (SO_REUSEADDR, so other
// Art-Net programs on the host can listen too, and SO_BROADCAST), up to four
// ports that each store the ArtDmx of one universe, ArtPollReply to every
// ArtPoll, and raw ArtDmx out. Sends go to the directed broadcast address of
// the interface that holds the node's own address, never 255.255.255.255.
// Every datagram is checked (identifier, OpCode, protocol version, length
// inside the datagram) or dropped.
//
// The local-receive switch: while it is on, packets from the node's own
// address and from 127.0.0.1 are taken and the node sends nothing (every send
// reports success); while it is off those packets are dropped and sends go out.
//
// Owned by the DMX handler. The node guards nothing itself: the handler's
// node lock is held around read() on the receiver thread and around the
// sends on the main thread. fd() may be polled without the lock.
#include <array>
#include <cstdint>
#include <string>

class kvl_artnet_node {
public:
    static constexpr uint16_t port_number = 6454;
    static constexpr int max_ports = 4;
    static constexpr int dmx_channels = 512;
    static constexpr uint16_t op_poll = 0x2000;
    static constexpr uint16_t op_poll_reply = 0x2100;
    static constexpr uint16_t op_dmx = 0x5000;
    static constexpr uint8_t protocol_version = 14;
    static constexpr size_t dmx_header_bytes = 18;
    static constexpr size_t poll_bytes = 14;
    static constexpr size_t poll_reply_bytes = 239;
    static constexpr size_t short_name_bytes = 18;
    static constexpr size_t long_name_bytes = 64;
    // PortTypes: the port outputs DMX taken from the network.
    static constexpr uint8_t port_type_output_dmx = 0x80;
    // GoodOutput: the port has output data.
    static constexpr uint8_t good_output_data = 0x80;

    // Called from inside read() for each port that has just stored an ArtDmx.
    using dmx_callback = int (*)(kvl_artnet_node& node, int port, void* user);

    // Takes `address` as its own: it must be the IPv4 address of an
    // interface of this host. ok() tells; error() says why not.
    explicit kvl_artnet_node(const std::string& address);
    ~kvl_artnet_node();
    kvl_artnet_node(const kvl_artnet_node&) = delete;
    kvl_artnet_node& operator=(const kvl_artnet_node&) = delete;

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    void allow_receiving_from_localhost(bool on) { m_receive_local = on; }
    void set_dmx_handler(dmx_callback cb, void* user)
    {
        m_callback = cb;
        m_user = user;
    }
    void set_short_name(const std::string& name) { m_short_name = name; }
    void set_long_name(const std::string& name) { m_long_name = name; }
    void set_subnet_addr(uint8_t subnet) { m_subnet = subnet; }
    // Enables port 0..3 as a DMX output port (it takes ArtDmx from the
    // network) at address 0..16 (its low four bits count); false for others.
    bool set_port_addr(int port, int address);

    // Binds the socket; false with error() when 6454 can't be had.
    bool start();
    void stop();
    // The socket to poll for input; -1 when not started.
    int fd() const { return m_fd; }

    // Handles the datagrams already waiting (up to 256), without blocking.
    void read();
    // The channel data a port last stored: 512 bytes, zero past its length.
    const uint8_t* read_dmx(int port, int* length) const;
    // One ArtDmx (ProtVer 14, sequence 0, physical 0, Net 0) of `length`
    // channels on `universe` (SubUni); true when sent or suppressed.
    bool raw_send_dmx(uint8_t universe, int length, const uint8_t* data);
    // The address sends go to (host order) and the node's own.
    uint32_t broadcast_address() const { return m_broadcast; }
    uint32_t own_address() const { return m_own; }
    // The universe a port answers: subnet low four bits x 16 + its address.
    uint8_t port_universe(int port) const;

    // Checks a datagram; the OpCode of one that passes, 0 otherwise.
    static uint16_t check(const uint8_t* data, size_t size);
    // What read() does with one datagram from `from` (host order); the fuzz
    // target and the benchmark hand datagrams straight in.
    void take_datagram(const uint8_t* data, size_t size, uint32_t from);

private:
    void send_poll_reply();
    bool send(const uint8_t* data, size_t size);

    struct port_state {
        bool enabled = false;
        uint8_t address = 0;
        int length = 0;
        std::array<uint8_t, dmx_channels> data{};
    };

    bool m_ok = false;
    std::string m_error;
    std::string m_address;
    uint32_t m_own = 0;
    uint32_t m_broadcast = 0;
    bool m_receive_local = false;
    dmx_callback m_callback = nullptr;
    void* m_user = nullptr;
    std::string m_short_name;
    std::string m_long_name;
    uint8_t m_subnet = 0;
    std::array<port_state, max_ports> m_ports{};
    int m_fd = -1;
};
