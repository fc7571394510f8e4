// A 1080p H.264 movie decoded as a playing movie decodes it: the file decoder
// driven by the unpacker thread, each queued picture taken from the queue and
// copied into packed YUV 4:2:0 upload memory as the decoder thread does. The
// baseline, timed in the same iteration, is a plain avcodec_send_packet /
// avcodec_receive_frame loop over the same file with the same decoding thread
// count. Goal: the movie path keeps at least 0.9 of the baseline's frame rate
// (counters "ratio", "goal" 0.9, "goal_is_min" 1). Beside it, timed in the
// same iteration, the floor: the same plain loop copying each picture into the
// same packed upload memory, the least any path that uploads its pictures
// does ("floor_ratio" its frame rate against the plain loop's, "to_floor" the
// movie path's against it).
#include <benchmark/benchmark.h>

#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_work.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_mediaclassffmpeg_unpacker.h"
#include "support/kvl_test_movies.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double goal_ratio = 0.9;
constexpr auto frame_wait = std::chrono::milliseconds(5000);

// A 3 s 1080p H.264 movie beside the test fixtures, made on first use: long
// enough that opening the file is a small part of the run.
std::filesystem::path bench_movie(std::string* why)
{
    const std::filesystem::path file = kvl_test::movie_cache_dir() / "bench_h264_1080p_3s.mp4";
    if (std::filesystem::exists(file))
        return file;
    // A name of this process only, renamed in place: two runs never share a half-made file.
    const std::filesystem::path part = file.string() + "." + std::to_string(::getpid()) + ".part.mp4";
    if (!kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-t", "3", "-c:v",
                               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25",
                               part.string()},
                              why))
        return {};
    std::error_code ec;
    std::filesystem::rename(part, file, ec);
    return ec ? std::filesystem::path() : file;
}

// Pictures a plain decode loop gets out of the file, with `threads` threads;
// each copied into packed YUV upload memory when `upload` is given.
long plain_decode(const std::string& path, int threads, std::vector<unsigned char>* upload = nullptr)
{
    AVFormatContext* fmt = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&fmt, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (opened < 0)
        return -1;
    long pictures = -1;
    if (avformat_find_stream_info(fmt, nullptr) >= 0) {
        const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec =
            index >= 0 ? avcodec_find_decoder(fmt->streams[index]->codecpar->codec_id) : nullptr;
        AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (ctx && avcodec_parameters_to_context(ctx, fmt->streams[index]->codecpar) >= 0) {
            ctx->thread_count = threads;
            if (avcodec_open2(ctx, codec, nullptr) >= 0) {
                pictures = 0;
                AVPacket* pkt = av_packet_alloc();
                AVFrame* frame = av_frame_alloc();
                bool input = true;
                while (true) {
                    if (input) {
                        const int r = av_read_frame(fmt, pkt);
                        if (r < 0) {
                            avcodec_send_packet(ctx, nullptr);
                            input = false;
                        } else {
                            if (pkt->stream_index == index)
                                avcodec_send_packet(ctx, pkt);
                            av_packet_unref(pkt);
                        }
                    }
                    int got;
                    while ((got = avcodec_receive_frame(ctx, frame)) >= 0) {
                        if (upload) {
                            const t_decoder::t_yuv420_layout l =
                                t_decoder::yuv420_layout(unsigned(frame->width), unsigned(frame->height));
                            upload->resize(l.bytes);
                            kvl::ffdec::Decoder::getYUV420P_packed(
                                frame, unsigned(frame->width), unsigned(frame->height), upload->data() + l.y,
                                upload->data() + l.u, upload->data() + l.v);
                            benchmark::DoNotOptimize(upload->data());
                        }
                        ++pictures;
                        av_frame_unref(frame);
                    }
                    if (got == AVERROR_EOF || (!input && got != AVERROR(EAGAIN)))
                        break;
                }
                av_frame_free(&frame);
                av_packet_free(&pkt);
            }
        }
        avcodec_free_context(&ctx);
    }
    avformat_close_input(&fmt);
    return pictures;
}

