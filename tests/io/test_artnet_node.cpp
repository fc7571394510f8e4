// Our Art-Net node and the DMX handler's Art-Net transport on UDP 6454 over
// loopback, against a test peer that sends from 127.0.0.5 (or 127.0.0.1,
// the node's own address) to the loopback broadcast: poll replies, input per
// port, the local-receive switch both ways, malformed datagrams, the frame-end
// merge read back as ArtDmx, a port that is taken, re-opening and deleting
// the handler while datagrams keep coming. These tests share port 6454 and
// run one at a time.
#include "io/kvl_artnet_node.h"
#include "io/kvl_iodmx.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "artnet_fixture.h"
#include "support/kvl_test_artnet.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

using namespace std::chrono_literals;
using kvl_test::artnet_datagram;
using kvl_test::artnet_peer;
using bytes = std::vector<uint8_t>;

constexpr uint32_t node_address = 0x7F000001;

// Adds a log capture to the shared fixture, so that a test can count the errors the handler
// reports. The capture runs for the whole test, and a test that opens several handlers clears it
// in between if it needs the errors apart.
class ArtNet : public artnet_test {
protected:
    static bool is_dmx(const artnet_datagram& d) { return d.opcode() == kvl_artnet_node::op_dmx; }

    // The ArtDmx packets before now, by their SubUni byte.
    static std::map<int, bytes> dmx_by_universe(artnet_peer& peer)
    {
        // Keyed by byte 14 alone, the low byte of the universe number, so universes 1 and 257
        // would share a key.
        std::map<int, bytes> out;
        for (const artnet_datagram& d : peer.sent_so_far())
            if (d.opcode() == kvl_artnet_node::op_dmx) {
                // Checked before the assignment below, because a second packet for the same
                // universe would replace the first in the map and the duplicate would go unseen.
                EXPECT_EQ(out.count(d.bytes[14]), 0u) << "one packet per universe and frame";
                // The channel data starts at byte 18: 8 bytes of identifier, 2 of OpCode, 2 of
                // protocol version, then sequence, physical, SubUni, Net and 2 of length.
                out[d.bytes[14]] = bytes(d.bytes.begin() + 18, d.bytes.end());
            }
        return out;
    }

    kvl_test::log_capture log;
    // Declared after the log it refers to, so it is built after it and destroyed before it.
    kvl_test::log_capture::scope scope{log};
};

TEST(ArtNetNodeCheck, DatagramsAreCheckedOrDropped)
{
    // 18 header bytes and 24 channels, 42 bytes in all. The rows below damage copies of it, each
    // in one place, so a wrong result points at a single check.
    const bytes good = artnet_peer::artdmx(1, bytes(24, 7));
    auto changed = [&](size_t at, uint8_t v) {
        bytes b = good;
        b[at] = v;
        return b;
    };
    // Keeps the first n bytes. The length field still claims 24 channels, so a cut to 41 bytes
    // holds 23 and must be refused; a cut to 17 ends one byte before the header does.
    auto cut = [&](size_t n) { return bytes(good.begin(), good.begin() + long(n)); };
    const bytes poll = artnet_peer::artpoll();
    // An op of 0 means that the datagram is dropped. The OpCode is stored low byte first, so
    // changing byte 9 alters its high byte. Lengths 1 and 512 are the accepted ends of the range,
    // 0 and 513 the nearest refused values.
    const struct {
        const char* what;
        bytes datagram;
        uint16_t op;
    } rows[] = {
        {"a whole ArtDmx", good, kvl_artnet_node::op_dmx},
        {"an ArtPoll", artnet_peer::artpoll(), kvl_artnet_node::op_poll},
        {"wrong identifier", changed(3, 'x'), 0},
        {"no zero after the identifier", changed(7, 'x'), 0},
        {"unknown OpCode", changed(9, 0x60), 0},
        {"protocol version 13", artnet_peer::artdmx(1, bytes(24, 7), 0, 13), 0},
        {"length 0", artnet_peer::artdmx(1, bytes()), 0},
        {"length 513", artnet_peer::artdmx(1, bytes(513, 1)), 0},
        {"length past the datagram", cut(good.size() - 1), 0},
        {"header cut short", cut(17), 0},
        {"identifier only", cut(8), 0},
        {"ArtPoll cut short", bytes(poll.begin(), poll.begin() + 12), 0},
        {"one channel", artnet_peer::artdmx(1, bytes(1, 9)), kvl_artnet_node::op_dmx},
        {"512 channels", artnet_peer::artdmx(1, bytes(512, 9)), kvl_artnet_node::op_dmx},
    };
    for (const auto& r : rows)
        EXPECT_EQ(kvl_artnet_node::check(r.datagram.data(), r.datagram.size()), r.op) << r.what;
}

