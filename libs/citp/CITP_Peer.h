#pragma once
// The TCP end of CITP: listens on the configured address and port, keeps one
// lighting console's connection, cuts its stream into messages, checks each
// header and hands the message to the handler registered for its content
// type; sendPacket writes finished messages to the console, keeping what the
// socket does not take at once and writing it as the socket drains.
// Who may connect: a new connection from the live console's address replaces
// it; one from another address is refused while that console's connection
// lives; a lost connection is closed and whoever comes next is taken.
// Reports only through wx debug lines. Owned by the media-server role (or by
// the peer-information socket for peers it learned); registered handlers are
// not owned. Main thread only: wx socket events drive it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include <wx/event.h>
#include <wx/mstream.h>
#include <wx/socket.h>
#include <wx/string.h>

#include "citp/CITP_PacketHandler.h"
#include "citp/CITP_StreamFramer.h"

class CITP_Peer : public wxEvtHandler, public CITP_PacketHandler {
public:
    // What may wait unsent for a slow console before it counts as gone.
    static constexpr size_t max_unsent_bytes = 4 * 1024 * 1024;

    // Listens on `address` (host and port); `listeningPort` is only stored.
    CITP_Peer(wxIPaddress& address, unsigned short listeningPort, const wxString& name, const wxString& state);
    ~CITP_Peer() override;

    // Writes a finished message to the console: false when there is no
    // console connection, or when this message's backlog or a write error
    // closed it.
    bool sendPacket(wxMemoryOutputStream& stream);
    bool sendPacket(const char* data, size_t size);

    void register_packethandler(uint32_t contentType, CITP_PacketHandler* handler);
    void unregister_packethandler(uint32_t contentType, CITP_PacketHandler* handler);

    virtual wxString peerName() const { return m_name; }
    virtual wxString peerState() const { return m_state; }
    virtual wxString peerHost() const;
    virtual unsigned short peerListeningPort() const { return m_listeningPort; }
    virtual int peerType() const { return m_peerType; }
    virtual bool connectToPeer();
    void peer_register_with() override {}
    void peer_unregister_with() override {}
    void handle_packet(const char*, size_t) override {}

    bool isListening() const { return m_server && m_server->IsOk(); }
    bool hasConsoleConnection() const { return m_console != nullptr; }
    // The console's IP address, empty without a connection.
    wxString consoleAddress() const { return m_consoleAddress; }
    // Bytes sendPacket took that the socket has not yet.
    size_t unsentBytes() const { return m_unsent.size() - m_unsentStart; }

    // Checks one whole message's header and hands it to its handler; the
    // receive path calls it for every message the framer cuts out.
    void parsePacket(const char* message, size_t length);

private:
    void OnSocket(wxSocketEvent& event);
    void acceptConnection();
    void handleReadyRead();
    void flushUnsent();
    // Closes the console connection (handed to wx for deletion) and forgets
    // what was buffered for it.
    void dropConnection(const wxString& why);

    int m_peerType = 0;
    wxString m_state;
    wxString m_name;
    wxIPV4address m_address;
    unsigned short m_listeningPort;
    wxSocketServer* m_server = nullptr;
    wxSocketBase* m_console = nullptr;
    wxString m_consoleAddress;
    // Changes with every drop, so the receive loop sees a handler close the
    // connection under it.
    uint64_t m_connectionGeneration = 0;
    CITP_StreamFramer m_framer;
    std::vector<char> m_unsent;
    size_t m_unsentStart = 0;
    std::map<uint32_t, CITP_PacketHandler*> m_handlers;

    wxDECLARE_EVENT_TABLE();
};
