// Replies of widgets through the OSC server: the sink the application installs
// sends them to the configured reply peer while reply sending is on, and the
// server's helpers answer as the widget library's own.
#include "io/kvl_osc.h"

#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/osc_wire.h"

namespace {

class ServerReplies : public kvl_frametest::FrameTest {
protected:
    // The server is entered in the services before its sink is installed, so the sink has a server
    // to send through from the start. The previous sink is kept because the pointer is static and
    // outlives the test.
    void SetUp() override
    {
        FrameTest::SetUp();
        saved_sink = kvl_oscreply::sink;
        services.set(kvl_widget::osc, &server);
        kvl_oscreply::sink = &kvl_osc::widget_reply_sink();
        set_clock(123456);
        set_reply(true);
    }
    // Undoes SetUp while the server member still exists: the sink and the service entry are put
    // back here, and the server is destroyed only afterwards with the fixture.
    void TearDown() override
    {
        kvl_oscreply::sink = saved_sink;
        services.restore();
        FrameTest::TearDown();
    }
    void set_reply(bool on)
    {
        (*conf)->setBool("/osc/", "sendingreply", on);
        (*conf)->setString("/osc/sendingreply/", "address", "127.0.0.1");
        (*conf)->setLong("/osc/sendingreply/", "port", peer.port());
    }
    // Asks the widget for its value as a remote client would.
    void ask_info(kvl_widget& w)
    {
        kvl_oscwire::osc_wire wire("/kvl/x");
        EXPECT_TRUE(w.osc_handler(wire.send_values("info"), wxString()));
    }

    kvl_test::udp_peer peer;
    kvl_osc server;
    kvl_test::services services;
    kvl_oscreply_sink* saved_sink = nullptr;
};

} // namespace

TEST_F(ServerReplies, InfoLeavesThroughTheServerToTheReplyPeer)
{
    kvl_frametest::probe* w = make();
    // The qualified call runs the base class's setValue itself, whatever the probe overrides.
    w->kvl_widget::setValue(0.75f);
    EXPECT_TRUE(kvl_oscreply::can_send());
    ask_info(*w);
    kvl_oscwire::osc_reply reply;
    ASSERT_TRUE(reply.receive(peer));
    EXPECT_STREQ(reply.message().AddressPattern(), "/kvl/reply");
    EXPECT_EQ(reply.strings(), std::vector<std::string>{"/kvl/x"});
}

// Silence can only be shown by waiting: 300 ms without a datagram counts as no reply.
TEST_F(ServerReplies, NoReplyLeavesWhileReplySendingIsOff)
{
    set_reply(false);
    kvl_frametest::probe* w = make();
    ask_info(*w);
    kvl_oscwire::osc_reply reply;
    EXPECT_FALSE(reply.receive(peer, std::chrono::milliseconds(300)));
}

// Reply sending stays on here and only the server is taken away, so can_send() has to look at more
// than the configuration.
TEST_F(ServerReplies, WithoutAServerTheSinkIsUnavailableAndSendsNothing)
{
    services.set(kvl_widget::osc, nullptr);
    EXPECT_FALSE(kvl_oscreply::can_send());
    kvl_frametest::probe* w = make();
    ask_info(*w);
    kvl_oscwire::osc_reply reply;
    EXPECT_FALSE(reply.receive(peer, std::chrono::milliseconds(300)));
}

TEST(KvlOsc, HelpersAnswerAsTheWidgetLibrarys)
{
    char buf[256];
    osc::OutboundPacketStream p(buf, sizeof buf);
    // A float, an integer of 2^40, which does not fit 32 bits but is exact as a double, and a
    // string, which must be refused as a number.
    p << osc::BeginMessage("/x") << 1.5f << osc::int64(1LL << 40) << "s" << osc::EndMessage;
    osc::ReceivedMessage m(osc::ReceivedPacket(buf, static_cast<osc::osc_bundle_element_size_t>(p.Size())));
    // Declared outside the loop because the end iterator is checked after it.
    auto it = m.ArgumentsBegin();
    for (; it != m.ArgumentsEnd(); ++it) {
        EXPECT_EQ(kvl_osc::is_arg_numeric(it), kvl_oscreply::is_arg_numeric(it));
        if (kvl_oscreply::is_arg_numeric(it))
            EXPECT_EQ(kvl_osc::get_arg_as_double(it), kvl_oscreply::get_arg_as_double(it));
        else
            EXPECT_THROW(kvl_osc::get_arg_as_double(it), osc::WrongArgumentTypeException);
    }
    EXPECT_FALSE(kvl_osc::is_arg_numeric(it)); // at the end

    // Larger than 4294967295, the 32-bit maximum, so a time cut to 32 bits on the way would show.
    kvl_widget::millis = 987654321012;
    EXPECT_EQ(kvl_osc::getKVLOSCTime(), 987654321012u);
    EXPECT_EQ(kvl_osc::getKVLOSCTimeAsLong(), 987654321012);
    // The clock is static; this keeps the large value from reaching the tests that follow.
    kvl_widget::millis = 0;
    EXPECT_EQ(kvl_osc::getIPMTUSIZE(), kvl_oscreply::packet_size());
}
