#pragma once
// Peer discovery: a UDP socket in the multicast group 224.0.0.180 whose thread
// announces this media server (a PLoc with its TCP port) to port 4809 about
// once a second, on the interface given to init; and the list of peers built
// from PLoc datagrams handed to processPacket. Owned by the master node.
// Threads: the announcer reads only the finished PLoc and the descriptor and
// is the only one that moves the class-wide tick counter; everything else
// runs on its caller's thread (the main thread), the peer list unlocked.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include <wx/event.h>
#include <wx/mstream.h>
#include <wx/socket.h>
#include <wx/string.h>
#include <wx/thread.h>

class CITP_Peer;

class CITP_PeerInformationSocket : public wxEvtHandler, public wxThread {
public:
    static constexpr const char* multicast_group = "224.0.0.180";
    static constexpr uint16_t multicast_port = 4809;
    static constexpr int tick_ms = 100;
    static constexpr int announce_every_ms = 1000;

    CITP_PeerInformationSocket();
    // Stops and joins the announcer first; deletes the peers of the list.
    ~CITP_PeerInformationSocket() override;

    // Opens the socket, joins the group and sends on the interface whose IPv4
    // address `networkInterface` holds (the default interface when it is
    // empty), builds the PLoc and starts the announcer. False, with the
    // reason in `error`, when a step fails.
    bool init(const wxString& networkInterface, int listeningPort, const wxString& name, const wxString& state,
              wxString& error);

    // One received PINF datagram of `length` bytes from `sender`: a PLoc that
    // names a TCP port adds a peer.
    void processPacket(wxIPaddress& sender, const char* data, size_t length);
    void addPeer(wxIPaddress& address, unsigned short port, const wxString& type, const wxString& name,
                 const wxString& state);
    // The peers, the same pointers in the same order; they stay this socket's.
    bool listPeers(std::list<CITP_Peer*>& peers);

    // The PLoc the announcer sends.
    std::vector<char> plocBytes() const;
    // The class-wide tick counter in milliseconds: 0 at process start, 100
    // more at every announcer tick of any socket, never reset.
    static int64_t announcerMillis() { return s_millis.load(); }

protected:
    ExitCode Entry() override;

private:
    int m_socket = -1;
    wxMemoryOutputStream m_ploc;
    wxString m_name = "Unknown name";
    wxString m_state = "Unknown state";
    std::list<CITP_Peer*> m_peers;

    static inline std::atomic<int64_t> s_millis{0};
};
