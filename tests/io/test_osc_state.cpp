// What the OSC server sends by itself: state updates with only the values that
// changed by at least the single-precision epsilon and that pass the output
// filter, spread over frames when they do not fit one bundle; the active track
// as a compressed blob; the live sign once a second; the socket cache and the
// endpoints; and the text an input event is distributed as. Every destination
// is 127.0.0.1.
#include "io/kvl_osc.h"

#include <gtest/gtest.h>
#include <liblzf/lzf.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/kvl_test_locale.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// One bundle flattened for the checks: addresses holds each message's address, values the messages
// whose first argument is a float, and blob the last blob seen. All three stay empty on a timeout
// and on a datagram that is not a bundle.
struct received {
    std::vector<std::pair<std::string, float>> values;
    std::vector<std::string> addresses;
    std::vector<char> blob;
};

// The messages of one bundle as they arrived.
received receive_bundle(kvl_test::udp_peer& peer,
                        std::chrono::milliseconds t = std::chrono::milliseconds(2000))
{
    received r;
    const auto d = peer.receive(t);
    // Silence is a normal outcome here. Tests that expect nothing to be sent pass a short wait and
    // check for an empty result.
    if (!d)
        return r;
    osc::ReceivedPacket p(reinterpret_cast<const char*>(d->data()),
                          osc::osc_bundle_element_size_t(d->size()));
    if (!p.IsBundle())
        return r;
    osc::ReceivedBundle b(p);
    for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
        osc::ReceivedMessage m(*e);
        r.addresses.push_back(m.AddressPattern());
        auto a = m.ArgumentsBegin();
        // The first argument alone decides where a message goes. One with no arguments, or with
        // another type first, still leaves its address in addresses.
        if (a != m.ArgumentsEnd() && a->IsFloat())
            r.values.emplace_back(m.AddressPattern(), a->AsFloat());
        if (a != m.ArgumentsEnd() && a->IsBlob()) {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            a->AsBlob(data, size);
            // The pointer from AsBlob leads into the datagram, which is gone once this function
            // returns, so the bytes are copied.
            r.blob.assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
        }
    }
    return r;
}

class OscState : public ::testing::Test {
protected:
    void SetUp() override
    {
        conf->setBool("/osc/", "send", true);
        conf->setString("/osc/sending/", "address", "127.0.0.1");
        conf->setLong("/osc/sending/", "port", state_peer.port());
        conf->setString("/osc/sendingreply/", "address", "127.0.0.1");
        conf->setLong("/osc/sendingreply/", "port", reply_peer.port());
        conf->setString("/osc/broadcast/", "address", "127.0.0.1");
        // Broadcasts take their address from the broadcast key but their port from the receiving
        // key, so the broadcast peer's port goes there.
        conf->setLong("/osc/receiving/", "port", broadcast_peer.port());
        saved = kvl_osc::hooks();
        // The hook reads the fixture's state anew at each call, so a test changes what the server
        // sees by editing the map between two frame ends. The hooks outlive a server object, which
        // is why the old set is kept in saved.
        kvl_osc::hooks().store_state = [this](std::map<std::string, float>& s) { s = state; };
        // Created last, so that its constructor already finds the loopback ports and the replaced
        // hook.
        server = std::make_unique<kvl_osc>();
    }
    void TearDown() override
    {
        // The server goes before the old hooks return, so as long as it lives it sees the test's
        // hooks and not the saved ones.
        server.reset();
        kvl_osc::hooks() = saved;
    }

    // Members are built in this order and destroyed in reverse: the temporary home exists before
    // the configuration is taken hold of and goes after it is let go.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::udp_peer state_peer, reply_peer, broadcast_peer;
    std::map<std::string, float> state;
    kvl_osc::t_hooks saved;
    std::unique_ptr<kvl_osc> server;
};

