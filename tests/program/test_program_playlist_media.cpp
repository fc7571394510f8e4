// The running program with a show whose preload place holds a picture and a
// playlist of media cells, opened from the menu and run by Go from another
// process on 127.0.0.1: a clip trigger puts the picture on the output, the
// clip fade of its column dims it and then takes it away, read back from the
// output window; a frame step moves a stopped movie on by its frames; the
// trigger cell's bar in the playlist tab's grid grows as its clip plays.
#include "program_fixture.h"
#include "program_media_support.h"
#include "support/kvl_test_movies.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <oscpack/osc/OscOutboundPacketStream.h>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int playlist_menu = 3;
constexpr int output_w = 320, output_h = 180;
const kvl_test::rgba picture{220, 200, 40, 255};

class ProgramMediaCells : public ProgramStart {
protected:
    // Writes the show (its places holding the media) and the playlist, starts
    // the program, opens the playlist from the menu and waits until it
    // answers with its first cue's name ("Start").
    void start(const std::vector<std::string>& media, const std::string& cells, int cues,
               const std::string& misc = "")
    {
        namespace fs = std::filesystem;
        const fs::path shows = home.path() / "shows", show = shows / "media.kvl";
        fs::create_directories(shows);
        std::ofstream(shows / "cues.kvlplaylist", std::ios::binary)
            << playlist_file({cells}, {"Start"});
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                                "\">" + misc + "<playlistgrid cols=\"1\" cues=\"" + std::to_string(cues) +
                                "\"/></misc><out sizeX=\"" + std::to_string(output_w) + "\" sizeY=\"" +
                                std::to_string(output_h) + "\" posX=\"1560\" posY=\"820\"/></windows>"
                                "<filesaving><lastfile><playlist lastdirname=\"" + shows.string() +
                                "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>",
                            loopback_osc(receive_port, reply_peer.port(), 0));
        ASSERT_TRUE(write_show(show, preload_places(media),
                               kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml")));
        run = std::make_unique<program_run>(home);
        wait_for_first_frame(disp.d, *run, p);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(file_dialog_from_menu(p, run->pid(), playlist_menu, 0, "Select a Playlist"))
            << "Load Playlist asked for no file";
        ASSERT_TRUE(answer_file_dialog(disp.d, run->pid(), "Select a Playlist", XK_o));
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
    }
    void go()
    {
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
    }
    bool shows_at(const kvl_test::rgba& want, int tolerance, std::chrono::milliseconds timeout)
    {
        return output_showing(p, [&](const auto& s) { return centre_is(s, want, tolerance); }, timeout).has_value();
    }

    kvl_test::udp_peer reply_peer;
    const uint16_t receive_port = free_udp_port();
    osc_sender sender{receive_port};
    std::unique_ptr<program_run> run;
    started_program p;
};

TEST_F(ProgramMediaCells, AFadeCueDimsTheRunningClipOnTheOutputAndThenRemovesIt)
{
    const std::filesystem::path png = home.path() / "media" / "yellow.png";
    std::filesystem::create_directories(png.parent_path());
    ASSERT_TRUE(write_solid_png(png, 64, 36, picture));
    // Row 1 starts the picture at once; row 2 fades it to a third over 3 s
    // and then clears it. The trigger in row 3 keeps row 1's clip running
    // while row 2 is the current cue.
    start({png.string()},
          R"(<PlaylistItemTrigger PreloadIndex="1" FadeInTime="0" FadeOutTime="0" ClipTriggerMode="manual" ClipPlayMode="loop" Type="1"/>
<PlaylistItemFade FadeTargetTime="3000" FadeTargetValue="0.333" ClearAfterFade="1" Type="2"/>
<PlaylistItemTrigger PreloadIndex="2" Type="1"/>)",
          3);
    ASSERT_FALSE(HasFatalFailure());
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
    EXPECT_EQ(run->terminate(), 0);
}

