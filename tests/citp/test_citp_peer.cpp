// The CITP peer connection: framing of the console's stream, the header
// checks, the handler registry, sending with a backlog, and who may connect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/mstream.h>

#include "citp/CITP_Headers.h"
#include "citp/CITP_PacketHandler.h"
#include "citp_fixture.h"

namespace {

using namespace citp_test;
using kc::bytes;

class recorder : public CITP_PacketHandler {
public:
    explicit recorder(CITP_Peer* p) : CITP_PacketHandler(p) {}
    // Each message is copied from the pointer and length, so tests can compare it long after the
    // call has returned.
    void handle_packet(const char* m, size_t n) override { got.emplace_back(m, m + n); }
    void peer_register_with() override {}
    void peer_unregister_with() override {}
    std::vector<bytes> got;
};

// An MSEX message of exactly `total` bytes whose body counts up from `seed`.
bytes msex_of_size(size_t total, uint8_t seed = 0)
{
    // `total` must be at least the MSEX header size, because the subtraction is unsigned and would
    // wrap to a huge length. The counting wraps at 256: with seed 5, index 251 holds 0 again.
    bytes body(total - kc::msex_header_size);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(seed + i);
    return kc::msex_message("GVSr", body);
}

// Passes sendPacket's answer on. False means the peer did not take the message, either for want of
// a console or because the backlog went over its limit.
bool send_to_console(CITP_Peer& peer, const bytes& b)
{
    wxMemoryOutputStream s;
    s.Write(b.data(), b.size());
    return peer.sendPacket(s);
}

class CitpPeer : public peer_fixture {
protected:
    void SetUp() override
    {
        // The base class comes first because it provides the peer. The peer can still be null
        // afterwards, hence the two checks below.
        peer_fixture::SetUp();
        if (peer)
            handler = std::make_unique<recorder>(peer.get());
        if (peer)
            peer->register_packethandler(COOKIE_MSEX, handler.get());
    }
    void TearDown() override
    {
        // The peer was given a raw pointer to the handler, so the handler has to outlive the base
        // class's teardown and is released only after it.
        peer_fixture::TearDown();
        handler.reset();
    }
    // Pumps events while waiting, since the peer reads its socket from the event loop of this same
    // thread. More than n messages also satisfy it, so tests that care about extra ones compare
    // the count themselves.
    bool wait_got(size_t n) { return kc::pump_until([&] { return handler->got.size() >= n; }); }
    std::unique_ptr<recorder> handler;
};

TEST_F(CitpPeer, SendingBeforeAnyConsoleGivesFalse)
{
    EXPECT_FALSE(send_to_console(*peer, msex_of_size(40)));
    EXPECT_EQ(peer->peerHost(), "127.0.0.1");
    EXPECT_EQ(peer->peerListeningPort(), port);
    EXPECT_TRUE(peer->connectToPeer());

    wxIPV4address at;
    at.Hostname("127.0.0.1");
    at.Service(kc::free_tcp_port());
    // This peer is only constructed, so connectToPeer gives false and logs the reason, where the
    // fixture's peer gave true.
    CITP_Peer unlistening(at, 0, "n", "s");
    EXPECT_FALSE(unlistening.connectToPeer());
    EXPECT_EQ(log.count("CITP_Peer::connect() - CITP_Peer is not listening for connections"), 1u);
}

TEST_F(CitpPeer, DispatchesWholeMessagesHoweverTheyArrive)
{
    kc::console c;
    connect(c);

    // 144 bytes: MessageSize's low byte 0x90.
    const bytes m144 = msex_of_size(144, 1);
    // 0x90 has its top bit set and would be -112 as a signed char, so a size put together from
    // plain chars without a conversion to unsigned would come out wrong.
    ASSERT_TRUE(c.send(m144));
    ASSERT_TRUE(wait_got(1));
    EXPECT_EQ(handler->got[0], m144);

    // One message a byte at a time: nothing is handed on until its last byte.
    const bytes split = msex_of_size(300, 2);
    // The loop stops one short and sends 299 of the 300 bytes; the last one follows separately
    // below.
    for (size_t i = 0; i + 1 < split.size(); ++i) {
        ASSERT_TRUE(c.send(&split[i], 1));
        // Pumping now and then makes the peer read at awkward places: after 1 byte, and after 17,
        // which is still inside the 20-byte CITP header.
        if (i % 16 == 0)
            kvl_test::pump_events(std::chrono::milliseconds(2));
    }
    // A longer pump gives a message handed on too early the time to show up before the count is
    // checked.
    kvl_test::pump_events(std::chrono::milliseconds(20));
    EXPECT_EQ(handler->got.size(), 1u);
    ASSERT_TRUE(c.send(&split.back(), 1));
    ASSERT_TRUE(wait_got(2));
    EXPECT_EQ(handler->got[1], split);

    // Two in one write, in order; then the largest size accepted.
    bytes two = msex_of_size(60, 3);
    const bytes second = msex_of_size(70, 4);
    // Joined into one write of 60 + 70 = 130 bytes, so the peer has to find the boundary from the
    // first message's size.
    two.insert(two.end(), second.begin(), second.end());
    // The limit itself is still accepted; the next test sends a size one above it and is cut off.
    const bytes largest = msex_of_size(CITP_StreamFramer::max_message_size, 5);
    ASSERT_TRUE(c.send(two));
    ASSERT_TRUE(c.send(largest));
    // Two messages from before, two from the joined write and the largest one make 5.
    ASSERT_TRUE(wait_got(5));
    EXPECT_EQ(handler->got[2], msex_of_size(60, 3));
    EXPECT_EQ(handler->got[3], second);
    EXPECT_EQ(handler->got[4], largest);
    EXPECT_TRUE(peer->hasConsoleConnection());
}

TEST_F(CitpPeer, ClosesTheConnectionOfAStreamOutOfStep)
{
    struct fault {
        const char* what;
        bytes stream;
        const char* reason;
    };
    bytes bad_cookie = msex_of_size(40);
    bad_cookie[3] = 'X';
    bytes too_small = msex_of_size(40);
    // Only the size field changes and the stream stays 40 bytes long. The peer therefore has to
    // judge the field by itself: waiting for the amount claimed by the oversized message would
    // leave the connection open.
    kc::set_message_size(too_small, 19);
    bytes too_large = msex_of_size(40);
    kc::set_message_size(too_large, CITP_StreamFramer::max_message_size + 1);
    // A stream that was in step, then is not: the cookie of the second message is wrong.
    bytes then_garbage = msex_of_size(40);
    // Three bytes are fewer than a whole cookie, yet the connection must close: 'x' already
    // differs from 'C', so there is nothing to wait for.
    const bytes junk = {'x', 'y', 'z'};
    then_garbage.insert(then_garbage.end(), junk.begin(), junk.end());
    const fault faults[] = {
        {"bad cookie", bad_cookie, "the stream's next bytes are not \"CITP\""},
        {"MessageSize 19", too_small, "a MessageSize below the CITP header"},
        {"MessageSize over 64 KiB", too_large, "a MessageSize above 64 KiB"},
        {"garbage after a message", then_garbage, "the stream's next bytes are not \"CITP\""},
    };
    size_t dispatched = 0;
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        log.clear();
        kc::console c;
        connect(c);
        ASSERT_TRUE(c.send(f.stream));
        EXPECT_TRUE(c.wait_closed());
        EXPECT_FALSE(peer->hasConsoleConnection());
        EXPECT_TRUE(logged(log, wxString("closing the connection of 127.0.0.1: ") + f.reason));
        // Only the last stream is longer than 40 bytes, at 43. Its first message is complete and
        // is handed on before the garbage is met, so the expected total stays 0 for three rows and
        // then becomes 1.
        dispatched += f.stream.size() > 40 ? 1 : 0;
        EXPECT_EQ(handler->got.size(), dispatched);
    }
    // The peer goes on listening: the next console is served.
    kc::console next;
    connect(next);
    ASSERT_TRUE(next.send(msex_of_size(40, 9)));
    ASSERT_TRUE(wait_got(dispatched + 1));
}

