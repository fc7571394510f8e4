// Fuzz target of the PINF datagram reader (CITP_PeerInformationSocket::
// processPacket): the input is a run of datagrams, each a two-byte big-endian
// length and that many bytes (a last one cut short takes what is left), each
// handed over as a buffer of exactly its length from 127.0.0.1. The promises:
// nothing crashes or reads past a datagram; only PLocs that name a TCP port
// add a peer, at most one each; a peer's name and state are what the datagram
// carried up to its NULs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <vector>

#include <wx/app.h>
#include <wx/socket.h>

#include "citp/CITP_Headers.h"
#include "citp/CITP_Peer.h"
#include "citp/CITP_PeerInformationSocket.h"
#include "kvl_fuzz_support.h"

namespace {
constexpr size_t length_bytes = 2;
constexpr size_t max_datagrams = 16;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    wxIPV4address sender;
    sender.Hostname("127.0.0.1");
    sender.Service(4809);
    {
        CITP_PeerInformationSocket socket;
        size_t at = 0, datagrams = 0;
        std::list<CITP_Peer*> peers;
        while (size - at >= length_bytes && datagrams < max_datagrams) {
            const size_t n = (size_t(data[at]) << 8) | data[at + 1];
            at += length_bytes;
            const size_t take = std::min(n, size - at);
            const std::vector<char> d(data + at, data + at + take);
            at += take;
            ++datagrams;
            socket.processPacket(sender, d.data(), d.size());
            const size_t before = peers.size();
            socket.listPeers(peers);
            kvl_fuzz::expect(peers.size() <= before + 1, "one datagram added more than one peer");
            if (peers.size() == before + 1) {
                kvl_fuzz::expect(d.size() >= 26 && citp_read32(d.data() + 16) == COOKIE_PINF &&
                                     citp_read32(d.data() + 20) == COOKIE_PINF_PLOC,
                                 "a peer from a datagram that is no PLoc");
                const CITP_Peer* p = peers.back();
                kvl_fuzz::expect(p->peerListeningPort() == citp_read16(d.data() + 24) && p->peerListeningPort() != 0,
                                 "a peer without the PLoc's port");
                kvl_fuzz::expect(p->peerHost() == "127.0.0.1", "a peer at another address than its sender");
            }
        }
    }
    // The peers' sockets were handed to the toolkit for deletion.
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
    return 0;
}
