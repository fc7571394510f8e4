// A movie's decoder thread feeding the real audio emitter while the stream
// is reopened over and over and a driver thread runs the callback: its sound
// reaches the channel buffers, and nothing is used after it went (the
// sanitizers watch).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/kvl_audioemitter.h"
#include "audio/kvl_audiomanager.h"
#include "fake_audio_backend.h"
#include "media/gl_cache_fixture.h"
#include "media/kvl_decoder_sync.h"
#include "media/kvl_ffdecoder.h"
#include "media/kvl_mediaclassffmpeg_decoder.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

using namespace std::chrono_literals;
using kvl_audiotest::backend_scope;
using kvl_audiotest::fake_audio_backend;

// A clip clock that runs with the steady clock from its making, at 25 fps.
class running_clock : public kvl_decoder_sync {
public:
    double getAudioFade() override { return 1.0; }
    // At 25 fps a frame lasts 40 ms, so 1000 ms after the clock was made the position is frame 25.
    // The position never stops or goes back, however slowly the test asks for pictures.
    void getSyncTime(double* position_ms, double* jump_ms, double* position_frames) override
    {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        *position_ms = ms;
        *jump_ms = -1.0;
        *position_frames = ms / 40.0;
    }
    int getAudioStartChannel() override { return 0; }

private:
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

class AudioMixerDecoder : public kvl_test::gl_cache_fixture {
protected:
    // The hooks are static and one of them holds a reference to a local of the test, so they must
    // be cleared before another test makes a decoder.
    void TearDown() override
    {
        t_decoder::make_emitter = nullptr;
        t_decoder::emitter_flush = nullptr;
        t_decoder::emitter_signoff = nullptr;
        kvl_test::gl_cache_fixture::TearDown();
    }
};

TEST_F(AudioMixerDecoder, AMovieKeepsSendingWhileTheStreamIsReopened)
{
    KVL_TEST_MOVIE(file, kvl_test::test_movie::h264_bframes_audio);
    kvl_singleton_ref<kvl_config> conf;
    // No silence ahead of the movie's sound; set before the manager is made.
    conf->setDouble("/audiomanager/out/", "preload_samples_factor", 0.0);
    fake_audio_backend pa;
    pa.devices = {{"card", 1, 2}};
    pa.default_input = pa.default_output = 0;
    pa.stream_rate = 48000;
    pa.stream_latency = 0.1;
    std::unique_ptr<kvl_audiomanager> m;
    {
        backend_scope b(pa);
        m = std::make_unique<kvl_audiomanager>();
    }
    ASSERT_TRUE(m->audioPresent());
    kvl_test::services s;
    s.set(kvl_widget::aud, m.get());
    // Kept so the end of the test can put it back; while the flag is set the callback gives only
    // silence and loud_blocks would stay at 0.
    const uint8_t starting = kvl_frameclock::startingup.load();
    kvl_frameclock::startingup = 0;

    // As the application's hooks make them.
    std::atomic<kvl_audioemitter*> made{nullptr};
    t_decoder::make_emitter = [&made](unsigned long rate, unsigned long channels) -> kvl_audiosink* {
        auto* e = new kvl_audioemitter(rate, channels);
        // With this extra usage the emitter outlives the decoder, so its counters can still be
        // read at the end.
        e->usage_reference_count_add(); // the test's share
        made = e;
        return e;
    };
    t_decoder::emitter_flush = [](kvl_audiosink* e) {
        // The cast down holds because make_emitter above hands out nothing but kvl_audioemitter
        // objects.
        if (kvl_widget::aud)
            kvl_widget::aud->emitter_flush(static_cast<kvl_audioemitter*>(e));
    };
    t_decoder::emitter_signoff = [](kvl_audiosink* e) {
        if (kvl_widget::aud)
            kvl_widget::aud->emitter_signoff(static_cast<kvl_audioemitter*>(e));
    };

    auto decoder = std::make_unique<t_decoder>(new kvl::ffdec::Decoder(file.string().c_str(), 0), false, false);
    // The clock has to be in place before Run().
    decoder->set_syncmaster(std::make_shared<running_clock>());
    ASSERT_TRUE(decoder->Run());

    std::atomic<bool> stop{false};
    std::atomic<int> loud_blocks{0};
    std::thread callback([&] {
        std::vector<std::vector<short>> out(2, std::vector<short>(1024));
        std::vector<short> in(1024);
        while (!stop.load()) {
            pa.run({in.data()}, {out[0].data(), out[1].data()}, 1024);
            // A block counts once, at its first sample that is not 0, so loud_blocks is a number
            // of callbacks and not of samples.
            for (short x : out[0])
                if (x != 0) {
                    ++loud_blocks;
                    break;
                }
            std::this_thread::sleep_for(1ms);
        }
    });
    // Reopened while the movie (two seconds) plays; then its sound comes
    // through the last opening.
    for (int i = 0; i < 50; ++i) {
        // Pictures are asked for in this loop and in the wait below, so the decoder is read all
        // the time its sound is being sent.
        decoder->get_texhandle(0, 0);
        ASSERT_EQ(m->openStream(0, 0, 48000, 0.1), 0);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(kvl_test::wait_until(
        [&] {
            decoder->get_texhandle(0, 0);
            return loud_blocks.load() >= 10;
        },
        30s))
        << "the movie's sound never reached the output: " << loud_blocks.load();
    // The decoder goes first, while the callback is still running, so the end of its emitter is
    // also tried against a live mix. Only then is the callback stopped, and it is joined before
    // the manager it calls into is destroyed.
    decoder->init_shutdown();
    decoder.reset();
    stop = true;
    callback.join();
    ASSERT_NE(made.load(), nullptr);
    // Read after the decoder is gone, which only the test's own usage makes possible.
    EXPECT_GT(made.load()->get_sent_blocks(), 0u);
    // The last use of the pointer: giving this usage back may delete the emitter.
    made.load()->usage_reference_count_decrease();
    m.reset();
    kvl_frameclock::startingup = starting;
}

} // namespace
