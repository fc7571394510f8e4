// Master and slave time sync between servers: a machine that hears a time
// signal from a lower address takes it as its master, runs at its frame rate
// (kept in memory, never written to the configuration) and lets its clips
// follow the master's positions; time signals from anyone else, frame rates
// no machine can run, and malformed arrays are refused. Also the position
// queue's extrapolation, the flip-signal skew handed to the main thread, and
// the round-trip samples. Two servers in one process: the time signal one
// broadcasts to a loopback peer is handed to the other as the master's
// address would send it. Every destination is 127.0.0.1.
#include "io/kvl_osc.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr uint32_t loopback = 0x7F000001;
const wxString clip_address("/kvl/track/1/layer/1/clip/position");

class OscSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        conf->setBool("/osc/", "receive", true); // the dispatch gate; no thread without a port key
        conf->setLong("/osc/receiving/", "port", peer.port());
        conf->setLong("/osc/receiving/", "address", loopback);
        conf->setString("/osc/broadcast/", "address", "127.0.0.1");
        conf->setBool("/osc/broadcast/", "timesync", true);
        conf->setBool("/osc/broadcast/", "synchronize_clips", true);
        conf->setLong("/performance/", "framerate", 50);
        saved = kvl_osc::hooks();
        kvl_osc::hooks().synced_clips = [] {
            kvl_osc::t_clip_sync c;
            c.track = 1;
            c.layer = 1;
            c.position = 0.25;
            c.speed = 1;
            c.media_framerate = 25;
            c.media_framecount = 100;
            return std::vector<kvl_osc::t_clip_sync>{c};
        };
        kvl_osc::forget_adopted_framerate();
    }
    void TearDown() override
    {
        kvl_osc::unpublish();
        kvl_osc::hooks() = saved;
        kvl_osc::forget_adopted_framerate();
        conf->setBool("/osc/broadcast/", "timesync", false);
        conf->setBool("/osc/broadcast/", "synchronize_clips", false);
    }
    // A server that does not bind (the port is the peer's): only the dispatch
    // and the senders run. Its local address is `local`.
    std::unique_ptr<kvl_osc> make_server(uint32_t local)
    {
        conf->setBool("/osc/", "receive", false);
        auto s = std::make_unique<kvl_osc>();
        conf->setBool("/osc/", "receive", true);
        s->local_address_for = [local](const IpEndpointName&) { return local; };
        return s;
    }
    // The bytes of the next datagram the peer receives.
    std::vector<char> next_datagram(std::chrono::milliseconds wait = std::chrono::milliseconds(2000))
    {
        const auto d = peer.receive(wait);
        return d ? std::vector<char>(d->begin(), d->end()) : std::vector<char>();
    }
    static void hand_over(kvl_osc& to, const std::vector<char>& d, uint32_t from)
    {
        to.storepacket(d.data(), int32_t(d.size()), IpEndpointName((unsigned long)from, 7000));
        to.on_frame_end_osc();
    }
    // A time signal as a master sends it, with the given id, rate and arrays.
    static std::vector<char> time_signal(const char* id, float rate,
                                         const std::vector<std::string>& addresses,
                                         const std::vector<double>& positions)
    {
        std::vector<char> buf(4096);
        osc::OutboundPacketStream p(buf.data(), buf.size());
        p << osc::BeginBundle(1) << osc::BeginMessage("/kvl/broadcast") << "time_signal" << osc::int64(0)
          << id << rate << osc::int64(0) << "" << osc::BeginArray;
        for (const std::string& a : addresses)
            p << a.c_str();
        p << osc::EndArray << osc::BeginArray;
        for (const double v : positions)
            p << v;
        p << osc::EndArray << osc::BeginArray;
        for (size_t i = 0; i < positions.size(); ++i)
            p << 0.0;
        p << osc::EndArray << osc::BeginArray;
        for (size_t i = 0; i < positions.size(); ++i)
            p << 0.0;
        p << osc::EndArray << osc::EndMessage << osc::EndBundle;
        return std::vector<char>(p.Data(), p.Data() + p.Size());
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::udp_peer peer;
    kvl_osc::t_hooks saved;
};

