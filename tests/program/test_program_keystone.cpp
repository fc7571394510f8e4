// The running program's mapping file as the operator keeps it: saved from the
// main window's Keystone menu and opened again there, it draws the same
// output; a damaged file opened the same way leaves the output as it was.
#include "program/program_fixture.h"

#include <X11/keysym.h>

#include <tinyxml.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kvl_program_test;

// The one element's lower left corner, in output units (the element spans -0.5 to 0.5).
constexpr const char* corner_x = "/kvl/keystone/element/1/pivot/col/1/row/1/xposition";
constexpr const char* corner_y = "/kvl/keystone/element/1/pivot/col/1/row/1/yposition";

class ProgramKeystone : public ProgramStart {
protected:
    static constexpr int out_w = 320, out_h = 180;

    void SetUp() override
    {
        ProgramStart::SetUp();
        mapping = home.path() / "shows" / "stage.kvlkeystone2";
        std::filesystem::create_directories(mapping.parent_path());
        // A picture of the output's shape: it fills the output, so a moved corner shows.
        picture = media_picture("stage.png", colour);
        ASSERT_FALSE(picture.empty()) << "the picture could not be written";
        // The mapping's dialog starts at the file the operator keeps.
        write_configuration(home.path(),
                            "<windows><misc><editor last_active_tab=\"0\"/></misc>"
                            "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>"
                            "<filesaving><lastfile><keystone2 lastdirname=\"" +
                                mapping.parent_path().string() + "/\" lastfilename=\"" +
                                mapping.filename().string() + "\"/></lastfile></filesaving>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
    }

    // The program started, with the picture on the output through the first
    // preload place.
    void start(program_run& run, started_program& p)
    {
        wait_for_first_frame(disp.d, run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(drop_on_place(p, 0, {picture})) << "the picture reached no preload place";
        // The drop only queues the file: an Add that comes before the place
        // has loaded it finds the place empty and adds nothing.
        ASSERT_TRUE(place_showing(p, 0, colour)) << "the place shows no preview of its picture";
        osc.send_float("/kvl/preload/1/Add", 1);
        osc.send_float("/kvl/preload/1/Add", 0);
        ASSERT_TRUE(output_showing(
            p, [&](const auto& s) { return centre_is(s, colour, 8); }, 60s))
            << "the picture did not reach the output";
    }

    void move_corner(float x, float y)
    {
        osc.send_float(corner_x, x);
        osc.send_float(corner_y, y);
    }

    const kvl_test::rgba colour{230, 120, 20, 255};
    std::filesystem::path mapping, picture;
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender osc{receive_port};
};

TEST_F(ProgramKeystone, ASavedMappingOpenedAgainDrawsTheSameOutput)
{
    program_run run(home);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    const kvl_test::screen_picture plain = settled_output(p);
    ASSERT_EQ(plain.w, out_w);

    move_corner(-0.2f, -0.1f);
    const kvl_test::screen_picture moved = settled_output(p);
    ASSERT_EQ(moved.w, out_w);
    ASSERT_GT(pixels_differing(plain, moved), out_w * out_h / 50) << "the moved corner did not show";

    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::save,
                                     keystone_file_menu::dialog_title))
        << "Save Keystone asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_s));
    ASSERT_TRUE(kvl_test::wait_until([&] { return std::filesystem::exists(mapping); }, 20s))
        << "nothing was saved at " << mapping;
    {
        TiXmlDocument doc;
        ASSERT_TRUE(doc.LoadFile(mapping.string()));
    }

    // Another corner, then the saved mapping back.
    move_corner(0.1f, 0.2f);
    const kvl_test::screen_picture other = settled_output(p);
    ASSERT_GT(pixels_differing(moved, other), out_w * out_h / 50);
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::load,
                                     keystone_file_menu::dialog_title))
        << "Load Keystone asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_o));
    std::optional<kvl_test::screen_picture> again = output_showing(
        p, [&](const auto& s) { return pixels_differing(moved, s) == 0; }, 30s);
    EXPECT_TRUE(again) << "the reopened mapping draws another output";

    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramKeystone, OpeningADamagedFileLeavesTheOutputAsItWas)
{
    const std::filesystem::path log = home.path() / "program.log";
    struct damage {
        const char* what;
        std::string bytes;
    };
    const damage damages[] = {
        {"truncated", "<?xml version=\"1.0\" ?>\n<keystone2 version=\"4010\"><Keystone2Element"},
        {"not XML", std::string("\x89PNG\r\n\x1a\n", 8) + "not a mapping"},
        {"foreign root", "<korvalith_preload_file version=\"4010\"/>"},
    };
    program_run run(home, log);
    started_program p;
    start(run, p);
    ASSERT_FALSE(HasFatalFailure());
    move_corner(-0.2f, -0.1f);
    const kvl_test::screen_picture moved = settled_output(p);
    ASSERT_EQ(moved.w, out_w);
    for (const damage& d : damages) {
        SCOPED_TRACE(d.what);
        {
            std::ofstream out(mapping, std::ios::binary | std::ios::trunc);
            out << d.bytes;
        }
        const size_t logged_before = kvl_test::file_bytes(log).size();
        ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), keystone_file_menu::menu, keystone_file_menu::load,
                                     keystone_file_menu::dialog_title))
            << "Load Keystone asked for no file";
        ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), keystone_file_menu::dialog_title, XK_o));
        EXPECT_TRUE(kvl_test::wait_until(
            [&] {
                return kvl_test::file_bytes(log).find("Could not load keystone: " + mapping.string(),
                                                      logged_before) != std::string::npos;
            },
            20s))
            << "the refusal was not said";
        EXPECT_TRUE(output_showing(
            p, [&](const auto& s) { return pixels_differing(moved, s) == 0; }, 10s))
            << "the output changed";
    }
    // The live mapping still moves.
    move_corner(0.1f, 0.2f);
    EXPECT_GT(pixels_differing(moved, settled_output(p)), out_w * out_h / 50);
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