TEST_F(CitpPeer, DropsWrongVersionsAndUnhandledTypesWithTheirTexts)
{
    kc::console c;
    connect(c);
    const bytes body(10, 0);
    // The last two arguments are the major and minor version, so this message is 1.1 and the next
    // one 2.0.
    ASSERT_TRUE(c.send(kc::citp_message("MSEX", body, 1, 1)));
    ASSERT_TRUE(c.send(kc::citp_message("MSEX", body, 2, 0)));
    ASSERT_TRUE(c.send(kc::citp_message("PINF", body)));
    const bytes ok = msex_of_size(40, 7);
    // The good message goes last on purpose. The stream is handled in order, so once it has
    // arrived the three before it have been dealt with and their log texts can be counted without
    // another wait.
    ASSERT_TRUE(c.send(ok));
    ASSERT_TRUE(wait_got(1));
    EXPECT_EQ(handler->got[0], ok) << "only the good message reaches the handler";
    EXPECT_EQ(log.count("parsePacket:invalidVersionMinor:1"), 1u);
    EXPECT_EQ(log.count("parsePacket:invalidVersionMajor:2"), 1u);
    // The number is the content type read low byte first: 'P', 'I', 'N', 'F' are 0x50, 0x49, 0x4E,
    // 0x46, which gives 0x464E4950 = 1179535696.
    EXPECT_EQ(log.count("CITP parsePacket: no handler for1179535696"), 1u);
    EXPECT_TRUE(peer->hasConsoleConnection()) << "a bad header is no reason to close";
}

