// The running program plays a show's playlist of clip triggers from its
// preload places, run by Go from another process on 127.0.0.1: a picture and
// a movie come up on the output through their fades, the movie's "auto" mode
// fires the next cue at its end and its layer goes with it, and a clip stop
// takes its column's picture off at once, long before that picture's own
// fade-out would have.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include "support/kvl_test_movies.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int output_w = 320, output_h = 180;
const kvl_test::rgba red{255, 0, 0, 255};
const kvl_test::rgba green{0, 255, 0, 255};
const kvl_test::rgba blue{0, 0, 255, 255};
// H.264 in 4:2:0 keeps a flat colour within a few steps.
constexpr int movie_tolerance = 16;
constexpr const char* active_cue = "/kvl/playlist/playlistcontainer0/active_cue";
constexpr const char* active_layer_opacity = "/kvl/track/active/layer/active/opacity";
constexpr const char* clip_speed = "/kvl/track/active/layer/active/clip/speed";
constexpr const char* clip_position = "/kvl/track/active/layer/active/clip/position";
// The counted movies' pictures: 2 s at 25 fps.
constexpr int counted_pictures = 50;
// The clip's speed control at 1x and at its stop.
constexpr float normal_speed = 0.6f, standstill = 0.5f;

// One column: the picture fades in over 3 s; the 5 s movie fades in over
// 2 s and, in "auto", fades out over its last 0.5 s, fires the next row
// (nothing) and is removed at its end; the blue picture shows at once and
// would fade out over 30 s when the row below fires; the clip stop below it
// clears the column.
const std::string playlist = playlist_file({R"(<PlaylistItemTrigger PreloadIndex="1" ClipTriggerMode="manual" FadeInTime="3000" FadeOutTime="300" ClearOnEnd="1" Type="1"/>
<PlaylistItemTrigger PreloadIndex="2" ClipPlayMode="oneshot" ClipTriggerMode="auto" FadeInTime="2000" FadeOutTime="500" ClearOnEnd="1" Type="1"/>
<PlaylistItemNone Type="0"/>
<PlaylistItemTrigger PreloadIndex="3" ClipTriggerMode="manual" FadeInTime="0" FadeOutTime="30000" ClearOnEnd="1" Type="1"/>
<PlaylistItemClear Type="4"/>
<PlaylistItemNone Type="0"/>
)"},
                                            {"Picture", "Movie", "After the movie", "Blue", "Stop", "End"});

// The output's centre on its way to a colour: whether a look on the way
// found one channel clearly between the background's and the colour's (a
// fade under way), and whether the colour came.
struct fade_seen {
    bool between = false;
    bool reached = false;
};

// `channel` picks the channel the colour is told apart by.
fade_seen watch_fade_in(const started_program& p, const kvl_test::rgba& background, const kvl_test::rgba& colour,
                        uint8_t kvl_test::rgba::*channel, int tolerance)
{
    fade_seen seen;
    const int low = int(background.*channel) + 40, high = int(colour.*channel) - 40;
    seen.reached = output_showing(
                       p,
                       [&](const kvl_test::screen_picture& s) {
                           const kvl_test::rgba c = s.at(s.w / 2, s.h / 2);
                           const int v = int(c.*channel);
                           if (v > low && v < high)
                               seen.between = true;
                           return centre_is(s, colour, tolerance);
                       },
                       20s)
                       .has_value();
    return seen;
}

