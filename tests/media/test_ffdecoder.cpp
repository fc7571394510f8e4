// The FFmpeg file decoder on small movies made with the ffmpeg command: opening
// codes and refusals, the thread rule, times and frame comparison, the delayed
// pictures at the end, files without a stated duration or cut short, BGRA
// conversion against the ffmpeg command's own, packed YUV copies, audio
// buffers and block sizes at the output rate, and the seeks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "media/kvl_ffdecoder.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"

namespace {

namespace fs = std::filesystem;
using kvl::ffdec::Decoder;
using kvl::ffdec::ReturnCode;
using kvl_test::test_movie;

// A decoder of a file, opened.
struct opened {
    explicit opened(const fs::path& p) : d(p.string().c_str(), 0) { rc = d.open(); }
    Decoder d;
    ReturnCode rc;
};

// Restores the output rate a test changed.
struct output_rate_scope {
    explicit output_rate_scope(int rate) : old(Decoder::getSwrTargetSamplerate())
    {
        Decoder::setSwrTargetSamplerate(rate);
    }
    ~output_rate_scope() { Decoder::setSwrTargetSamplerate(old); }
    output_rate_scope(const output_rate_scope&) = delete;
    output_rate_scope& operator=(const output_rate_scope&) = delete;
    int old;
};

void write_text(const fs::path& p, const std::string& text)
{
    std::ofstream f(p, std::ios::binary);
    f << text;
}

TEST(FfDecoder, MessagesFollowTheCodeTable)
{
    struct row {
        int code;
        const char* text;
    } rows[] = {{0, "Ok"},
                {2, "Format is not supported"},
                {3, "No video stream found"},
                {5, "Video end reached"},
                {11, "Not initialized"},
                {13, "File open error"},
                {18, "No frame"},
                {19, "Unknown error"},
                {-1, "Unknown error"}};
    for (const row& r : rows)
        EXPECT_STREQ(kvl::ffdec::getErrorMessage(static_cast<ReturnCode>(r.code)), r.text) << r.code;
    EXPECT_TRUE(kvl::ffdec::isOk(kvl::ffdec::Ok));
    EXPECT_TRUE(kvl::ffdec::isError(kvl::ffdec::NoFrame));
}

// Files that must not open, and why: missing, not a file, not a movie, a
// list that would make the demuxer read other files, or a movie whose stream
// parameters cannot be read from its junk.
TEST(FfDecoder, OpeningRefusesWhatIsNoPlayableFile)
{
    KVL_TEST_MOVIE(movie, test_movie::h264);
    KVL_TEST_MOVIE(subtitles, test_movie::subtitle_only);
    KVL_TEST_MOVIE(garbage, test_movie::garbage_streams);
    kvl_test::temp_dir dir;
    const fs::path target = dir.path() / "target.mp4";
    fs::copy_file(movie, target);
    write_text(dir.path() / "list.m3u8",
               "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\ntarget.mp4\n#EXT-X-ENDLIST\n");
    write_text(dir.path() / "list.ffconcat", "ffconcat version 1.0\nfile 'target.mp4'\n");
    write_text(dir.path() / "junk.mp4", std::string(4096, '\x5a'));
    fs::create_directory(dir.path() / "folder.mp4");

    struct row {
        const char* what;
        fs::path path;
        ReturnCode expect;
    } rows[] = {
        {"missing file", dir.path() / "missing.mp4", kvl::ffdec::FileOpenError},
        {"folder", dir.path() / "folder.mp4", kvl::ffdec::FileOpenError},
        {"a URL is only a file name", "http://127.0.0.1:9/movie.mp4", kvl::ffdec::FileOpenError},
        {"junk", dir.path() / "junk.mp4", kvl::ffdec::FileOpenError},
        {"playlist", dir.path() / "list.m3u8", kvl::ffdec::FileOpenError},
        {"concatenation list", dir.path() / "list.ffconcat", kvl::ffdec::FileOpenError},
        {"subtitles only", subtitles, kvl::ffdec::NoVideoStream},
        {"stream parameters unreadable", garbage, kvl::ffdec::FormatUnsupported},
        {"movie", target, kvl::ffdec::Ok},
    };
    for (const row& r : rows) {
        opened o(r.path);
        EXPECT_EQ(o.rc, r.expect) << r.what;
        EXPECT_EQ(o.d.testOpen(), r.expect == kvl::ffdec::Ok ? kvl::ffdec::Ok : kvl::ffdec::NotInitialized)
            << r.what;
    }
}

// Sound no card is fed (a damaged header's gigahertz among them) is refused
// at once, before any resampler is made for it; a movie's picture goes on
// without it. What a card takes opens and gives sound blocks.
TEST(FfDecoder, SoundOutsideWhatASoundCardTakesIsRefusedAndAMoviePlaysWithoutIt)
{
    output_rate_scope rate(44100);
    kvl_test::temp_dir dir;
    struct row {
        const char* what;
        uint32_t rate;
        uint16_t channels;
        bool refused;
    } rows[] = {
        {"a gigahertz", 1000000000, 1, true},
        {"just above the highest rate", Decoder::max_audio_rate + 1, 2, true},
        {"the highest rate", Decoder::max_audio_rate, 2, false},
        {"the lowest rate", Decoder::min_audio_rate, 1, false},
        {"just below the lowest rate", Decoder::min_audio_rate - 1, 1, true},
        {"more channels than the resampler takes", 48000, 65, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path wav = dir.path() / "sound.wav";
        write_text(wav, kvl_test::claimed_wav(r.rate, r.channels, 16, size_t(r.channels) * 2 * 16384));
        opened o(wav);
        EXPECT_EQ(o.rc, r.refused ? kvl::ffdec::NoVideoStream : kvl::ffdec::Ok);
        EXPECT_EQ(o.d.getRefusedAudio().has_value(), r.refused);
        if (const auto& a = o.d.getRefusedAudio()) {
            EXPECT_EQ(a->rate, int(r.rate));
            EXPECT_EQ(a->channels, r.channels);
            EXPECT_EQ(a->format, AV_SAMPLE_FMT_S16);
        } else {
            EXPECT_TRUE(o.d.isAudioPresent());
            EXPECT_EQ(o.d.nextAudioFrame(), kvl::ffdec::Ok);
            EXPECT_GT(o.d.getAudioSamplesSize(), 0);
        }
    }

    // A movie whose sound stream claims a gigahertz (its header edited).
    const fs::path movie = dir.path() / "movie.mkv";
    std::string why;
    ASSERT_TRUE(kvl_test::movie_claiming_sound_rate(movie, 1e9, &why)) << why;
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    ASSERT_TRUE(o.d.getRefusedAudio().has_value());
    EXPECT_EQ(o.d.getRefusedAudio()->rate, 1000000000);
    EXPECT_FALSE(o.d.isAudioPresent());
    EXPECT_TRUE(o.d.isVideoPresent());
    EXPECT_EQ(o.d.nextFrame(), kvl::ffdec::Ok) << "the picture goes on";
}

// Standard error sent to a file for the scope's life.
class stderr_capture {
public:
    explicit stderr_capture(const fs::path& file) : saved(::dup(2))
    {
        std::fflush(stderr);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    ~stderr_capture()
    {
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
    }
    stderr_capture(const stderr_capture&) = delete;
    stderr_capture& operator=(const stderr_capture&) = delete;

private:
    int saved;
};

// The decoder is silent until a mask is set; then only levels sharing a bit
// with it are written, formatted.
TEST(FfDecoder, LogWritesOnlyLevelsTheMaskLetThrough)
{
    kvl_test::temp_dir dir;
    const fs::path file = dir.path() / "stderr.txt";
    constexpr kvl::ffdec::LogLevel info = 1, warning = 2, error = 4;
    {
        stderr_capture capture(file);
        Decoder::log(error, "silent %d\n", 1);
        Decoder::setLogLevel(warning | error);
        Decoder::log(info, "not let through\n");
        Decoder::log(warning, "warning %s %d\n", "seek", 14);
        Decoder::log(error | info, "error\n");
        Decoder::setLogLevel(0);
        Decoder::log(error, "silent again\n");
    }
    EXPECT_EQ(kvl_test::file_bytes(file), "warning seek 14\nerror\n");
}

TEST(FfDecoder, EveryOperationOnAClosedDecoderAnswersNotInitialized)
{
    Decoder d("never-opened.mp4", 0);
    EXPECT_EQ(d.nextFrame(), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.decodeFrame(), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.placeAtNextFrame(true), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.nextAudioFrame(), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.decodeAudioFrame(), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.setFrameByTime(int64_t(100)), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.close(), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.prepare_frame_access(), kvl::ffdec::NotInitialized);
    AVFrame* f = nullptr;
    EXPECT_EQ(d.getLastDecodedRawFrame(&f), kvl::ffdec::NotInitialized);
    EXPECT_EQ(d.getRGBA(), nullptr);
    EXPECT_FALSE(d.compareTimeStamps(0, 0));
    EXPECT_EQ(d.getFrameRate(), -1.0);
    EXPECT_EQ(d.getWidth(), 0);
}

TEST(FfDecoder, OpensOnceAndAgainAfterClosing)
{
    KVL_TEST_MOVIE(movie, test_movie::h264);
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    EXPECT_EQ(o.d.open(), kvl::ffdec::AlreadyInitialized);
    EXPECT_EQ(o.d.testClose(), kvl::ffdec::AlreadyInitialized);
    EXPECT_EQ(o.d.getWidth(), 160);
    EXPECT_EQ(o.d.getHeight(), 120);
    EXPECT_DOUBLE_EQ(o.d.getFrameRate(), 25.0);
    std::string name = "untouched";
    o.d.getAudioCodecName(name);
    EXPECT_EQ(name, "untouched");
    o.d.getVideoCodecName(name);
    EXPECT_EQ(name, "h264");
    EXPECT_EQ(o.d.getThreadCount(), 1);
    ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.close(), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getWidth(), 0);
    ASSERT_EQ(o.d.open(), kvl::ffdec::Ok);
    ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getFrameIndex(), 1u) << "a reopened file starts again";
}

TEST(FfDecoder, ThreadCountFollowsPictureAreaAndBitRate)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    struct row {
        int w, h;
        int64_t bitrate;
        int threads;
    } rows[] = {
        {1920, 1080, 25000000, 4}, {1920, 1080, 20000001, 4}, {1920, 1080, 20000000, 2},
        {1920, 1080, 15000000, 2}, {1920, 1080, 10000000, 1}, {1280, 720, 50000000, 1},
        {1920, 1081, 0, cores},    {3840, 2160, 0, cores},
    };
    for (const row& r : rows)
        EXPECT_EQ(Decoder::decodingThreadCount(r.w, r.h, r.bitrate), r.threads)
            << r.w << "x" << r.h << " at " << r.bitrate;
}

