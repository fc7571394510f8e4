// DXT5 compression of one 1920 x 1080 frame by each compressor the quality table
// uses, an OpenMP team of 8 against a team of 1 of the same routine, both timed
// in the same iteration. Counters: "ratio" the speed-up, "goal" 6 with
// "goal_is_min" 1 (the speed-up must reach it; with fewer than 8 cores the
// ratio is only reported), and the cores it had.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "media/kvl_mtcompress.h"

namespace {

constexpr int frame_w = 1920, frame_h = 1080;
constexpr int team_of_eight = 8;
constexpr double goal_speedup = 6.0;

std::vector<unsigned char> test_frame()
{
    std::vector<unsigned char> px(size_t(frame_w) * frame_h * 4);
    for (int y = 0; y < frame_h; ++y)
        for (int x = 0; x < frame_w; ++x) {
            unsigned char* p = &px[(size_t(y) * frame_w + x) * 4];
            p[0] = uint8_t(x * 255 / frame_w);
            p[1] = uint8_t(y * 255 / frame_h);
            p[2] = uint8_t(((x >> 5) ^ (y >> 5)) & 1 ? 220 : 30);
            p[3] = uint8_t(255 - ((x + y) & 0xFF));
        }
    return px;
}

double seconds_of(mt_dxt5_compressor fn, int team, const std::vector<unsigned char>& src,
                  std::vector<unsigned char>& dst)
{
    omp_set_num_threads(team);
    const auto t0 = std::chrono::steady_clock::now();
    fn(src.data(), dst.data(), frame_w, frame_h);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DXT5TeamOfEightAgainstOne(benchmark::State& state)
{
    const mt_dxt5_compressor fn = mt_dxt5_compressor_for_quality(int(state.range(0)));
    const std::vector<unsigned char> src = test_frame();
    std::vector<unsigned char> dst(mt_dxt5_size(frame_w, frame_h));
    // Both teams once first: the first region of a team size starts its threads.
    seconds_of(fn, 1, src, dst);
    seconds_of(fn, team_of_eight, src, dst);
    double one = 0, eight = 0;
    for (auto _ : state) {
        one += seconds_of(fn, 1, src, dst);
        eight += seconds_of(fn, team_of_eight, src, dst);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    const double speedup = eight > 0 ? one / eight : 0;
    state.counters["team1_ms"] = one * 1000.0 / double(state.iterations());
    state.counters["team8_ms"] = eight * 1000.0 / double(state.iterations());
    state.counters["ratio"] = speedup;
    state.counters["goal"] = goal_speedup;
    state.counters["goal_is_min"] = 1;
    state.counters["cores"] = cores;
    std::string label = cores >= unsigned(team_of_eight)
                            ? (speedup >= goal_speedup ? "goal met (>= 6x)" : "GOAL MISSED (< 6x)")
                            : "fewer than 8 cores: ratio only";
    state.SetLabel(label);
}
// Quality 0 fast SSE2, 1 stb_dxt, 2 libsquish cluster fit.
BENCHMARK(BM_DXT5TeamOfEightAgainstOne)
    ->Arg(mt_quality_very_fast)
    ->Arg(mt_quality_fast)
    ->Arg(mt_quality_excellent)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