TEST_F(OscState, OnlyChangedValuesThatPassTheFilterAreSent)
{
    // Once a plus rule exists, an address has to match one, which drops the playlist value. The
    // match is on plain text and not on whole path parts, so /kvl/trackmanager passes too. The 0.0
    // passes the filter but is not sent: an address not seen before counts as 0.
    server->set_osc_output_filter("+,/kvl/track\n-,/kvl/track/2");
    state = {{"/kvl/track/1/a", 0.5f},
             {"/kvl/track/1/zero", 0.0f},
             {"/kvl/track/2/b", 0.75f},
             {"/kvl/trackmanager", 0.25f},
             {"/kvl/playlist/x", 1.0f}};
    server->on_frame_end_osc();
    received r = receive_bundle(state_peer);
    EXPECT_EQ(r.values, (std::vector<std::pair<std::string, float>>{{"/kvl/track/1/a", 0.5f},
                                                                    {"/kvl/trackmanager", 0.25f}}));
    // Nothing changed: nothing is sent.
    server->on_frame_end_osc();
    EXPECT_TRUE(receive_bundle(state_peer, std::chrono::milliseconds(200)).values.empty());

    // One single-precision step above 0.5 is less than the epsilon, two are exactly it.
    const float one_step = std::nextafter(0.5f, 1.0f);
    const float two_steps = std::nextafter(one_step, 1.0f);
    state["/kvl/track/1/a"] = one_step;
    server->on_frame_end_osc();
    EXPECT_TRUE(receive_bundle(state_peer, std::chrono::milliseconds(200)).values.empty());
    // The comparison is with the last value sent, not the last one seen. Spacing just above 0.5 is
    // 2^-24 and the epsilon is 2^-23, so two steps from 0.5 are enough. Had the single step been
    // remembered in the previous frame, the difference here would again be one step and nothing
    // would go out.
    state["/kvl/track/1/a"] = two_steps;
    server->on_frame_end_osc();
    EXPECT_EQ(receive_bundle(state_peer).values,
              (std::vector<std::pair<std::string, float>>{{"/kvl/track/1/a", two_steps}}));

    // A value blocked by the filter was still remembered: lifting the filter sends nothing old.
    server->set_osc_output_filter("");
    server->on_frame_end_osc();
    EXPECT_TRUE(receive_bundle(state_peer, std::chrono::milliseconds(200)).values.empty());
}

TEST_F(OscState, TheFilterRules)
{
    // The less obvious rows: a minus text also matches in the middle of an address, a trailing
    // star lets both /1 and /12 through, an empty plus text matches everything, a line with an
    // unknown sign has no effect, and a third field after the address is ignored.
    const struct row {
        const char* filter;
        const char* address;
        bool passes;
    } rows[] = {
        {"", "/kvl/anything", true},
        {"+,/kvl/track", "/kvl/track/1", true},
        {"+,/kvl/track", "/kvl/playlist", false},
        {"+,/kvl/track\n-,/playlist", "/kvl/track/playlist", false},
        {"+,/kvl/track/1*", "/kvl/track/1", true},
        {"+,/kvl/track/1*", "/kvl/track/12", true},
        {"+,/kvl/track/1*", "/kvl/track/2", false},
        {"+,", "/kvl/x", true},
        {"*,/kvl/track", "/kvl/x", true},
        {"-,/kvl/x,unused", "/kvl/x", false},
    };
    for (const row& r : rows) {
        server->set_osc_output_filter(r.filter);
        EXPECT_EQ(server->should_send_adresspattern(r.address), r.passes) << r.filter << " / " << r.address;
    }
    // Setting a filter also writes it to the configuration. The expected text is the filter of the
    // last row above, so a row added at the end changes it.
    EXPECT_EQ(conf->getString("/osc/sending/", "filter_out", ""), "-,/kvl/x,unused");
}

TEST_F(OscState, ALargeChangeSpreadsOverFrames)
{
    // 28-character addresses: 44 bytes per message in the bundle.
    for (int i = 0; i < 200; ++i) {
        char a[32];
        std::snprintf(a, sizeof a, "/kvl/track/1/layer/1/v%06d", i);
        // The byte count rests on this length: 28 characters and the terminator pad to 32, the
        // type tag takes 4, the float 4 and the element size 4, together 44.
        ASSERT_EQ(std::strlen(a), 28u);
        state[a] = 1.0f;
    }
    std::vector<size_t> per_frame;
    size_t total = 0;
    // At 32 values a frame, seven frames carry all 200. The cap of 20 ends the loop when values
    // stop coming, as each empty frame costs a full two-second wait.
    while (total < 200 && per_frame.size() < 20) {
        server->on_frame_end_osc();
        const size_t n = receive_bundle(state_peer).values.size();
        per_frame.push_back(n);
        total += n;
    }
    ASSERT_FALSE(per_frame.empty());
    // The bundle header takes 16 bytes, so 32 messages make 16 + 32 x 44 = 1424 bytes and a 33rd
    // would make 1468, more than one bundle may hold.
    EXPECT_EQ(per_frame[0], 32u);
    // Exactly 200 shows both sides: values that did not fit stay pending for a later frame, and
    // those already sent are not repeated.
    EXPECT_EQ(total, 200u);
}

