#pragma once
// The CITP master node: owns the peer-information socket that announces this
// media server. The media-server role makes one when CITP opens and deletes it
// when CITP closes or reopens; deleting it stops the announcements.
// Main thread.
#include <list>
#include <memory>

#include <wx/event.h>
#include <wx/string.h>

class CITP_Peer;
class CITP_PeerInformationSocket;

class CITP_MasterNode : public wxEvtHandler {
public:
    CITP_MasterNode();
    ~CITP_MasterNode() override;

    // Starts announcing (see CITP_PeerInformationSocket::init).
    bool createPeerInformationSocket(const wxString& name, const wxString& state, const wxString& networkInterface,
                                     long listeningPort, wxString& error);
    bool listPeers(std::list<CITP_Peer*>& peers);
    CITP_PeerInformationSocket* peerInformationSocket() const { return m_socket.get(); }

private:
    std::unique_ptr<CITP_PeerInformationSocket> m_socket;
};