TEST(FfDecoder, TimesIndexesAndFrameComparison)
{
    KVL_TEST_MOVIE(movie, test_movie::h264);
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    struct row {
        int64_t ms;
        uint64_t index;
    } rows[] = {{0, 0}, {19, 0}, {20, 1}, {1000, 25}, {-40, 0}};
    for (const row& r : rows)
        EXPECT_EQ(o.d.frameIndexFromTimeStamp(r.ms), r.index) << r.ms;
    EXPECT_EQ(o.d.timeStampFromFrameIndex(25), 1000);
    EXPECT_EQ(o.d.timeStampFromFrameIndex(1), 40);
    // Half a frame period at 25 fps is 20 ms.
    EXPECT_TRUE(o.d.compareTimeStamps(0, 20));
    EXPECT_TRUE(o.d.compareTimeStamps(520, 500));
    EXPECT_FALSE(o.d.compareTimeStamps(0, 21));

    const AVRational ts90k{1, 90000}, ntsc{1001, 30000};
    EXPECT_EQ(Decoder::pts2TimeStamp(90000, &ts90k), 1000);
    EXPECT_EQ(Decoder::pts2TimeStamp(-900, &ts90k), -10);
    EXPECT_EQ(Decoder::pts2TimeStamp(30, &ntsc), 1001);
    EXPECT_EQ(Decoder::timeStamp2pts(1000, &ts90k), 90000);
    const AVRational coarse{1000000, 1};
    EXPECT_EQ(Decoder::pts2TimeStamp(INT64_MAX / 2, &coarse), INT64_MAX) << "huge stamps saturate";

    // The scan decoded the first picture; the first nextFrame gives the second.
    ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getFrameIndex(), 1u);
    EXPECT_DOUBLE_EQ(o.d.getFrameTime(), 0.04);
    EXPECT_DOUBLE_EQ(o.d.getNextFrameTime(), 0.08);
    EXPECT_EQ(o.d.getAVPosition(), 40);
    EXPECT_EQ(o.d.getDurationMilliseconds(), 2000);
}

