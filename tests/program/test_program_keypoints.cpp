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

#include "show/kvl_calcframe.h"
#include "support/kvl_test_movies.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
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

    // The program started, its OSC taking messages on `port`, the output at
    // the screen's lower right, and the movie on one layer through its
    // preload place's Add, once (a second Add would put a second layer of it
    // on the output), until the output shows one of its pictures; the caller
    // checks HasFatalFailure() after it.
    void start_with_movie(const fs::path& file, int bars)
    {
        write_configuration(home.path(),
                            "<stability loglevel=\"0\"/><windows><out sizeX=\"" + std::to_string(output_w) +
                                "\" sizeY=\"" + std::to_string(output_h) +
                                "\" posX=\"1560\" posY=\"820\"/></windows>",
                            loopback_osc(port, reply_peer.port(), 0));
        ASSERT_FALSE(HasFatalFailure());
        run.emplace(home);
        wait_for_first_frame(disp.d, *run, p);
        ASSERT_FALSE(HasFatalFailure());
        osc.emplace(port);
        osc->send_string("/kvl/preload/1", file.string());
        frames_after_input(p);
        osc->send_float("/kvl/preload/1/Add", 1);
        osc->send_float("/kvl/preload/1/Add", 0);
        ASSERT_TRUE(output_showing(p, [&](const auto& s) { return counted_output_index(s, bars) >= 0; }, 60s)
                        .has_value())
            << "the movie did not reach the output";
    }

    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    std::optional<program_run> run;
    started_program p;
    std::optional<osc_sender> osc;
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
    start_with_movie(file, movie.bars);
    ASSERT_FALSE(HasFatalFailure());
    const auto index_of = [&](const kvl_test::screen_picture& s) { return counted_output_index(s, movie.bars); };
    const auto send = [&](const char* control, float v) {
        osc->send_float((std::string(clip_address) + control).c_str(), v);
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
    EXPECT_EQ(run->terminate(), 0);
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

// Every play mode on the HAP movie with the key points away from its ends,
// the pictures the output shows read over several frames: each mode keeps
// the play head where it puts it, the top stop on the first picture in
// every frame, and a loop after it goes back between the key points.
TEST_F(ProgramMovieKeyPoints, EveryPlayModeShowsItsPicturesWithKeyPointsAwayFromTheEnds)
{
    constexpr int frames = 750, bars = kvl_test::counted_long_bars;
    constexpr int keyin = 300, keyout = 450;
    // The output's pictures read after each mode came: each at least three
    // output frames after the one before.
    constexpr int looks = 10;
    // The picture shown may lag the play head by a picture or two.
    constexpr int lag = 2;
    // Jitter moves up to five pictures either way of the loop.
    constexpr int jitter = 5;
    const auto mode = [](int index) { return float(index) / 6.0f; };
    const struct {
        const char* what;
        float mode;
        int from; // the loop sent there first; -1 plays on from the row before
        int lo, hi;      // every picture within
        bool still;      // every picture the same
        bool moves;      // not every picture the same
    } rows[] = {
        {"stop", mode(kvl_calcframe::mode_stop), 400, keyin, keyout, true, false},
        {"loop", mode(kvl_calcframe::mode_loop), 420, keyin - lag, keyout + lag, false, true},
        {"one-shot, stopped before key-out", mode(kvl_calcframe::mode_oneshot), 420, keyout - lag, keyout, true,
         false},
        {"bounce", mode(kvl_calcframe::mode_bounce), 400, keyin - lag, keyout + lag, false, false},
        {"jitter", mode(kvl_calcframe::mode_jitter), 400, keyin - jitter - lag, keyout + jitter + lag, false,
         true},
        {"random", mode(kvl_calcframe::mode_random), 400, keyin - lag, keyout + lag, false, true},
        {"the top stop, on the first picture", mode(kvl_calcframe::mode_top_stop), 400, 0, 0, true, false},
        {"loop after the top stop", mode(kvl_calcframe::mode_loop), -1, keyin - lag, keyout + lag, false, true},
    };

    std::string why;
    const fs::path file = kvl_test::movie_file(kvl_test::test_movie::counted_long_hap, &why);
    if (file.empty())
        KVL_SKIP_OR_FAIL("movie fixture: " + why);
    start_with_movie(file, bars);
    ASSERT_FALSE(HasFatalFailure());
    const auto send = [&](const char* control, float v) {
        osc->send_float((std::string(clip_address) + control).c_str(), v);
    };
    const auto at = [&](int picture) { return float(picture) / float(frames); };
    const auto index_of = [&](const kvl_test::screen_picture& s) { return counted_output_index(s, bars); };
    // The first picture within [from, to] the output shows, or the last one
    // seen when none came.
    const auto first_within = [&](int from, int to) {
        int seen = -1;
        output_showing(
            p,
            [&](const auto& s) {
                seen = index_of(s);
                return seen >= from && seen <= to;
            },
            15s);
        return seen;
    };
    send("KeyIn", at(keyin));
    send("KeyOut", at(keyout));

    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.from >= 0) {
            send("Mode", mode(kvl_calcframe::mode_loop));
            send("Speed", speed_normal);
            send("Position", at(r.from));
            const int came = first_within(r.from, keyout);
            ASSERT_TRUE(came >= r.from && came <= keyout)
                << "the loop sent to " << r.from << " did not show; the output shows " << came;
        }
        send("Mode", r.mode);
        // A mode that stands is read once it stood for two looks.
        int came = -1, before = -1;
        output_showing(
            p,
            [&](const auto& s) {
                before = std::exchange(came, index_of(s));
                return came >= r.lo && came <= r.hi && (!r.still || came == before);
            },
            15s);
        ASSERT_TRUE(came >= r.lo && came <= r.hi && (!r.still || came == before))
            << "the output never showed a picture in " << r.lo << ".." << r.hi << (r.still ? " standing" : "")
            << "; it shows " << came;
        std::vector<int> seen;
        std::string shown;
        for (int i = 0; i < 3 * looks && int(seen.size()) < looks; ++i) {
            const int k = index_of(grab_output(p));
            if (k < 0)
                continue;
            seen.push_back(k);
            shown += " " + std::to_string(k);
        }
        ASSERT_EQ(int(seen.size()), looks) << "the output's pictures could not be read:" << shown;
        const auto [least, most] = std::minmax_element(seen.begin(), seen.end());
        EXPECT_TRUE(*least >= r.lo && *most <= r.hi)
            << "a picture outside " << r.lo << ".." << r.hi << ", the output showed" << shown;
        if (r.still) {
            EXPECT_EQ(*least, *most) << "the picture did not stand, the output showed" << shown;
        }
        if (r.moves) {
            EXPECT_NE(*least, *most) << "the picture stood, the output showed" << shown;
        }
    }
    EXPECT_EQ(run->terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
