// DXT5 compression of one 1920 x 1080 frame by each compressor the quality table
// uses, an OpenMP team of 8 against a team of 1 of the same routine, both timed
// in the same iteration. Counters: "ratio" the speed-up, "goal" 6 with
// "goal_is_min" 1 (the speed-up must reach it; with fewer than 8 cores the
// ratio is only reported), and the cores it had. Beside it, timed in the same
// iteration, the floor: what this machine gives eight threads for the same
// frame with no team at all: eight threads started before the clock and
// waiting awake, taking the block rows from one counter
// ("floor_ratio" the floor's speed-up over the team of 1, "to_floor" the
// team's speed-up over it). A busy machine keeps the team's late members, and
// the floor's, from their cores alike: where the floor misses the goal too,
// no team can meet it there.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_work.h"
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

// The floor: the caller and seven threads, started and spinning before the
// clock, taking the frame's block rows from one counter and compressing each
// as an image of its own (a row of blocks is a contiguous image and its blocks
// a contiguous run of the output), with no team to start or to wait for.
double floor_seconds(mt_dxt5_compressor fn, const std::vector<unsigned char>& src, std::vector<unsigned char>& dst)
{
    const int block_rows = (frame_h + 3) / 4;
    const size_t row_bytes = size_t(frame_w) * 4 * 4;
    const size_t row_blocks_bytes = size_t((frame_w + 3) / 4) * 16;
    std::atomic<int> next{0}, rows_done{0}, ready{0};
    std::atomic<bool> go{false};
    auto work = [&] {
        for (int r; (r = next.fetch_add(1)) < block_rows; ++rows_done)
            fn(src.data() + size_t(r) * row_bytes, dst.data() + size_t(r) * row_blocks_bytes, frame_w,
               std::min(4, frame_h - r * 4));
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < team_of_eight; ++t)
        threads.emplace_back([&] {
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            work();
        });
    while (ready.load() < team_of_eight - 1)
        std::this_thread::yield();
    const auto t0 = std::chrono::steady_clock::now();
    go = true;
    work();
    // The frame is done when its last row is, not when every thread is back.
    while (rows_done.load() < block_rows)
        std::this_thread::yield();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    for (std::thread& t : threads)
        t.join();
    return s;
}

void BM_DXT5TeamOfEightAgainstOne(benchmark::State& state)
{
    const mt_dxt5_compressor fn = mt_dxt5_compressor_for_quality(int(state.range(0)));
    const std::vector<unsigned char> src = test_frame();
    std::vector<unsigned char> dst(mt_dxt5_size(frame_w, frame_h));
    // Both teams once first: the first region of a team size starts its threads.
    seconds_of(fn, 1, src, dst);
    seconds_of(fn, team_of_eight, src, dst);
    double one = 0, eight = 0, floor = 0;
    // What each way wrote in its last round, for the check that all three
    // compressed the whole frame alike.
    std::vector<unsigned char> by_one(dst.size()), by_eight(dst.size());
    for (auto _ : state) {
        std::fill(dst.begin(), dst.end(), 0);
        one += seconds_of(fn, 1, src, dst);
        by_one.swap(dst);
        std::fill(dst.begin(), dst.end(), 0);
        eight += seconds_of(fn, team_of_eight, src, dst);
        by_eight.swap(dst);
        std::fill(dst.begin(), dst.end(), 0);
        floor += floor_seconds(fn, src, dst);
    }
    const bool compressed = std::any_of(by_one.begin(), by_one.end(), [](unsigned char b) { return b != 0; });
    if (!kvl_bench::work_done(state, compressed, "the team of 1 wrote no block") ||
        !kvl_bench::work_done(state, by_eight == by_one, "the team of 8 did not write the same blocks") ||
        !kvl_bench::work_done(state, dst == by_one, "the floor's threads did not write the same blocks"))
        return;
    const unsigned cores = std::thread::hardware_concurrency();
    const double speedup = eight > 0 ? one / eight : 0;
    state.counters["team1_ms"] = one * 1000.0 / double(state.iterations());
    state.counters["team8_ms"] = eight * 1000.0 / double(state.iterations());
    state.counters["ratio"] = speedup;
    state.counters["goal"] = goal_speedup;
    state.counters["goal_is_min"] = 1;
    state.counters["cores"] = cores;
    const double floor_speedup = floor > 0 ? one / floor : 0;
    state.counters["floor_ratio"] = floor_speedup;
    state.counters["to_floor"] = floor_speedup > 0 ? speedup / floor_speedup : 0;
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
    // Enough frames that one member kept from its core on a busy machine
    // does not make the figure.
    ->Iterations(20);

} // namespace