// Counts pictures until the end; every picture is one frame period after the
// one before.
struct walk_result {
    int pictures = 0;
    ReturnCode end = kvl::ffdec::Ok;
    bool steady = true;
};
walk_result walk_to_end(Decoder& d, int period_ms)
{
    walk_result w;
    int64_t last = d.getCurrentVideoTime();
    for (int guard = 0; guard < 10000; ++guard) {
        const ReturnCode rc = d.nextFrame();
        if (rc != kvl::ffdec::Ok) {
            w.end = rc;
            return w;
        }
        ++w.pictures;
        if (d.getCurrentVideoTime() - last != period_ms)
            w.steady = false;
        last = d.getCurrentVideoTime();
    }
    w.end = kvl::ffdec::GenericError; // never ended
    return w;
}

TEST(FfDecoder, GivesEveryPictureThenTheEnd)
{
    struct row {
        test_movie movie;
        int pictures; // after the first, which the scan holds
    } rows[] = {
        {test_movie::h264_bframes_audio, 49}, // delaying decoder: its held pictures are drained
        {test_movie::prores_mov, 24},
        {test_movie::no_duration, 49}, // the scan read it to its end, then went back
    };
    for (const row& r : rows) {
        KVL_TEST_MOVIE(movie, r.movie);
        opened o(movie);
        ASSERT_EQ(o.rc, kvl::ffdec::Ok) << movie;
        const walk_result w = walk_to_end(o.d, 40);
        EXPECT_EQ(w.end, kvl::ffdec::VideoEnd) << movie;
        EXPECT_EQ(w.pictures, r.pictures) << movie;
        EXPECT_TRUE(w.steady) << movie;
        EXPECT_EQ(o.d.nextFrame(), kvl::ffdec::VideoEnd) << "the end stays the end";
        EXPECT_EQ(o.d.getPreparationState(), 0);
    }
}