TEST_F(ArtNet, PollReplyNamesTheNodeItsAddressAndPorts)
{
    // The settings are written before open_handler(), because the node takes them when it opens; a
    // later change needs a re-open.
    cfg->setString(kvl_iodmx::artnet_section, "shortname", "Stage Left");
    cfg->setString(kvl_iodmx::artnet_section, "longname", "Korvalith on the left stage");
    cfg->setLong(kvl_iodmx::artnet_section, "universe_count", 3);
    cfg->setLong(kvl_iodmx::artnet_section, "firstuniverse", 4);
    cfg->setLong(kvl_iodmx::artnet_section, "subnet", 2);
    artnet_peer peer;
    ASSERT_TRUE(peer.ok());
    auto dmx = open_handler();
    ASSERT_TRUE(dmx->artnet_is_open());
    EXPECT_EQ(dmx->artnet_node()->broadcast_address(), artnet_peer::loopback_broadcast);
    ASSERT_TRUE(peer.send(artnet_peer::artpoll()));
    ASSERT_TRUE(
        peer.wait_for([](const artnet_datagram& d) { return d.opcode() == kvl_artnet_node::op_poll_reply; }));
    const bytes r = peer.received().back().bytes;
    ASSERT_EQ(r.size(), kvl_artnet_node::poll_reply_bytes);
    EXPECT_EQ(bytes(r.begin() + 10, r.begin() + 14), (bytes{127, 0, 0, 1}));
    // The port number is low byte first here, unlike the length in an ArtDmx packet, which is high
    // byte first.
    EXPECT_EQ(r[14] | (r[15] << 8), 6454);
    // Both names are read up to their terminating zero. The short name's field is 18 bytes long,
    // so the long name starts at 26 + 18 = 44.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[26])), "Stage Left");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[44])), "Korvalith on the left stage");
    EXPECT_EQ(r[19], 2) << "SubSwitch";
    EXPECT_EQ(r[173], 3) << "NumPorts";
    // The reply has room for four ports whatever the count is. With three ports from universe 4
    // on, SwOut reads 4, 5, 6 and the unused fourth entry stays 0.
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(r[174 + p], p < 3 ? kvl_artnet_node::port_type_output_dmx : 0) << p;
        EXPECT_EQ(r[190 + p], p < 3 ? 4 + p : 0) << "SwOut " << p;
    }
}

TEST_F(ArtNet, InputPerPortOnItsUniverseOthersIgnored)
{
    cfg->setLong(kvl_iodmx::artnet_section, "universe_count", 4);
    cfg->setLong(kvl_iodmx::artnet_section, "firstuniverse", 1);
    cfg->setLong(kvl_iodmx::artnet_section, "subnet", 1);
    artnet_peer peer;
    ASSERT_TRUE(peer.ok());
    auto dmx = open_handler();
    // Port i answers subnet 1 x 16 + 1 + i; Net 1 and other universes are no port's.
    peer.send(artnet_peer::artdmx(0x11, {10, 11}));
    // 0x14 is subnet 1, universe 4: the last of the four ports, index 3. All 512 channels are
    // filled so that the wait below can look at the last one.
    peer.send(artnet_peer::artdmx(0x14, bytes(512, 44)));
    peer.send(artnet_peer::artdmx(0x01, {99}));
    peer.send(artnet_peer::artdmx(0x12, {98}, 1));
    peer.send(artnet_peer::artdmx(0x15, {97}));
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->queued(3, 512) == 1; }, 5s));
    // queued() counts channels from 1 and input_byte() from 0, so queued(0, 2) and input_byte(0,
    // 1) speak of the same channel, the one that was sent 11.
    EXPECT_EQ(dmx->queued(0, 1), 1u);
    EXPECT_EQ(dmx->queued(0, 2), 1u);
    EXPECT_EQ(dmx->input_byte(0, 1), 11);
    EXPECT_EQ(dmx->input_byte(3, 0), 44);
    EXPECT_EQ(dmx->input_byte(1, 0), 0) << "Net 1 is no port's";
    EXPECT_EQ(dmx->input_byte(2, 0), 0);
}