// Pictures the movie path takes out of the unpacker's queue and copies into
// packed YUV memory, and the thread count its decoder chose.
long movie_decode(const std::string& path, std::vector<unsigned char>& upload, int* threads)
{
    auto decoder = std::make_unique<kvl::ffdec::Decoder>(path.c_str(), 1);
    if (!kvl::ffdec::isOk(decoder->open()))
        return -1;
    *threads = decoder->getThreadCount();
    const unsigned w = unsigned(decoder->getWidth()), h = unsigned(decoder->getHeight());
    const t_decoder::t_yuv420_layout l = t_decoder::yuv420_layout(w, h);
    upload.resize(l.bytes);
    t_unpacker unpacker;
    unpacker.file_decoder = decoder.get();
    unpacker.Run(50);
    unpacker.wakeup.Post();
    long pictures = 0;
    for (;;) {
        t_unpacked_frame front;
        bool have = false;
        {
            std::lock_guard<std::recursive_mutex> lock(unpacker.videoQ_mutex);
            if (!unpacker.videoQ.empty()) {
                front = unpacker.videoQ.front();
                unpacker.release_front_of_videoQ();
                have = true;
            } else if (unpacker.last_result.load() == kvl::ffdec::VideoEnd) {
                break;
            }
        }
        if (!have) {
            unpacker.wakeup.Post();
            unpacker.frame_ready.WaitTimeout(frame_wait);
            continue;
        }
        unpacker.wakeup.Post();
        if (front.avframe) {
            kvl::ffdec::Decoder::getYUV420P_packed(front.avframe, w, h, upload.data() + l.y,
                                                   upload.data() + l.u, upload.data() + l.v);
            ++pictures;
        }
        t_unpacker::free_frame(front);
    }
    unpacker.wakeup.Post();
    unpacker.Delete();
    return pictures;
}

void BM_MoviePathAgainstPlainDecodeLoop(benchmark::State& state)
{
    std::string why;
    const std::filesystem::path file = bench_movie(&why);
    if (file.empty()) {
        state.SkipWithError(("no 1080p movie: " + why).c_str());
        return;
    }
    const std::string path = file.string();
    std::vector<unsigned char> upload;
    double movie_s = 0.0, plain_s = 0.0, floor_s = 0.0;
    long movie_pictures = 0, plain_pictures = 0, floor_pictures = 0;
    for (auto _ : state) {
        int threads = 1;
        const auto t0 = clock_type::now();
        const long m = movie_decode(path, upload, &threads);
        const auto t1 = clock_type::now();
        const long p = plain_decode(path, threads);
        const auto t2 = clock_type::now();
        const long f = plain_decode(path, threads, &upload);
        const auto t3 = clock_type::now();
        if (m <= 0 || p <= 0 || f <= 0) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(upload.data());
        movie_s += std::chrono::duration<double>(t1 - t0).count();
        plain_s += std::chrono::duration<double>(t2 - t1).count();
        floor_s += std::chrono::duration<double>(t3 - t2).count();
        movie_pictures += m;
        plain_pictures += p;
        floor_pictures += f;
    }
    const double movie_fps = movie_s > 0.0 ? double(movie_pictures) / movie_s : 0.0;
    const double plain_fps = plain_s > 0.0 ? double(plain_pictures) / plain_s : 0.0;
    state.counters["movie_fps"] = movie_fps;
    state.counters["plain_fps"] = plain_fps;
    state.counters["ratio"] = plain_fps > 0.0 ? movie_fps / plain_fps : 0.0;
    state.counters["goal"] = goal_ratio;
    state.counters["goal_is_min"] = 1;
    const double floor_fps = floor_s > 0.0 ? double(floor_pictures) / floor_s : 0.0;
    state.counters["floor_fps"] = floor_fps;
    state.counters["floor_ratio"] = plain_fps > 0.0 ? floor_fps / plain_fps : 0.0;
    state.counters["to_floor"] = floor_fps > 0.0 ? movie_fps / floor_fps : 0.0;
}
BENCHMARK(BM_MoviePathAgainstPlainDecodeLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
