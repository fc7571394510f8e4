// The FFmpeg decoder thread: which queued frame goes up for a clip position,
// what it drops, how speed, seek requests and the clip's audio channel steer
// it, how it feeds its emitter, and that a spare never plays. The passes are
// driven on the test thread (the GL thread here) against a fake clip clock and
// a fake emitter; the unpacker runs on its own thread as in the program.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_audiosink.h"
#include "media/kvl_decoder_sync.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "media/kvl_mediaclassffmpeg_unpacker.h"
#include "media/kvl_streamtexture.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"

namespace {

using namespace std::chrono_literals;
using ev = t_decoder::t_event;

// The clip's clock as the test sets it; a jump is reported once.
class fake_clock : public kvl_decoder_sync {
public:
    double getAudioFade() override { return fade.load(); }
    void getSyncTime(double* position_ms, double* jump_ms, double* position_frames) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        *position_ms = ms;
        *jump_ms = jump;
        *position_frames = frames;
        jump = -1.0;
    }
    // The reading's frame clock (the one at() gave, else frame_clock); then,
    // once, after_reading on the reading thread, as the main thread may seek
    // just after a pass read.
    void getSyncTimeAndFrame(double* position_ms, double* jump_ms, double* position_frames,
                             double* frame_clock_ms) override
    {
        getSyncTime(position_ms, jump_ms, position_frames);
        if (frame_clock_ms) {
            std::lock_guard<std::mutex> lock(mutex);
            *frame_clock_ms = set_at_ms >= 0.0 ? set_at_ms : frame_clock.load();
        }
        if (after_reading) {
            const std::function<void()> then = std::move(after_reading);
            after_reading = nullptr;
            then();
        }
    }
    int getAudioStartChannel() override { return channel.load(); }

    // set_at: the frame clock's time (ms) of the output frame the clip's time
    // was set for; -1 when not known.
    void at(double new_ms, double new_frames, double set_at = -1.0)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ms = new_ms;
        frames = new_frames;
        set_at_ms = set_at;
    }
    void jump_to(double target_ms, double new_frames)
    {
        std::lock_guard<std::mutex> lock(mutex);
        jump = target_ms;
        ms = target_ms;
        frames = new_frames;
    }

    std::atomic<double> fade{0.5};
    std::atomic<int> channel{0};
    // -1: the clip's reading has no frame clock.
    std::atomic<double> frame_clock{-1.0};
    std::function<void()> after_reading;

private:
    std::mutex mutex;
    double ms = 0.0, jump = -1.0, frames = 0.0, set_at_ms = -1.0;
};

struct sent_block {
    float tempo;
    int channel;
    unsigned long bytes;
    float level;
};

// An emitter that records what it is sent and plays none of it: what it was
// sent stays queued, ahead of `waiting` samples. The test keeps it alive by a
// usage count of its own.
class fake_sink : public kvl_audiosink {
public:
    fake_sink(unsigned long rate, unsigned long channels) : rate(double(rate)), channels(double(channels)) {}
    void sendAudio(float tempo, int channel, unsigned long bytes, const int16_t*, float level) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        blocks.push_back({tempo, channel, bytes, level});
        sent_bytes += bytes;
    }
    int64_t waiting_samples() const override { return waiting.load(); }
    double seconds_before_heard() const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return (double(waiting.load()) + double(sent_bytes) / (2.0 * channels)) / rate;
    }
    void signoff() override { ++signoffs; }
    void usage_reference_count_add() override { ++usage; }
    void usage_reference_count_decrease() override
    {
        if (--usage == 0)
            delete this;
    }
    std::vector<sent_block> sent()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }
    // As a card that played all it was sent.
    void drain()
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent_bytes = 0;
        waiting = 0;
    }

    std::atomic<int64_t> waiting{0};
    std::atomic<int> signoffs{0};
    std::atomic<int> usage{0};

private:
    const double rate, channels;
    mutable std::mutex mutex;
    std::vector<sent_block> blocks;
    uint64_t sent_bytes = 0;
};

struct journal_entry {
    ev kind;
    int64_t value;
};

