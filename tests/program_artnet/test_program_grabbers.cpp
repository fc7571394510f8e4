// Pixel grabbers in the running program: a keystone file holding a grabber
// over the middle of the output's mix, opened from the Keystone menu while a
// picture of a known colour is on the output. The Art-Net grabber's array
// reaches olad's input port over 127.0.0.1; the DMX grabber's fixture levels
// go out to an Enttec interface (a copy of the program with the stand-in
// D2XX library beside it, which records what the program writes). Art-Net
// on 6454 and olad's ports are shared with the Art-Net tests: these run one
// at a time with them.
#include "program/program_fixture.h"
#include "program/program_media_support.h"
#include "program_artnet/enttec_program_copy.h"
#include "support/kvl_test_olad.h"

#include <X11/keysym.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;
namespace fs = std::filesystem;

// A base element node of kind `type`: a box of half size h at (0.5, 0.5).
std::string base_node(int type, const char* name, double h)
{
    std::ostringstream s;
    s << "<Keystone2Element frotation=\"0\" fopacity=\"0.8\" iprecision=\"3\" inumpivots=\"2\" iscale=\"100\" "
         "video_track_number=\"0\" video_layer_number=\"0\" keystone_element_name=\""
      << name << "\" helper_texture=\"Video\" helper_texture_size=\"\" bshow_in_uv=\"0\" construction_mode=\"0\" type=\""
      << type << "\"><Pivot scale=\"1\" transX=\"0.5\" transY=\"0.5\" transZ=\"0\" />";
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
            s << "<Keystone2Pivot u_coord=\"" << c << "\" v_coord=\"" << r << "\"><Pivot transX=\"" << (c ? h : -h)
              << "\" transY=\"" << (r ? h : -h) << "\" /></Keystone2Pivot>";
    s << "<BasePivotUV><Pivot scale=\"1\" transX=\"0\" transY=\"0\" transZ=\"0\" /></BasePivotUV>"
         "<BasePivotName><Pivot scale=\"1\" transX=\"0.5\" transY=\"0.6\" transZ=\"0\" /></BasePivotName>"
         "</Keystone2Element>";
    return s.str();
}

// The whole output as a standard element, so the picture stays on it.
std::string keystone_file(const std::string& grabber)
{
    std::ostringstream s;
    s << "<?xml version=\"1.0\" ?><KorvalithKeystone2File Version=\"4010\">"
      << "<Keystone2Element frotation=\"0\" fopacity=\"1\" iprecision=\"2\" inumpivots=\"2\" iscale=\"100\" "
         "video_track_number=\"0\" video_layer_number=\"0\" keystone_element_name=\"Screen\" helper_texture=\"Video\" "
         "helper_texture_size=\"\" bshow_in_uv=\"0\" construction_mode=\"0\" type=\"0\">"
         "<Pivot scale=\"1\" transX=\"0.5\" transY=\"0.5\" transZ=\"0\" />";
    for (int c = 0; c < 2; ++c)
        for (int r = 0; r < 2; ++r)
            s << "<Keystone2Pivot u_coord=\"" << c << "\" v_coord=\"" << r << "\"><Pivot transX=\""
              << (c ? 0.5 : -0.5) << "\" transY=\"" << (r ? 0.5 : -0.5) << "\" /></Keystone2Pivot>";
    s << "<BasePivotUV><Pivot scale=\"1\" transX=\"0\" transY=\"0\" transZ=\"0\" /></BasePivotUV>"
         "<BasePivotName><Pivot scale=\"1\" transX=\"0.5\" transY=\"0.6\" transZ=\"0\" /></BasePivotName>"
         "</Keystone2Element>"
      << grabber << "<AnimationController /></KorvalithKeystone2File>";
    return s.str();
}

bool near(int a, int b)
{
    return std::abs(a - b) <= 3;
}

class ProgramGrabbers : public ProgramStart {
protected:
    void SetUp() override
    {
        ProgramStart::SetUp();
        mapping = home.path() / "shows" / "grabbers.kvlkeystone2";
        fs::create_directories(mapping.parent_path());
        picture = media_picture("grab.png", colour);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
    }
    void configure(const std::string& io)
    {
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"820\"/></windows>"
                            "<filesaving><lastfile><keystone2 lastdirname=\"" +
                                mapping.parent_path().string() + "/\" lastfilename=\"" +
                                mapping.filename().string() + "\"/></lastfile></filesaving>" + io);
    }
    // Started with the picture on the output, then the mapping opened.
    void start(program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(show_on_output(p, picture, colour)) << "the picture did not reach the output";
        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::load,
                                          keystone_file_menu::dialog_title));
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_o));
    }

    const kvl_test::rgba colour{240, 160, 40, 255};
    fs::path picture;
    fs::path mapping;
};