TEST_F(ProgramStart, AShowsClipTriggersFadeTheirMediaInAdvanceAtTheMoviesEndAndAClipStopClearsTheColumn)
{
    const fs::path red_png = media_picture("red.png", red);
    const fs::path blue_png = media_picture("blue.png", blue);
    ASSERT_FALSE(red_png.empty());
    ASSERT_FALSE(blue_png.empty());
    const fs::path movie = home.path() / "media" / "green.mp4";
    std::string why;
    if (!kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x00ff00:size=64x36:rate=25", "-t", "5", "-c:v",
                               "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", movie.string()},
                              &why))
        KVL_SKIP_OR_FAIL("movie fixture: " + why);

    kvl_test::udp_peer reply_peer, state_peer;
    const uint16_t port = free_udp_port();
    const fs::path show = home.path() / "shows" / "clips.kvl";
    fs::create_directories(show.parent_path());
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"><playlistgrid cols=\"1\" cues=\"6\"/></misc><out sizeX=\"" +
                            std::to_string(output_w) + "\" sizeY=\"" + std::to_string(output_h) +
                            "\" posX=\"1560\" posY=\"820\"/></windows>",
                        loopback_osc(port, reply_peer.port(), state_peer.port()));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(write_show(show, preload_places({red_png.string(), movie.string(), blue_png.string()}),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml"),
                           {{"kvl_saved.kvlplaylist", playlist}}));

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender sender(port);
    ASSERT_TRUE(first_cue_reads(sender, reply_peer, "Picture")) << "the show's playlist was not read";
    const kvl_test::screen_picture empty = settled_output(p);
    ASSERT_EQ(empty.w, output_w) << "the output window drew no frames";
    const kvl_test::rgba background = empty.at(empty.w / 2, empty.h / 2);
    const auto is_empty = [&](const kvl_test::screen_picture& s) { return picture_box(s, background, 8).n == 0; };
    ASSERT_TRUE(is_empty(empty)) << "the output shows something before any Go";

    // A transport button acts on release: a remote 1, then 0.
    const auto go = [&] {
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
    };
    const auto cue_reaches = [&](float want) {
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;)
            if (const std::optional<float> v = receive_state_value(state_peer, active_cue); v && *v == want)
                return true;
        return false;
    };

    go();
    const fade_seen picture = watch_fade_in(p, background, red, &kvl_test::rgba::r, 8);
    ASSERT_TRUE(picture.reached) << "the picture's trigger put nothing red on the output";
    EXPECT_TRUE(picture.between) << "the picture came up without its fade";
    ASSERT_TRUE(cue_reaches(1));

    go();
    const fade_seen moving = watch_fade_in(p, background, green, &kvl_test::rgba::g, movie_tolerance);
    ASSERT_TRUE(moving.reached) << "the movie's trigger put nothing green on the output: "
                                << colour_text(settled_output(p).at(output_w / 2, output_h / 2));
    EXPECT_TRUE(moving.between) << "the movie came up without its fade";
    ASSERT_TRUE(cue_reaches(2));

    // No Go from here: the movie's end fires the next row and takes the movie off.
    EXPECT_TRUE(cue_reaches(3)) << "\"auto\" did not fire the next cue at the movie's end";
    ASSERT_TRUE(output_showing(p, is_empty, 20s)) << "the movie stayed on the output after its end";
    // Only a layer that is gone stays dark when the active layer is raised.
    sender.send_float(active_layer_opacity, 1);
    frames_after_input(p);
    EXPECT_TRUE(is_empty(settled_output(p))) << "the movie's layer was faded out, not removed";

    go();
    ASSERT_TRUE(output_showing(p, [](const auto& s) { return centre_is(s, blue, 8); }, 20s))
        << "the blue picture's trigger put nothing blue on the output";
    ASSERT_TRUE(cue_reaches(4));
    // The address the check above used reaches a live triggered layer.
    sender.send_float(active_layer_opacity, 0.5f);
    EXPECT_TRUE(output_showing(
        p, [&](const auto& s) { return !centre_is(s, blue, 8) && !is_empty(s); }, 20s))
        << "the active layer's opacity did not reach the triggered picture";

    // The clip stop takes the picture off within 20 s, where its own fade-out
    // from half would leave a sixth of it then.
    go();
    ASSERT_TRUE(output_showing(p, is_empty, 20s)) << "the clip stop left the picture on the output";
    EXPECT_TRUE(cue_reaches(5));
    EXPECT_EQ(run.terminate(), 0);
}

// A clip trigger in the play mode "stop" shows the movie's first picture;
// frame steps, forward and back, across key frames and to the first and the
// last picture, each show exactly the picture they aim at and stay there;
// a glide from there runs from that picture to its target. Movies by the
// ffmpeg command with every picture a key frame, with one every 10, and as
// MPEG-2 program streams, where a stretch of play and the slider's stop come
// first and seeks by position each show the picture they aim at.
class ProgramMovieSteps : public ProgramStart {
protected:
    void steps_show_their_pictures(kvl_test::test_movie which, bool play_first = false);
};

