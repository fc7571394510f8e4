// The unpacker thread on generated movies: it fills four pictures and half a
// second of audio and then idles, refills after a flush and a seek, gives
// numbered placeholders and, at the end of a sound file, silence; it stops
// promptly whether or not it was ever started. Buffers follow the size rule.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/kvl_ffdecoder.h"
#include "media/kvl_mediaclassffmpeg_unpacker.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_heapmanager.h"

namespace {

using namespace std::chrono_literals;
using kvl::ffdec::Decoder;
using kvl_test::test_movie;

constexpr auto bounded = std::chrono::seconds(20);

// A file decoder and its running unpacker, stopped and joined at the end.
struct running {
    explicit running(const std::filesystem::path& p) : d(p.string().c_str(), 0)
    {
        rc = d.open();
        u.file_decoder = &d;
        u.Run(50);
        u.wakeup.Post(); // the file decoder is handed over
    }
    ~running() { u.Delete(); }
    running(const running&) = delete;
    running& operator=(const running&) = delete;

    // Takes the front picture as the decoder thread does, and wakes the unpacker.
    void take_picture()
    {
        t_unpacked_frame f;
        {
            std::lock_guard<std::recursive_mutex> lock(u.videoQ_mutex);
            if (u.videoQ.empty())
                return;
            f = u.videoQ.front();
        }
        u.release_front_of_videoQ();
        t_unpacker::free_frame(f);
        u.wakeup.Post();
    }
    void take_all_audio()
    {
        while (u.queued_audio_bytes() > 0)
            u.pop_front_of_audioQ();
        u.wakeup.Post();
    }

    Decoder d;
    kvl::ffdec::ReturnCode rc;
    t_unpacker u;
};

TEST(FfUnpacker, FillsFourPicturesAndHalfASecondOfAudioThenWaits)
{
    KVL_TEST_MOVIE(movie, test_movie::h264_bframes_audio);
    running r(movie);
    ASSERT_EQ(r.rc, kvl::ffdec::Ok);
    const uint64_t target = t_unpacker::audio_fill_target(Decoder::getSwrTargetSamplerate(), 2);
    EXPECT_EQ(t_unpacker::audio_fill_target(44100, 2), 88000u);
    ASSERT_TRUE(kvl_test::wait_until(
        [&] { return r.u.queued_pictures() == 4 && r.u.queued_audio_bytes() >= target; }, bounded));
    // A fifth would follow the fourth at once.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.u.queued_pictures(), 4u) << "no fifth picture";
    {
        std::lock_guard<std::recursive_mutex> lock(r.u.audioQ_mutex);
        uint64_t sum = 0;
        for (const t_unpacked_frame& chunk : r.u.audioQ) {
            EXPECT_LE(chunk.size, uint64_t(t_unpacker::audio_chunk_bytes));
            EXPECT_EQ(chunk.avframe, nullptr);
            sum += chunk.size;
        }
        EXPECT_LT(sum, target + 8192) << "about half a second, not more";
    }
    std::lock_guard<std::recursive_mutex> lock(r.u.videoQ_mutex);
    for (size_t i = 0; i < r.u.videoQ.size(); ++i) {
        EXPECT_NE(r.u.videoQ[i].avframe, nullptr);
        EXPECT_EQ(r.u.videoQ[i].index, int64_t(i)) << "the picture the scan holds comes first";
    }
}

TEST(FfUnpacker, AFlushEmptiesBothQueuesBeforeTheNextPictureAfterASeek)
{
    KVL_TEST_MOVIE(movie, test_movie::h264_bframes_audio);
    running r(movie);
    ASSERT_EQ(r.rc, kvl::ffdec::Ok);
    ASSERT_TRUE(kvl_test::wait_until([&] { return r.u.queued_pictures() == 4; }, bounded));
    {
        // As the decoder thread seeks: no pass runs meanwhile.
        std::lock_guard<std::recursive_mutex> decode(r.u.decode_mutex);
        r.u.signal_flush_queues();
        ASSERT_EQ(r.d.setFrameByTime(int64_t(1000)), kvl::ffdec::Ok);
        r.u.first_wanted_index.store(25);
        r.u.last_result.store(0);
    }
    ASSERT_TRUE(kvl_test::wait_until(
        [&] { return !r.u.flush_requested.load() && r.u.queued_pictures() == 4; }, bounded));
    std::lock_guard<std::recursive_mutex> lock(r.u.videoQ_mutex);
    // Landed on the key frame before (picture 24), the unpacker drops what
    // comes before the picture asked for.
    EXPECT_EQ(r.u.videoQ.front().index, 25) << "the picture at the time first";
    std::lock_guard<std::recursive_mutex> alock(r.u.audioQ_mutex);
    ASSERT_FALSE(r.u.audioQ.empty());
    EXPECT_GE(r.u.audioQ.front().time, 0.9) << "no audio from before the seek";
}

TEST(FfUnpacker, StopsQueueingAtTheEndUntilWoken)
{
    KVL_TEST_MOVIE(movie, test_movie::h264);
    running r(movie);
    ASSERT_EQ(r.rc, kvl::ffdec::Ok);
    int taken = 0;
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            if (r.u.queued_pictures() > 0) {
                r.take_picture();
                ++taken;
            }
            return r.u.last_result.load() == kvl::ffdec::VideoEnd && r.u.queued_pictures() == 0;
        },
        bounded));
    EXPECT_EQ(taken, 50) << "every picture, the first one too";
    r.u.wakeup.Post();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.u.queued_pictures(), 0u);
}