// A short ArtDmx (olad sends them) leaves no channel of an earlier, longer
// frame behind, and no stack bytes become input.
TEST_F(ArtNet, ChannelsPastAShortFrameReadZero)
{
    artnet_peer peer;
    ASSERT_TRUE(peer.ok());
    auto dmx = open_handler();
    peer.send(artnet_peer::artdmx(1, bytes(512, 200)));
    // Waits for the last channel, so the long frame has filled the row before the short one is
    // sent. Otherwise the zeros checked below could be there simply because nothing had been
    // written.
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(0, 511) == 200; }, 5s));
    peer.send(artnet_peer::artdmx(1, bytes(24, 5)));
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(0, 0) == 5; }, 5s));
    // Starts at 24, the first channel the short frame does not carry. Stops at the first wrong
    // channel instead of reporting up to 488 of them.
    for (int i = 24; i < kvl_iodmx::row_bytes; ++i)
        ASSERT_EQ(dmx->input_byte(0, i), 0) << i;
}

TEST_F(ArtNet, MalformedDatagramsChangeNothing)
{
    artnet_peer peer;
    ASSERT_TRUE(peer.ok());
    auto dmx = open_handler();
    // The bad datagrams that carry data hold 1 in channel 1, while the good one sent last holds 0
    // there. Any bad one let through would therefore show in the byte or in the event count of
    // that channel.
    bytes long_claim = artnet_peer::artdmx(1, bytes(100, 1));
    long_claim[17] = 200; // claims 200 channels, holds 100
    bytes wrong_id = artnet_peer::artdmx(1, bytes(10, 1));
    wrong_id[0] = 'a';
    for (const bytes& b : {long_claim, wrong_id, artnet_peer::artdmx(1, bytes(10, 1), 0, 13),
                           artnet_peer::artdmx(1, bytes()), bytes(5, 0)})
        peer.send(b);
    // A good one afterwards arrives: the bad ones were read and dropped.
    peer.send(artnet_peer::artdmx(1, {0, 0, 3}));
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(0, 2) == 3; }, 5s));
    // A channel that stays at 0 queues no event, so the good datagram itself adds nothing to this
    // count either.
    EXPECT_EQ(dmx->input_byte(0, 0), 0);
    EXPECT_EQ(dmx->queued(0, 1), 0u);
}

// receive_local on: packets from the node's own address come in and nothing
// goes out; off: they are dropped and output goes out. A sender on another
// address is heard either way.
TEST_F(ArtNet, ReceiveLocalBothWays)
{
    // Each turn builds its own peers and handler, since the switch is read when the node opens.
    // The handler is declared last and so is destroyed before the peers.
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "receive_local on" : "receive_local off");
        cfg->setBool(kvl_iodmx::artnet_section, "receive_local", local);
        cfg->setLong(kvl_iodmx::artnet_section, "universe_count", 2);
        artnet_peer own("127.0.0.1"), other("127.0.0.5");
        ASSERT_TRUE(own.ok() && other.ok());
        auto dmx = open_handler();
        // In order on the node's socket: when the second has come, the first
        // was taken or dropped.
        own.send(artnet_peer::artdmx(1, {21}));
        // Universe 2 is the second port, index 1, so the two senders cannot overwrite each other's
        // value.
        other.send(artnet_peer::artdmx(2, {22}));
        ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(1, 0) == 22; }, 5s));
        EXPECT_EQ(dmx->input_byte(0, 0), local ? 21 : 0);

        // Takes the input packets off the peer's record, so that the count below holds only what
        // the handler sends at the frame end.
        other.sent_so_far(); // what the peers sent above
        const uint8_t level[3] = {1, 2, 3};
        // Queueing succeeds with the switch either way; it is the frame end that sends the array
        // or discards it. The queue is empty afterwards in both cases.
        ASSERT_TRUE(dmx->send_dmx_array_via_artnet(7, 0, 3, level));
        dmx->on_frame_end();
        EXPECT_EQ(dmx->artnet_queued(), 0u);
        const std::map<int, bytes> out = dmx_by_universe(other);
        EXPECT_EQ(out.size(), local ? 0u : 1u);
        services.restore();
    }
}