void ProgramMovieSteps::steps_show_their_pictures(kvl_test::test_movie which, bool play_first)
{
    struct step {
        int frames;
        int duration_ms;
        int shown; // the picture after the step
    };
    const std::vector<step> steps = {{5, 0, 5},   {1, 0, 6},   {-1, 0, 5}, {-3, 0, 2},  {11, 0, 13},
                                     {-4, 0, 9},  {20, 0, 29}, {1, 0, 30}, {19, 0, 49}, {-49, 0, 0},
                                     {1, 0, 1},   {10, 2000, 11}};
    std::string cells = "<PlaylistItemTrigger PreloadIndex=\"1\" ClipPlayMode=\"stop\" ClipTriggerMode=\"manual\" "
                        "FadeInTime=\"0\" FadeOutTime=\"0\" ClearOnEnd=\"0\" Type=\"1\"/>\n";
    std::vector<std::string> comments{"Stopped"};
    for (const step& s : steps) {
        cells += "<PlaylistItemFrameStep Frames=\"" + std::to_string(s.frames) + "\" Duration=\"" +
                 std::to_string(s.duration_ms) + "\" Transition=\"\" Type=\"13\"/>\n";
        comments.push_back("Step to " + std::to_string(s.shown));
    }
    std::string why;
    const fs::path movie = kvl_test::movie_file(which, &why);
    if (movie.empty())
        KVL_SKIP_OR_FAIL("movie fixture: " + why);
    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    const fs::path show = home.path() / "shows" / "steps.kvl";
    fs::create_directories(show.parent_path());
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><misc defaultshowfile=\"" + show.string() +
                            "\"><playlistgrid cols=\"1\" cues=\"" + std::to_string(comments.size()) +
                            "\"/></misc><out sizeX=\"" + std::to_string(output_w) + "\" sizeY=\"" +
                            std::to_string(output_h) + "\" posX=\"1560\" posY=\"820\"/></windows>",
                        loopback_osc(port, reply_peer.port(), 0));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(write_show(show, preload_places({movie.string()}),
                           kvl_test::file_bytes(home.path() / ".korvalith" / "config" / "config.xml"),
                           {{"kvl_saved.kvlplaylist", playlist_file({cells}, comments)}}));

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender sender(port);
    ASSERT_TRUE(first_cue_reads(sender, reply_peer, "Stopped")) << "the show's playlist was not read";
    const auto go = [&] {
        sender.send_float("/kvl/playlist/play", 1);
        sender.send_float("/kvl/playlist/play", 0);
    };
    // The picture the output shows a moment after it first showed `want`, or
    // the last one seen when it never did.
    const auto settles_on = [&](int want) {
        int seen = -1;
        const bool came = output_showing(
                              p,
                              [&](const auto& s) {
                                  seen = counted_output_index(s);
                                  return seen == want;
                              },
                              10s)
                              .has_value();
        if (!came)
            return seen;
        frames_after_input(p);
        output_showing(
            p,
            [&](const auto& s) {
                seen = counted_output_index(s);
                return seen >= 0;
            },
            5s);
        return seen;
    };
    go();
    EXPECT_EQ(settles_on(0), 0) << "the stopped movie at its start";
    int at = 0;
    if (play_first) {
        // A stretch of play at 1x, the slider's stop, then seeks: each shows
        // the picture its position falls in (the movie's 50 pictures share
        // 0 .. 1 evenly; a quarter into it, away from the rounding).
        const auto position = [&](int picture) {
            sender.send_float(clip_position, (float(picture) + 0.25f) / float(counted_pictures));
        };
        position(1);
        EXPECT_EQ(settles_on(1), 1) << "the seek before the play";
        sender.send_float(clip_speed, normal_speed);
        EXPECT_TRUE(output_showing(
                        p, [](const auto& s) { return counted_output_index(s) >= 30; }, 20s)
                        .has_value())
            << "the movie did not play";
        sender.send_float(clip_speed, standstill);
        for (const int picture : {20, 22, 26, 30, 33, 40, 12, 5}) {
            SCOPED_TRACE("seek to picture " + std::to_string(picture));
            position(picture);
            EXPECT_EQ(settles_on(picture), picture);
        }
        position(0);
        EXPECT_EQ(settles_on(0), 0) << "back at the start for the steps";
    }
    for (const step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(s.frames) + " from picture " + std::to_string(at));
        go();
        if (s.duration_ms > 0) {
            // On the way the pictures run forward from where the glide started.
            int last = at;
            output_showing(
                p,
                [&](const auto& shot) {
                    const int shown = counted_output_index(shot);
                    if (shown >= 0) {
                        // Coming to rest, the decoder's look-ahead may show the
                        // picture after the glide's end for a frame.
                        EXPECT_LE(shown, s.shown + 1);
                        if (shown <= s.shown) {
                            EXPECT_GE(shown, last) << "the glide went back or started elsewhere";
                            last = std::max(last, shown);
                        }
                    }
                    return shown == s.shown;
                },
                5s);
        }
        EXPECT_EQ(settles_on(s.shown), s.shown);
        at = s.shown;
    }
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramMovieSteps, EveryPictureAKeyFrame)
{
    steps_show_their_pictures(kvl_test::test_movie::counted_intra);
}

TEST_F(ProgramMovieSteps, AKeyFrameEveryTenPictures)
{
    steps_show_their_pictures(kvl_test::test_movie::counted_gop10);
}

// MPEG-2 in a program stream starts late and stamps only some packets; the
// seeks and steps come after a stretch of play.
TEST_F(ProgramMovieSteps, Mpeg2ProgramStreamAfterPlay)
{
    steps_show_their_pictures(kvl_test::test_movie::counted_mpeg2_ps, true);
}

TEST_F(ProgramMovieSteps, InterlacedMpeg2ProgramStreamAfterPlay)
{
    steps_show_their_pictures(kvl_test::test_movie::counted_mpeg2_ps_interlaced, true);
}

} // namespace
} // namespace kvl_program_test