TEST(FfUnpacker, SoundFileGivesNumberedPlaceholdersAndSilenceAtItsEnd)
{
    KVL_TEST_MOVIE(sound, test_movie::sine_wav_48k);
    running r(sound);
    ASSERT_EQ(r.rc, kvl::ffdec::Ok);
    ASSERT_TRUE(kvl_test::wait_until([&] { return r.u.queued_pictures() == 4; }, bounded));
    {
        std::lock_guard<std::recursive_mutex> lock(r.u.videoQ_mutex);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(r.u.videoQ[i].index, int64_t(i));
            EXPECT_EQ(r.u.videoQ[i].avframe, nullptr);
            ASSERT_EQ(r.u.videoQ[i].size, 4u);
            EXPECT_EQ(r.u.videoQ[i].frame_data[0], 0);
        }
    }
    // Take the sound away until the file ends.
    ASSERT_TRUE(kvl_test::wait_until(
        [&] {
            r.take_all_audio();
            std::this_thread::sleep_for(5ms);
            return r.u.last_result.load() == kvl::ffdec::VideoEnd;
        },
        bounded));
    ASSERT_TRUE(kvl_test::wait_until([&] { return r.u.queued_audio_bytes() > 0; }, bounded));
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard<std::recursive_mutex> decode(r.u.decode_mutex); // no pass writes now
        r.take_all_audio();
    }
    ASSERT_TRUE(kvl_test::wait_until([&] { return r.u.queued_audio_bytes() > 0; }, bounded));
    std::lock_guard<std::recursive_mutex> decode(r.u.decode_mutex);
    std::lock_guard<std::recursive_mutex> lock(r.u.audioQ_mutex);
    for (const t_unpacked_frame& chunk : r.u.audioQ)
        for (uint64_t i = 0; i < chunk.size; ++i)
            ASSERT_EQ(chunk.frame_data[i], 0) << "only silence after the end";
}

TEST(FfUnpacker, StopsPromptlyStartedOrNot)
{
    KVL_TEST_MOVIE(movie, test_movie::h264);
    {
        // Never handed a decoder: the start wait ends with the stop request.
        t_unpacker u;
        u.Run(50);
        std::this_thread::sleep_for(50ms);
        const auto t0 = std::chrono::steady_clock::now();
        u.Delete();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    }
    {
        // Idle with a full queue.
        running r(movie);
        ASSERT_TRUE(kvl_test::wait_until([&] { return r.u.queued_pictures() == 4; }, bounded));
        const auto t0 = std::chrono::steady_clock::now();
        r.u.Delete();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    }
    {
        // A decoder that never opened: results are failures, the thread idles.
        Decoder closed("missing.mp4", 0);
        t_unpacker u;
        u.file_decoder = &closed;
        u.Run(50);
        u.wakeup.Post();
        ASSERT_TRUE(kvl_test::wait_until([&] { return u.frame_ready.pending(); }, bounded));
        EXPECT_EQ(u.queued_pictures(), 0u);
        u.Delete();
    }
}

TEST(FfUnpacker, BuffersBelow4096BytesComeFromMallocAndLargerOnesFromTheHeap)
{
    struct row {
        uint64_t bytes;
        bool ok;
        bool heap;
    } rows[] = {{0, false, false},   {4, true, false},   {1536, true, false},
                {4095, true, false}, {4096, true, true}, {88000, true, true}};
    kvl_singleton_ref<kvl_heapmanager> heap;
    for (const row& r : rows) {
        const uint64_t failures = t_unpacked_frame::init_failures();
        t_unpacked_frame f;
        EXPECT_EQ(f.init(r.bytes), r.ok) << r.bytes;
        EXPECT_EQ(t_unpacked_frame::init_failures(), failures + (r.ok ? 0 : 1));
        if (r.ok) {
            EXPECT_EQ(f.size, r.bytes);
            EXPECT_EQ(heap->blocksize(f.frame_data) >= 0, r.heap) << r.bytes;
        }
        t_unpacker::free_frame(f);
        EXPECT_EQ(f.frame_data, nullptr);
    }
}

} // namespace
