// The running program with a playlist of an IO command and a JavaScript cell,
// opened from the menu and run by Go from another process on 127.0.0.1: the
// IO command's keyboard event, which the show's keyboard table maps to the
// opacity of the layer on the output, dims the picture there; the next cue's
// script sets that opacity by its remote-control address and the picture
// dims further.
#include "program_fixture.h"

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int playlist_menu = 3;
constexpr const char* opacity = "/kvl/track/active/layer/active/opacity";
// The keyboard's key pair of "(space)": no modifier, key code 32.
constexpr int space_a = 0, space_b = 32;

TEST_F(ProgramStart, AnIoCommandAndAJavascriptCueDriveTheOutputThroughTheShowsMapping)
{
    namespace fs = std::filesystem;
    const kvl_test::rgba colour{240, 160, 40, 255};
    const fs::path picture = media_picture("cue.png", colour);
    ASSERT_FALSE(picture.empty());
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    std::ofstream(shows / "cues.kvlplaylist", std::ios::binary)
        << playlist_file({R"(<PlaylistItemIo IOCommand="nosuch (space) 1, keyboard (space) 0.5" Type="5"/>
<PlaylistItemJavaScript JavaScriptSource="var w = kvl.widget(&apos;)" +
                          std::string(opacity) +
                          R"(&apos;);&#x0A;&#x09;w.setValue(0.25);" Type="22"/>
<PlaylistItemNone Type="0"/>
)"},
                         {"Start", "Script", "End"});
    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"0\"/>"
                        "<playlistgrid cols=\"1\" cues=\"3\"/></misc>"
                        "<out sizeX=\"320\" sizeY=\"180\" posX=\"1560\" posY=\"820\"/></windows>"
                        "<filesaving><lastfile><playlist lastdirname=\"" +
                            shows.string() +
                            "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>" +
                            io_table("keyboard", {{space_a, space_b, opacity}}),
                        loopback_osc(receive_port, reply_peer.port(), 0));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    const kvl_test::screen_picture empty = settled_output(p);
    ASSERT_GT(empty.w, 0) << "the output window drew no frames";
    const kvl_test::rgba background = empty.at(empty.w / 2, empty.h / 2);
    ASSERT_TRUE(show_on_output(p, picture, colour)) << "the picture did not reach the output";
    const auto output_at = [&](float alpha) {
        const auto mix = [alpha](uint8_t over, uint8_t under) {
            return uint8_t(float(over) * alpha + float(under) * (1 - alpha) + 0.5f);
        };
        const kvl_test::rgba want{mix(colour.r, background.r), mix(colour.g, background.g),
                                  mix(colour.b, background.b), 255};
        return output_showing(
                   p, [&](const auto& s) { return centre_is(s, want, 6); }, 30s)
            .has_value();
    };

    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, 0, "Select a Playlist"))
        << "Load Playlist asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Playlist", XK_o));
    osc_sender sender(receive_port);
    ASSERT_TRUE(first_cue_reads(sender, reply_peer, "Start")) << "the playlist file was not read";
    EXPECT_TRUE(output_at(1.0f)) << "opening the playlist changed the output";

    sender.send_float("/kvl/playlist/play", 1);
    sender.send_float("/kvl/playlist/play", 0);
    EXPECT_TRUE(output_at(0.5f)) << "the IO command's event did not reach the mapped opacity";
    sender.send_float("/kvl/playlist/play", 1);
    sender.send_float("/kvl/playlist/play", 0);
    EXPECT_TRUE(output_at(0.25f)) << "the script did not set the opacity";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