class DecoderThread : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        kvl_test::gl_cache_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        t_decoder::make_emitter = [this](unsigned long rate, unsigned long channels) -> kvl_audiosink* {
            made_rate = rate;
            made_channels = channels;
            sink = new fake_sink(kvl::ffdec::Decoder::getSwrTargetSamplerate(), channels);
            sink->usage_reference_count_add(); // the test's share
            return sink;
        };
        t_decoder::emitter_signoff = [this](kvl_audiosink*) { ++engine_signoffs; };
        t_decoder::emitter_flush = [this](kvl_audiosink*) { ++engine_flushes; };
        t_decoder::output_latency = nullptr;
    }
    void TearDown() override
    {
        decoder.reset();
        if (sink)
            sink->usage_reference_count_decrease();
        sink = nullptr;
        t_decoder::make_emitter = nullptr;
        t_decoder::emitter_signoff = nullptr;
        t_decoder::emitter_flush = nullptr;
        kvl_test::gl_cache_fixture::TearDown();
    }

    // A decoder for the file following `clock` (a spare without), with its
    // unpacker started here when the test drives the passes itself; Run()
    // starts it otherwise.
    enum class driven { by_test, by_thread };
    void make(const std::filesystem::path& file, bool yuv420 = false, bool with_clock = true,
              driven how = driven::by_test)
    {
        auto* fd = new kvl::ffdec::Decoder(file.string().c_str(), 0);
        decoder = std::make_unique<t_decoder>(fd, yuv420, false);
        decoder->journal = [this](ev e, int64_t v) {
            std::lock_guard<std::mutex> lock(journal_mutex);
            journal.push_back({e, v});
        };
        if (with_clock)
            decoder->set_syncmaster(clock);
        if (how == driven::by_test) {
            ASSERT_TRUE(decoder->start_unpacker());
        }
    }
    // One pass as the program runs it, after the GL thread fetched a texture.
    bool pass()
    {
        decoder->get_texhandle(0, 0);
        return decoder->one_pass();
    }
    // The unpacker has decoded all it may ahead, the queue a seek left behind
    // emptied: a pass then sees what one at the program's pace would, however
    // slowly the unpacker runs under load.
    void wait_for_full_queue()
    {
        t_unpacker* u = decoder->get_unpacker();
        ASSERT_TRUE(kvl_test::wait_until(
            [&] { return !u->flush_requested.load() && u->queued_pictures() >= t_unpacker::videoQ_fill; }, 10s));
    }
    std::vector<int64_t> of_kind(ev kind)
    {
        std::lock_guard<std::mutex> lock(journal_mutex);
        std::vector<int64_t> out;
        for (const journal_entry& j : journal)
            if (j.kind == kind)
                out.push_back(j.value);
        return out;
    }
    void clear_journal()
    {
        std::lock_guard<std::mutex> lock(journal_mutex);
        journal.clear();
    }

    std::shared_ptr<fake_clock> clock = std::make_shared<fake_clock>();
    std::unique_ptr<t_decoder> decoder;
    fake_sink* sink = nullptr;
    unsigned long made_rate = 0, made_channels = 0;
    std::atomic<int> engine_signoffs{0}, engine_flushes{0};
    std::mutex journal_mutex;
    std::vector<journal_entry> journal;
};

TEST(DecoderThreadLayout, PackedYuvPlanesLieBehindASixteenRowLumaBlock)
{
    struct row {
        unsigned w, h;
        uint64_t v, u, chroma_row, chroma_rows;
        unsigned rows;
    };
    const row rows[] = {
        // 1080 rounds to a luma block of 1088 rows: V at w x 1088, U a quarter later.
        {1920, 1080, 1920ull * 1088, 1920ull * 1088 * 5 / 4, 960, 540, 408},
        // A multiple of 16 still gets 16 rows more.
        {1920, 1088, 1920ull * 1104, 1920ull * 1104 * 5 / 4, 960, 544, 414},
        // Odd sizes: the halves are truncated, the planes stay where the rule puts them.
        {5, 3, 5 * 16, 5 * 16 + 20, 2, 1, 6},
        {161, 121, 161ull * 128, 161ull * 128 + 161 * 128 / 4, 80, 60, 48},
        {1, 1, 16, 20, 0, 0, 6},
    };
    for (const row& r : rows) {
        const t_decoder::t_yuv420_layout l = t_decoder::yuv420_layout(r.w, r.h);
        EXPECT_EQ(l.y, 0u) << r.w << "x" << r.h;
        EXPECT_EQ(l.v, r.v) << r.w << "x" << r.h;
        EXPECT_EQ(l.u, r.u) << r.w << "x" << r.h;
        EXPECT_EQ(l.chroma_row, r.chroma_row) << r.w << "x" << r.h;
        EXPECT_EQ(l.chroma_rows, r.chroma_rows) << r.w << "x" << r.h;
        EXPECT_EQ(l.rows, r.rows) << r.w << "x" << r.h;
        // The last chroma byte lies inside the texture.
        EXPECT_LE(l.u + l.chroma_row * l.chroma_rows, l.bytes) << r.w << "x" << r.h;
        EXPECT_EQ(l.bytes, uint64_t(r.w) * r.rows * 4) << r.w << "x" << r.h;
    }
}