// The frame-end merge: arrays into whole 512-channel universes, one packet
// each, read back on 6454.
TEST_F(ArtNet, QueuedArraysMergeIntoOnePacketPerUniverse)
{
    struct array {
        int universe;
        long offset;
        bytes data;
    };
    // One frame: its arrays are queued in the order given, which decides the winner where they
    // overlap.
    struct row {
        const char* what;
        std::vector<array> arrays;
        // universe byte -> (channel index, value) expected; every other channel 0
        std::map<int, std::vector<std::pair<int, uint8_t>>> expected;
    };
    // Starting at offset 100, 412 bytes fill channel indexes 100 to 511 of universe 2 and the
    // remaining 188 go to indexes 0 to 187 of universe 3.
    const bytes six_hundred(600, 0xA5);
    // The expected channels sit on both sides of each edge, so an array shifted by one fails. In
    // the overlap row the first array covers 0 to 9 and the second 5 to 14: index 4 keeps 1, index
    // 5 becomes 2, and 15 is untouched.
    const std::vector<row> rows = {
        {"600 bytes at universe 2, offset 100 span into universe 3",
         {{2, 100, six_hundred}},
         {{2, {{100, 0xA5}, {511, 0xA5}, {99, 0}}}, {3, {{0, 0xA5}, {187, 0xA5}, {188, 0}}}}},
        {"offset 512 sends its universe as zeros and the array at channel 1 of the next",
         {{5, 512, bytes(10, 9)}},
         {{5, {{0, 0}, {511, 0}}}, {6, {{0, 9}, {9, 9}, {10, 0}}}}},
        {"universe 256 goes out as universe byte 0",
         {{256, 0, bytes(4, 1)}},
         {{0, {{0, 1}, {3, 1}, {4, 0}}}}},
        {"overlapping arrays in one universe: the later wins",
         {{1, 0, bytes(10, 1)}, {1, 5, bytes(10, 2)}},
         {{1, {{0, 1}, {4, 1}, {5, 2}, {14, 2}, {15, 0}}}}},
    };
    artnet_peer peer;
    ASSERT_TRUE(peer.ok());
    auto dmx = open_handler();
    // One handler serves all rows, so a row also fails if channels or packets of an earlier frame
    // are carried over into its own.
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const array& a : r.arrays)
            ASSERT_TRUE(
                dmx->send_dmx_array_via_artnet(a.universe, a.offset, long(a.data.size()), a.data.data()));
        dmx->on_frame_end();
        const std::map<int, bytes> out = dmx_by_universe(peer);
        // The exact count catches packets for universes the row does not name.
        ASSERT_EQ(out.size(), r.expected.size());
        for (const auto& [universe, channels] : r.expected) {
            ASSERT_EQ(out.count(universe), 1u) << universe;
            const bytes& got = out.at(universe);
            // A universe goes out whole even if its array is as short as 4 bytes.
            ASSERT_EQ(got.size(), 512u);
            for (const auto& [index, value] : channels)
                EXPECT_EQ(got[size_t(index)], value) << universe << ":" << index;
        }
    }
    // A frame without arrays sends nothing.
    dmx->on_frame_end();
    EXPECT_TRUE(dmx_by_universe(peer).empty());
    // The raw packet's header: ProtVer 14, sequence, physical and Net 0.
    ASSERT_TRUE(dmx->send_dmx_array_via_artnet(9, 0, 1, six_hundred.data()));
    dmx->on_frame_end();
    // Without this flag the header check would pass when no packet was sent at all.
    bool seen = false;
    for (const artnet_datagram& d : peer.sent_so_far())
        if (is_dmx(d)) {
            seen = true;
            // The length bytes 2, 0 are 2 x 256 = 512, although the queued array is a single byte.
            EXPECT_EQ(bytes(d.bytes.begin() + 10, d.bytes.begin() + 18), (bytes{0, 14, 0, 0, 9, 0, 2, 0}));
        }
    EXPECT_TRUE(seen);
}

