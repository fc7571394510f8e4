// An image sequence of 1080p 32-bit TGA files decoded frame by frame as a
// clip plays it before its cache is written: loadFrame of each frame into
// the frame's BGRA memory. The baseline, timed in the same iteration, reads
// the same files whole into memory. Goal: loadFrame takes at most 4 times the
// plain reads (counter "ratio" at or below "goal").
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_goal.h"
#include "bench_work.h"
#include "bench_gl_pool.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_cachedpicturefolder.h"
#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double goal_ratio = 4.0;
constexpr int sequence_frames = 8;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Forgets the media in the cache's records when it goes out of scope.
class media_forgetter {
public:
    explicit media_forgetter(kvl_cached_media& media) : m_media(media) {}
    ~media_forgetter() { kvl_globalmediacache::forget_media(&m_media); }
    media_forgetter(const media_forgetter&) = delete;
    media_forgetter& operator=(const media_forgetter&) = delete;

private:
    kvl_cached_media& m_media;
};

// The whole file into memory, as a plain reader would take it.
size_t read_whole(const std::filesystem::path& file, std::vector<char>& into)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    into.resize(size);
    in.read(into.data(), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in.gcount());
}

void BM_SequenceLoadFrameAgainstPlainReads(benchmark::State& state)
{
    std::string why;
    const std::filesystem::path frame = kvl_test::picture_file(kvl_test::test_picture::tga32_1080p, &why);
    if (frame.empty()) {
        state.SkipWithError(("no 1080p TGA frame: " + why).c_str());
        return;
    }
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::temp_dir dir;
    if (!kvl_test::write_series(dir.path(), "frame_", 4, 0, sequence_frames, {frame}, "tga")) {
        state.SkipWithError("cannot write the sequence");
        return;
    }
    // The pooled media's upload buffer needs a GL context.
    if (!kvl_bench::gl_with_pool()) {
        state.SkipWithError("no GL context");
        return;
    }
    kvl_cachedpicturefolder media;
    // Its open puts the sequence's missing cache blocks on the run's compressor
    // schedule; like every deletion of a media, this one takes it off first, or
    // the compressor would take the block of a media long gone as soon as a
    // later benchmark's editor lets it work.
    const media_forgetter forget(media);
    wxString name = wxString::FromUTF8((dir.path() / "frame_0000.tga").string());
    if (!media.openVerifyInit(&name) || media.width != 1920 || media.height != 1080) {
        state.SkipWithError(("the sequence does not open: " + media.errortext.utf8_string()).c_str());
        return;
    }
    std::vector<char> bytes;
    double decode_s = 0, read_s = 0;
    size_t read_total = 0;
    for (auto _ : state) {
        for (int f = 0; f < sequence_frames; ++f)
            media.getFrame(unsigned(f))->setData(nullptr, 0, 0);
        auto start = clock_type::now();
        for (int f = 0; f < sequence_frames; ++f)
            media.loadFrame(f, 4);
        decode_s += seconds_since(start);
        for (int f = 0; f < sequence_frames; ++f)
            if (media.getFrame(unsigned(f))->getFormat() != frameformat_bgra) {
                state.SkipWithError("a frame did not decode");
                return;
            }
        start = clock_type::now();
        size_t total = 0;
        for (int f = 0; f < sequence_frames; ++f)
            total += read_whole(dir.path() / kvl_test::series_name("frame_", 4, f, "tga"), bytes);
        read_s += seconds_since(start);
        benchmark::DoNotOptimize(total);
        read_total = total;
    }
    std::error_code ec;
    const auto one_file = std::filesystem::file_size(dir.path() / kvl_test::series_name("frame_", 4, 0, "tga"), ec);
    if (!kvl_bench::work_done(state, !ec && one_file > 0 && read_total == size_t(one_file) * sequence_frames,
                              "the plain reads missed bytes"))
        return;
    const double n = double(state.iterations()) * sequence_frames;
    state.counters["loadframe_ms"] = n > 0 ? decode_s * 1000 / n : 0;
    state.counters["plainread_ms"] = n > 0 ? read_s * 1000 / n : 0;
    kvl_bench::report_goal(state, read_s > 0 ? decode_s / read_s : 0, goal_ratio, kvl_bench::goal_kind::at_most);
}

} // namespace

BENCHMARK(BM_SequenceLoadFrameAgainstPlainReads)->Unit(benchmark::kMillisecond)->Iterations(5);