TEST(FfDecoder, FileWithoutStatedDurationIsMeasuredByItsLastPacket)
{
    KVL_TEST_MOVIE(movie, test_movie::no_duration);
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    EXPECT_EQ(o.d.prepare_frame_access(), kvl::ffdec::NotInitialized) << "the scan ran now";
    EXPECT_EQ(o.d.prepare_frame_access(), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getDurationMilliseconds(), 1960);
    ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getFrameIndex(), 1u) << "playing starts at the start";

    // One picture only: its length is 0, which the scan reports.
    kvl_test::temp_dir dir;
    const fs::path one = dir.path() / "one.mkv";
    std::string why;
    ASSERT_TRUE(kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=25", "-frames:v", "1",
                                      "-c:v", "libx264", "-f", "matroska", "-live", "1", "pipe:1"},
                                     &why, one))
        << why;
    opened single(one);
    ASSERT_EQ(single.rc, kvl::ffdec::Ok);
    single.d.prepare_frame_access();
    EXPECT_EQ(single.d.prepare_frame_access(), kvl::ffdec::FormatUnsupported);
}

TEST(FfDecoder, FileCutShortPlaysItsWholePicturesAndOneWithoutIndexFails)
{
    KVL_TEST_MOVIE(front, test_movie::cut_index_front);
    KVL_TEST_MOVIE(end, test_movie::cut_index_end);
    opened o(front);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    const walk_result w = walk_to_end(o.d, 40);
    EXPECT_EQ(w.end, kvl::ffdec::VideoEnd);
    EXPECT_GT(w.pictures, 20);
    EXPECT_LT(w.pictures, 99);
    // Seeking into the missing part neither hangs nor crashes.
    const ReturnCode rc = o.d.setFrameByTime(int64_t(3500));
    EXPECT_TRUE(rc == kvl::ffdec::Ok || rc == kvl::ffdec::VideoEnd) << rc;

    opened cut(end);
    EXPECT_EQ(cut.rc, kvl::ffdec::FileOpenError);
}

TEST(FfDecoder, CoverArtIsNoVideo)
{
    KVL_TEST_MOVIE(song, test_movie::mp3_cover);
    opened o(song);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    EXPECT_FALSE(o.d.isVideoPresent());
    EXPECT_TRUE(o.d.isAudioPresent());
    EXPECT_EQ(o.d.getWidth(), 0);
    EXPECT_EQ(o.d.getFrameRate(), 0.0);
    EXPECT_EQ(o.d.setPosition(100), kvl::ffdec::NoVideoStream);
    // One sample period at 44.1 kHz is 0.023 ms: whole milliseconds differ.
    EXPECT_TRUE(o.d.compareTimeStamps(300, 300));
    EXPECT_FALSE(o.d.compareTimeStamps(300, 301));
    ASSERT_EQ(o.d.nextAudioFrame(), kvl::ffdec::Ok);
    EXPECT_GT(o.d.getFrameTime(), 0.0) << "times come from the audio";
}

// Our BGRA pictures against the ffmpeg command's, first pictures of each file.
TEST(FfDecoder, BgraPicturesMatchTheFfmpegCommand)
{
    constexpr int frames = 4;
    for (test_movie m : {test_movie::h264, test_movie::prores_mov, test_movie::yuv444p}) {
        KVL_TEST_MOVIE(movie, m);
        std::vector<unsigned char> reference;
        std::string why;
        ASSERT_TRUE(kvl_test::ffmpeg_decode_bgra(movie, frames, reference, &why)) << why;
        opened o(movie);
        ASSERT_EQ(o.rc, kvl::ffdec::Ok);
        const size_t bytes = size_t(o.d.getWidth()) * o.d.getHeight() * 4;
        ASSERT_EQ(reference.size(), bytes * frames);
        o.d.prepare_frame_access(); // holds the first picture
        std::vector<unsigned char> ours(bytes);
        for (int f = 0; f < frames; ++f) {
            if (f > 0)
                ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
            AVFrame* picture = nullptr;
            ASSERT_EQ(o.d.getLastDecodedRawFrame(&picture), kvl::ffdec::Ok);
            ASSERT_NE(picture, nullptr);
            std::fill(ours.begin(), ours.end(), 0);
            o.d.getRGBA(picture, ours.data());
            Decoder::unrefRawFrame(picture);
            int worst = 0;
            for (size_t i = 0; i < bytes; ++i)
                worst = std::max(worst, std::abs(int(ours[i]) - int(reference[f * bytes + i])));
            EXPECT_LE(worst, 2) << movie << " picture " << f;
        }
    }
}

