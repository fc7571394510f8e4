// HAP frames unpacked as a playing HAP movie unpacks them, on 1080p frames of
// testsrc2 through the noise filter. Baselines timed in the same iteration:
// - raw Snappy decompression of the same sections (a copy where the encoder
//   stored one plain; goal: HapDecode of one-chunk
//   DXT1, DXT5 and HAP Q frames takes at most 1.15 times as long: counter
//   "ratio", "goal" 1.15, "goal_is_min" 0);
// - libavcodec's HAP decoder making RGBA on one thread from the same file
//   (goal: HapDecode at least 4 times faster, counter "vs_libavcodec");
// - a 16-chunk frame on a 1-thread pool, the caller alone (goal: an 8-thread
//   pool at least 5 times faster: "ratio" the speed-up, "goal" 5,
//   "goal_is_min" 1). The floor beside it is what this machine gives eight
//   threads for the same chunks with no per-frame hand-out at all: each
//   thread unpacks its eighth of every frame's chunks on its own, so the
//   floor's speed-up is the most any pool could reach here ("floor_ratio",
//   against the same one-thread baseline, and "to_floor" the pool's speed-up
//   over it).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <snappy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_work.h"
#include "media/kvl_hapframe.h"
#include "media/kvl_hapthreadpool.h"
#include "support/kvl_test_hapwriter.h"
#include "support/kvl_test_movies.h"

namespace {

using clock_type = std::chrono::steady_clock;
using kvl_test::hap_bytes;
using kvl_test::test_movie;

constexpr double goal_snappy_ratio = 1.15;
constexpr double goal_vs_libavcodec = 4.0;
constexpr double goal_pool_speedup = 5.0;
constexpr int pool_threads = 8;
constexpr unsigned frame_chunks = 16;
constexpr std::size_t texture_capacity = 1920 * 1080; // DXT5 at 1080p: one byte per pixel

double seconds_since(clock_type::time_point t0)
{
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

bool load(benchmark::State& state, test_movie which, std::vector<hap_bytes>& frames)
{
    std::string why;
    const std::filesystem::path file = kvl_test::movie_file(which, &why);
    int w = 0, h = 0;
    if (file.empty() || !kvl_test::read_video_packets(file, frames, &w, &h, &why) || frames.empty()) {
        state.SkipWithError(("no HAP fixture: " + why).c_str());
        return false;
    }
    return true;
}

// What a plain unpacker does with a one-chunk frame: Snappy decompression of
// its single section, or a copy when the encoder stored it plain.
bool raw_unpack(const hap_bytes& frame, unsigned char* out)
{
    if (frame.size() < 8)
        return false;
    const bool long_form = frame[0] == 0 && frame[1] == 0 && frame[2] == 0;
    const std::size_t header = long_form ? 8 : 4;
    const char* data = reinterpret_cast<const char*>(frame.data() + header);
    const std::size_t bytes = frame.size() - header;
    switch (frame[3] >> 4) {
    case 0xA:
        if (bytes > texture_capacity)
            return false;
        std::memcpy(out, data, bytes);
        return true;
    case 0xB: {
        std::size_t length = 0;
        return snappy::GetUncompressedLength(data, bytes, &length) && length <= texture_capacity &&
               snappy::RawUncompress(data, bytes, reinterpret_cast<char*>(out));
    }
    default:
        return false;
    }
}

// Seconds libavcodec's HAP decoder takes for every frame of the file, one thread.
double libavcodec_seconds(const std::filesystem::path& file, int& frames)
{
    frames = 0;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0)
        return 0.0;
    double s = 0.0;
    const AVCodec* codec = nullptr;
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                           : -1;
    AVCodecContext* ctx = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar) >= 0) {
        ctx->thread_count = 1;
        if (avcodec_open2(ctx, codec, nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* pic = av_frame_alloc();
            std::vector<AVPacket*> packets;
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == stream)
                    packets.push_back(av_packet_clone(pkt));
                av_packet_unref(pkt);
            }
            const auto t0 = clock_type::now();
            for (AVPacket* p : packets) {
                if (avcodec_send_packet(ctx, p) < 0)
                    break;
                while (avcodec_receive_frame(ctx, pic) >= 0)
                    ++frames;
            }
            s = seconds_since(t0);
            for (AVPacket* p : packets)
                av_packet_free(&p);
            av_frame_free(&pic);
            av_packet_free(&pkt);
        }
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return s;
}

