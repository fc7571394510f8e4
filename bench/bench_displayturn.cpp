// The copy up of a turned movie's picture, once per shown frame on the decoder
// thread: a 1920 x 1080 picture turned a quarter (the costliest turn: rows
// become columns) as packed 4:2:0 planes and as BGRA, against the straight
// copy every unturned movie makes of the same planes in the same run. No
// display needed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "media/kvl_displayturn.h"

namespace {

using kvl_displayturn::t_turn;

constexpr unsigned frame_w = 1920, frame_h = 1080;
// A quarter turn writes columns where the straight copy writes whole rows at
// memory speed: the goals keep it within a few milliseconds a 1080p picture
// (one-byte planes move byte by byte; four-byte pixels gain most from the
// tiles, without which they take some twelve straight copies).
constexpr double goal_ratio_yuv420 = 16.0, goal_ratio_bgra = 8.0;

struct plane {
    unsigned w, h, bpp;
    std::vector<uint8_t> src, dst;
};

std::vector<plane> planes_of(bool yuv420)
{
    std::vector<plane> planes;
    if (yuv420) {
        planes.push_back({frame_w, frame_h, 1, {}, {}});
        planes.push_back({frame_w / 2, frame_h / 2, 1, {}, {}});
        planes.push_back({frame_w / 2, frame_h / 2, 1, {}, {}});
    } else {
        planes.push_back({frame_w, frame_h, 4, {}, {}});
    }
    for (plane& p : planes) {
        p.src.resize(size_t(p.w) * p.h * p.bpp);
        for (size_t i = 0; i < p.src.size(); ++i)
            p.src[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        p.dst.assign(p.src.size(), 0);
    }
    return planes;
}

void copy_planes(std::vector<plane>& planes, t_turn turn)
{
    for (plane& p : planes) {
        unsigned sw = 0, sh = 0;
        kvl_displayturn::shown_size(turn, p.w, p.h, sw, sh);
        kvl_displayturn::turn_plane(p.src.data(), ptrdiff_t(p.w) * p.bpp, p.w, p.h, p.bpp, turn, p.dst.data(),
                                    ptrdiff_t(sw) * p.bpp);
    }
    benchmark::ClobberMemory();
}

void BM_DisplayTurnQuarterAgainstStraightCopy(benchmark::State& state)
{
    const bool yuv420 = state.range(0) != 0;
    std::vector<plane> planes = planes_of(yuv420);
    kvl_bench::paired_timer timer(state);
    for (auto _ : state) {
        timer.baseline([&] { copy_planes(planes, t_turn::none); });
        timer.measured([&] { copy_planes(planes, t_turn::quarter_right); });
    }
    // The last turned copy holds the source's first pixel at the top right.
    const plane& p = planes.front();
    const bool turned = std::equal(p.src.begin(), p.src.begin() + p.bpp, p.dst.begin() + (p.h - 1) * p.bpp);
    if (!kvl_bench::work_done(state, turned, "the quarter turn did not move the first pixel"))
        return;
    state.counters["straight_ms"] = timer.baseline_seconds() * 1000.0 / double(state.iterations());
    state.counters["turned_ms"] = timer.measured_seconds() * 1000.0 / double(state.iterations());
    kvl_bench::report_goal(state, timer.ratio(), yuv420 ? goal_ratio_yuv420 : goal_ratio_bgra,
                           kvl_bench::goal_kind::at_most);
}
// 1: packed 4:2:0 planes; 0: BGRA.
BENCHMARK(BM_DisplayTurnQuarterAgainstStraightCopy)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(100);

} // namespace