TEST_F(OscState, TheTrackBlobWaitsForTheFilterAndATooLargeTrackIsReportedOnceAndKept)
{
    std::string payload = "small";
    // The payload is captured by reference, so the assignment further down changes the track that
    // the next blob is built from.
    kvl_osc::hooks().store_active_track = [&](TiXmlElement& track) {
        track.SetAttribute("data", payload.c_str());
        return true;
    };
    server->set_osc_output_filter("-,/kvl/trackmanager");
    server->trigger_sending_osc_updates();
    server->on_frame_end_osc();
    // A blocked blob stays due instead of being dropped, so the next frame end after the filter is
    // lifted sends it without a new trigger.
    EXPECT_TRUE(server->track_blob_due());
    server->set_osc_output_filter("");
    server->on_frame_end_osc();
    EXPECT_FALSE(server->track_blob_due());
    received r = receive_bundle(state_peer);
    ASSERT_EQ(r.addresses, std::vector<std::string>{"/kvl/trackmanager"});
    std::vector<char> text(32768);
    // lzf_decompress returns the length of the text, or 0 when the data is damaged or does not
    // fit. The output has no terminator, so the string is built with that length.
    const unsigned n =
        lzf_decompress(r.blob.data(), unsigned(r.blob.size()), text.data(), unsigned(text.size()));
    EXPECT_EQ(std::string(text.data(), n),
              "<KorvalithPatch_V2_0><Track data=\"small\" /></KorvalithPatch_V2_0>");

    // The receiving side loads it into the active track.
    std::string loaded;
    kvl_osc::hooks().load_active_track = [&](TiXmlElement& t) { loaded = t.Attribute("data"); };
    EXPECT_TRUE(server->load_track_blob(r.blob.data(), r.blob.size()));
    EXPECT_EQ(loaded, "small");
    const char junk[] = "not lzf at all";
    EXPECT_FALSE(server->load_track_blob(junk, sizeof junk));

    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // A run of one letter compresses to a few hundred bytes, far less than the bundles sent above.
    // What stops this track is therefore not the size of the compressed blob.
    payload.assign(40000, 'x');
    server->trigger_sending_osc_updates();
    server->on_frame_end_osc();
    // The blob is still due, so this frame end meets the same oversized track again. The single
    // report counted below shows that the repeat stays quiet.
    server->on_frame_end_osc();
    wxLog::FlushActive();
    EXPECT_TRUE(server->track_blob_due()) << "kept for a later, smaller track";
    size_t reports = 0;
    for (const auto& rec : log.records())
        reports += rec.text.StartsWith("IO046: ");
    EXPECT_EQ(reports, 1u);
    EXPECT_TRUE(receive_bundle(state_peer, std::chrono::milliseconds(200)).addresses.empty());
}

TEST_F(OscState, TheLiveSignGoesOutOnceASecondOnlyWithReplySending)
{
    conf->setBool("/osc/", "send", false);
    for (const bool reply : {false, true}) {
        SCOPED_TRACE(reply);
        // The reply option is set after construction and still takes effect, so it is read while
        // running and not just at creation.
        server = std::make_unique<kvl_osc>();
        conf->setBool("/osc/", "sendingreply", reply);
        // Signs fall at about 1 s and 2 s, with 300 ms to spare for a slow machine. A sign sent
        // right at the start would make three.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
        int signs = 0;
        while (std::chrono::steady_clock::now() < until) {
            server->on_frame_end_osc();
            // The short wait also paces the loop to roughly a hundred frame ends a second, far
            // more than the signs expected, and takes each sign off the socket as it comes.
            const received r = receive_bundle(reply_peer, std::chrono::milliseconds(10));
            for (const std::string& a : r.addresses)
                signs += a == "/kvl/reply";
        }
        EXPECT_EQ(signs, reply ? 2 : 0);
    }
}