void BM_HapDecodeAgainstSnappyAndLibavcodec(benchmark::State& state, test_movie which)
{
    std::vector<hap_bytes> frames;
    if (!load(state, which, frames))
        return;
    std::vector<unsigned char> out(texture_capacity);
    double hap_s = 0.0, snappy_s = 0.0, av_s = 0.0;
    int av_frames = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        for (const hap_bytes& f : frames) {
            std::size_t used = 0;
            if (HapDecode(f.data(), f.size(), 0, HapMTDecode, nullptr, out.data(), out.size(), &used,
                          nullptr) != kvl_hap_ok) {
                state.SkipWithError("HapDecode failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
        hap_s += seconds_since(t0);
        t0 = clock_type::now();
        for (const hap_bytes& f : frames) {
            if (!raw_unpack(f, out.data())) {
                state.SkipWithError("not a one-chunk frame");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
        snappy_s += seconds_since(t0);
        int n = 0;
        av_s += libavcodec_seconds(kvl_test::movie_file(which), n);
        av_frames += n;
    }
    if (!kvl_bench::work_done(state, av_frames > 0, "libavcodec decoded no picture"))
        return;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["hap_ms_per_frame"] = 1000.0 * hap_s / (iterations * static_cast<double>(frames.size()));
    state.counters["ratio"] = snappy_s > 0.0 ? hap_s / snappy_s : 0.0;
    state.counters["goal"] = goal_snappy_ratio;
    state.counters["goal_is_min"] = 0;
    // Per frame, as the libavcodec loop may give fewer pictures than packets.
    const double av_per_frame = av_frames > 0 ? av_s / av_frames : 0.0;
    const double hap_per_frame = hap_s / (iterations * static_cast<double>(frames.size()));
    state.counters["vs_libavcodec"] = hap_per_frame > 0.0 ? av_per_frame / hap_per_frame : 0.0;
    state.counters["goal_vs_libavcodec_min"] = goal_vs_libavcodec;
}
BENCHMARK_CAPTURE(BM_HapDecodeAgainstSnappyAndLibavcodec, dxt1, test_movie::hap_1080p_dxt1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_HapDecodeAgainstSnappyAndLibavcodec, dxt5, test_movie::hap_1080p_alpha)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_HapDecodeAgainstSnappyAndLibavcodec, hap_q, test_movie::hap_1080p_q)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The chunk callback on a pool of the benchmark's own, handed in as `info`.
void pool_callback(HapDecodeWorkFunction work, void* argument, unsigned count, void* info)
{
    static_cast<astp::ThreadPool*>(info)->run(work, argument, count);
}

double pooled_seconds(const std::vector<hap_bytes>& frames, astp::ThreadPool& pool,
                      std::vector<unsigned char>& out, bool& ok)
{
    const auto t0 = clock_type::now();
    for (const hap_bytes& f : frames) {
        std::size_t used = 0;
        ok = ok && HapDecode(f.data(), f.size(), 0, pool_callback, &pool, out.data(), out.size(), &used,
                             nullptr) == kvl_hap_ok;
        benchmark::DoNotOptimize(out.data());
    }
    return seconds_since(t0);
}

// Runs the chunks on the calling thread and keeps the largest count asked for.
void counting_callback(HapDecodeWorkFunction work, void* argument, unsigned count, void* info)
{
    unsigned& most = *static_cast<unsigned*>(info);
    most = std::max(most, count);
    for (unsigned i = 0; i < count; ++i)
        work(argument, i);
}

// One thread's share of the floor: the chunks i with i % pool_threads == share.
struct floor_share {
    unsigned share;
};

void share_callback(HapDecodeWorkFunction work, void* argument, unsigned count, void* info)
{
    const unsigned share = static_cast<floor_share*>(info)->share;
    for (unsigned i = share; i < count; i += pool_threads)
        work(argument, i);
}

// Eight threads, started before the clock, each unpacking its share of every
// frame into a texture of its own (the frames come out partial by design).
double floor_seconds(const std::vector<hap_bytes>& frames)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < unsigned(pool_threads); ++t)
        threads.emplace_back([&, t] {
            std::vector<unsigned char> out(texture_capacity);
            floor_share share{t};
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            for (const hap_bytes& f : frames) {
                std::size_t used = 0;
                HapDecode(f.data(), f.size(), 0, share_callback, &share, out.data(), out.size(), &used, nullptr);
                benchmark::DoNotOptimize(out.data());
            }
        });
    while (ready.load() < pool_threads)
        std::this_thread::yield();
    const auto t0 = clock_type::now();
    go = true;
    for (std::thread& t : threads)
        t.join();
    return seconds_since(t0);
}

void BM_HapSixteenChunksOnEightThreadsAgainstOne(benchmark::State& state)
{
    std::vector<hap_bytes> frames;
    if (!load(state, test_movie::hap_1080p_dxt1_chunks16, frames))
        return;
    std::vector<unsigned char> out(texture_capacity);
    // The figure only means something if every frame really is in 16 chunks.
    for (const hap_bytes& f : frames) {
        unsigned chunks = 0;
        std::size_t used = 0;
        if (HapDecode(f.data(), f.size(), 0, counting_callback, &chunks, out.data(), out.size(), &used,
                      nullptr) != kvl_hap_ok ||
            chunks != frame_chunks) {
            state.SkipWithError("not a 16-chunk frame");
            return;
        }
    }
    astp::ThreadPool one(1), eight(pool_threads);
    double one_s = 0.0, eight_s = 0.0, floor_s = 0.0;
    bool ok = true;
    for (auto _ : state) {
        one_s += pooled_seconds(frames, one, out, ok);
        eight_s += pooled_seconds(frames, eight, out, ok);
        floor_s += floor_seconds(frames);
    }
    if (!ok) {
        state.SkipWithError("HapDecode failed");
        return;
    }
    state.counters["one_thread_ms_per_frame"] =
        1000.0 * one_s / (static_cast<double>(state.iterations()) * static_cast<double>(frames.size()));
    const double speedup = eight_s > 0.0 ? one_s / eight_s : 0.0;
    const double floor_speedup = floor_s > 0.0 ? one_s / floor_s : 0.0;
    state.counters["ratio"] = speedup;
    state.counters["goal"] = goal_pool_speedup;
    state.counters["goal_is_min"] = 1;
    state.counters["floor_ratio"] = floor_speedup;
    state.counters["to_floor"] = floor_speedup > 0.0 ? speedup / floor_speedup : 0.0;
}
// Enough frames that one late wake-up on a busy machine does not make the figure.
BENCHMARK(BM_HapSixteenChunksOnEightThreadsAgainstOne)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
