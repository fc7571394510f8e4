/*
 * Sends this server's presence to a multicast group from a worker thread and turns PLoc datagrams
 * into peer objects. init sets up the socket and finishes the datagram before it starts the
 * thread, so Entry works on its own copy and shares only the descriptor and the tick counter. On
 * the receiving side processPacket checks a datagram from the outside in and passes it on to
 * addPeer, whose objects the list owns until the destructor.
 */
#include "citp/CITP_PeerInformationSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <wx/log.h>

#include "citp/CITP_Headers.h"
#include "citp/CITP_PacketCreator.h"
#include "citp/CITP_Peer.h"

namespace {

constexpr size_t port_offset = sizeof(CITP_PINF_Header);
constexpr size_t texts_offset = port_offset + sizeof(uint16_t);

// The text starting at `at`, up to its NUL before `end`; false when no NUL
// comes before the end.
bool read_text(const char*& at, const char* end, wxString& text)
{
    // With `at` already at `end` the search covers zero bytes and finds nothing, so a missing text
    // fails like an unterminated one.
    const void* nul = std::memchr(at, 0, size_t(end - at));
    if (!nul)
        return false;
    const char* stop = static_cast<const char*>(nul);
    text = wxString::FromUTF8(at, size_t(stop - at));
    // Steps over the NUL so that the next call starts on the next text: from "ab\0c\0" the first
    // call yields "ab" and leaves `at` on the "c".
    at = stop + 1;
    return true;
}

} // namespace

CITP_PeerInformationSocket::CITP_PeerInformationSocket() : wxThread(wxTHREAD_JOINABLE) {}

CITP_PeerInformationSocket::~CITP_PeerInformationSocket()
{
    // Before anything the announcer reads goes away.
    if (IsRunning() || IsPaused())
        Delete(nullptr, wxTHREAD_WAIT_BLOCK);
    // Closed only after the join, as the announcer may be inside sendto on this descriptor; -1
    // means init never opened one.
    if (m_socket >= 0)
        ::close(m_socket);
    // Pointers handed out by listPeers dangle from here on.
    for (CITP_Peer* p : m_peers)
        delete p;
    m_peers.clear();
}

bool CITP_PeerInformationSocket::init(const wxString& networkInterface, int listeningPort, const wxString& name,
                                      const wxString& state, wxString& error)
{
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_socket < 0) {
        error = "CITP_PeerInformationSocket::init: could not create socket";
        return false;
    }
    in_addr interface_address{};
    interface_address.s_addr = htonl(INADDR_ANY);
    // A setting of blanks only counts as empty and leaves the choice of interface to the system.
    const wxString iface = networkInterface.Strip(wxString::both);
    const bool named = !iface.empty();
    // Only a dotted IPv4 address parses; a device name such as "eth0" ends init here.
    if (named && ::inet_pton(AF_INET, iface.utf8_str().data(), &interface_address) != 1) {
        error = "CITP_PeerInformationSocket::init: could not join multicast group";
        return false;
    }
    ip_mreq membership{};
    ::inet_pton(AF_INET, multicast_group, &membership.imr_multiaddr);
    membership.imr_interface = interface_address;
    if (::setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        error = "CITP_PeerInformationSocket::init: could not join multicast group";
        return false;
    }
    // Announcements leave on the configured interface only, not on whichever
    // the routing table would pick.
    if (named && ::setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &interface_address,
                              sizeof interface_address) != 0) {
        error = "CITP_PeerInformationSocket::init: could not set multicast interface";
        return false;
    }
    // Loopback lets other programs on this same machine receive the announcements too.
    const unsigned char loop = 1;
    if (::setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        error = "CITP_PeerInformationSocket::init: could not set multicast loop";
        return false;
    }
    m_name = name;
    m_state = state;
    CITP_PacketCreator::createPLocPacket(CITP_PacketCreator::MediaServer, listeningPort, m_name, m_state, m_ploc);
    if (Create() == wxTHREAD_NO_ERROR)
        Run();
    return true;
}

wxThread::ExitCode CITP_PeerInformationSocket::Entry()
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(multicast_port);
    ::inet_pton(AF_INET, multicast_group, &to.sin_addr);
    const std::vector<char> ploc = plocBytes();
    while (!TestDestroy()) {
        wxMilliSleep(tick_ms);
        // fetch_add returns the value before the addition, so the tick is added again to get this
        // tick's own value: 900 becomes 1000, which is divisible by 1000 and sends, while 1100
        // does not.
        const int64_t now = s_millis.fetch_add(tick_ms) + tick_ms;
        if (now % announce_every_ms != 0)
            continue;
        if (::sendto(m_socket, ploc.data(), ploc.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            std::printf("CITP_PeerInformationSocket error sending CITP Multicast PLoc\n");
    }
    return nullptr;
}

std::vector<char> CITP_PeerInformationSocket::plocBytes() const
{
    const size_t n = size_t(m_ploc.GetSize());
    if (n == 0)
        return {};
    const char* p = static_cast<const char*>(m_ploc.GetOutputStreamBuffer()->GetBufferStart());
    return std::vector<char>(p, p + n);
}

void CITP_PeerInformationSocket::processPacket(wxIPaddress& sender, const char* data, size_t length)
{
    if (!data || length < sizeof(CITP_Header) || citp_read32(data) != COOKIE_CITP)
        return;
    // The cast keeps a byte of 128 or more from turning negative where char is signed.
    const int major = uint8_t(data[offsetof(CITP_Header, VersionMajor)]);
    if (major != CITP_VERSION_MAJOR) {
        wxLogDebug("Invalid VersionMajor value:");
        return;
    }
    const int minor = uint8_t(data[offsetof(CITP_Header, VersionMinor)]);
    if (minor != CITP_VERSION_MINOR) {
        wxLogDebug("Invalid VersionMinor value:");
        return;
    }
    // The length test comes first because the reads after it, including the port's, rely on it.
    if (length < texts_offset || citp_read32(data + offsetof(CITP_Header, ContentType)) != COOKIE_PINF ||
        citp_read32(data + offsetof(CITP_PINF_Header, ContentType)) != COOKIE_PINF_PLOC)
        return;
    const uint16_t port = citp_read16(data + port_offset);
    if (port == 0)
        return;
    const char* at = data + texts_offset;
    const char* end = data + length;
    wxString type, name, state;
    // The texts lie in this fixed order, and one without its NUL discards the whole datagram
    // before a peer is made; bytes after the third are ignored.
    if (!read_text(at, end, type) || !read_text(at, end, name) || !read_text(at, end, state))
        return;
    addPeer(sender, port, type, name, state);
}

void CITP_PeerInformationSocket::addPeer(wxIPaddress& address, unsigned short port, const wxString&,
                                         const wxString& name, const wxString& state)
{
    // Combines the sender's IP with the announced TCP port, since the sender's own port belongs to
    // its UDP socket.
    wxIPV4address at;
    at.Hostname(address.IPAddress());
    at.Service(port);
    m_peers.push_back(new CITP_Peer(at, port, name, state));
}

bool CITP_PeerInformationSocket::listPeers(std::list<CITP_Peer*>& peers)
{
    peers = m_peers;
    return true;
}
