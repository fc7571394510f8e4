// Position seeks over OSC into a movie that plays at normal speed on a layer
// of the running program while other threads keep half the cores busy, as a
// lighting desk seeks a movie on a busy machine: each seek, forward or back,
// across groups of pictures or within one, reaches its picture on the output
// within a few times the decode from its key frame (timed in this process
// under the same load), and on its way the output never steps back to an
// older picture. A 960 x 540 movie with a key frame every 250 pictures, each
// picture showing its own index, read back from the output window.
#include "program/program_fixture.h"
#include "program/program_media_support.h"

#include "support/kvl_test_movies.h"

#include "media/kvl_ffdecoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kvl_program_test {
namespace {

using steady = std::chrono::steady_clock;
using seconds_d = std::chrono::duration<double>;

constexpr int output_w = 320, output_h = 180;
constexpr int movie_frames = 750;
constexpr int gop = 250;
constexpr double movie_fps = 25.0;
// A seek may take this long plus seek_decode_ratio times the decode from its
// key frame to its picture: the OSC message's frame, the output's frames and
// the read-back, on a loaded machine.
constexpr double seek_overhead_s = 2.5;
constexpr double seek_decode_ratio = 4.0;
// A seek that has not landed this long after its bound never will.
constexpr auto never_lands = 10s;
// After this many seeks gone wrong the rest tells nothing new.
constexpr int seeks_wrong_at_most = 3;
// A picture this close before the aimed one counts as arriving (the clock's
// rounding).
constexpr int landing_before = 2;
// Pictures past the aimed one plus the clip time since the seek that still
// count as its landing.
constexpr int landing_after = 12;
// Seeks spread at random over the movie, each at least this far from the
// last, so that the pictures before it never fall into its landing window in
// the time a seek may take.
constexpr int random_seeks = 50;
constexpr int least_jump = 200;
// Seeks aim no later than this in the movie, so that the clip does not loop
// before a late one is seen.
constexpr int last_target = movie_frames - 100;
// Then within groups of pictures, forward and back.
constexpr int within_groups[] = {5, 165, 260, 430, 300, 520, 640, 520};

// Busy loops on half the cores for the scope.
class core_load {
public:
    core_load()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency() / 2);
        for (unsigned i = 0; i < n; ++i)
            threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~core_load()
    {
        stop.store(true);
        for (std::thread& t : threads)
            t.join();
    }
    core_load(const core_load&) = delete;
    core_load& operator=(const core_load&) = delete;

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// Seconds a decoder takes here from the seek to a key frame to the last
// picture of its group; negative when the movie cannot be decoded.
double group_decode_seconds(const fs::path& movie)
{
    kvl::ffdec::Decoder d(movie.string().c_str(), 0);
    if (d.open() != kvl::ffdec::Ok)
        return -1.0;
    const auto start = steady::now();
    if (d.setFrameByTime(int64_t(gop * 1000 / movie_fps)) != kvl::ffdec::Ok)
        return -1.0;
    for (int i = 1; i < gop; ++i)
        if (d.nextFrame() != kvl::ffdec::Ok)
            return -1.0;
    return seconds_d(steady::now() - start).count();
}

struct seek_seen {
    int target = 0;
    int landed = -1; // the picture it landed on; -1 when none came
    double after_s = -1.0;
    int stepped_from = -1, stepped_to = -1; // a step back on its way
    int last_shown = -1;                    // the output's picture when none came
};

class ProgramMovieSeek : public ProgramStart {};

TEST_F(ProgramMovieSeek, PositionSeeksReachTheirPictureInTimeOnABusyMachine)
{
    const kvl_test::test_movie which = kvl_test::test_movie::counted_long_gop250_540p;
    KVL_TEST_MOVIE(file, which);
    const kvl_test::test_movie_info& movie = kvl_test::describe(which);
    kvl_test::udp_peer reply_peer;
    const uint16_t port = free_udp_port();
    // The output renders at the movie's size, scaled into its window: a layer
    // shows a movie at its own pixels.
    write_configuration(home.path(),
                        "<stability loglevel=\"0\"/><windows><out sizeX=\"" + std::to_string(output_w) +
                            "\" sizeY=\"" + std::to_string(output_h) +
                            "\" posX=\"1560\" posY=\"820\" use_different_rendersize=\"1\" rendersizeX=\"" +
                            std::to_string(movie.width) + "\" rendersizeY=\"" + std::to_string(movie.height) +
                            "\"/></windows>",
                        loopback_osc(port, reply_peer.port(), 0));
    ASSERT_FALSE(HasFatalFailure());

    program_run run(home);
    started_program p;
    wait_for_first_frame(disp.d, run, p);
    ASSERT_FALSE(HasFatalFailure());
    osc_sender osc(port);
    const auto index_of = [&](const kvl_test::screen_picture& s) {
        return counted_output_index(s, kvl_test::counted_long_bars);
    };
    osc.send_string("/kvl/preload/1", file.string());
    frames_after_input(p);
    osc.send_float("/kvl/preload/1/Add", 1);
    osc.send_float("/kvl/preload/1/Add", 0);
    ASSERT_TRUE(output_showing(
                    p, [&](const auto& s) { return index_of(s) >= 0; }, 60s)
                    .has_value())
        << "the movie did not reach the output";
    const auto send = [&](const char* control, float v) {
        osc.send_float((std::string(clip_address) + control).c_str(), v);
    };
    send("Mode", mode_loop);
    send("Speed", speed_normal);

    std::mt19937 random(20260108);
    std::uniform_int_distribution<int> place(0, last_target);
    std::vector<int> targets;
    for (int last = 0; int(targets.size()) < random_seeks;) {
        const int t = place(random);
        if (std::abs(t - last) < least_jump)
            continue;
        targets.push_back(t);
        last = t;
    }
    targets.insert(targets.end(), std::begin(within_groups), std::end(within_groups));

    core_load load;
    // The decode from a key frame, timed before the seeks and after them: the
    // longer time judges them all.
    double decode_s = group_decode_seconds(file);
    ASSERT_GT(decode_s, 0.0) << "the movie does not decode here";
    const auto bound_s = [&](int target) {
        return seek_overhead_s + seek_decode_ratio * decode_s * double(target % gop + 1) / double(gop);
    };
    std::vector<seek_seen> seen;
    int shown = -1, wrong = 0;
    for (const int target : targets) {
        send("Position", float(target) / float(movie_frames));
        const auto sent = steady::now();
        seek_seen s;
        s.target = target;
        output_showing(
            p,
            [&](const auto& picture) {
                const int i = index_of(picture);
                if (i < 0)
                    return false;
                const double t = seconds_d(steady::now() - sent).count();
                if (i >= target - landing_before && i <= target + int(t * movie_fps) + landing_after) {
                    s.landed = i;
                    s.after_s = t;
                    return true;
                }
                if (shown >= 0 && i < shown && s.stepped_to < 0) {
                    s.stepped_from = shown;
                    s.stepped_to = i;
                }
                shown = i;
                return false;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(seconds_d(bound_s(target))) + never_lands);
        if (s.landed >= 0)
            shown = s.landed;
        else
            s.last_shown = shown;
        seen.push_back(s);
        if ((s.landed < 0 || s.after_s > bound_s(target) || s.stepped_to >= 0) &&
            ++wrong >= seeks_wrong_at_most)
            break;
    }
    decode_s = std::max(decode_s, group_decode_seconds(file));
    std::printf("decode of a group of pictures: %.3f s\n", decode_s);
    for (const seek_seen& s : seen) {
        std::printf("to %d: landed on %d after %.2f s (bound %.2f s)\n", s.target, s.landed, s.after_s,
                    bound_s(s.target));
        EXPECT_GE(s.landed, 0) << "the seek to " << s.target << " never showed; the output shows "
                               << s.last_shown;
        EXPECT_TRUE(s.landed < 0 || s.after_s <= bound_s(s.target))
            << "the seek to " << s.target << " took " << s.after_s << " s";
        EXPECT_LT(s.stepped_to, 0) << "on the way to " << s.target << " the output stepped back from "
                                   << s.stepped_from << " to " << s.stepped_to;
    }
    EXPECT_EQ(run.terminate(), 0);
}

} // namespace
} // namespace kvl_program_test