// The decoder thread writes the planes where the layout says, also for odd
// sizes: the texture holds the picture's luma rows, then V, then U, each
// chroma row w / 2 bytes of the (wider) decoded chroma row.
TEST_F(DecoderThread, PackedFramesLandWhereTheLayoutSays)
{
    kvl_test::temp_dir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "odd.mkv";
    const std::filesystem::path planes = std::filesystem::path(dir.path()) / "odd.yuv";
    constexpr unsigned w = 161, h = 121;
    std::string why;
    ASSERT_TRUE(kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=161x121:rate=25", "-t", "0.4",
                                      "-c:v", "ffv1", "-pix_fmt", "yuv420p", file.string()},
                                     &why))
        << why;
    ASSERT_TRUE(kvl_test::run_ffmpeg(
        {"-i", file.string(), "-f", "rawvideo", "-pix_fmt", "yuv420p", planes.string()}, &why))
        << why;
    const std::string raw = kvl_test::file_bytes(planes);
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2, picture = size_t(w) * h + 2 * cw * ch;
    ASSERT_GE(raw.size(), picture * 4);
    ASSERT_EQ(raw.size() % picture, 0u) << "the planes of a 161 x 121 picture";

    make(file, true);
    clock->at(0.0, 0.0);
    ASSERT_TRUE(pass());
    const std::vector<int64_t> up = of_kind(ev::uploaded);
    ASSERT_EQ(up.size(), 1u);
    ASSERT_LT(size_t(up[0]), raw.size() / picture);
    const unsigned tex = decoder->get_texhandle(int(up[0]), 0);
    const t_decoder::t_yuv420_layout l = t_decoder::yuv420_layout(w, h);
    std::vector<uint8_t> got(l.bytes);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, got.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    const auto* src = reinterpret_cast<const uint8_t*>(raw.data()) + picture * size_t(up[0]);
    const uint8_t* src_u = src + size_t(w) * h;
    const uint8_t* src_v = src_u + cw * ch;
    size_t wrong_y = 0, wrong_u = 0, wrong_v = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
        wrong_y += got[l.y + i] != src[i];
    for (size_t r = 0; r < l.chroma_rows; ++r) {
        for (size_t c = 0; c < l.chroma_row; ++c) {
            wrong_u += got[l.u + r * l.chroma_row + c] != src_u[r * cw + c];
            wrong_v += got[l.v + r * l.chroma_row + c] != src_v[r * cw + c];
        }
    }
    EXPECT_EQ(wrong_y, 0u);
    EXPECT_EQ(wrong_u, 0u);
    EXPECT_EQ(wrong_v, 0u);
}

TEST_F(DecoderThread, FirstFrameGoesUpWhateverItsIndexThenTheClipPositionChooses)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264);
    make(file);
    // The clip is far ahead: the first upload is still the front frame.
    clock->at(1600.0, 40.0);
    ASSERT_TRUE(pass());
    const std::vector<int64_t> first = of_kind(ev::uploaded);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LE(first[0], 2);
    EXPECT_TRUE(decoder->ready());

    // Four frames queued from `front` on; target = floor(position + 0.5) + 1.
    wait_for_full_queue();
    const int64_t front = first[0] + 1;
    clear_journal();
    clock->at((double(front) - 2.0) * 40.0, double(front) - 2.0);
    ASSERT_TRUE(pass());
    EXPECT_TRUE(of_kind(ev::uploaded).empty()) << "a frame ahead of the clip stays queued";
    EXPECT_TRUE(of_kind(ev::dropped).empty());
    EXPECT_EQ(decoder->get_unpacker()->queued_pictures(), 4u);

    // Target front + 3: the two frames more than one behind go without upload.
    clock->at((double(front) + 2.0) * 40.0, double(front) + 2.0);
    ASSERT_TRUE(pass());
    EXPECT_EQ(of_kind(ev::dropped), (std::vector<int64_t>{front, front + 1}));
    EXPECT_EQ(of_kind(ev::uploaded), (std::vector<int64_t>{front + 2}));
}

// A frame that finds no upload memory (the GL side has not handed a buffer
// back, or its mapping failed) is dropped and counted, never signalled: a
// signal would show the buffer's stale bytes as that frame. The next frame
// goes up once memory is there again.
TEST_F(DecoderThread, WithoutUploadMemoryAFrameIsDroppedAndNotSignalled)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264);
    make(file);
    clock->at(0.0, 0.0);
    ASSERT_TRUE(pass());
    const std::vector<int64_t> first = of_kind(ev::uploaded);
    ASSERT_EQ(first.size(), 1u);
    wait_for_full_queue();
    kvl_ringstreamtexture* tex = decoder->get_streamtexture();
    ASSERT_NE(tex, nullptr);

    // The GL thread takes the first frame and maps the next buffer; the test
    // then takes the memory away.
    decoder->get_texhandle(int(first[0]), 0);
    uint8_t* memory = tex->upload_memory.exchange(nullptr);
    ASSERT_NE(memory, nullptr) << "the flip maps the next buffer";
    const int32_t uploaded = tex->uploaded.load();
    const int32_t discarded = tex->discarded.load();
    const int64_t front = first[0] + 1;
    clear_journal();
    clock->at(double(front) * 40.0, double(front)); // target: front + 1
    ASSERT_TRUE(decoder->one_pass());
    // The front is passed over for the target behind it, which finds no memory.
    EXPECT_EQ(of_kind(ev::dropped), (std::vector<int64_t>{front, front + 1}));
    EXPECT_TRUE(of_kind(ev::uploaded).empty());
    EXPECT_EQ(tex->uploaded.load(), uploaded) << "a frame never written is not signalled";
    EXPECT_EQ(tex->discarded.load(), discarded + 1);

    tex->upload_memory.store(memory);
    clear_journal();
    clock->at(double(front + 1) * 40.0, double(front + 1));
    ASSERT_TRUE(pass());
    EXPECT_EQ(of_kind(ev::uploaded), (std::vector<int64_t>{front + 2}));
    EXPECT_TRUE(of_kind(ev::dropped).empty());
    EXPECT_EQ(tex->uploaded.load(), uploaded + 1);
}