TEST_F(OscState, SocketsAreCachedPerDestinationAndNothingLeavesDuringShutDown)
{
    char buf[64];
    osc::OutboundPacketStream p(buf, sizeof buf);
    p << osc::BeginMessage("/x") << osc::EndMessage;
    server->sendCore(p, state_peer.port(), 0x7F000001);
    // The same destination given as text instead of a number must find the socket that the call
    // before opened, hence a count of one.
    server->sendCore("127.0.0.1", state_peer.port(), p);
    EXPECT_EQ(server->send_socket_count(), 1u);
    server->sendCore(p, reply_peer.port(), 0x7F000001);
    EXPECT_EQ(server->send_socket_count(), 2u);
    EXPECT_TRUE(state_peer.receive(std::chrono::milliseconds(1000)));
    // Both packets are taken here, which also empties the peer, so that the silence checked after
    // the shutdown send means something.
    EXPECT_TRUE(state_peer.receive(std::chrono::milliseconds(1000)));

    // This flag is static and shared with other tests, so it is put back right after the one send
    // it is meant to stop.
    kvl_widget::shuttingdown = 1;
    server->sendCore(p, state_peer.port(), 0x7F000001);
    kvl_widget::shuttingdown = 0;
    EXPECT_FALSE(state_peer.receive(std::chrono::milliseconds(200)));
}

TEST_F(OscState, NoDestinationAndAnUnresolvedHostDropThePacket)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    char buf[64];
    osc::OutboundPacketStream p(buf, sizeof buf);
    p << osc::BeginMessage("/x") << osc::EndMessage;
    // Address 0 stands for no destination. The port is the real peer's, so a packet that left by
    // mistake could show up in the last check.
    server->sendCore(p, state_peer.port(), 0);
    // The name is looked up on the server's own thread; until then, and when
    // it never resolves, the packet is dropped.
    for (int i = 0; i < 3; ++i)
        server->sendCore("no-such-host.invalid", state_peer.port(), p);
    // Each poll sends again, so the failed lookup may be met several times before the report is
    // seen. The count below must still be one.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            server->sendCore("no-such-host.invalid", state_peer.port(), p);
            wxLog::FlushActive();
            for (const auto& r : log.records())
                if (r.text.StartsWith("IO045: "))
                    return true;
            return false;
        },
        std::chrono::seconds(30)));
    // Sockets are opened for a known address only: neither address 0 nor the failed name left one
    // in the cache.
    EXPECT_EQ(server->send_socket_count(), 0u);
    size_t reports = 0;
    for (const auto& r : log.records())
        reports += r.text.StartsWith("IO045: ");
    EXPECT_EQ(reports, 1u);
    EXPECT_FALSE(state_peer.receive(std::chrono::milliseconds(100)));
}

TEST_F(OscState, AHostNameIsResolvedInTheBackgroundThenSentToFromTheCache)
{
    char buf[64];
    osc::OutboundPacketStream p(buf, sizeof buf);
    p << osc::BeginMessage("/x") << osc::EndMessage;
    // The first sends may go before the lookup ended: they are dropped, not waited for.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            server->sendCore("localhost", state_peer.port(), p);
            return state_peer.receive(std::chrono::milliseconds(20)).has_value();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(server->resolve_host("localhost"), std::optional<uint32_t>(0x7F000001));
    // However many tries the loop above needed, they all share one socket.
    EXPECT_EQ(server->send_socket_count(), 1u);
}

