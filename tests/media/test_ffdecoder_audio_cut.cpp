// The FFmpeg file decoder's sound blocks in files whose layout changes inside
// the stream (an MP3 made of mono and stereo frames): every block holds whole
// samples of the channel count the decoder announced at opening, and frames
// of another layout are dropped rather than passed on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "media/kvl_ffdecoder.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"

namespace {

namespace fs = std::filesystem;
using kvl::ffdec::Decoder;
using kvl::ffdec::ReturnCode;

std::string bytes_of(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// An MP3 stream whose frames switch between one and two channels: two files
// of raw frames, one after the other.
bool make_switching_mp3(const fs::path& out, int first_channels, int second_channels, std::string* why)
{
    std::string all;
    for (const int channels : {first_channels, second_channels}) {
        const fs::path part = out.parent_path() / ("part" + std::to_string(channels) + ".mp3");
        if (!kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=f=440:r=44100:d=0.5", "-ac",
                                   std::to_string(channels), "-c:a", "libmp3lame", "-write_xing", "0",
                                   "-id3v2_version", "0", "-f", "mp3", part.string()},
                                  why))
            return false;
        all += bytes_of(part);
    }
    std::ofstream(out, std::ios::binary) << all;
    return true;
}

TEST(FfDecoderAudioCut, BlocksStayInWholeSamplesOfTheOpeningLayoutWhenTheStreamChangesIt)
{
    // Resampled to another rate, blocks hold odd sample counts too: a block
    // cut by the wrong channel count shows.
    const int old_rate = Decoder::getSwrTargetSamplerate();
    Decoder::setSwrTargetSamplerate(48000);
    struct restore {
        int rate;
        ~restore() { Decoder::setSwrTargetSamplerate(rate); }
    } restore_rate{old_rate};
    struct row {
        int first, second;
    } rows[] = {{1, 2}, {2, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.first) + " then " + std::to_string(r.second) + " channels");
        kvl_test::temp_dir dir;
        const fs::path file = dir.path() / "switching.mp3";
        std::string why;
        ASSERT_TRUE(make_switching_mp3(file, r.first, r.second, &why)) << why;
        Decoder d(file.string().c_str(), 0);
        ASSERT_EQ(d.open(), kvl::ffdec::Ok);
        ASSERT_TRUE(d.isAudioPresent());
        const int channels = d.getAudioChannelCount();
        EXPECT_EQ(channels, r.first);
        int blocks = 0;
        ReturnCode rc = kvl::ffdec::Ok;
        for (int guard = 0; guard < 1000 && (rc = d.nextAudioFrame()) == kvl::ffdec::Ok; ++guard) {
            ++blocks;
            EXPECT_EQ(d.getAudioChannelCount(), channels) << "the announced layout stays for the stream";
            EXPECT_LE(d.getAudioSamplesSize(), d.getAudioSamplesCapacity());
            EXPECT_EQ(d.getAudioSamplesSize() % (2 * channels), 0) << "block " << blocks;
        }
        EXPECT_EQ(rc, kvl::ffdec::VideoEnd);
        // The first half plays; the frames of the other layout are dropped.
        EXPECT_GT(blocks, 10);
    }
}

} // namespace
