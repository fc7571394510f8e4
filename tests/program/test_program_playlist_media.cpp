// The running program with a show whose preload place holds a picture and a
// playlist of media cells, opened from the menu and run by Go from another
// process on 127.0.0.1: a clip trigger puts the picture on the output, the
// clip fade of its column dims it and then takes it away, read back from the
// output window.
#include "program_fixture.h"

#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int playlist_menu = 3;
constexpr int output_w = 320, output_h = 180;
const kvl_test::rgba picture{220, 200, 40, 255};

TEST_F(ProgramStart, AFadeCueDimsTheRunningClipOnTheOutputAndThenRemovesIt)
{
    namespace fs = std::filesystem;
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    const fs::path png = home.path() / "media" / "yellow.png", show = shows / "media.kvl";
    fs::create_directories(png.parent_path());
    ASSERT_TRUE(write_solid_png(png, 64, 36, picture));
    // Row 1 starts the picture at once; row 2 fades it to a third over 3 s
    // and then clears it. The trigger in row 3 keeps row 1's clip running
    // while row 2 is the current cue.
    std::ofstream(shows / "cues.kvlplaylist", std::ios::binary)
        << R"(<korvalith_playlist_file KorvalithPlaylistVersion2="4010">
<KorvalithPlaylistContainerVersion2>
<PlaylistContainerCol>
<PlaylistItemTrigger PreloadIndex="1" FadeInTime="0" FadeOutTime="0" ClipTriggerMode="manual" ClipPlayMode="loop" Type="1"/>
<PlaylistItemFade FadeTargetTime="3000" FadeTargetValue="0.333" ClearAfterFade="1" Type="2"/>
<PlaylistItemTrigger PreloadIndex="2" Type="1"/>
</PlaylistContainerCol>
<PlaylistContainerRowComment RowComment="Start"/>
<PlaylistContainerRowComment RowComment="Dim"/>
<PlaylistContainerRowComment RowComment="Next"/>
</KorvalithPlaylistContainerVersion2>
</korvalith_playlist_file>)";
    kvl_test::udp_peer reply_peer, state_peer;
    const uint16_t receive_port = free_udp_port();
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"><playlistgrid cols=\"1\" cues=\"3\"/></misc><out sizeX=\"" +
                            std::to_string(output_w) + "\" sizeY=\"" + std::to_string(output_h) +
                            "\" posX=\"1560\" posY=\"820\"/></windows>"
                            "<filesaving><lastfile><playlist lastdirname=\"" +
                            shows.string() + "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>",
                        loopback_osc(receive_port, reply_peer.port(), state_peer.port()));
    ASSERT_TRUE(write_show(show, preload_places({png.string()}),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));
    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, 0, "Select a Playlist"))
        << "Load Playlist asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Playlist", XK_o));

    osc_sender sender(receive_port);
    const auto go = [&] {
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
    };
    const auto shows_at = [&](const kvl_test::rgba& want, int tolerance, std::chrono::milliseconds timeout) {
        return output_showing(p, [&](const auto& s) { return centre_is(s, want, tolerance); }, timeout).has_value();
    };
    // Once the opened playlist answers with its first cue's name, one Go.
    bool read = false;
    for (int attempt = 0; attempt < 20 && !read; ++attempt) {
        const std::string id = "MSGID" + std::to_string(attempt);
        sender.send(osc_packet([&](auto& o) {
            o << osc::BeginMessage("/kvl/playlist/container/active/column/0/row/1") << id.c_str() << "info"
              << osc::EndMessage;
        }));
        const std::optional<std::vector<char>> d = receive_reply_data(reply_peer, id.c_str());
        read = d && std::string(d->begin(), d->end()).find("Start") != std::string::npos;
    }
    ASSERT_TRUE(read) << "the playlist file was not read";
    go();
    ASSERT_TRUE(shows_at(picture, 10, 30s)) << "the trigger did not put the picture on the output";

    go();
    // On the way down to a third: darker than the picture, not yet black,
    // its colour kept.
    const auto dimmed = [&](const kvl_test::screen_picture& s) {
        const kvl_test::rgba c = s.at(s.w / 2, s.h / 2);
        return c.r > 60 && c.r < 190 && std::abs(int(c.g) - int(c.r) * picture.g / picture.r) < 15;
    };
    EXPECT_TRUE(output_showing(p, dimmed, 20s).has_value()) << "the fade did not dim the clip";
    EXPECT_TRUE(shows_at({0, 0, 0, 255}, 6, 20s)) << "the faded clip was not removed";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