TEST_F(OscState, RepliesAndLiveSignsOnlyWithReplySendingWhileUpdatesAndBroadcastsAlwaysGo)
{
    conf->setBool("/osc/", "sendingreply", false);
    char buf[64];
    osc::OutboundPacketStream p(buf, sizeof buf);
    p << osc::BeginMessage("/x") << osc::EndMessage;
    // The three calls take the three routes: replies to the reply peer, state packets to the state
    // peer, broadcasts to the broadcast peer. Just the first asks for the reply option.
    server->sendoscreply(p);
    server->sendPacketUDP(p);
    server->broadcastCore(p);
    EXPECT_FALSE(reply_peer.receive(std::chrono::milliseconds(200)));
    EXPECT_TRUE(state_peer.receive(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(broadcast_peer.receive(std::chrono::milliseconds(1000)));
}

TEST_F(OscState, InputEventsAreDistributedAsTextInTheCLocale)
{
    // Under this locale plain number formatting writes 0,500000. The expected texts have a point,
    // so the formatting must not depend on the locale in force.
    kvl_test::comma_numeric_locale comma;
    const struct row {
        int kind;
        float value;
        const char* text;
    } rows[] = {
        {2, 0.5f, "dmx 1/7 0.500000 increment"},
        {3, 1.0f, "dmx 1/7 1.000000 decrement"},
        {1, 0.25f, "dmx 1/7 0.250000 fix"},
        {9, 0.0f, "dmx 1/7 0.000000 none"},
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_osc::io_event_text("dmx", "1/7", r.value, r.kind), r.text);

    server->broadcast_io_event("dmx", "1/7", 0.5f, 2);
    EXPECT_FALSE(broadcast_peer.receive(std::chrono::milliseconds(200))) << "off by default";
    conf->setBool("/osc/broadcast/", "distribute_io_events", true);
    // Sent from another thread and with no frame end afterwards: the event goes out within the
    // call itself and does not wait for the main thread.
    std::thread worker([&] { server->broadcast_io_event("dmx", "1/7", 0.5f, 2); });
    worker.join();
    const auto d = broadcast_peer.receive(std::chrono::milliseconds(2000));
    ASSERT_TRUE(d);
    osc::ReceivedPacket pk(reinterpret_cast<const char*>(d->data()),
                           osc::osc_bundle_element_size_t(d->size()));
    // Even a single event travels in a bundle. The message reads straight from the datagram's
    // bytes, so d has to live as long as m.
    osc::ReceivedMessage m(*osc::ReceivedBundle(pk).ElementsBegin());
    EXPECT_STREQ(m.AddressPattern(), "/kvl/io/simulate");
    EXPECT_STREQ(m.ArgumentsBegin()->AsString(), "dmx 1/7 0.500000 increment");
    conf->setBool("/osc/broadcast/", "distribute_io_events", false);
}

TEST_F(OscState, AFloodBetweenTwoFrameEndsIsBoundedAndReportedOnce)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    char buf[64];
    osc::OutboundPacketStream p(buf, sizeof buf);
    p << osc::BeginMessage("/kvl/x") << 1.0f << osc::EndMessage;
    const IpEndpointName peer((unsigned long)0x7F000001, 7000);
    constexpr size_t limit = 65536;
    // Packets are handed in directly, so no network loss can blur the count. The last ten find the
    // queue full and are dropped.
    for (size_t i = 0; i < limit + 10; ++i)
        server->storepacket(p.Data(), int32_t(p.Size()), peer);
    EXPECT_EQ(server->queued_packet_count(), limit);
    // One frame end empties the whole queue, however full it is.
    server->on_frame_end_osc();
    EXPECT_EQ(server->queued_packet_count(), 0u);
    server->storepacket(p.Data(), int32_t(p.Size()), peer);
    EXPECT_EQ(server->queued_packet_count(), 1u) << "room again after the drain";
    wxLog::FlushActive();
    size_t reports = 0;
    for (const auto& r : log.records())
        reports += r.text.StartsWith("IO048: ");
    EXPECT_EQ(reports, 1u);
}

TEST(OscReply, OnlyAFinishedReplyIsSentOnceAndItsDestructorSendsNothing)
{
    // Stands in for the network and counts what would be sent. It lives on this test's stack, so
    // the static sink pointer has to be put back before the test ends.
    struct counting_sink : kvl_oscreply_sink {
        bool available() const override { return true; }
        void send(const osc::OutboundPacketStream&) override { ++sent; }
        int sent = 0;
    } sink;
    kvl_oscreply_sink* saved = kvl_oscreply::sink;
    kvl_oscreply::sink = &sink;
    char buf[64];
    osc::OutboundPacketStream req(buf, sizeof buf);
    req << osc::BeginMessage("/kvl/x") << "info" << osc::EndMessage;
    osc::ReceivedMessage m(osc::ReceivedPacket(req.Data(), osc::osc_bundle_element_size_t(req.Size())));
    // An answer too large for the buffer throws out of the widget's handler
    // before finish(): the reply goes out of scope unsent, and quietly.
    const auto answer_too_large = [&m] {
        ostreampacket_ready_for_reply reply(m, "MSGID1");
        // One character more than the server's packet size, taken from the server itself so that
        // the text stays too large if that size changes.
        const std::string big(size_t(kvl_osc::getIPMTUSIZE()) + 1, 'x');
        reply << big.c_str();
        reply.finish();
    };
    EXPECT_THROW(answer_too_large(), osc::OutOfBufferMemoryException);
    EXPECT_EQ(sink.sent, 0);
    {
        ostreampacket_ready_for_reply reply(m, "");
        // The first finish sends and returns true, a second one sends nothing and returns false.
        // The count after the block also covers the destructor, which must not add a send of its
        // own.
        EXPECT_TRUE(reply.finish());
        EXPECT_FALSE(reply.finish()) << "once";
    }
    EXPECT_EQ(sink.sent, 1);
    kvl_oscreply::sink = saved;
}

} // namespace