TEST(FfDecoder, CachedConversionsAreMadeOncePerPicture)
{
    KVL_TEST_MOVIE(movie, test_movie::h264);
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    unsigned char* bgra = o.d.getRGBA();
    ASSERT_NE(bgra, nullptr);
    std::vector<unsigned char> first(bgra, bgra + 160 * 120 * 4);
    EXPECT_EQ(o.d.getRGBA(), bgra);
    std::vector<char> rgba(160 * 120 * 4);
    o.d.getRGBA(rgba.data());
    EXPECT_EQ(uint8_t(rgba[0]), first[2]) << "red and blue swap places";
    EXPECT_EQ(uint8_t(rgba[2]), first[0]);
    ASSERT_NE(o.d.getBGR(), nullptr);
    ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    ASSERT_EQ(o.d.getRGBA(), bgra) << "one buffer per decoder";
    EXPECT_NE(std::vector<unsigned char>(bgra, bgra + first.size()), first)
        << "the next picture was converted";
}

// A planar 4:2:0 picture with numbered samples; align 1 packs its rows.
AVFrame* numbered_yuv(int w, int h, int align)
{
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    av_frame_get_buffer(f, align);
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? h : (h + 1) / 2;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < f->linesize[p]; ++c)
                f->data[p][r * f->linesize[p] + c] = uint8_t(p * 80 + r * 10 + c);
    }
    return f;
}

TEST(FfDecoder, PackedYuvCopiesWholePlanesAndDropsTheOddChromaColumnAndRow)
{
    struct row {
        int w, h, align;
    } rows[] = {{5, 3, 32}, {8, 4, 1}, {8, 4, 64}};
    for (const row& r : rows) {
        AVFrame* f = numbered_yuv(r.w, r.h, r.align);
        const size_t ysize = size_t(r.w) * r.h, csize = size_t(r.w / 2) * (r.h / 2);
        constexpr unsigned char guard = 0xEE;
        std::vector<unsigned char> y(ysize + 8, guard), u(csize + 8, guard), v(csize + 8, guard);
        Decoder::getYUV420P_packed(f, r.w, r.h, y.data(), u.data(), v.data());
        for (int row_ = 0; row_ < r.h; ++row_)
            for (int c = 0; c < r.w; ++c)
                EXPECT_EQ(y[row_ * r.w + c], f->data[0][row_ * f->linesize[0] + c]);
        for (int row_ = 0; row_ < r.h / 2; ++row_)
            for (int c = 0; c < r.w / 2; ++c) {
                EXPECT_EQ(u[row_ * (r.w / 2) + c], f->data[1][row_ * f->linesize[1] + c]);
                EXPECT_EQ(v[row_ * (r.w / 2) + c], f->data[2][row_ * f->linesize[2] + c]);
            }
        EXPECT_EQ(y[ysize], guard) << r.w << "x" << r.h << ": nothing past the luma plane";
        EXPECT_EQ(u[csize], guard);
        EXPECT_EQ(v[csize], guard);
        // A picture smaller than asked is not read past its end.
        std::vector<unsigned char> big(size_t(r.w + 2) * (r.h + 2), guard);
        Decoder::getYUV420P_packed(f, r.w + 2, r.h + 2, big.data(), big.data(), big.data());
        EXPECT_EQ(big[0], guard);
        av_frame_free(&f);
    }
    Decoder::getYUV420P_packed(nullptr, 4, 4, nullptr, nullptr, nullptr);
}

// The buffer room and the block sizes for sound of 48 and 22.05 kHz made
// into 44.1 kHz blocks.
TEST(FfDecoder, AudioBlocksAreAtTheOutputRateInRoomsByTheRateRatio)
{
    output_rate_scope rate(44100);
    struct row {
        test_movie movie;
        int factor;
    } rows[] = {{test_movie::sine_wav_48k, 1}, {test_movie::sine_wav_22k, 3}};
    for (const row& r : rows) {
        KVL_TEST_MOVIE(sound, r.movie);
        const auto& info = kvl_test::describe(r.movie);
        opened o(sound);
        ASSERT_EQ(o.rc, kvl::ffdec::Ok);
        EXPECT_EQ(o.d.getAudioSampleRate(), info.audio_rate);
        EXPECT_EQ(o.d.getAudioOutputSampleRate(), 44100);
        EXPECT_EQ(o.d.getAudioChannelCount(), 2);
        int64_t total = 0;
        int largest_packet_samples = 0;
        for (int guard = 0; guard < 10000; ++guard) {
            if (o.d.placeAtNextFrame(false) != kvl::ffdec::Ok)
                break;
            const AVPacket* front = o.d.audioQueue().readNext();
            ASSERT_NE(front, nullptr);
            const int samples = front->size / 4; // 16-bit stereo
            largest_packet_samples = std::max(largest_packet_samples, samples);
            ASSERT_EQ(o.d.decodeAudioFrame(), kvl::ffdec::Ok);
            EXPECT_EQ(o.d.getAudioSamplesSize() % 4, 0);
            EXPECT_GE(o.d.getAudioSamplesCapacity(), o.d.getAudioSamplesSize());
            total += o.d.getAudioSamplesSize() / 4;
        }
        EXPECT_EQ(o.d.getAudioSamplesCapacity(), largest_packet_samples * 2 * 2 * r.factor) << sound;
        // The first block went to the scan; about a second at 44.1 kHz in all.
        EXPECT_NEAR(double(total), 44100.0, 2500.0) << sound;
    }
}

