// The running program with a playlist of timeline cells on the output's
// opacity, opened from the menu and run by Go from another process on
// 127.0.0.1: the first timeline takes the opacity down along its curve, seen
// on the output window, and a timeline stop ends a looping timeline at its
// end value, where it stays.
#include "program/program_opacity_fixture.h"

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int playlist_menu = 3;

// A curve from `from` at the start straight to `to` at the end.
std::string curve(float from, float to)
{
    return "<TimelineSpline><SplineCurve Curvetype=\"3\"><Pivot transX=\"0\" transY=\"" + std::to_string(from) +
           "\"/><Pivot transX=\"0.5\" transY=\"" + std::to_string((from + to) / 2) +
           "\"/><Pivot transX=\"1\" transY=\"" + std::to_string(to) + "\"/></SplineCurve></TimelineSpline>";
}

class ProgramTimeline : public ProgramOpacity {};

TEST_F(ProgramTimeline, ATimelineCueDrivesTheOpacityAndATimelineStopEndsALoopingOneAtItsEnd)
{
    namespace fs = std::filesystem;
    const fs::path shows = home.path() / "shows";
    fs::create_directories(shows);
    {
        // Cue 1: down to 0.3 in 6 s. Cue 2: a 3 s loop from 0.3 up to 0.8.
        // Cue 3: the stop, at once.
        std::ofstream(shows / "cues.kvlplaylist", std::ios::binary)
            << playlist_file({"<PlaylistItemTimeline Type=\"11\" TimelineDuration=\"6000\"><TimelineReceiverElement "
               "TimelineReceiver=\"/kvl/render/opacity\">" +
                   curve(1, 0.3f) +
                   "</TimelineReceiverElement></PlaylistItemTimeline>"
                   "<PlaylistItemTimeline Type=\"11\" TimelineDuration=\"3000\" TimelineLoop=\"1\">"
                   "<TimelineReceiverElement TimelineReceiver=\"/kvl/render/opacity\">" +
                   curve(0.3f, 0.8f) +
                   "</TimelineReceiverElement></PlaylistItemTimeline>"
                   "<PlaylistItemTimelineStop Type=\"12\" TimelineStopDuration=\"0\"/>"
                   "<PlaylistItemNone Type=\"0\"/>"},
                             {"Down", "Loop", "Stop", "End"});
    }
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc><editor last_active_tab=\"0\"/>"
                        "<playlistgrid cols=\"1\" cues=\"4\"/></misc>"
                        "<out sizeX=\"320\" sizeY=\"180\" posX=\"1240\" posY=\"560\"/></windows>"
                        "<filesaving><lastfile><playlist lastdirname=\"" + shows.string() +
                            "/\" lastfilename=\"cues.kvlplaylist\"/></lastfile></filesaving>",
                        loopback_osc(receive_port, reply_peer.port(), 0));
    program_run run(home);
    started_program p;
    start_with_picture(run, p);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(output_centre(p, at_opacity(1))) << "the picture is not on the output at full opacity";
    ASSERT_TRUE(file_dialog_from_menu(p, run.pid(), playlist_menu, 0, "Select a Playlist"))
        << "Load Playlist asked for no file";
    ASSERT_TRUE(answer_file_dialog(disp.d, run.pid(), "Select a Playlist", XK_o));

    osc_sender sender(receive_port);
    const auto go = [&] {
        // A transport button acts on release: a remote 1, then 0.
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
    };
    // The opened list may not be read yet: Go until the opacity moves.
    const auto on_the_way = [&](const kvl_test::screen_picture& s) {
        return !centre_is(s, at_opacity(1), 8) && !centre_is(s, at_opacity(0.3f), 8) && centre_is(s, at_opacity(0.65f), 60);
    };
    bool moving = false;
    for (int attempt = 0; attempt < 5 && !moving; ++attempt) {
        go();
        moving = output_showing(p, on_the_way, 5s).has_value();
    }
    ASSERT_TRUE(moving) << "the first timeline did not take the opacity down along its curve";
    EXPECT_TRUE(output_centre(p, at_opacity(0.3f), 15s)) << "it did not end at its end value";

    go(); // the looping one starts at 0.3 and climbs
    EXPECT_TRUE(output_showing(
                    p, [&](const auto& s) { return !centre_is(s, at_opacity(0.3f), 8); }, 10s)
                    .has_value())
        << "the looping timeline did not move the opacity";
    go(); // the stop
    EXPECT_TRUE(output_centre(p, at_opacity(0.8f), 10s)) << "the stopped loop did not end at its end value";
    // Stopped, it does not start over: in two loop lengths the output never
    // leaves the end value.
    EXPECT_FALSE(output_showing(
                     p, [&](const auto& s) { return !centre_is(s, at_opacity(0.8f), 8); }, 6s)
                     .has_value())
        << "the stopped timeline went on looping";
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
