// Touches from a TUIO tracker drive the running program through its mapping:
// a line of the TUIO table leads the first finger's x to the opacity of the
// layer on the output, so the picture there dims as the finger moves; a
// finger past the configured taps reaches nothing.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <cstdint>
#include <initializer_list>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

constexpr const char* opacity = "/kvl/track/active/layer/active/opacity";
constexpr const char* cursor = "/tuio/2Dcur";

// The colour at a picture's centre, for a failure's message.
std::string centre_text(const kvl_test::screen_picture& s)
{
    if (s.w <= 0 || s.h <= 0)
        return "(no picture)";
    return colour_text(s.at(s.w / 2, s.h / 2));
}

class ProgramTuio : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        picture = media_picture("touch.png", colour);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
        // 2Dcur_Tap00_x is the pair (0, 0).
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"820\"/></windows>" +
                                io_table("tuio", {{0, 0, opacity}}),
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // A tracker's frame: the touches alive, then one touch's values.
    void touch(std::initializer_list<int32_t> alive, int32_t id, float x)
    {
        osc.send(osc_packet([&](osc::OutboundPacketStream& o) {
            o << osc::BeginBundleImmediate << osc::BeginMessage(cursor) << "alive";
            for (const int32_t a : alive)
                o << a;
            o << osc::EndMessage << osc::BeginMessage(cursor) << "set" << id << x << 0.5f << 0.0f << 0.0f
              << 0.0f << osc::EndMessage << osc::BeginMessage(cursor) << "fseq" << int32_t(++frame)
              << osc::EndMessage << osc::EndBundle;
        }));
    }

    const kvl_test::rgba colour{40, 200, 240, 255};
    std::filesystem::path picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
    int32_t frame = 0;
};

TEST_F(ProgramTuio, TheFirstFingersPositionSetsTheMappedOpacity)
{
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const kvl_test::screen_picture empty = settled_output(p);
    ASSERT_GT(empty.w, 0) << "the output window drew no frames";
    const kvl_test::rgba background = empty.at(empty.w / 2, empty.h / 2);
    ASSERT_TRUE(show_on_output(p, picture, colour)) << "the picture did not reach the output";

    const auto blend = [&](float alpha) {
        const auto mix = [alpha](uint8_t over, uint8_t under) {
            return uint8_t(float(over) * alpha + float(under) * (1 - alpha) + 0.5f);
        };
        return kvl_test::rgba{mix(colour.r, background.r), mix(colour.g, background.g),
                              mix(colour.b, background.b), 255};
    };
    // The finger is the second touch down at first, tap 1: nothing maps it.
    // When the touch before it lifts it becomes tap 0 and its x is the opacity.
    touch({3, 7}, 7, 0.25f);
    touch({7}, 7, 0.5f);
    EXPECT_TRUE(output_showing(
        p, [&](const auto& s) { return centre_is(s, blend(0.5f), 6); }, 30s))
        << "the finger's x did not set the opacity to half: the output's centre is "
        << centre_text(settled_output(p)) << ", wanted " << colour_text(blend(0.5f));

    // A sixth finger has no events of its own and takes no other's line.
    touch({7, 11, 12, 13, 14, 15}, 15, 0.0f);
    const kvl_test::screen_picture after_sixth = settled_output(p);
    EXPECT_TRUE(centre_is(after_sixth, blend(0.5f), 6))
        << "the sixth finger moved the opacity: the output's centre is " << centre_text(after_sixth);

    touch({7, 11, 12, 13, 14, 15}, 7, 0.25f);
    EXPECT_TRUE(output_showing(
        p, [&](const auto& s) { return centre_is(s, blend(0.25f), 6); }, 30s))
        << "the finger's next x did not follow: the output's centre is " << centre_text(settled_output(p))
        << ", wanted " << colour_text(blend(0.25f));

    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
