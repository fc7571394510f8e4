#pragma once
// How a benchmark states its speed goal, so that scripts/bench prints every
// goal from the counters alone: "ratio" (the measured figure against its
// baseline of the same run), "goal", "goal_is_min" (1 when the ratio must be
// at least the goal, 0 when at most) and, where the goal stands against a
// floor measured in the same run, "floor_ratio" (the floor against the same
// baseline). And a timer that times a measured step and its baseline in the
// same iteration, so both see the same machine. Main thread of the benchmark.
#include <benchmark/benchmark.h>

#include <chrono>

namespace kvl_bench {

enum class goal_kind { at_most, at_least };

inline void report_goal(benchmark::State& state, double ratio, double goal, goal_kind kind)
{
    state.counters["ratio"] = ratio;
    state.counters["goal"] = goal;
    state.counters["goal_is_min"] = kind == goal_kind::at_least ? 1 : 0;
}

inline void report_goal(benchmark::State& state, double ratio, double goal, goal_kind kind, double floor_ratio)
{
    report_goal(state, ratio, goal, kind);
    state.counters["floor_ratio"] = floor_ratio;
}

// Seconds spent in the measured step and in the baseline, summed over the
// iterations; the iteration's own time is the measured step's (for benchmarks
// registered with UseManualTime).
class paired_timer {
public:
    explicit paired_timer(benchmark::State& state) : m_state(state) {}
    paired_timer(const paired_timer&) = delete;
    paired_timer& operator=(const paired_timer&) = delete;

    template <class F> void measured(F&& step)
    {
        const double s = time(step);
        m_measured += s;
        m_state.SetIterationTime(s);
    }
    template <class F> void baseline(F&& step) { m_baseline += time(step); }
    // A measured step timed by the caller (one that starts on another thread).
    void measured_seconds(double s)
    {
        m_measured += s;
        m_state.SetIterationTime(s);
    }

    double measured_seconds() const { return m_measured; }
    double baseline_seconds() const { return m_baseline; }
    // Measured over baseline; 0 before anything was timed.
    double ratio() const { return m_baseline > 0 ? m_measured / m_baseline : 0; }

private:
    template <class F> static double time(F& step)
    {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    benchmark::State& m_state;
    double m_measured = 0, m_baseline = 0;
};

} // namespace kvl_bench
