// The timer input's per-frame evaluation with nothing due (no mapping line,
// the clock moving 16 ms a frame) against breaking the same times into
// calendar fields with the C library alone (localtime_r), in the same run.
// Counters: `ratio` (evaluation time / baseline time), `goal` 10 with
// `goal_is_min` 0 (the ratio must stay at or below it), and `evaluation_ns`
// and `localtime_ns` per frame for scale.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "io/kvl_iotimer.h"
#include "utils/kvl_clockseam.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr int frames_per_iteration = 1000;
constexpr int64_t frame_ms = 16;
constexpr double goal_ratio = 10.0;
// 2021-06-21 12:00:00 UTC.
constexpr int64_t start_ms = int64_t(1624276800) * 1000;

void BM_TimerEvaluationAgainstLocaltime(benchmark::State& state)
{
    kvl_singleton_ref<kvl_config> conf; // held for the run, as the engine does
    kvl_manual_clock clock(start_ms, 10000);
    kvl_iotimer timer;
    kvl_bench::paired_timer pair(state);
    std::vector<int64_t> times(frames_per_iteration);
    int sink = 0;
    for (auto _ : state) {
        const int64_t first = clock.now_ms();
        pair.measured([&] {
            for (int i = 0; i < frames_per_iteration; ++i) {
                clock.advance(frame_ms);
                timer.on_frame_end();
            }
        });
        for (int i = 0; i < frames_per_iteration; ++i)
            times[size_t(i)] = first + (i + 1) * frame_ms;
        pair.baseline([&] {
            for (const int64_t ms : times) {
                const time_t s = time_t(ms / 1000);
                std::tm tm{};
                localtime_r(&s, &tm);
                sink += tm.tm_sec;
            }
        });
    }
    benchmark::DoNotOptimize(sink);
    // The evaluation watched the clock's time (no warp left running), and
    // localtime broke the times into fields.
    if (!kvl_bench::work_done(state, kvl_iotimer::lastcall_ms == clock.now_ms(), "the timer did not evaluate the clock") ||
        !kvl_bench::work_done(state, sink > 0, "localtime_r gave no fields"))
        return;
    const double frames = double(state.iterations()) * frames_per_iteration;
    kvl_bench::report_goal(state, pair.ratio(), goal_ratio, kvl_bench::goal_kind::at_most);
    state.counters["evaluation_ns"] = frames > 0 ? pair.measured_seconds() / frames * 1e9 : 0;
    state.counters["localtime_ns"] = frames > 0 ? pair.baseline_seconds() / frames * 1e9 : 0;
    state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_TimerEvaluationAgainstLocaltime)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