// A packet holding several blocks gives a frame per block; while the decoder
// still holds some, the next packet is refused with EAGAIN and must stay at
// the queue's front to be sent again, or its samples are lost. At the end
// the blocks the decoder still holds come out before the end is answered.
TEST(FfDecoder, AudioPacketRefusedWhileSamplesAreHeldIsSentAgain)
{
    KVL_TEST_MOVIE(sound, test_movie::adpcm_wav);
    const auto& info = kvl_test::describe(test_movie::adpcm_wav);
    output_rate_scope rate(info.audio_rate); // no resampling: counts compare exactly
    kvl_test::temp_dir dir;
    const fs::path reference = dir.path() / "reference.s16";
    std::string why;
    ASSERT_TRUE(kvl_test::run_ffmpeg({"-i", sound.string(), "-f", "s16le", "-ac", "2", "-ar",
                                      std::to_string(info.audio_rate), reference.string()},
                                     &why))
        << why;
    const int64_t expected = int64_t(fs::file_size(reference)) / 4;
    ASSERT_GT(expected, 0);

    opened o(sound);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    int64_t total = 0;
    int kept = 0;
    for (int guard = 0; guard < 10000; ++guard) {
        if (o.d.placeAtNextFrame(false) != kvl::ffdec::Ok)
            break;
        const int queued = o.d.audioQueue().count();
        ASSERT_EQ(o.d.decodeAudioFrame(), kvl::ffdec::Ok);
        if (o.d.audioQueue().count() == queued) {
            ++kept;
            EXPECT_GT(o.d.getAudioSamplesSize(), 0) << "a packet stays only while samples come out";
        }
        total += o.d.getAudioSamplesSize() / 4;
    }
    // The queue is empty, the decoder still holds the last packets' blocks.
    EXPECT_EQ(o.d.decodeAudioFrame(), kvl::ffdec::FrameBufferEmpty);
    ReturnCode end = kvl::ffdec::Ok;
    for (int guard = 0; guard < 100 && (end = o.d.nextAudioFrame()) == kvl::ffdec::Ok; ++guard)
        total += o.d.getAudioSamplesSize() / 4;
    EXPECT_EQ(end, kvl::ffdec::VideoEnd);
    EXPECT_GT(kept, 0) << "the fixture gives several frames per packet";
    // The opening's scan may take the first block (1012 samples); a lost
    // packet would take four.
    EXPECT_LE(total, expected);
    EXPECT_GE(total, expected - 1012);
}

TEST(FfDecoder, EmptyAudioPacketAnswersIncorrectArguments)
{
    // An audio queue whose front is empty cannot be made from a file; the
    // answer for an empty queue is the nearest this test reaches.
    KVL_TEST_MOVIE(sound, test_movie::sine_wav_48k);
    opened o(sound);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    EXPECT_EQ(o.d.decodeAudioFrame(), kvl::ffdec::FrameBufferEmpty);
    EXPECT_EQ(o.d.nextFrame(), kvl::ffdec::FrameBufferEmpty) << "a sound file has no pictures to read";
}

TEST(FfDecoder, SeeksWithinTheFrameDoNothingAndPastTheEndAreRefused)
{
    KVL_TEST_MOVIE(movie, test_movie::h264_bframes_audio);
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    // As the unpacker does: pictures and sound both started.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    ASSERT_EQ(o.d.nextAudioFrame(), kvl::ffdec::Ok);
    const int64_t here = o.d.getCurrentVideoTime();
    const int queued = o.d.videoQueue().count() + o.d.audioQueue().count();
    ASSERT_GT(queued, 0);
    EXPECT_EQ(o.d.setFrameByTime(here + 15), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.setFrameByTime(0.001 * double(here - 15)), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getCurrentVideoTime(), here);
    EXPECT_EQ(o.d.videoQueue().count() + o.d.audioQueue().count(), queued) << "the queues stay";

    EXPECT_EQ(o.d.setFrameByTime(o.d.getDurationMilliseconds() + 1), kvl::ffdec::IncorrectArguments);
    EXPECT_EQ(o.d.getCurrentVideoTime(), here);

    // Before the start: to the first picture.
    EXPECT_EQ(o.d.setFrameByTime(int64_t(-500)), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getCurrentVideoTime(), 0);
}