// An output slower than the movie takes up one picture for each of its
// frames, and the clip moves on by more than a picture between them: each
// pass puts up the picture due next, not the older one at the queue's front
// (which would show a frame late, and its sound a frame early).
TEST_F(DecoderThread, EachPassPutsUpTheNewestPictureDueNotAnOlderOneQueuedBeforeIt)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264);
    make(file);
    clock->at(0.0, 0.0);
    ASSERT_TRUE(pass());
    const std::vector<int64_t> first = of_kind(ev::uploaded);
    ASSERT_EQ(first.size(), 1u);
    int64_t shown = first[0];
    // Two pictures a pass, as at 12.5 output frames a second for a 25 fps movie.
    for (int64_t at = first[0] + 2; at <= first[0] + 8; at += 2) {
        SCOPED_TRACE(at);
        wait_for_full_queue();
        decoder->get_texhandle(int(shown), 0);
        clear_journal();
        clock->at(double(at) * 40.0, double(at)); // target: at + 1
        ASSERT_TRUE(pass());
        const std::vector<int64_t> up = of_kind(ev::uploaded);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(up[0], at + 1) << "the picture due next";
        shown = up[0];
    }
}

// A sound file's placeholders are numbered at the media's 30 frames a second:
// after a seek the next one is the position landed at, times 30 (not the
// file's own rate, which has none, nor the sample count).
TEST_F(DecoderThread, PlaceholdersAfterASeekCountThirtyPerSecond)
{
    kvl_test::temp_dir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "tone.wav";
    std::string why;
    ASSERT_TRUE(kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=4",
                                      "-ac", "2", "-c:a", "pcm_s16le", file.string()},
                                     &why))
        << why;
    make(file);
    ASSERT_FALSE(decoder->get_file_decoder()->isVideoPresent());
    t_unpacker* unpacker = decoder->get_unpacker();
    ASSERT_TRUE(kvl_test::wait_until([&] { return unpacker->queued_pictures() >= 1; }, 10s));
    struct row {
        int64_t time_ms;
        int64_t first_index; // floor(ms x 30 / 1000), away from a rounding edge
    };
    // Each seek lies more than the half-second tolerance from where the
    // unpacker stood, and half a second before the end.
    const row rows[] = {{2517, 75}, {1017, 30}, {3017, 90}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.time_ms);
        clear_journal();
        {
            // Held across the seek, the decode lock keeps the unpacker from
            // reading on before the position landed at is looked at.
            std::lock_guard<std::recursive_mutex> decode(unpacker->decode_mutex);
            ASSERT_EQ(decoder->seekToTime(r.time_ms), 0);
            ASSERT_EQ(of_kind(ev::seek).size(), 1u);
            EXPECT_NEAR(double(decoder->get_file_decoder()->getAVPosition()), double(r.time_ms), 1.0);
        }
        ASSERT_TRUE(kvl_test::wait_until(
            [&] { return !unpacker->flush_requested.load() && unpacker->queued_pictures() >= 2; }, 10s));
        // The pass that flushed the old placeholders holds this lock throughout.
        std::lock_guard<std::recursive_mutex> decode(unpacker->decode_mutex);
        std::lock_guard<std::recursive_mutex> queue(unpacker->videoQ_mutex);
        ASSERT_GE(unpacker->videoQ.size(), 2u);
        EXPECT_EQ(unpacker->videoQ[0].index, r.first_index);
        EXPECT_EQ(unpacker->videoQ[1].index, r.first_index + 1);
    }
}

TEST_F(DecoderThread, SpeedDecidesOverSeeksAndAudio)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264_bframes_audio);
    struct row {
        const char* what;
        double speed;
        bool seek_made; // the jump request reached the file decoder
        bool audio;     // chunks were handed on
    };
    const row rows[] = {
        {"normal speed seeks and plays audio", 1.0, true, true},
        {"speed 0 ignores the jump and sends no audio", 0.0, false, false},
        {"speed 0.5 seeks, follows the frames and sends no audio", 0.5, true, false},
    };
    constexpr int64_t jump_frame = 30;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        make(file);
        ASSERT_NE(sink, nullptr);
        decoder->setSpeed(r.speed);
        clock->at(0.0, 0.0);
        ASSERT_TRUE(pass());
        wait_for_full_queue();
        // The clip jumps to frame 30; a stopped clip stays there, else it
        // plays on a frame per pass. A seek lands on the key frame at or
        // before the time and the unpacker decodes on to it.
        clock->jump_to(double(jump_frame) * 40.0, double(jump_frame));
        bool reached = false;
        for (int i = 1; i <= 40 && !(reached && (sink->sent().size() > 0 || !r.audio)); ++i) {
            wait_for_full_queue();
            ASSERT_TRUE(pass());
            for (int64_t up : of_kind(ev::uploaded))
                reached = reached || up >= jump_frame - 1;
            if (r.speed > 0.0)
                clock->at(double(jump_frame + i) * 40.0, double(jump_frame + i));
        }
        EXPECT_TRUE(reached) << "the frames reach the clip's, sought or walked up to by dropping";
        EXPECT_EQ(of_kind(ev::seek).size(), r.seek_made ? 1u : 0u);
        EXPECT_EQ(engine_flushes.load() > 0, r.seek_made);
        EXPECT_EQ(!sink->sent().empty(), r.audio);
        // A seek skips the frames in between; without one they are decoded
        // and dropped.
        const std::vector<int64_t> dropped = of_kind(ev::dropped);
        const bool walked = std::any_of(dropped.begin(), dropped.end(),
                                        [](int64_t i) { return i > 2 && i < jump_frame - 2; });
        EXPECT_EQ(walked, !r.seek_made);
        decoder.reset();
        sink->usage_reference_count_decrease();
        sink = nullptr;
        engine_flushes = 0;
        clear_journal();
    }
}

