#pragma once
// The interface of what handles received CITP messages of some content types
// (the media server is one). A handler registers itself with its peer, which
// hands it each whole message; the peer is not owned. Main thread only.
#include <cstddef>

class CITP_Peer;

class CITP_PacketHandler {
public:
    explicit CITP_PacketHandler(CITP_Peer* peer) : m_peer(peer) {}
    virtual ~CITP_PacketHandler() = default;
    CITP_PacketHandler(const CITP_PacketHandler&) = delete;
    CITP_PacketHandler& operator=(const CITP_PacketHandler&) = delete;

    // One whole received message, header included, of `length` bytes
    // (at least the CITP header).
    virtual void handle_packet(const char* message, size_t length) = 0;
    virtual void peer_register_with() = 0;
    virtual void peer_unregister_with() = 0;

protected:
    CITP_Peer* m_peer;
};
