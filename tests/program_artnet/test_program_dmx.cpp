// DMX drives the running program through its mapping: a line of the DMX
// table leads channel 1 of universe index 0 to the opacity of the layer on
// the output, so the picture there dims as the level comes. Once from olad
// over Art-Net on 127.0.0.1, once from an Enttec interface: a copy of the
// program in a folder of its own with the stand-in D2XX library beside it,
// which greets the interface on start-up and reads the frames the test
// appends to the stand-in's input file. Art-Net on 6454 and olad's ports are
// shared with the Art-Net tests: these run one at a time with them.
#include "program/program_fixture.h"
#include "program/program_media_support.h"
#include "program_artnet/enttec_program_copy.h"
#include "support/kvl_test_olad.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

constexpr const char* opacity = "/kvl/track/active/layer/active/opacity";

class ProgramDmx : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        picture = media_picture("dmx.png", colour);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
    }
    void configure(const std::string& io)
    {
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"820\"/></windows>" +
                                io + io_table("dmx", {{0, 1, opacity}}));
    }
    kvl_test::rgba blend(float alpha) const
    {
        const auto mix = [alpha](uint8_t over, uint8_t under) {
            return uint8_t(float(over) * alpha + float(under) * (1 - alpha) + 0.5f);
        };
        return {mix(colour.r, background.r), mix(colour.g, background.g), mix(colour.b, background.b), 255};
    }
    // Started, the picture on the output at full opacity.
    void start(program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        const kvl_test::screen_picture empty = settled_output(p);
        ASSERT_GT(empty.w, 0) << "the output window drew no frames";
        background = empty.at(empty.w / 2, empty.h / 2);
        ASSERT_TRUE(show_on_output(p, picture, colour)) << "the picture did not reach the output";
    }
    bool output_at(const started_program& p, float alpha)
    {
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, blend(alpha), 6); }, 30s)
            .has_value();
    }

    const kvl_test::rgba colour{240, 160, 40, 255};
    kvl_test::rgba background{0, 0, 0, 255};
    fs::path picture;
};

TEST_F(ProgramDmx, ALevelFromOladSetsTheMappedOpacity)
{
    if (!kvl_test::olad_peer::installed())
        KVL_SKIP_OR_FAIL("olad (Debian package ola)");
    kvl_test::olad_peer olad;
    ASSERT_TRUE(olad.ok()) << olad.why();
    ASSERT_TRUE(olad.tool({"ola_patch", "-d", std::to_string(olad.device()), "-p", "0", "-u", "1"}));
    ASSERT_TRUE(olad.tool({"ola_set_dmx", "-u", "1", "-d", "255"}));
    configure("<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" receive_local=\"1\" "
              "firstuniverse=\"1\" universe_count=\"1\" subnet=\"0\"/></dmx></io>");
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(olad.tool({"ola_set_dmx", "-u", "1", "-d", "128"}));
    EXPECT_TRUE(output_at(p, 128.0f / 255.0f)) << "the level from olad did not set the opacity";
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramDmx, AnEnttecFrameSetsTheMappedOpacity)
{
    const fs::path program = program_beside_fake_d2xx(home.path() / "installed");
    const fs::path input = home.path() / "enttec-input";
    std::ofstream(input).close();
    ASSERT_EQ(::setenv("KVL_FAKE_D2XX_INPUT", input.c_str(), 1), 0);
    configure("<io><dmx connectonstart=\"1\" enttec_get_widget_params_reply_delay=\"0\"/></io>");
    const fs::path log = home.path() / "stderr.log";
    program_run run(home, log, program);
    ::unsetenv("KVL_FAKE_D2XX_INPUT");
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("PRO Connected Successfully"), std::string::npos) << said;
    EXPECT_NE(said.find("FIRMWARE VERSION: 1.2"), std::string::npos) << said;
    EXPECT_NE(said.find("Opened enttec device"), std::string::npos) << said;

    // One received-DMX message, channel 1 at 128, and enough after it that
    // the interface has two frames' worth waiting.
    std::vector<uint8_t> frame = {0x7E, 5, 0x02, 0x02, 0, 0, 128};
    frame.resize(4 + 514, 0);
    frame.push_back(0xE7);
    frame.resize(1100, 0);
    std::ofstream(input, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    EXPECT_TRUE(output_at(p, 128.0f / 255.0f)) << "the Enttec frame did not set the opacity";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