TEST_F(DecoderThread, SeeksWithinFivePeriodsOfTheDecodePositionDoNothing)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264);
    make(file);
    // Four frames decoded ahead; the unpacker then rests.
    wait_for_full_queue();
    const double now_ms = decoder->get_file_decoder()->getFrameTime() * 1000.0;
    ASSERT_LE(now_ms, 200.0);
    struct row {
        const char* what;
        int64_t time_ms;
        bool seeks;
    };
    const row rows[] = {
        {"four periods ahead", int64_t(now_ms + 4 * 40), false},
        {"four periods back", std::max<int64_t>(1, int64_t(now_ms - 4 * 40)), false},
        {"to 0 near the start", 0, false},
        {"a second ahead", int64_t(now_ms + 1000), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        clear_journal();
        EXPECT_EQ(decoder->seekToTime(r.time_ms), 0);
        EXPECT_EQ(of_kind(ev::seek).size(), r.seeks ? 1u : 0u);
    }
    EXPECT_EQ(decoder->seekToTime(-1), kvl::ffdec::IncorrectArguments);
    // Past the end the file decoder refuses.
    EXPECT_EQ(decoder->seekToTime(60000), kvl::ffdec::IncorrectArguments);
    // A seek that is made answers the picture asked for, as a fraction of the
    // 2 s: landed on the key frame before it, the unpacker decodes on to it.
    double position = -1.0;
    EXPECT_EQ(decoder->seekToTime(500, &position), 0);
    EXPECT_NEAR(position, 0.25, 0.001);
}

TEST_F(DecoderThread, AudioIsHandedOnAheadOfTheClipAndDroppedWhenFarBehind)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264_bframes_audio);
    const kvl_test::test_movie_info& info = kvl_test::describe(kvl_test::test_movie::h264_bframes_audio);
    const double rate = kvl::ffdec::Decoder::getSwrTargetSamplerate();
    struct row {
        const char* what;
        double clip_ms;
        int64_t waiting; // samples the engine still holds
        bool sends;
        bool drops_checked, drops;
    };
    // At the start the picture is shown a frame ahead of the clock until the
    // output's take-ups say otherwise, so a frame's sound may go unsent.
    const row rows[] = {
        {"at the start it sends the lead", 0.0, 0, true, false, false},
        {"a full engine is sent nothing more", 0.0, int64_t(rate), false, true, false},
        {"ten seconds behind it drops what the clip passed", 10000.0, 0, false, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        make(file);
        ASSERT_NE(sink, nullptr);
        EXPECT_EQ(made_rate, unsigned(info.audio_rate));
        EXPECT_EQ(made_channels, unsigned(info.channels));
        // The whole fill, more than the lead: an unpacker slowed by load may
        // have queued less than the lead when a tenth of a second was there.
        const uint64_t filled = t_unpacker::audio_fill_target(int(rate), info.channels);
        ASSERT_GT(double(filled), rate * info.channels * 2 * 0.25 + 1536);
        ASSERT_TRUE(kvl_test::wait_until(
            [&] { return decoder->get_unpacker()->queued_audio_bytes() >= filled; }, 10s));
        sink->waiting = r.waiting;
        clock->at(r.clip_ms, r.clip_ms / 40.0);
        ASSERT_TRUE(pass());
        const std::vector<sent_block> sent = sink->sent();
        uint64_t bytes = 0;
        for (const sent_block& b : sent) {
            EXPECT_FLOAT_EQ(b.tempo, 1.0f) << "the first sound after a start is not stretched";
            EXPECT_FLOAT_EQ(b.level, 0.5f);
            EXPECT_LE(b.bytes, 1536u);
            bytes += b.bytes;
        }
        EXPECT_EQ(!sent.empty(), r.sends);
        if (r.drops_checked) {
            EXPECT_EQ(!of_kind(ev::audio_dropped).empty(), r.drops);
        }
        if (r.sends) {
            // The lead is a quarter second (three frame periods are less):
            // no more than that and one chunk goes ahead.
            EXPECT_LE(double(bytes), rate * info.channels * 2 * 0.25 + 1536);
            EXPECT_GE(double(bytes), rate * info.channels * 2 * 0.2);
        }
        decoder.reset();
        sink->usage_reference_count_decrease();
        sink = nullptr;
        clear_journal();
    }
}