TEST_F(OscSync, TheLowerAddressBecomesMasterAndTheSlaveFollowsItsRateAndClips)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    auto master = make_server(loopback);
    auto slave = make_server(loopback + 1);
    kvl_osc::publish(slave.get());

    master->on_frame_end_osc();
    const std::vector<char> signal = next_datagram();
    ASSERT_FALSE(signal.empty());
    // The slave's own setting changes after the master sent: the master's rate is what counts.
    conf->setLong("/performance/", "framerate", 30);
    hand_over(*slave, signal, loopback);

    EXPECT_EQ(slave->get_broadcast_master_ip_string(), "127.0.0.1");
    EXPECT_FALSE(slave->broadcast_timesync_active_and_i_am_master());
    EXPECT_EQ(kvl_osc::adopted_framerate(), 50);
    EXPECT_EQ(conf->getLong("/performance/", "framerate", 0), 30) << "the user's setting is left alone";
    // step = (1000 / 25 / 50) x (1 / 100), one queued position
    EXPECT_NEAR(kvl_osc::synced_playback_position_get(clip_address.Lower()), 0.25 + 0.008, 1e-9);
    // A slave sends no time signals.
    slave->on_frame_end_osc();
    EXPECT_TRUE(next_datagram(std::chrono::milliseconds(300)).empty());

    // The master hears a higher peer: it logs it once as a slave and keeps sending.
    auto upper = make_server(loopback - 1);
    hand_over(*upper, time_signal("peer", 30, {}, {}), loopback);
    hand_over(*upper, time_signal("peer", 30, {}, {}), loopback);
    EXPECT_TRUE(upper->broadcast_timesync_active_and_i_am_master());
    upper->on_frame_end_osc();
    EXPECT_FALSE(next_datagram().empty());
    wxLog::FlushActive();
    size_t found_master = 0, found_slave = 0;
    for (const auto& r : log.records()) {
        found_master += r.text == "OSC broadcast: found master: 127.0.0.1";
        found_slave += r.text == "OSC broadcast: found slave: 127.0.0.1";
    }
    EXPECT_EQ(found_master, 1u);
    EXPECT_EQ(found_slave, 1u);

    // Silent for more than 100 frames: no master shown.
    for (int i = 0; i < 101; ++i)
        slave->on_frame_end_osc();
    EXPECT_EQ(slave->get_broadcast_master_ip_string(), "");
}

TEST_F(OscSync, OnlyTheMastersFiniteRateWithinRangeIsTaken)
{
    auto slave = make_server(loopback + 1);
    kvl_osc::publish(slave.get());
    hand_over(*slave, time_signal("m", 60, {}, {}), loopback);
    ASSERT_EQ(kvl_osc::adopted_framerate(), 60);
    const struct row {
        const char* what;
        float rate;
        uint32_t from;
    } rows[] = {
        {"zero", 0.0f, loopback},
        {"negative", -30.0f, loopback},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), loopback},
        {"infinite", std::numeric_limits<float>::infinity(), loopback},
        {"too fast", 1000.0f, loopback},
        {"a lower address that is not the master", 25.0f, loopback - 1},
    };
    for (const row& r : rows) {
        hand_over(*slave, time_signal("m", r.rate, {}, {}), r.from);
        EXPECT_EQ(kvl_osc::adopted_framerate(), 60) << r.what;
    }
    hand_over(*slave, time_signal("m", 240, {}, {}), loopback);
    EXPECT_EQ(kvl_osc::adopted_framerate(), 240);
}

TEST_F(OscSync, AMalformedSignalEmptiesThePositionsAndOwnSignalsAreIgnored)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    auto slave = make_server(loopback + 1);
    kvl_osc::publish(slave.get());
    hand_over(*slave, time_signal("m", 30, {clip_address.utf8_string()}, {0.5}), loopback);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(clip_address), 0.5);
    hand_over(*slave, time_signal("m", 30, {"/a", "/b", "/c"}, {0.1, 0.2}), loopback);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(clip_address), -33);
    wxLog::FlushActive();
    EXPECT_EQ(log.count("Malformed io sync packet"), 1u);

    // Its own signal heard back does not count as a broadcast.
    for (int i = 0; i < 101; ++i)
        slave->on_frame_end_osc();
    hand_over(*slave, time_signal(slave->machine_id().c_str(), 30, {}, {}), loopback);
    EXPECT_EQ(slave->get_broadcast_master_ip_string(), "");
}

TEST_F(OscSync, PositionsAreExtrapolatedFromTheDeepestQueue)
{
    auto server = make_server(loopback);
    kvl_osc::publish(server.get());
    for (const double p : {0.1, 0.2, 0.3})
        server->synced_position_push(clip_address, p, 1, 0.01);
    EXPECT_NEAR(server->synced_position_get(clip_address), 0.2 + 0.03, 1e-12);
    EXPECT_NEAR(server->synced_position_get(clip_address), 0.3 + 0.03, 1e-12);
    EXPECT_NEAR(server->synced_position_get(clip_address), 0.3 + 0.03, 1e-12);
    conf->setBool("/osc/broadcast/", "synchronize_clips", false);
    EXPECT_EQ(server->synced_position_get(clip_address), -33);
}

TEST_F(OscSync, PositionsOnlyWhileTheOptionIsOnAndOneWasStored)
{
    conf->setBool("/osc/broadcast/", "synchronize_clips", false);
    auto server = make_server(loopback);
    kvl_osc::publish(server.get());
    const wxString a("/kvl/track/1/layer/1/clip/position");
    const wxString b("/kvl/track/1/layer/2/clip/position");
    kvl_osc::synced_playback_position_set(a, 0.25);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(a), -33) << "off by default";

    conf->setBool("/osc/broadcast/", "synchronize_clips", true);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(a), 0.25);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(b), -33);
    for (const double bad : {std::nan(""), 1.5, -0.1, HUGE_VAL}) {
        kvl_osc::synced_playback_position_set(a, bad);
        EXPECT_EQ(kvl_osc::synced_playback_position_get(a), 0.25) << bad;
    }
    kvl_osc::synced_playback_position_set(b, 1.0);
    kvl_osc::synced_playback_position_clear(a);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(a), -33);
    EXPECT_EQ(kvl_osc::synced_playback_position_get(b), 1.0);
    kvl_osc::synced_playback_position_clear(b);
    kvl_osc::unpublish();
    EXPECT_EQ(kvl_osc::synced_playback_position_get(b), -33) << "no server";
}

