// A movie loops on a layer of the running program at normal speed while its
// key points are moved past the play head over OSC, as an operator sets an
// in-point ahead of a playing movie or an out-point behind it: the output
// goes to the picture the key points put the play head on about as fast as a
// Position seek from the same place goes there under the same load, and
// plays on from it. Movies whose every picture shows its own index (H.264
// with every picture a key frame, with one every 10 and one every 250, and
// HAP), read back from the output window.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include "support/kvl_test_movies.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

constexpr int output_w = 320, output_h = 180;
// The key points may take the output to their picture at most this many
// times as late as a Position seek from the same place took it there, plus
// landing_frames: the load of the moment slows both alike, where decoding
// a movie up to the picture one by one takes seconds more.
constexpr int seek_ratio = 2;
constexpr int landing_frames = 12;
// A picture this close before the aimed one counts as arriving (the clock's
// rounding).
constexpr int landing_before = 2;
// A picture within this many after the aimed one is taken for the arrival;
// every row's old picture lies further away.
constexpr int arrival_window = 400;

// In pictures of the movie; each lands on a key frame of every kind, so
// that a seek there decodes one picture, where decoding up to it from the
// play head takes hundreds.
struct key_move {
    const char* what;
    int from;   // the picture the play head is sent to first
    int keyin;  // then the key points, key-in first: with key-out first,
    int keyout; // a key-out behind the play head would already move it
    int lands;  // the picture they put the play head on
};

struct keyed_movie {
    kvl_test::test_movie which;
    int frames;
    int bars;
    std::vector<key_move> moves;
};

class ProgramMovieKeyPoints : public ProgramStart {
protected:
    void key_points_move_the_picture(const keyed_movie& m);
};

// The 30 s counted movies.
keyed_movie short_movie(kvl_test::test_movie which)
{
    return {which,
            750,
            kvl_test::counted_long_bars,
            {{"key-in ahead of the play head", 60, 500, 750, 500},
             {"key-out behind the play head, looping to key-in", 700, 250, 400, 250}}};
}

void ProgramMovieKeyPoints::key_points_move_the_picture(const keyed_movie& movie)
{
    std::string why;
    const fs::path file = kvl_test::movie_file(movie.which, &why);
    if (file.empty())
        KVL_SKIP_OR_FAIL("movie fixture: " + why);
    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><out sizeX=\"" + std::to_string(output_w) +
                            "\" sizeY=\"" + std::to_string(output_h) +
                            "\" posX=\"1560\" posY=\"820\"/></windows>",
                        loopback_osc(port, reply_peer.port(), 0));
    ASSERT_FALSE(HasFatalFailure());

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(port);
    const auto index_of = [&](const kvl_test::screen_picture& s) { return counted_output_index(s, movie.bars); };
    // The movie on one layer through its preload place's Add, once: a
    // second Add would put a second layer of it on the output.
    osc.send_string("/kvl/preload/1", file.string());
    frames_after_input(p);
    osc.send_float("/kvl/preload/1/Add", 1);
    osc.send_float("/kvl/preload/1/Add", 0);
    ASSERT_TRUE(output_showing(p, [&](const auto& s) { return index_of(s) >= 0; }, 60s).has_value())
        << "the movie did not reach the output";

    const auto send = [&](const char* control, float v) {
        osc.send_float((std::string(clip_address) + control).c_str(), v);
    };
    const auto at = [&](int picture) { return float(picture) / float(movie.frames); };
    // The first picture the output shows within [from, to], or the last one
    // seen when none came.
    const auto first_within = [&](int from, int to, std::chrono::milliseconds timeout) {
        int seen = -1;
        output_showing(
            p,
            [&](const auto& s) {
                seen = index_of(s);
                return seen >= from && seen <= to;
            },
            timeout);
        return seen;
    };
    // How many pictures past `lands` the output first shows one near it;
    // -1 when it never does.
    int last_seen = -1;
    const auto lateness = [&](int lands) {
        const int first = first_within(lands - landing_before, lands + arrival_window, 30s);
        last_seen = first;
        return first >= lands - landing_before && first <= lands + arrival_window ? std::max(0, first - lands) : -1;
    };
    // The movie plays on from the picture it showed: it does not stand.
    const auto plays_on_from = [&](int shown) {
        const int on = first_within(shown + 2, shown + arrival_window, 15s);
        return on >= shown + 2 && on <= shown + arrival_window;
    };
    // Playing from `from` between the whole movie's key points, sent there by
    // a Position seek.
    const auto play_from = [&](int from) {
        send("Mode", mode_loop);
        send("Speed", speed_normal);
        send("KeyIn", 0);
        send("KeyOut", 1);
        send("Position", at(from));
        const int late = lateness(from);
        EXPECT_GE(late, 0) << "the Position seek to " << from << " never showed; the output shows " << last_seen;
        EXPECT_TRUE(late < 0 || plays_on_from(from + late))
            << "the movie stands after the Position seek to " << from;
        return late >= 0;
    };

    for (const key_move& m : movie.moves) {
        SCOPED_TRACE(m.what);
        // How late a Position seek from the same place reaches the picture
        // under the load of the moment.
        ASSERT_TRUE(play_from(m.from));
        send("Position", at(m.lands));
        const int seek_late = lateness(m.lands);
        ASSERT_GE(seek_late, 0) << "the Position seek to " << m.lands << " never showed; the output shows "
                                << last_seen;

        ASSERT_TRUE(play_from(m.from));
        send("KeyIn", at(m.keyin));
        send("KeyOut", at(m.keyout));
        const int late = lateness(m.lands);
        ASSERT_GE(late, 0) << "the key points' picture " << m.lands << " never showed; the output shows "
                           << last_seen;
        EXPECT_LE(late, seek_ratio * seek_late + landing_frames)
            << "the picture stood while the play head ran on: it reached " << m.lands << " " << late
            << " pictures late, a Position seek from the same place " << seek_late;
        EXPECT_TRUE(plays_on_from(m.lands + late)) << "the movie does not play on from the key points' picture";
    }
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramMovieKeyPoints, EveryPictureAKeyFrame)
{
    key_points_move_the_picture(short_movie(kvl_test::test_movie::counted_long_intra));
}

TEST_F(ProgramMovieKeyPoints, AKeyFrameEveryTenPictures)
{
    key_points_move_the_picture(short_movie(kvl_test::test_movie::counted_long_gop10));
}

TEST_F(ProgramMovieKeyPoints, Hap)
{
    key_points_move_the_picture(short_movie(kvl_test::test_movie::counted_long_hap));
}

TEST_F(ProgramMovieKeyPoints, AKeyFrameEvery250Pictures)
{
    key_points_move_the_picture(short_movie(kvl_test::test_movie::counted_long_gop250));
}

} // namespace
} // namespace kvl_program_test