TEST_F(DecoderThread, TheAudioRecountFollowsTheFileDecodersAudioPosition)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264_bframes_audio);
    const kvl_test::test_movie_info& info = kvl_test::describe(kvl_test::test_movie::h264_bframes_audio);
    make(file);
    ASSERT_NE(sink, nullptr);
    ASSERT_TRUE(kvl_test::wait_until(
        [&] { return decoder->get_unpacker()->queued_audio_bytes() >= 20000; }, 10s));
    clock->at(0.0, 0.0);
    ASSERT_TRUE(pass());
    ASSERT_GT(decoder->get_samples_pushed(), 0);
    const auto at_audio_clock = [&] {
        return int64_t(double(kvl::ffdec::Decoder::getSwrTargetSamplerate()) *
                       decoder->get_file_decoder()->getAudioTime() * info.channels);
    };
    {
        // The decode lock keeps the unpacker from reading on between the
        // recount and the look at the audio position.
        std::lock_guard<std::recursive_mutex> decode(decoder->get_unpacker()->decode_mutex);
        decoder->set_decodedaudiosamplecount();
        EXPECT_EQ(decoder->get_samples_pushed(), at_audio_clock());
        EXPECT_EQ(engine_flushes.load(), 0) << "a recount alone flushes nothing";
        decoder->handle_audio_seek();
        EXPECT_EQ(decoder->get_samples_pushed(), at_audio_clock());
        EXPECT_EQ(engine_flushes.load(), 1);
    }
    decoder.reset();
    sink->usage_reference_count_decrease();
    sink = nullptr;
    engine_flushes = 0;
    clear_journal();
}

TEST_F(DecoderThread, AChannelChangeSignsTheEmitterOffOnce)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264_bframes_audio);
    make(file);
    ASSERT_NE(sink, nullptr);
    const int channels[] = {0, 0, 2, 2, 2};
    double ms = 0.0;
    for (int c : channels) {
        clock->channel = c;
        clock->at(ms, ms / 40.0);
        ASSERT_TRUE(pass());
        sink->drain();
        ms += 40.0;
    }
    EXPECT_EQ(engine_signoffs.load(), 1);
    EXPECT_EQ(of_kind(ev::signoff), (std::vector<int64_t>{2}));
    const std::vector<sent_block> sent = sink->sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().channel, 2);
}

TEST_F(DecoderThread, ASpareNeverPlaysAndEndsWhenShutDown)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264_bframes_audio);
    make(file, false, false, driven::by_thread);
    ASSERT_TRUE(decoder->Run());
    // Its unpacker decodes ahead; the decoder itself waits for a clock.
    wait_for_full_queue();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(of_kind(ev::uploaded).empty());
    EXPECT_FALSE(decoder->ready());
    EXPECT_TRUE(sink->sent().empty());
    decoder->init_shutdown();
    EXPECT_TRUE(kvl_test::wait_until([&] { return decoder->finished(); }, 3s));
    EXPECT_EQ(decoder->get_streamtexture(), nullptr);
    EXPECT_EQ(sink->signoffs.load(), 1);
}

TEST_F(DecoderThread, ShutdownWakesAPlayingDecoderInEveryState)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264);
    struct row {
        const char* what;
        double speed;
        bool fetches; // the GL thread keeps fetching textures
    };
    const row rows[] = {
        {"playing", 1.0, true},
        {"waiting for the GL thread", 1.0, false},
        {"slow motion", 0.5, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        make(file, false, true, driven::by_thread);
        decoder->setSpeed(r.speed);
        ASSERT_TRUE(decoder->Run());
        ASSERT_TRUE(kvl_test::wait_until([&] { return decoder->ready(); }, 10s));
        for (int i = 0; i < 10 && r.fetches; ++i) {
            clock->at(i * 40.0, i);
            decoder->get_texhandle(i, 0);
            std::this_thread::sleep_for(20ms);
        }
        decoder->init_shutdown();
        // Well inside the 5 s a frame wait may last.
        EXPECT_TRUE(kvl_test::wait_until([&] { return decoder->finished(); }, 2s));
        decoder.reset();
    }
}

// The index the picture in the stream texture shows: a counted movie,
// decoded into BGRA.
int texture_index(t_decoder& d)
{
    const kvl::ffdec::Decoder* fd = d.get_file_decoder();
    const int w = fd->getWidth(), h = fd->getHeight();
    std::vector<uint8_t> bgra(size_t(w) * size_t(h) * 4);
    glBindTexture(GL_TEXTURE_2D, d.get_texhandle(0, 0));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return kvl_test::counted_frame([&](double x, double y) {
        const int px = std::clamp(int(x * w), 0, w - 1), py = std::clamp(int(y * h), 0, h - 1);
        return int(bgra[(size_t(py) * size_t(w) + size_t(px)) * 4 + 2]);
    });
}