TEST_F(OscSync, FlipSignalsSkewTheScheduleThroughTheMainThread)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    auto server = make_server(loopback);
    kvl_osc::clear_pingtimes();
    kvl_widget::millis = 1000;
    double stream_ms = 0;
    kvl_osc::hooks().stream_time = [&] { return stream_ms; };
    std::vector<double> skews;
    kvl_osc::hooks().timeskew = [&](double s) { skews.push_back(s); };
    const auto flip = [&](const char* id, osc::int64 t_us) {
        char buf[256];
        osc::OutboundPacketStream p(buf, sizeof buf);
        p << osc::BeginMessage("/kvl/broadcast") << "flip_signal" << id << t_us << osc::int64(0) << 0.0
          << osc::EndMessage;
        server->check_flip_signal(
            osc::ReceivedMessage(osc::ReceivedPacket(p.Data(), osc::osc_bundle_element_size_t(p.Size()))));
    };
    const struct row {
        const char* what;
        const char* id;
        double stream;
        osc::int64 t_us;
        double skew;
    } rows[] = {
        {"ahead", "peer", 1002.0, 0, 0.01},
        {"behind", "peer", 998.0, 0, -0.01},
        {"within 0.5 ms", "peer", 1000.4, 0, 0.0},
        {"its own id", nullptr, 1005.0, 0, 0.0},
        {"the sender's time counts", "peer", 1005.0, 5000, 0.0},
    };
    for (const row& r : rows) {
        stream_ms = r.stream;
        flip(r.id ? r.id : server->machine_id().c_str(), r.t_us);
        EXPECT_DOUBLE_EQ(server->take_pending_timeskew(), r.skew) << r.what;
    }
    // Two signals before a frame: the main thread applies both at once.
    stream_ms = 1002.0;
    flip("peer", 0);
    flip("peer", 0);
    server->on_frame_end_osc();
    EXPECT_EQ(skews, std::vector<double>{0.02});

    // Wrong arguments: abandoned, reported once for the run.
    char buf[128];
    for (int i = 0; i < 2; ++i) {
        osc::OutboundPacketStream p(buf, sizeof buf);
        p << osc::BeginMessage("/kvl/broadcast") << "flip_signal"
          << "peer" << osc::EndMessage;
        server->check_flip_signal(
            osc::ReceivedMessage(osc::ReceivedPacket(p.Data(), osc::osc_bundle_element_size_t(p.Size()))));
    }
    EXPECT_EQ(server->take_pending_timeskew(), 0.0);
    wxLog::FlushActive();
    size_t reports = 0;
    for (const auto& r : log.records())
        reports += r.text.StartsWith("IO019: ");
    EXPECT_LE(reports, 1u);
    kvl_widget::millis = 0;
}

TEST_F(OscSync, RoundTripSamplesAndEchoReplies)
{
    kvl_osc::clear_pingtimes();
    EXPECT_EQ(kvl_osc::averaged_pingtime_to_master_microseconds(), 0);
    for (const int64_t s : {0, 100, 201, 0})
        kvl_osc::eval_and_store_pingtime_to_master_microseconds(s);
    EXPECT_EQ(kvl_osc::averaged_pingtime_to_master_microseconds(), 150);
    EXPECT_EQ(kvl_osc::averaged_one_way_delay_to_master_microseconds(), 75);
    for (int i = 0; i < 400; ++i)
        kvl_osc::eval_and_store_pingtime_to_master_microseconds(10);
    EXPECT_EQ(kvl_osc::averaged_pingtime_to_master_microseconds(), 10) << "the last 300 only";
    kvl_osc::clear_pingtimes();

    const struct row {
        std::vector<unsigned char> bytes;
        bool reply;
    } rows[] = {
        {{0, 0, 0xFF, 0xFF, 0x12, 0x34, 0, 0}, true},
        {{8, 0, 0xF7, 0xFF, 0, 0, 0, 0}, false}, // a request
        {{0, 1, 0, 0, 0, 0, 0, 0}, false},       // a code other than 0
        {{0, 0, 0}, false},                      // too short
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_osc::is_echo_reply(r.bytes.data(), r.bytes.size()), r.reply);
    // Unprivileged echo sockets may be refused here; the answer is 0 or a real sample.
    EXPECT_GE(kvl_osc::pingtime_to_master_microseconds("127.0.0.1"), 0);
    EXPECT_EQ(kvl_osc::pingtime_to_master_microseconds("not an address"), 0);
}

} // namespace