TEST_F(CitpPeer, RegistrationsReplaceAndUnregisterByContentType)
{
    kc::console c;
    connect(c);
    recorder second(peer.get());
    // A content type has one handler at a time, so this takes the place of the one registered in
    // SetUp, which then sees nothing.
    peer->register_packethandler(COOKIE_MSEX, &second);
    ASSERT_TRUE(c.send(msex_of_size(40)));
    ASSERT_TRUE(kc::pump_until([&] { return second.got.size() == 1; }));
    EXPECT_TRUE(handler->got.empty());

    // Unregistering removes the content type's handler, whichever is named.
    peer->unregister_packethandler(COOKIE_MSEX, handler.get());
    ASSERT_TRUE(c.send(msex_of_size(40)));
    // With no handler left there is no message to wait for, so the log text serves as the signal
    // that the packet was processed. 1480938317 is 0x5845534D, the bytes of "MSEX" read low byte
    // first.
    ASSERT_TRUE(kc::pump_until([&] { return log.count("CITP parsePacket: no handler for1480938317") == 1; }));
    EXPECT_EQ(second.got.size(), 1u);
    EXPECT_TRUE(handler->got.empty());
}

TEST_F(CitpPeer, ABacklogReachesASlowConsoleWholeAndInOrder)
{
    kc::console c;
    connect(c, "127.0.0.1", 4096);
    bytes expected;
    uint8_t seed = 0;
    auto send_one = [&] {
        // The seed moves on with each message, so neighbouring messages have different bodies and
        // a swap or a repeat would show in the comparison.
        const bytes m = msex_of_size(40000, seed++);
        // Recorded before the send, so that `expected` holds the stream in the order of the calls.
        expected.insert(expected.end(), m.begin(), m.end());
        return send_to_console(*peer, m);
    };
    // The console reads nothing until the socket has refused some bytes.
    for (int i = 0; i < 400 && peer->unsentBytes() == 0; ++i) {
        ASSERT_TRUE(send_one());
        kvl_test::pump_events();
    }
    ASSERT_GT(peer->unsentBytes(), 0u) << "no backlog built";
    // These are sent while older bytes are still waiting, so they have to queue behind them;
    // written straight to the socket they would land in the middle of an earlier message.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(send_one());
    const auto got = c.receive_bytes(expected.size());
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(*got == expected) << "the stream the console read differs from what was sent";
    // Reading everything must also bring the peer's own count of waiting bytes back to zero, not
    // just deliver the data.
    EXPECT_TRUE(kc::pump_until([&] { return peer->unsentBytes() == 0; }));
    EXPECT_TRUE(peer->hasConsoleConnection());
}