// A clip plays at 1x, its picture going up one ahead; then a pass reads it
// as the pass before did (two passes in one frame of the clip), or reads it
// just before a Position seek is asked for. Neither reading shows the clip
// at rest: the pass seeks nothing and puts up no older picture, and the
// seek's picture comes up after it (a key frame every 250 pictures).
TEST_F(DecoderThread, APassWithAnOldReadingOfAPlayingClipNeitherSeeksBackNorShowsAnOlderPicture)
{
    struct row {
        const char* what;
        bool seek_after_reading;
    };
    for (const row r :
         {row{"the same reading again", false}, row{"a seek asked for just after the reading", true}}) {
        SCOPED_TRACE(r.what);
        KVL_TEST_MOVIE(file, kvl_test::test_movie::counted_long_gop250);
        make(file);
        double frame_clock = 1000.0;
        const auto clip_at = [&](int picture) {
            clock->at(picture * 40.0, picture);
            clock->frame_clock = frame_clock;
            frame_clock += 40.0;
        };
        int at = 0;
        for (; at < 8; ++at) {
            clip_at(at);
            wait_for_full_queue();
            ASSERT_TRUE(pass());
        }
        const std::vector<int64_t> played = of_kind(ev::uploaded);
        ASSERT_FALSE(played.empty());
        ASSERT_EQ(played.back(), at) << "playing, the picture goes up one ahead";
        clear_journal();
        constexpr int target = 400;
        if (r.seek_after_reading) {
            // A new frame of the clip, still where the last one read it; the
            // seek follows at once, and the clip's next reading is its target.
            clip_at(at - 1);
            clock->after_reading = [&] {
                EXPECT_EQ(decoder->seekToTime(int64_t(target) * 40), 0);
                clock->at(target * 40.0, target);
            };
        }
        ASSERT_TRUE(pass());
        const size_t seeks = r.seek_after_reading ? 1 : 0;
        EXPECT_EQ(of_kind(ev::seek).size(), seeks) << "a seek from the old reading";
        const int64_t oldest = r.seek_after_reading ? target : played.back();
        for (const int64_t up : of_kind(ev::uploaded))
            EXPECT_GE(up, oldest) << "a picture older than the one shown or sought";
        if (r.seek_after_reading) {
            bool passed = true;
            const bool came = kvl_test::wait_until(
                [&] {
                    clip_at(target);
                    passed = pass();
                    const std::vector<int64_t> up = of_kind(ev::uploaded);
                    return !passed || (!up.empty() && up.back() >= target);
                },
                10s);
            ASSERT_TRUE(passed);
            EXPECT_TRUE(came) << "the seek's picture never came up";
            for (const int64_t up : of_kind(ev::uploaded))
                EXPECT_GE(up, target) << "a picture older than the one sought";
            EXPECT_EQ(of_kind(ev::seek).size(), 1u) << "only the seek asked for was made";
        }
        decoder.reset();
        clear_journal();
    }
}

// After a seek the clip runs on while the unpacker decodes from the key frame,
// and finds the pictures queued behind it: one pass drops them as fast as the
// unpacker decodes the next ones, up to a frame period, and puts up the
// picture due, not only the queue's four a pass (a movie of 2 pictures a
// second, whose half-second period outlasts the decoding under any load).
TEST_F(DecoderThread, APassBehindItsClipDropsThePastAsTheUnpackerDecodesItAndShowsThePictureDue)
{
    kvl_test::temp_dir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "slow.mp4";
    std::string why;
    ASSERT_TRUE(kvl_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=2", "-t", "30", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p",
                                      file.string()},
                                     &why))
        << why;
    make(file);
    clock->at(0.0, 0.0);
    ASSERT_TRUE(pass());
    ASSERT_EQ(of_kind(ev::uploaded).size(), 1u);
    constexpr int sought = 20, ran_on = 12;
    constexpr double period_ms = 500.0;
    ASSERT_EQ(decoder->seekToTime(int64_t(sought * period_ms)), 0);
    wait_for_full_queue();
    clear_journal();
    clock->at((sought + ran_on) * period_ms, sought + ran_on);
    ASSERT_TRUE(pass());
    EXPECT_EQ(of_kind(ev::uploaded), (std::vector<int64_t>{sought + ran_on}));
    const std::vector<int64_t> dropped = of_kind(ev::dropped);
    ASSERT_EQ(dropped.size(), size_t(ran_on));
    EXPECT_EQ(dropped.front(), sought);
    EXPECT_EQ(dropped.back(), sought + ran_on - 1);
}

