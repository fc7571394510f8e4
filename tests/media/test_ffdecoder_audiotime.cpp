// The time the FFmpeg file decoder hands on for audio packets it cannot take
// from their stamps: it runs on by the samples of the block before, at the
// output rate. The fixture is a sound file whose stamps start again from 0
// half-way (two MPEG-TS recordings joined, the first starting at 5 s): from
// that packet on the stamps are dropped and the running sample count times
// every packet, so the time goes on instead of jumping back.
//
// Packets without any stamp take the same count, but no demuxer hands such
// packets on: libavformat fills missing stamps from the packet durations
// before the decoder sees them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/kvl_ffdecoder.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"

namespace {

namespace fs = std::filesystem;
using kvl::ffdec::Decoder;

constexpr int rate = 48000;
constexpr int mp2_frame_samples = 1152;

// Restores the output rate a test changed.
struct output_rate_scope {
    explicit output_rate_scope(int r) : old(Decoder::getSwrTargetSamplerate())
    {
        Decoder::setSwrTargetSamplerate(r);
    }
    ~output_rate_scope() { Decoder::setSwrTargetSamplerate(old); }
    output_rate_scope(const output_rate_scope&) = delete;
    output_rate_scope& operator=(const output_rate_scope&) = delete;
    int old;
};

bool make_restarting_ts(const fs::path& out, std::string* why)
{
    const fs::path late = out.string() + ".late.ts", early = out.string() + ".early.ts";
    const auto segment = [&](const fs::path& file, const char* offset) {
        return kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                     "-ac", "2", "-c:a", "mp2", "-muxdelay", "0", "-muxpreload", "0",
                                     "-output_ts_offset", offset, "-f", "mpegts", file.string()},
                                    why);
    };
    if (!segment(late, "5") || !segment(early, "0"))
        return false;
    std::ofstream joined(out, std::ios::binary);
    for (const fs::path& part : {late, early}) {
        std::ifstream in(part, std::ios::binary);
        joined << in.rdbuf();
    }
    fs::remove(late);
    fs::remove(early);
    return bool(joined);
}

struct audio_step {
    int64_t time_ms; // what the decoder hands on for the packet
    int64_t raw_pts; // the packet's own stamp
    int samples;     // samples per channel of the block it decoded to
};

TEST(FfDecoderAudioTime, StampsThatStartAgainGiveWayToTheRunningSampleCount)
{
    output_rate_scope output(rate); // no resampling: a block is one MP2 frame
    std::string why;
    const fs::path sound = kvl_test::fixture_once(kvl_test::movie_cache_dir(), "audio_stamps_restart", "ts",
                                                  make_restarting_ts, &why);
    if (sound.empty())
        KVL_SKIP_OR_FAIL("fixture: " + why);

    Decoder d(sound.string().c_str(), kvl::ffdec::t_decodertraits(0));
    ASSERT_EQ(d.open(), kvl::ffdec::Ok);
    ASSERT_FALSE(d.isVideoPresent());
    ASSERT_EQ(d.getAudioChannelCount(), 2);
    std::vector<audio_step> steps;
    for (int guard = 0; guard < 1000; ++guard) {
        if (d.placeAtNextFrame(false) != kvl::ffdec::Ok)
            break;
        const AVPacket* front = d.audioQueue().readNext();
        ASSERT_NE(front, nullptr);
        const audio_step s{d.getAVPosition(), front->pts, 0};
        ASSERT_EQ(d.decodeAudioFrame(), kvl::ffdec::Ok);
        steps.push_back(s);
        steps.back().samples = d.getAudioSamplesSize() / 4; // 16-bit stereo
    }
    ASSERT_GT(steps.size(), 60u);

    // Where the stamps start again.
    size_t restart = 0;
    for (size_t i = 1; i < steps.size() && !restart; ++i)
        if (steps[i].raw_pts == 0 && steps[i - 1].raw_pts > 0)
            restart = i;
    ASSERT_GT(restart, 10u) << "the fixture's second half starts at stamp 0";
    ASSERT_LT(restart + 10, steps.size());

    // From there on every packet comes one block of samples after the one
    // before: 1152 samples at 48 kHz, 24 ms.
    for (size_t i = restart; i < steps.size(); ++i) {
        if (steps[i - 1].samples == 0)
            continue; // a frame the decoder held back has no length yet
        EXPECT_EQ(steps[i].time_ms - steps[i - 1].time_ms, int64_t(steps[i - 1].samples) * 1000 / rate)
            << "packet " << i << " of " << steps.size() << " (restart at " << restart << ")";
    }
    for (size_t i = restart; i + 1 < steps.size(); ++i)
        EXPECT_EQ(steps[i].samples, mp2_frame_samples) << i;
    // The second second follows the first: the last packet stands about 2 s
    // after the first one, not back near the start.
    const int64_t span = steps.back().time_ms - steps.front().time_ms;
    EXPECT_NEAR(double(span), 2000.0 - 1000.0 * mp2_frame_samples / rate, 60.0);
}

} // namespace