TEST_F(ArtNet, APortHeldWithoutReuseIsReportedAsTaken)
{
    const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kvl_artnet_node::port_number);
    // Bound to all local addresses and without a reuse option, so the node cannot bind the same
    // port on any of them.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    {
        // The handler is still made when its port cannot be opened. It is destroyed before the
        // holder closes, so the port stays taken for its whole life.
        auto dmx = open_handler();
        EXPECT_FALSE(dmx->artnet_is_open());
        EXPECT_EQ(log.count(wxLOG_Error, kvl_iodmx::artnet_port_taken_text), 1u);
        EXPECT_FALSE(dmx->artnet_network_interface_open());
        services.restore();
    }
    ::close(holder);
}

TEST_F(ArtNet, AnAddressNoInterfaceHoldsLeavesItClosed)
{
    for (const char* address : {"2.0.0.2", "not an address", ""}) {
        // Cleared for each address, so that the error found below belongs to this one and not to
        // the one before.
        log.clear();
        cfg->setString(kvl_iodmx::artnet_section, "networkinterface", address);
        // Made directly, without open_handler(): the constructor already tries to open the node,
        // and the test needs nothing beyond that.
        kvl_iodmx dmx;
        EXPECT_FALSE(dmx.artnet_is_open()) << address;
        bool said = false;
        for (const wxString& e : log.errors())
            said |= e.StartsWith(kvl_iodmx::artnet_open_failed_text);
        EXPECT_TRUE(said) << address;
    }
}

TEST_F(ArtNet, OffOpensNothing)
{
    cfg->setBool(kvl_iodmx::artnet_section, "open_artnet", false);
    kvl_iodmx dmx;
    EXPECT_FALSE(dmx.artnet_is_open());
    // True although nothing is open: with Art-Net switched off there is nothing to do, and that is
    // no failure. Callers who need to know whether the node runs must ask artnet_is_open().
    EXPECT_TRUE(dmx.artnet_network_interface_open());
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(ArtNet, AReopenDropsTheQueueAndTakesTheNewSettings)
{
    artnet_peer peer;
    ASSERT_TRUE(peer.ok());
    auto dmx = open_handler();
    const uint8_t level[2] = {4, 5};
    // Left waiting without a frame end, so that there is something for the re-open to drop.
    ASSERT_TRUE(dmx->send_dmx_array_via_artnet(1, 0, 2, level));
    cfg->setLong(kvl_iodmx::artnet_section, "firstuniverse", 3);
    ASSERT_TRUE(dmx->artnet_network_interface_open());
    EXPECT_EQ(dmx->artnet_queued(), 0u);
    dmx->on_frame_end();
    EXPECT_TRUE(dmx_by_universe(peer).empty());
    peer.send(artnet_peer::artdmx(1, {50}));
    // Sent second and on another channel: once 51 has come, the datagram before it was dealt with,
    // and its 50 would show at index 0 had it been accepted.
    peer.send(artnet_peer::artdmx(3, {0, 51}));
    ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->input_byte(0, 1) == 51; }, 5s));
    EXPECT_EQ(dmx->input_byte(0, 0), 0) << "universe 1 is no longer listened to";
}

// Deleting the handler while datagrams keep coming ends its receiver at once;
// frames that arrive before it is published, or after, are dropped.
TEST_F(ArtNet, DeletionUnderTrafficIsPrompt)
{
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        artnet_peer peer;
        // Raised for each datagram, so that consecutive frames differ and the input changes. It
        // wraps from 255 to 0, which is a change as well.
        uint8_t v = 0;
        while (!stop)
            peer.send(artnet_peer::artdmx(1, bytes(512, ++v)));
    });
    // Opening again in each round also shows that the deletion before it gave the port back.
    for (int round = 0; round < 3; ++round) {
        auto dmx = std::make_unique<kvl_iodmx>();
        ASSERT_TRUE(dmx->artnet_is_open());
        EXPECT_EQ(dmx->queued(0, 1), 0u) << "not published: frames are dropped";
        kvl_iodmx::publish(dmx.get());
        ASSERT_TRUE(kvl_test::wait_until([&] { return dmx->queued(0, 1) > 0; }, 5s));
        // Withdrawn before the handler is deleted, so that the published pointer never refers to a
        // deleted object.
        kvl_iodmx::unpublish();
        dmx.reset();
    }
    // Must come before the join, since the sending loop ends only when it sees the flag.
    stop = true;
    flood.join();
}

} // namespace
