// Frame pacing of the real frame timer at 60 frames per second over 3000 idle
// frames: the PortTime tick posts frame events to a real main canvas (no
// engine, so each frame is the frame handler's bookkeeping only) and the
// toolkit's event loop dispatches them. The baseline in the same run is a plain
// loop on the main thread that sleeps until each next period with
// std::this_thread::sleep_until. Both report the median, 99th percentile and
// largest interval between frame starts and the frames dropped (an interval
// longer than one and a half periods counts the periods it skipped). The goal:
// the timer's 99th percentile no worse than the plain loop's of the same run
// plus 0.2 ms. Counters of the timer: "ratio" its 99th percentile over the
// plain loop's plus 0.2 ms, "goal" 1, "goal_is_min" 0 (the ratio must stay at
// or below it). The plain loop measured by its own benchmark in the same run
// is the baseline; when that one is filtered out the timer's runs it first.
#include <benchmark/benchmark.h>

#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "bench_work.h"
#include "bench_gl_pool.h"
#include "canvas/kvl_glcanvas.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int kFramerate = 60;
constexpr int kFrames = 3000;
constexpr double kPeriodMs = 1000.0 / kFramerate;
constexpr double kAllowanceMs = 0.2;

// The plain loop's 99th percentile in this run, once measured.
std::optional<double> g_plain_p99_ms;

double p99_of(std::vector<double> sorted)
{
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

std::vector<double> intervals_of(const std::vector<clock_type::time_point>& starts)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < starts.size(); ++i)
        intervals.push_back(std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count());
    return intervals;
}

std::vector<clock_type::time_point> plain_loop_starts()
{
    std::vector<clock_type::time_point> starts;
    starts.reserve(kFrames);
    const auto period =
        std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double, std::milli>(kPeriodMs));
    auto next = clock_type::now();
    for (int i = 0; i < kFrames; ++i) {
        std::this_thread::sleep_until(next);
        starts.push_back(clock_type::now());
        next += period;
    }
    return starts;
}

void report(benchmark::State& state, const std::vector<clock_type::time_point>& starts)
{
    const std::vector<double> intervals = intervals_of(starts);
    if (intervals.empty())
        return;
    int64_t dropped = 0;
    for (double d : intervals)
        if (d > 1.5 * kPeriodMs)
            dropped += int64_t(std::lround(d / kPeriodMs)) - 1;
    std::vector<double> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    state.counters["period_ms"] = kPeriodMs;
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["p99_ms"] = p99_of(intervals);
    state.counters["max_ms"] = sorted.back();
    state.counters["dropped"] = double(dropped);
    state.counters["frames"] = double(starts.size());
}

void BM_FramePacingSleepUntilLoop(benchmark::State& state)
{
    for (auto _ : state) {
        const std::vector<clock_type::time_point> starts = plain_loop_starts();
        if (!kvl_bench::work_done(state, starts.size() == size_t(kFrames), "the loop ran short of its frames"))
            break;
        report(state, starts);
        if (starts.size() > 1)
            g_plain_p99_ms = p99_of(intervals_of(starts));
    }
}
BENCHMARK(BM_FramePacingSleepUntilLoop)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FramePacingFrameTimer(benchmark::State& state)
{
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("needs a display with GL");
        return;
    }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/performance/", "framerate", kFramerate);

    size_t frames_seen = 0;
    for (auto _ : state) {
        std::vector<clock_type::time_point> starts;
        starts.reserve(kFrames);
        std::unique_ptr<wxEventLoopBase> loop(wxTheApp->GetTraits()->CreateEventLoop());
        kvl_glcanvas_shell shell;
        // Asked by the frame handler right after its re-entry check: the frame's start.
        shell.events_pending = [&] {
            starts.push_back(clock_type::now());
            if (starts.size() >= size_t(kFrames))
                loop->ScheduleExit();
            return false;
        };
        kvl_glcanvas_install_shell(std::move(shell));

        auto* frame = new wxFrame(nullptr, wxID_ANY, "frame pacing", wxPoint(0, 0), wxSize(320, 200));
        auto* canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        frame->Show();
        kvl_test::pump_events(std::chrono::milliseconds(100));
        {
            kvl_timer timer(canvas);
            timer.Notify(); // starts the tick thread
            loop->Run();
            kvl_timer::stop_ticking();
        }
        frames_seen = starts.size();
        report(state, starts);
        if (!g_plain_p99_ms) {
            const std::vector<clock_type::time_point> plain = plain_loop_starts();
            g_plain_p99_ms = p99_of(intervals_of(plain));
        }
        if (starts.size() > 1) {
            state.counters["plain_p99_ms"] = *g_plain_p99_ms;
            state.counters["ratio"] = p99_of(intervals_of(starts)) / (*g_plain_p99_ms + kAllowanceMs);
            state.counters["goal"] = 1.0;
            state.counters["goal_is_min"] = 0;
        }

        frame->Destroy();
        kvl_test::pump_events(std::chrono::milliseconds(20));
        kvl_glcanvas_clear_shell();
        kvl_bench::make_pool_context_current();
    }
    kvl_bench::work_done(state, frames_seen >= size_t(kFrames), "the timer ran short of its frames");
}
BENCHMARK(BM_FramePacingFrameTimer)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