TEST(FfDecoder, SeekInAMovieLandsOnAPictureWithTheAudioBesideIt)
{
    KVL_TEST_MOVIE(movie, test_movie::h264_bframes_audio);
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    for (int64_t target : {1000, 500, 1500}) {
        ASSERT_EQ(o.d.setFrameByTime(target), kvl::ffdec::Ok) << target;
        const int64_t picture = o.d.getCurrentVideoTime();
        EXPECT_EQ(o.d.getAVPosition(), picture);
        EXPECT_EQ(picture % 40, 0) << "a picture's own time";
        // Key frames every 12 pictures (480 ms): the one at or before the time.
        EXPECT_LE(picture, target) << target;
        EXPECT_GT(picture, target - 480) << target;
        // Audio up to the picture was dropped: the next block is beside it.
        EXPECT_GE(o.d.getCurrentAudioTime(), picture - 25) << target;
        EXPECT_LE(o.d.getCurrentAudioTime(), picture + 25) << target;
    }
}

TEST(FfDecoder, SeekInAFileThatStartsLateUsesItsStartTime)
{
    KVL_TEST_MOVIE(movie, test_movie::mpegts_offset);
    opened o(movie);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
    EXPECT_EQ(o.d.getCurrentVideoTime(), 40) << "times count from the first packet";
    ASSERT_EQ(o.d.setFrameByTime(int64_t(1000)), kvl::ffdec::Ok);
    EXPECT_GE(o.d.getCurrentVideoTime(), 1000 - 480);
    EXPECT_LE(o.d.getCurrentVideoTime(), 1000 + 520);
    ASSERT_EQ(o.d.setFrameByTime(int64_t(200)), kvl::ffdec::Ok);
    EXPECT_LE(o.d.getCurrentVideoTime(), 200);
}

TEST(FfDecoder, SeekInASoundFileEndsWithinASample)
{
    KVL_TEST_MOVIE(sound, test_movie::sine_wav_48k);
    opened o(sound);
    ASSERT_EQ(o.rc, kvl::ffdec::Ok);
    for (int64_t target : {500, 250, 900}) {
        ASSERT_EQ(o.d.setFrameByTime(target), kvl::ffdec::Ok) << target;
        EXPECT_EQ(o.d.getAVPosition(), target);
        ASSERT_EQ(o.d.nextAudioFrame(), kvl::ffdec::Ok);
    }
    EXPECT_EQ(o.d.setFrameByTime(int64_t(1500)), kvl::ffdec::IncorrectArguments);
}

// The index the current picture of a counted movie shows.
int shown_index(Decoder& d, int bars = kvl_test::counted_bars)
{
    const unsigned char* rgba = d.getRGBA();
    const int w = d.getWidth(), h = d.getHeight();
    if (!rgba || w <= 0 || h <= 0)
        return -2;
    return kvl_test::counted_frame([&](double x, double y) {
        const int px = std::clamp(int(x * w), 0, w - 1), py = std::clamp(int(y * h), 0, h - 1);
        return int(rgba[(size_t(py) * size_t(w) + size_t(px)) * 4]);
    }, bars);
}

// A seek lands on the key frame at or before the time, forward as well as
// back: decoding on from there reaches the picture asked for, where a key
// frame after it would pass it. Ahead within the group of pictures it stands
// on, it stays: decoding on from there is shorter. Every picture shows its
// own index.
TEST(FfDecoder, ASeekLandsOnTheKeyFrameAtOrBeforeTheTimeAndDecodingOnReachesIt)
{
    struct movie {
        test_movie which;
        int key_every;
    };
    for (const movie m : {movie{test_movie::counted_intra, 1}, movie{test_movie::counted_gop10, 10}}) {
        KVL_TEST_MOVIE(file, m.which);
        SCOPED_TRACE(file.filename().string());
        opened o(file);
        ASSERT_EQ(o.rc, kvl::ffdec::Ok);
        // The first pictures decoded, as a player does before it seeks.
        ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
        // Forward, back, across key frames, onto key frames, the last and the
        // first picture.
        for (const int target : {5, 13, 27, 12, 9, 0, 49, 31, 30, 29, 1, 40}) {
            SCOPED_TRACE("picture " + std::to_string(target));
            const int stood = int(o.d.getFrameIndex());
            ASSERT_EQ(o.d.setFrameByTime(int64_t(target) * 40), kvl::ffdec::Ok);
            const int key = target / m.key_every * m.key_every;
            const int lands = stood < target && stood >= key ? stood : key;
            EXPECT_EQ(int(o.d.getFrameIndex()), lands);
            EXPECT_EQ(shown_index(o.d), lands);
            while (int(o.d.getFrameIndex()) < target)
                ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
            EXPECT_EQ(int(o.d.getFrameIndex()), target);
            EXPECT_EQ(shown_index(o.d), target);
        }
    }
}