// A clip that stands shows exactly the picture at its position: at the
// start, and after steps as the clip makes them (it seeks the media and takes
// the position the seek answers), forward and back, across key frames, to
// the first and the last picture; a glide from there starts at that picture.
TEST_F(DecoderThread, AStandingClipShowsThePictureAtItsPositionAfterEveryStep)
{
    for (const kvl_test::test_movie m : {kvl_test::test_movie::counted_intra, kvl_test::test_movie::counted_gop10}) {
        KVL_TEST_MOVIE(file, m);
        SCOPED_TRACE(file.filename().string());
        const kvl_test::test_movie_info& info = kvl_test::describe(m);
        const double frames = info.seconds * info.fps, frame_ms = 1000.0 / info.fps;
        make(file);
        // A clip trigger in the play mode "stop" sets the speed 0.
        decoder->setSpeed(0.0);
        // Passes at the clip's rest, with time for the unpacker between them.
        const auto settle = [&] {
            for (int i = 0; i < 10; ++i) {
                ASSERT_TRUE(pass());
                std::this_thread::sleep_for(10ms);
            }
        };
        // Passes until the picture at the clip's position is up: after a seek
        // the unpacker decodes on from the key frame, which under load takes
        // longer than any fixed number of passes.
        const auto comes_up = [&](int target) {
            bool passed = true;
            const bool up = kvl_test::wait_until(
                [&] {
                    passed = pass();
                    return !passed || texture_index(*decoder) == target;
                },
                10s);
            ASSERT_TRUE(passed);
            EXPECT_TRUE(up) << "picture " << target << " never came up; shown: " << texture_index(*decoder);
        };
        double at = 0.0; // the clip's frame position
        clock->at(0.0, 0.0);
        comes_up(0);
        settle();
        EXPECT_EQ(texture_index(*decoder), 0) << "a movie at rest at its start";
        for (const int target : {5, 6, 5, 2, 13, 9, 29, 30, 49, 0, 1, 23}) {
            SCOPED_TRACE("step to picture " + std::to_string(target));
            // The clip's position, kept when no seek is made.
            double p = double(target) / frames;
            EXPECT_EQ(decoder->seekToTime(int64_t(float(target) * float(frame_ms)), &p), 0);
            at = p * frames;
            EXPECT_NEAR(at, double(target), 0.01) << "the position the seek answers";
            clock->at(at * frame_ms, at);
            comes_up(target);
            settle();
            EXPECT_EQ(texture_index(*decoder), target) << "the picture stays";
        }
        // From picture 23 the clip plays on a frame per pass: each picture
        // shown is the clip's or the next one, which the clip shows next.
        for (int i = 1; i <= 8; ++i) {
            at += 1.0;
            clock->at(at * frame_ms, at);
            wait_for_full_queue();
            ASSERT_TRUE(pass());
            const int shown = texture_index(*decoder);
            EXPECT_GE(shown, 23 + i) << "pass " << i;
            EXPECT_LE(shown, 24 + i) << "pass " << i;
        }
        // Half a frame per pass, then at rest: the picture ahead that went up
        // for the motion gives way to the one at the clip's position.
        for (int i = 0; i < 5; ++i) {
            at += 0.5;
            clock->at(at * frame_ms, at);
            ASSERT_TRUE(pass());
        }
        wait_for_full_queue();
        settle();
        EXPECT_EQ(texture_index(*decoder), int(std::floor(at + 0.5))) << "at rest after the glide";
        decoder.reset();
        clear_journal();
    }
}

// The clip's time is set once per output frame, and a pass can read the same
// setting twice (woken by a second texture fetch in the frame, or run late
// into the next): that clip still plays, and is neither sought back to the
// picture at its position nor has its sound flushed. A clip set at the same
// position for a new output frame stands, and gets that picture back.
TEST_F(DecoderThread, APassReadingTheSameOutputFrameAgainKeepsAPlayingClipPlaying)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264_bframes_audio);
    struct row {
        const char* what;
        bool new_output_frame; // the last pass's position, set for a new frame
        bool seeks;
    };
    const row rows[] = {
        {"the same output frame read again", false, false},
        {"a new output frame at the same position", true, true},
    };
    constexpr double frame_ms = 40.0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        make(file);
        // Plays a picture per output frame.
        double at = 0.0, frame_clock_ms = 1000.0;
        for (int i = 0; i < 6; ++i, at += 1.0, frame_clock_ms += frame_ms) {
            clock->at(at * frame_ms, at, frame_clock_ms);
            wait_for_full_queue();
            ASSERT_TRUE(pass());
        }
        at -= 1.0;
        frame_clock_ms -= frame_ms;
        const auto shown = [&] {
            const std::vector<int64_t> up = of_kind(ev::uploaded);
            return up.empty() ? int64_t(-1) : up.back();
        };
        ASSERT_EQ(shown(), int64_t(at) + 1) << "a playing clip's picture goes up a frame ahead";
        clear_journal();
        const int flushes = engine_flushes.load();
        if (r.new_output_frame)
            clock->at(at * frame_ms, at, frame_clock_ms + frame_ms);
        ASSERT_TRUE(pass());
        EXPECT_EQ(of_kind(ev::seek).size(), r.seeks ? 1u : 0u);
        EXPECT_EQ(engine_flushes.load() - flushes, r.seeks ? 1 : 0) << "sound flushes";
        if (!r.seeks) {
            // It plays on: the next frame's picture, without a seek.
            clock->at((at + 1.0) * frame_ms, at + 1.0, frame_clock_ms + frame_ms);
            wait_for_full_queue();
            ASSERT_TRUE(pass());
            EXPECT_TRUE(of_kind(ev::seek).empty());
            EXPECT_EQ(shown(), int64_t(at) + 2);
        } else {
            EXPECT_TRUE(kvl_test::wait_until([&] { return pass() && shown() == int64_t(at); }, 10s))
                << "the picture at the position; shown: " << shown();
        }
        decoder.reset();
        sink->usage_reference_count_decrease();
        sink = nullptr;
        clear_journal();
    }
}

} // namespace