TEST_F(ProgramGrabbers, AnArtnetGrabbersColoursReachOlad)
{
    if (!kvl_test::olad_peer::installed())
        KVL_SKIP_OR_FAIL("olad (Debian package ola)");
    kvl_test::olad_peer olad;
    ASSERT_TRUE(olad.ok()) << olad.why();
    ASSERT_TRUE(olad.tool({"ola_patch", "-i", "-d", std::to_string(olad.device()), "-p", "0", "-u", "1"}));
    // Two pixels of the middle of the mix, RGB, from channel 1 of universe 1.
    std::ofstream(mapping) << keystone_file(
        "<Keystone2Grabber_ARTNET dmx_offset=\"0\" artnet_universe_start_value=\"1\" artnet_output_type=\"0\" "
        "size_x=\"2\" size_y=\"1\">" +
        base_node(5, "Strip", 0.02) + "</Keystone2Grabber_ARTNET>");
    configure("<io><dmx><artnet open_artnet=\"1\" networkinterface=\"127.0.0.1\" receive_local=\"0\" "
              "firstuniverse=\"1\" universe_count=\"1\" subnet=\"0\"/></dmx></io>");
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<int> got;
    // The colour correction fades the levels in: wait for the colour itself.
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            got = olad.get_dmx(1);
            return got.size() >= 6 && near(got[0], colour.r) && near(got[1], colour.g) && near(got[2], colour.b) &&
                   near(got[3], colour.r) && near(got[4], colour.g) && near(got[5], colour.b);
        },
        60s))
        << "olad's universe 1 begins " << (got.size() >= 3 ? got[0] : -1) << " " << (got.size() >= 3 ? got[1] : -1)
        << " " << (got.size() >= 3 ? got[2] : -1);
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramGrabbers, ADmxGrabbersFixtureLevelsGoToTheEnttecInterface)
{
    const fs::path program = program_beside_fake_d2xx(home.path() / "installed");
    const fs::path input = home.path() / "enttec-input";
    const fs::path written = home.path() / "enttec-output";
    std::ofstream(input).close();
    // One pixel: a fixed channel, then red, green and blue on channels 2 to 4.
    std::ofstream(mapping) << keystone_file(
        "<Keystone2Grabber_DMX dmx_start_value=\"0\"><KVL_DMX_Fixture Name=\"Par\" Matrix_XSiyze=\"1\" "
        "Matrix_YSiyze=\"1\" Matrix_DMX_Start=\"0\"><KVL_DMX_SubFixture Name=\"\">"
        "<KVL_DMX_FixtureChannel Name=\"pre\" ValueType=\"0\"/><KVL_DMX_FixtureChannel Name=\"rgb\" ValueType=\"1\"/>"
        "<KVL_DMX_FixtureChannel Name=\"rgb\" ValueType=\"2\"/><KVL_DMX_FixtureChannel Name=\"rgb\" ValueType=\"3\"/>"
        "</KVL_DMX_SubFixture></KVL_DMX_Fixture>" +
        base_node(4, "Par", 0.02) + "</Keystone2Grabber_DMX>");
    configure("<io><dmx connectonstart=\"1\" enttec_get_widget_params_reply_delay=\"0\"/></io>");
    ASSERT_EQ(::setenv("KVL_FAKE_D2XX_INPUT", input.c_str(), 1), 0);
    ASSERT_EQ(::setenv("KVL_FAKE_D2XX_OUTPUT", written.c_str(), 1), 0);
    program_run run(home, home.path() / "stderr.log", program);
    ::unsetenv("KVL_FAKE_D2XX_INPUT");
    ::unsetenv("KVL_FAKE_D2XX_OUTPUT");
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());

    // The last label-6 message recorded: 0x7E, 6, its length, start code 0,
    // then channel 1 on.
    std::vector<uint8_t> last;
    const auto last_output = [&] {
        std::ifstream in(written, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + 4 < bytes.size();) {
            if (bytes[i] != 0x7E) {
                ++i;
                continue;
            }
            const size_t length = size_t(bytes[i + 2]) | (size_t(bytes[i + 3]) << 8);
            if (i + 5 + length > bytes.size())
                break;
            if (bytes[i + 1] == 6)
                last.assign(bytes.begin() + long(i) + 4, bytes.begin() + long(i + 4 + length));
            i += length + 5;
        }
        return last.size() >= 5 && last[0] == 0 && last[1] == 0 && near(last[2], colour.r) &&
               near(last[3], colour.g) && near(last[4], colour.b);
    };
    EXPECT_TRUE(kvl_test::wait_until(last_output, 60s))
        << "the last levels sent begin " << (last.size() >= 5 ? int(last[2]) : -1) << " "
        << (last.size() >= 5 ? int(last[3]) : -1) << " " << (last.size() >= 5 ? int(last[4]) : -1);
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