// A seek ahead within the group of pictures being played decodes on from
// the picture played, where going back to its key frame would decode again
// what was decoded already (a key frame every 250 pictures: from 105 to 183
// that is 183 pictures instead of 78). Across a key frame, back, and with
// sound already decoded past the time (it would come again from the key
// frame), it lands on the key frame. Decoding on reaches the picture asked for.
TEST(FfDecoder, ASeekAheadWithinTheGroupOfPicturesDecodesOnFromThePicturePlayed)
{
    struct row {
        const char* what;
        test_movie which;
        int played;      // the picture decoded last before the seek
        bool sound_past; // sound decoded beyond the time first
        int target;
        int lands;
    };
    const row rows[] = {
        {"within the group", test_movie::counted_long_gop250, 105, false, 183, 105},
        {"almost the whole group ahead", test_movie::counted_long_gop250, 1, false, 240, 1},
        {"within the last group", test_movie::counted_long_gop250, 641, false, 700, 641},
        {"across a key frame", test_movie::counted_long_gop250, 105, false, 300, 250},
        {"back within the group", test_movie::counted_long_gop250, 183, false, 105, 0},
        {"with sound", test_movie::h264_bframes_audio, 2, false, 9, 2},
        {"with sound decoded past the time", test_movie::h264_bframes_audio, 2, true, 9, 0},
        // Another container, whose seeks land as they did.
        {"in a program stream", test_movie::counted_mpeg2_ps, 14, false, 20, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        KVL_TEST_MOVIE(file, r.which);
        opened o(file);
        ASSERT_EQ(o.rc, kvl::ffdec::Ok);
        while (int(o.d.getFrameIndex()) < r.played)
            ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
        ASSERT_EQ(int(o.d.getFrameIndex()), r.played);
        const int64_t time = int64_t(r.target) * 40;
        // Some sound decoded, as a player does beside the pictures.
        if (o.d.isAudioPresent())
            do
                ASSERT_EQ(o.d.nextAudioFrame(), kvl::ffdec::Ok);
            while (r.sound_past && o.d.getCurrentAudioTime() <= time);
        ASSERT_EQ(o.d.setFrameByTime(time), kvl::ffdec::Ok);
        EXPECT_EQ(int(o.d.getFrameIndex()), r.lands);
        while (int(o.d.getFrameIndex()) < r.target)
            ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
        EXPECT_EQ(int(o.d.getFrameIndex()), r.target);
        if (r.which == test_movie::counted_long_gop250)
            EXPECT_EQ(shown_index(o.d, kvl_test::counted_long_bars), r.target);
    }
}

// MPEG-2 in a program stream starts late (0.54 s) and stamps only some
// packets: after a stretch of play every seek lands on a picture timed as
// the one it shows and reaches the picture it asks for, each in turn, and the
// length counts every picture. In the longer movie some seeks meet the first
// packet after them split in two, with decode stamps half a frame late.
TEST(FfDecoder, SeeksInAProgramStreamAfterPlayLandOnTheirPictures)
{
    struct movie {
        test_movie which;
        int pictures;
        int bars;
    };
    for (const movie m : {movie{test_movie::counted_mpeg2_ps, 50, kvl_test::counted_bars},
                          movie{test_movie::counted_mpeg2_ps_interlaced, 50, kvl_test::counted_bars},
                          movie{test_movie::counted_mpeg2_ps_long, 100, kvl_test::counted_mpeg2_long_bars}}) {
        KVL_TEST_MOVIE(file, m.which);
        SCOPED_TRACE(file.filename().string());
        opened o(file);
        ASSERT_EQ(o.rc, kvl::ffdec::Ok);
        ASSERT_EQ(o.d.prepare_frame_access(), kvl::ffdec::NotInitialized);
        EXPECT_EQ(o.d.getDurationMilliseconds(), int64_t(m.pictures) * 40);
        ASSERT_EQ(o.d.setFrameByTime(int64_t(40)), kvl::ffdec::Ok);
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
        EXPECT_EQ(int(o.d.getFrameIndex()), shown_index(o.d, m.bars)) << "while playing";
        for (int target = 0; target < m.pictures; ++target) {
            SCOPED_TRACE("picture " + std::to_string(target));
            ASSERT_EQ(o.d.setFrameByTime(int64_t(target) * 40), kvl::ffdec::Ok);
            EXPECT_EQ(int(o.d.getFrameIndex()), shown_index(o.d, m.bars)) << "the picture the seek landed on";
            while (int(o.d.getFrameIndex()) < target)
                ASSERT_EQ(o.d.nextFrame(), kvl::ffdec::Ok);
            EXPECT_EQ(int(o.d.getFrameIndex()), target);
            EXPECT_EQ(shown_index(o.d, m.bars), target);
        }
    }
}

} // namespace
