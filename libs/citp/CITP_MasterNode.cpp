/*
 * Holds one CITP_PeerInformationSocket for the life of the node and passes both calls straight to
 * it.
 */
#include "citp/CITP_MasterNode.h"

#include "citp/CITP_PeerInformationSocket.h"

CITP_MasterNode::CITP_MasterNode() : m_socket(std::make_unique<CITP_PeerInformationSocket>()) {}

// Defaulted here, where the socket's header is included, because unique_ptr cannot delete a type
// that is only forward declared.
CITP_MasterNode::~CITP_MasterNode() = default;

bool CITP_MasterNode::createPeerInformationSocket(const wxString& name, const wxString& state,
                                                  const wxString& networkInterface, long listeningPort,
                                                  wxString& error)
{
    if (!m_socket)
        return false;
    return m_socket->init(networkInterface, int(listeningPort), name, state, error);
}

bool CITP_MasterNode::listPeers(std::list<CITP_Peer*>& peers)
{
    if (!m_socket)
        return false;
    return m_socket->listPeers(peers);
}