TEST_F(CitpPeer, ABacklogOverItsLimitClosesTheConnection)
{
    kc::console c;
    connect(c, "127.0.0.1", 4096);
    const bytes m = msex_of_size(40000);
    bool refused = false;
    // Kernel buffers and the backlog limit take at most this many.
    const size_t bound = CITP_Peer::max_unsent_bytes / m.size() + 200;
    for (size_t i = 0; i < bound && !refused; ++i)
        refused = !send_to_console(*peer, m);
    EXPECT_TRUE(refused);
    // No events were pumped since the refusal, so the connection must have been dropped within the
    // refused sendPacket call itself.
    EXPECT_FALSE(peer->hasConsoleConnection());
    EXPECT_TRUE(logged(log, "closing the connection of 127.0.0.1: more than"));
    EXPECT_FALSE(send_to_console(*peer, m));
    EXPECT_TRUE(c.wait_closed(std::chrono::seconds(30)));
}

TEST_F(CitpPeer, ALostConnectionIsClosedAndSendingGivesFalse)
{
    kc::console c;
    connect(c);
    c.close();
    // The peer learns of the loss only through a socket event, so events have to be pumped before
    // its state can change.
    ASSERT_TRUE(kc::pump_until([&] { return !peer->hasConsoleConnection(); }));
    EXPECT_EQ(log.count("CITP_Peer::OnSocket - lost"), 1u);
    EXPECT_FALSE(send_to_console(*peer, msex_of_size(40)));
}

TEST_F(CitpPeer, TheLiveConsoleKeepsItsPlaceAgainstOtherAddresses)
{
    kc::console first;
    connect(first, "127.0.0.1");
    EXPECT_TRUE(logged(log, "CITP_Peer::OnSocket - connecting from 127.0.0.1"));

    // Another machine is refused while the console lives.
    kc::console other;
    // The connect itself succeeds, because the system completes it for any listening socket. The
    // refusal shows only afterwards, when the peer closes the new connection.
    ASSERT_TRUE(other.connect(port, "127.0.0.2"));
    EXPECT_TRUE(other.wait_closed());
    EXPECT_TRUE(logged(log, "CITP_Peer::OnSocket - connecting from 127.0.0.2"));
    EXPECT_TRUE(logged(log, "refused the connection from 127.0.0.2"));
    // Sending to the peer's console must still reach the first one, which shows that the refused
    // attempt did not displace it.
    ASSERT_TRUE(send_to_console(*peer, msex_of_size(40, 1)));
    auto got = first.receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->data, msex_of_size(40, 1));

    // The console reconnecting from its address replaces its old connection.
    kc::console again;
    ASSERT_TRUE(again.connect(port, "127.0.0.1"));
    EXPECT_TRUE(first.wait_closed());
    // Traffic is checked in both directions on the new connection, since it has to take over
    // receiving as well as sending.
    ASSERT_TRUE(again.send(msex_of_size(40, 2)));
    ASSERT_TRUE(wait_got(1));
    EXPECT_EQ(handler->got[0], msex_of_size(40, 2));
    ASSERT_TRUE(send_to_console(*peer, msex_of_size(40, 3)));
    got = again.receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->data, msex_of_size(40, 3));

    // Once it is lost, whoever comes next is taken.
    again.close();
    ASSERT_TRUE(kc::pump_until([&] { return !peer->hasConsoleConnection(); }));
    kc::console next;
    connect(next, "127.0.0.2");
    ASSERT_TRUE(next.send(msex_of_size(40, 4)));
    ASSERT_TRUE(wait_got(2));
    EXPECT_EQ(handler->got[1], msex_of_size(40, 4));
}

} // namespace