TEST_F(ProgramMediaCells, AFrameStepCueMovesAStoppedMovieByItsFrames)
{
    KVL_TEST_MOVIE(movie, kvl_test::test_movie::h264);
    // Row 1 starts the movie stopped at its first frame; row 2 steps it 25
    // frames (a second of the moving test picture) at once.
    start({movie.string()},
          R"(<PlaylistItemTrigger PreloadIndex="1" FadeInTime="0" FadeOutTime="0" ClipTriggerMode="manual" ClipPlayMode="stop" Type="1"/>
<PlaylistItemFrameStep Frames="25" Duration="0" Transition="" Type="13"/>
<PlaylistItemTrigger PreloadIndex="2" Type="1"/>)",
          3);
    ASSERT_FALSE(HasFatalFailure());
    go();
    // The stopped movie on the output: something drawn, and the same picture
    // a second later.
    std::optional<kvl_test::screen_picture> before;
    for (auto end = std::chrono::steady_clock::now() + 30s; !before && std::chrono::steady_clock::now() < end;) {
        const std::optional<kvl_test::screen_picture> a = output_showing(
            p, [](const auto& s) { return picture_box(s, {0, 0, 0, 255}, 20).n > output_w * output_h / 4; }, 30s);
        if (!a)
            break;
        std::this_thread::sleep_for(100ms);
        const std::optional<kvl_test::screen_picture> b =
            output_showing(p, [&](const auto& s) { return pixels_differing(s, *a) < 50; }, 1s);
        if (b)
            before = b;
    }
    ASSERT_TRUE(before) << "the stopped movie did not stand still on the output";
    go();
    EXPECT_TRUE(output_showing(p, [&](const auto& s) { return pixels_differing(s, *before) > output_w * output_h / 20; },
                               20s)
                    .has_value())
        << "the frame step did not move the movie";
    EXPECT_EQ(run->terminate(), 0);
}

TEST_F(ProgramMediaCells, TheTriggerCellsBarGrowsWithItsClipInThePlaylistGrid)
{
    KVL_TEST_MOVIE(movie, kvl_test::test_movie::h264);
    start({movie.string()},
          R"(<PlaylistItemTrigger PreloadIndex="1" FadeInTime="0" ClipTriggerMode="manual" ClipPlayMode="loop" Type="1"/>
<PlaylistItemTrigger PreloadIndex="2" Type="1"/>)",
          2, "<editor last_active_tab=\"1\"/>");
    ASSERT_FALSE(HasFatalFailure());
    // The widest patch of the bar's yellow on the canvas; 0 without one.
    const auto bar_width = [&] {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture c = grab_canvas(p);
        int widest = 0;
        // The grid fills the upper left; the movie's own yellow shows in the
        // render view on the right and in the panel's preview below.
        for (const pixel_box& b : patches(c, [](const kvl_test::rgba& px) { return near(px, {255, 255, 0, 255}, 12); }))
            if (b.n > 10 && b.x2 < c.w / 2 && b.y2 < c.h / 2)
                widest = std::max(widest, b.x2 - b.x1 + 1);
        return widest;
    };
    // The playlist tab: the second of the five tabs under the left half.
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        kvl_test::display_lock exclusive;
        const kvl_test::screen_picture c = grab_canvas(p);
        shown = click_canvas(p, c.w / 2 * 3 / 10, c.h - 48);
    }
    ASSERT_TRUE(shown) << "no click reached the playlist tab";
    frames_after_input(p);
    EXPECT_EQ(bar_width(), 0) << "a bar before the clip runs";
    go();
    // The 2 s movie loops: some look sees the bar wider than the one before.
    bool grew = false;
    int last = 0;
    std::string widths;
    for (auto end = std::chrono::steady_clock::now() + 30s; !grew && std::chrono::steady_clock::now() < end;) {
        const int w = bar_width();
        widths += std::to_string(w) + " ";
        grew = last > 0 && w > last + 4;
        last = w;
    }
    EXPECT_TRUE(grew) << "the trigger cell's bar did not grow: " << widths;
    EXPECT_EQ(run->terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
