// CITP messages as the library builds them (PLoc, the PINF and MSEX headers)
// against the published layouts, and PLoc datagrams read into peers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <list>
#include <string>
#include <vector>

#include <wx/mstream.h>
#include <wx/socket.h>

#include "citp/CITP_Headers.h"
#include "citp/CITP_MasterNode.h"
#include "citp/CITP_PacketCreator.h"
#include "citp/CITP_PeerInformationSocket.h"
#include "citp_fixture.h"

namespace {

using namespace citp_test;
using kc::bytes;

// The bytes are copied straight out of the stream's buffer, from its start for GetSize bytes, so a
// test needs no input stream and no rewinding to compare what was written.
bytes stream_bytes(wxMemoryOutputStream& s)
{
    const auto* p = static_cast<const uint8_t*>(s.GetOutputStreamBuffer()->GetBufferStart());
    return bytes(p, p + size_t(s.GetSize()));
}

TEST(CitpPacketCreator, PLocAsThePublishedLayout)
{
    // Type 1, port 60000, a ten-letter name, "Running": 24 + 2 + 12 + 11 + 8 bytes.
    wxMemoryOutputStream s;
    CITP_PacketCreator::createPLocPacket(CITP_PacketCreator::MediaServer, 60000, "ABCDEFGHIJ", "Running", s);
    // Written out by hand, so this row does not lean on the kc::ploc helper that the table below
    // uses. Numbers go low byte first: the total of 57 stands in the first byte of its field, and
    // port 60000, which is 0xEA60, becomes 0x60, 0xEA. Each of the three texts ends in a zero that
    // counts towards the size.
    const bytes expected = {'C', 'I', 'T', 'P', 1, 0, 0, 0, 57, 0, 0, 0, 1, 0, 0, 0, 'P', 'I', 'N', 'F',
                            'P', 'L', 'o', 'c', 0x60, 0xEA,
                            'M', 'e', 'd', 'i', 'a', 'S', 'e', 'r', 'v', 'e', 'r', 0,
                            'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 0,
                            'R', 'u', 'n', 'n', 'i', 'n', 'g', 0};
    EXPECT_EQ(stream_bytes(s), expected);

    const struct {
        const char* what;
        // Both are plain ints so that a row can hold values outside the normal range: type 7, and
        // port 65536 + 60000 = 125536, whose low 16 bits are 60000 again.
        int type, port;
        wxString name;
        bytes expected;
    } rows[] = {
        {"a port above 65535 as its low 16 bits", 1, 65536 + 60000, "N",
         kc::ploc(60000, "MediaServer", "N", "Running")},
        {"type 7", 7, 60000, "N", kc::ploc(60000, "unknown", "N", "Running")},
        {"type 0", 0, 4809, "N", kc::ploc(4809, "LightingServer", "N", "Running")},
        {"a name outside ASCII, in UTF-8", 1, 60000, wxString::FromUTF8("Bühne Süd ☺"),
         kc::ploc(60000, "MediaServer", "Bühne Süd ☺", "Running")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        wxMemoryOutputStream out;
        // The cast lets the table's 7 through to the function, which answers it with the type text
        // "unknown" instead of failing.
        CITP_PacketCreator::createPLocPacket(CITP_PacketCreator::PLocType(r.type), r.port, r.name, "Running", out);
        EXPECT_EQ(stream_bytes(out), r.expected);
    }
}

TEST(CitpPacketCreator, StampsPinfAndMsexHeadersWithTheFinalSize)
{
    const bytes body = {9, 8, 7};
    wxMemoryOutputStream msex;
    const char zeros[26] = {};
    // The header is stamped over room that the caller has already written, so the zeros must come
    // before the body: 26 + 3 = 29 bytes here, and 24 + 3 = 27 for the PINF message below.
    msex.Write(zeros, 26);
    msex.Write(body.data(), body.size());
    CITP_PacketCreator::insert_msex_header(msex, COOKIE_MSEX_VSRC);
    EXPECT_EQ(stream_bytes(msex), kc::msex_message("VSrc", body));

    wxMemoryOutputStream pinf;
    pinf.Write(zeros, 24);
    pinf.Write(body.data(), body.size());
    CITP_PacketCreator::insert_pinf_header(pinf, COOKIE_PINF_PNAM);
    EXPECT_EQ(stream_bytes(pinf), kc::pinf_message("PNam", body));

    // A stream shorter than its header is left as it is.
    wxMemoryOutputStream shorter;
    shorter.Write(zeros, 10);
    CITP_PacketCreator::insert_msex_header(shorter, COOKIE_MSEX_VSRC);
    // With parentheses this is ten zero bytes; braces would make a vector of the two values 10 and
    // 0.
    EXPECT_EQ(stream_bytes(shorter), bytes(10, 0));
}

TEST(CitpPeerInformation, APLocDatagramAddsAPeer)
{
    kvl_test::log_capture log;
    // The level is opened fully because the version texts checked below are logged at debug level.
    kvl_test::log_capture::scope s(log, wxLOG_Max);
    CITP_PeerInformationSocket socket;
    // The list starts with a null entry, so finding it empty afterwards shows that listPeers
    // clears what the caller had in it, and gives true even with no peer to report.
    std::list<CITP_Peer*> peers = {nullptr};
    EXPECT_TRUE(socket.listPeers(peers));
    EXPECT_TRUE(peers.empty());

    wxIPV4address sender;
    sender.Hostname("127.0.0.1");
    // The sender's port differs from the port announced in the datagram, so the checks at the end
    // can tell which of the two the peer took.
    sender.Service(4809);
    const uint16_t port = kc::free_tcp_port();
    bytes good = kc::ploc(port, "LightingServer", "Desk 1", wxString::FromUTF8("Läuft").utf8_string());
    bytes port0 = kc::ploc(0, "LightingServer", "Desk", "Running");
    // Each altered datagram differs from the good one in a single byte, so only that byte can be
    // the cause of its rejection. Bytes 4 and 5 are the major and minor version, 1 and 0 in the
    // layout spelled out above.
    bytes major2 = good;
    major2[4] = 2;
    bytes minor1 = good;
    minor1[5] = 1;
    bytes cookie = good;
    cookie[0] = 'X';
    const struct {
        const char* what;
        bytes datagram;
        // Kept apart from the datagram so that a good one can be cut short: one byte less loses
        // the zero that ends State, and 24 bytes end right after the PLoc cookie, before the port.
        size_t length; // what the datagram's length says
        const char* debug_text;
    } rejected[] = {
        {"port 0", port0, port0.size(), nullptr},
        {"a PNam", kc::pnam("Desk"), kc::pnam("Desk").size(), nullptr},
        {"another cookie", cookie, cookie.size(), nullptr},
        {"VersionMajor 2", major2, major2.size(), "Invalid VersionMajor value:"},
        {"VersionMinor 1", minor1, minor1.size(), "Invalid VersionMinor value:"},
        {"State cut off by the length", good, good.size() - 1, nullptr},
        {"only the header", good, 24, nullptr},
    };
    for (const auto& r : rejected) {
        SCOPED_TRACE(r.what);
        // Cleared for each row, so the count of 1 below belongs to this datagram alone.
        log.clear();
        // Exactly the datagram's bytes, so a read past its length is caught.
        const std::vector<char> d(r.datagram.begin(), r.datagram.begin() + ptrdiff_t(r.length));
        socket.processPacket(sender, d.data(), d.size());
        socket.listPeers(peers);
        EXPECT_TRUE(peers.empty());
        if (r.debug_text) {
            EXPECT_EQ(log.count(wxLOG_Debug, r.debug_text), 1u);
        }
    }

    // The same bytes at full length are accepted, which shows that the rows above failed through
    // their changes and not through the common content.
    const std::vector<char> d(good.begin(), good.end());
    socket.processPacket(sender, d.data(), d.size());
    ASSERT_TRUE(socket.listPeers(peers));
    // This has to stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(peers.size(), 1u);
    const CITP_Peer* p = peers.front();
    EXPECT_EQ(p->peerName(), "Desk 1");
    EXPECT_EQ(p->peerState(), wxString::FromUTF8("Läuft"));
    // The host comes from the sender's address, while the listening port comes from the datagram
    // and not from the sender's 4809.
    EXPECT_EQ(p->peerHost(), "127.0.0.1");
    EXPECT_EQ(p->peerListeningPort(), port);
    // "LightingServer" reads back as type 0, the same pairing that createPLocPacket writes.
    EXPECT_EQ(p->peerType(), 0);
}

TEST(CitpPeerInformation, InitRefusesAnInterfaceThatIsNoAddress)
{
    CITP_MasterNode node;
    wxString error;
    // The failure comes back twice, as false and as text in the last argument, and the text names
    // the multicast join as the step that failed.
    EXPECT_FALSE(node.createPeerInformationSocket("n", "Running", "eth-nothing", 60000, error));
    EXPECT_EQ(error, "CITP_PeerInformationSocket::init: could not join multicast group");
}

} // namespace
