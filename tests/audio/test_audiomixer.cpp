// The mixing side of the audio engine, driven as PortAudio drives it: a fake
// backend calls the manager's stream callback while emitters are fed as the
// movie decoders and network sources feed them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

#include "audio/kvl_audioemitter.h"
#include "audio/kvl_audiomanager.h"
#include "fake_audio_backend.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

using kvl_audiotest::backend_scope;
using kvl_audiotest::fake_audio_backend;

// Lengths below are counted in this unit. The pre-fill row puts it at 2048 frames, and a fade in
// the mixer runs over exactly one such block, so ramp() divides by it as well.
constexpr unsigned long block = kvl_audiomanager::frames_per_buffer;

// Holds one usage of a new emitter (as its producer does) and gives it back.
struct held_emitter {
    // The count is 1 from here until a channel buffer takes a usage of its own. The pointer stays
    // raw because the channels share ownership: whoever gives back the last usage deletes the
    // emitter.
    held_emitter(unsigned long rate, unsigned long channels) : e(new kvl_audioemitter(rate, channels))
    {
        e->usage_reference_count_add();
    }
    ~held_emitter() { release(); }
    // Giving the usage back can delete the emitter, so e must not be followed afterwards unless
    // something else still holds one. The flag keeps the destructor from giving back a second
    // usage after an explicit call.
    void release()
    {
        if (!released)
            e->usage_reference_count_decrease();
        released = true;
    }
    // A copy would give the same single usage back twice, and the count would reach 0 while a
    // channel still held the emitter.
    held_emitter(const held_emitter&) = delete;
    held_emitter& operator=(const held_emitter&) = delete;
    kvl_audioemitter* const e;
    bool released = false;
};

// A manager on one fake device with `outputs` channels and one input, open
// at 48000 Hz and 0.1 s, in kvl_widget::aud, the system running.
struct mixer_rig {
    // Settings go in before the manager is made, and the manager is registered before a test makes
    // its emitters, since sendAudio sends nothing while kvl_widget::aud is null.
    explicit mixer_rig(int outputs, double preload = 0.0)
    {
        conf->setDouble("/audiomanager/out/", "preload_samples_factor", preload);
        // The stretcher holds frames back at first; the rows that stretch switch it on.
        conf->setLong("/audiomanager/clips/", "use_audio_time_scale", 0);
        pa.devices = {{"card", 1, outputs}};
        pa.default_input = 0;
        pa.default_output = 0;
        pa.stream_rate = 48000;
        pa.stream_latency = 0.1;
        {
            // The scope ends as soon as the manager is made; from then on the tests drive the
            // device through pa itself.
            backend_scope b(pa);
            m = std::make_unique<kvl_audiomanager>();
        }
        s.set(kvl_widget::aud, m.get());
        // With either flag set the callback would mix nothing: it writes silence during start-up
        // and asks to abort during shut-down.
        kvl_frameclock::startingup = 0;
        kvl_frameclock::shuttingdown = 0;
        out.assign(size_t(outputs), std::vector<short>(block, 0));
    }
    // Emitters declared after the rig in a test are destroyed before it, so they give back their
    // usage while the manager still lives. The manager is then reset by hand, ahead of the
    // members, so that it goes while the services, the fake device and the config still stand.
    ~mixer_rig()
    {
        kvl_frameclock::shuttingdown = 0;
        m.reset();
        kvl_frameclock::startingup = starting;
    }
    mixer_rig(const mixer_rig&) = delete;
    mixer_rig& operator=(const mixer_rig&) = delete;

    // One callback of `frames` frames; the output blocks land in out.
    int mix(unsigned long frames = block)
    {
        std::vector<short*> o;
        for (auto& c : out) {
            c.assign(std::max<unsigned long>(frames, 1), 0);
            o.push_back(c.data());
        }
        std::vector<short> input(std::max<unsigned long>(frames, 1), 0);
        return pa.run({input.data()}, o, frames);
    }
    // Samples waiting in the ring of one channel, from its byte count at 2 bytes a sample. It
    // gives 0 for a missing channel, for an emitter without an entry there and for an empty ring
    // alike; emitter_entries tells these apart.
    size_t queued(kvl_audioemitter* e, size_t channel = 0)
    {
        double gain = 0;
        size_t bytes = 0;
        auto* b = m->channel_buffer(channel);
        return b && b->entry_state(e, gain, bytes) ? bytes / 2 : 0;
    }

    // Declared first, so the temporary home is there before the config is made and is removed
    // after it.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    fake_audio_backend pa;
    std::unique_ptr<kvl_audiomanager> m;
    kvl_test::services s;
    // Read while the members are initialised, before the constructor's body stores 0, so the
    // destructor puts back the value from before the rig.
    uint8_t starting = kvl_frameclock::startingup.load();
    std::vector<std::vector<short>> out;
};

// Interleaved samples, all equal: the same value in every channel of every frame.
std::vector<int16_t> constant(unsigned long frames, unsigned long channels, int16_t v)
{
    return std::vector<int16_t>(size_t(frames * channels), v);
}

// The size passed on is in bytes over all channels: a stereo block of 2048 frames is 4096 samples,
// so 8192 bytes.
void send(kvl_audioemitter* e, const std::vector<int16_t>& s, int channel = 0, float tempo = 1.0f,
          float volume = 1.0f)
{
    e->sendAudio(tempo, channel, (unsigned long)(s.size() * 2), s.data(), volume);
}

// The expected sample of a linear ramp from g0 to g1 over the block.
short ramp(unsigned long i, double g0, double g1, double x)
{
    return short(long((double(i) * (g1 - g0) / double(block) + g0) * x));
}

struct mixer_case {
    const char* name;
    std::function<void()> run;
};

// Each row builds its own rig and emitters, so rows share no queue, gain or device and may stand
// in any order.
const mixer_case mixer_cases[] = {
    {"a new source starts after its pre-fill of silence",
     [] {
         // 0.5 x 0.1 s x 48000 Hz = 2400 samples due: two blocks of 2048.
         mixer_rig r(2, 0.5);
         held_emitter h(48000, 1);
         send(h.e, constant(100, 1, 1000));
         // The 2400 samples due are rounded up to whole blocks, 4096, and the 100 samples sent
         // queue up behind them.
         EXPECT_EQ(r.queued(h.e), 4096u + 100u);
         EXPECT_EQ(h.e->get_usage_count(), 2) << "the producer and the one channel written";
         r.mix();
         EXPECT_EQ(r.out[0], std::vector<short>(block, 0)) << "the silence comes first";
     }},
    {"a starving source fades out over one block and in again from 0",
     [] {
         mixer_rig r(1);
         held_emitter h(48000, 1);
         // Two blocks, one for the fade-in and one at full gain. The second mix empties the ring
         // and still plays at full gain: what counts is whether a whole block is there to take,
         // not whether anything is left after it.
         for (int i = 0; i < 2; ++i)
             send(h.e, constant(block, 1, 10000));
         r.mix();
         for (unsigned long i = 0; i < block; ++i)
             ASSERT_EQ(r.out[0][i], ramp(i, 0, 1, 10000)) << "fade-in " << i;
         r.mix();
         EXPECT_EQ(r.out[0], std::vector<short>(block, 10000));
         // Only 1024 of the 2048 samples needed. The fade keeps its one-block slope, so the gain
         // is still about 0.5 at the last real sample (5004 at i = 1023), and the rest of the
         // block is 0.
         send(h.e, constant(block / 2, 1, 10000));
         r.mix();
         for (unsigned long i = 0; i < block; ++i)
             ASSERT_EQ(r.out[0][i], i < block / 2 ? ramp(i, 1, 0, 10000) : 0) << "fade-out " << i;
         // A single full block is enough to come back, and the gain starts again from 0, not from
         // where the fade-out broke off.
         send(h.e, constant(block, 1, 10000));
         r.mix();
         for (unsigned long i = 0; i < block; ++i)
             ASSERT_EQ(r.out[0][i], ramp(i, 0, 1, 10000)) << "in again " << i;
     }},
    {"a flush drops what is queued and the next block ramps from 0",
     [] {
         mixer_rig r(1);
         held_emitter h(48000, 1);
         // Two of the three blocks are mixed before the flush: the gain has then reached 1 and one
         // block is still queued. So the later ramp from 0 shows that the flush reset the gain,
         // and the queue has something to lose.
         for (int i = 0; i < 3; ++i)
             send(h.e, constant(block, 1, 8000));
         r.mix();
         r.mix();
         EXPECT_EQ(h.e->waiting_samples(), long(block));
         r.m->emitter_flush(h.e);
         EXPECT_EQ(r.queued(h.e), 0u);
         // The opposite sign to the old sound, so a single sample left over from before the flush
         // would break the comparison.
         send(h.e, constant(block, 1, -4000));
         r.mix();
         for (unsigned long i = 0; i < block; ++i)
             ASSERT_EQ(r.out[0][i], ramp(i, 0, 1, -4000)) << i;
     }},
    {"a flush drops what the stretcher holds too: no sound from before it comes after it",
     [] {
         mixer_rig r(1);
         // Set before the emitter is made, because the emitter settles in its constructor whether
         // it has a stretcher.
         r.conf->setLong("/audiomanager/clips/", "use_audio_time_scale", 1);
         held_emitter h(48000, 1);
         ASSERT_TRUE(h.e->has_stretcher());
         for (int i = 0; i < 8; ++i)
             send(h.e, constant(block, 1, 8000));
         r.m->emitter_flush(h.e);
         // Old sound is positive and new sound negative, so the sign alone tells on which side of
         // the flush a sample was sent.
         int old_sound = 0, new_sound = 0;
         // The stretcher holds frames back at first, so early mixes may be silent; sixteen rounds
         // give the new sound time to come through. Without the check on new_sound, plain silence
         // would pass as well.
         for (int i = 0; i < 16; ++i) {
             send(h.e, constant(block, 1, -4000));
             r.mix();
             for (short v : r.out[0]) {
                 old_sound += v > 0;
                 new_sound += v < 0;
             }
         }
         EXPECT_EQ(old_sound, 0);
         EXPECT_GT(new_sound, 0);
     }},
    {"two full-scale sources clip at 32766 and -32767",
     [] {
         mixer_rig r(2);
         held_emitter a(48000, 2), b(48000, 2);
         std::vector<int16_t> loud(block * 2);
         for (unsigned long i = 0; i < block; ++i) {
             loud[i * 2] = 30000;
             loud[i * 2 + 1] = -30000;
         }
         for (int i = 0; i < 2; ++i) {
             send(a.e, loud);
             send(b.e, loud);
         }
         // The first mix is the fade-in, so the checks look at the second, where both gains are 1:
         // 30000 + 30000 = 60000 is held at 32766, and -60000 at -32767.
         r.mix();
         r.mix();
         EXPECT_EQ(r.out[0], std::vector<short>(block, 32766));
         EXPECT_EQ(r.out[1], std::vector<short>(block, -32767));
     }},
    {"a 6-channel source goes to c0 ... c0 + 5 unstretched, past the device's channels dropped",
     [] {
         mixer_rig r(4);
         held_emitter h(48000, 6);
         EXPECT_FALSE(h.e->has_stretcher());
         std::vector<int16_t> s(block * 6);
         for (unsigned long i = 0; i < block; ++i)
             for (int k = 0; k < 6; ++k)
                 s[i * 6 + size_t(k)] = int16_t(100 * (k + 1));
         // Start channel 1 on a device with channels 0 to 3: source channels 0, 1 and 2 land on 1,
         // 2 and 3 with the values 100, 200 and 300, and the other three find no channel. Hence
         // three entries below.
         for (int i = 0; i < 2; ++i)
             send(h.e, s, 1, 0.95f);
         r.mix();
         r.mix();
         EXPECT_EQ(r.out[0], std::vector<short>(block, 0));
         for (int c = 1; c < 4; ++c)
             EXPECT_EQ(r.out[size_t(c)], std::vector<short>(block, short(100 * c))) << c;
         EXPECT_EQ(r.m->emitter_entries(h.e), 3u);
     }},
    {"a stereo source at rate factor 0.95 plays at tempo 1.05",
     [] {
         mixer_rig r(2);
         r.conf->setLong("/audiomanager/clips/", "use_audio_time_scale", 1);
         // Both emitters get the same blocks through a stretcher of their own, so start-up delay
         // and bursts weigh on both sides of the ratio.
         held_emitter slow(48000, 2), plain(48000, 2);
         ASSERT_TRUE(slow.e->has_stretcher());
         std::vector<int16_t> tone(block * 2);
         for (unsigned long i = 0; i < block; ++i)
             tone[i * 2] = tone[i * 2 + 1] = int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
         uint64_t slow_then = 0, plain_then = 0;
         // Nothing is mixed here, so the rings fill up long before the end; the counts compared
         // are frames the stretchers hand on, whether or not a ring has room for them.
         for (int i = 0; i < 300; ++i) {
             send(slow.e, tone, 0, 0.95f);
             send(plain.e, tone, 0, 1.0f);
             // Counted once both stretchers are past the frames they hold
             // back; they hand frames on in bursts, so over many blocks.
             if (i == 99) {
                 slow_then = slow.e->get_sent_frames();
                 plain_then = plain.e->get_sent_frames();
             }
         }
         // Only the last 200 blocks count. Tempo 1.05 leaves 1 / 1.05 = 0.952 of the frames; the
         // tolerance of 0.01 rules out an unchanged 1 as well as 1.053, the result if the factor
         // were applied the wrong way round.
         const double ratio = double(slow.e->get_sent_frames() - slow_then) /
                              double(plain.e->get_sent_frames() - plain_then);
         EXPECT_NEAR(ratio, 1 / 1.05, 0.01);
     }},
    {"a signed-off emitter goes after its last mix in every channel and its producer's release",
     [] {
         mixer_rig r(2);
         // Static, so the hook below can reach it without capturing anything; cleared because it
         // keeps its content if the test is run again in the same process.
         static std::set<const kvl_audioemitter*> deleted;
         deleted.clear();
         kvl_audioemitter::on_delete = [](const kvl_audioemitter* e) { deleted.insert(e); };
         // On the heap so that the row decides when the producer's usage ends, after the mixer has
         // let go.
         auto* h = new held_emitter(48000, 2);
         kvl_audioemitter* e = h->e;
         for (int i = 0; i < 2; ++i)
             send(e, constant(block, 2, 5000));
         r.mix();
         // One usage for the producer and one for each of the two channels written.
         EXPECT_EQ(e->get_usage_count(), 3);
         // One whole block is still queued. Without the sign-off it would play at full gain, as in
         // the starving row; signed off, it becomes the last one and is used for the fade-out.
         e->signoff();
         r.mix();
         for (unsigned long i = 0; i < block; ++i)
             ASSERT_EQ(r.out[0][i], ramp(i, 1, 0, 5000)) << "faded out over the last block " << i;
         EXPECT_EQ(r.m->emitter_entries(e), 0u);
         EXPECT_EQ(e->get_usage_count(), 1);
         EXPECT_FALSE(deleted.count(e));
         // This gives back the last usage and so deletes the emitter; after it e serves only as a
         // key into the set.
         delete h;
         EXPECT_TRUE(deleted.count(e));
         // The hook is shared by all emitters, so it is taken off before the next row makes some.
         kvl_audioemitter::on_delete = nullptr;
     }},
    {"levels are the block's peak to peak against half the range, after the channel's factor",
     [] {
         mixer_rig r(2);
         held_emitter h(48000, 2);
         std::vector<int16_t> sine(block * 2);
         for (unsigned long i = 0; i < block; ++i) {
             // Eight whole periods in 2048 frames make 256 frames a period, so the samples at a
             // quarter and three quarters of it hit both peaks exactly.
             const double s = std::sin(2 * std::numbers::pi * 8 * double(i) / double(block));
             sine[i * 2] = int16_t(std::lround(16383.5 * s));
             sine[i * 2 + 1] = int16_t(std::lround(4000 * s));
         }
         // The setter takes a channel's factor while the getter returns measured levels. Channel 1
         // swings between -4000 and 4000; halved, that is 4000 from peak to peak, or 0.122 of
         // 32767.5. Channel 0 spans 32768 and reads about 1.
         r.m->setCurrentVolume(1, 0.5f);
         // One block for the fade-in, which would distort the level, one to measure, and one so
         // that the single-frame mix still finds samples.
         for (int i = 0; i < 3; ++i)
             send(h.e, sine);
         r.mix();
         r.mix();
         EXPECT_NEAR(r.m->getCurrentVolume()[0].load(), 1.0f, 1e-3);
         EXPECT_NEAR(r.m->getCurrentVolume()[1].load(), 4000.0 / 32767.5, 1e-3);
         // Highest and lowest are the same sample here, so the difference is 0 whatever its value.
         r.mix(1);
         EXPECT_EQ(r.m->getCurrentVolume()[0].load(), 0.0f) << "one frame reads 0";
     }},
    {"while the system starts up the output is silence and no ring is read",
     [] {
         mixer_rig r(1);
         held_emitter h(48000, 1);
         send(h.e, constant(block, 1, 1234));
         kvl_frameclock::startingup = 1;
         r.out[0].assign(block, 77);
         EXPECT_EQ(r.mix(), kvl_audiomanager::callback_continue);
         EXPECT_EQ(r.out[0], std::vector<short>(block, 0));
         // The sound sent during start-up is kept, not used up behind the silence.
         EXPECT_EQ(r.queued(h.e), block);
     }},
    {"once shut-down begins the callback asks to abort and touches nothing",
     [] {
         mixer_rig r(1);
         held_emitter h(48000, 1);
         send(h.e, constant(block, 1, 1234));
         kvl_frameclock::shuttingdown = 1;
         // A buffer of its own, handed to the device directly: mix() clears its buffers before the
         // call, and the 77s would not show whether the callback wrote.
         std::vector<short> o(block, 77);
         EXPECT_EQ(r.pa.run_now({}, {o.data()}, block), kvl_audiomanager::callback_abort);
         EXPECT_EQ(o, std::vector<short>(block, 77));
         EXPECT_EQ(r.queued(h.e), block);
     }},
    {"blocks up to 131072 bytes are taken whole, larger ones dropped",
     [] {
         mixer_rig r(2);
         {
             held_emitter mono(48000, 1);
             // Without a stretcher: 65536 frames for the split block.
             std::vector<int16_t> big(kvl_audioemitter::max_block_bytes / 2);
             for (size_t i = 0; i < big.size(); ++i)
                 big[i] = int16_t(i % 1000);
             send(mono.e, big);
             // The block counts as sent although the ring had room for only half of its samples;
             // the rest is lost without being reported here.
             EXPECT_EQ(mono.e->get_sent_blocks(), 1u);
             // The ring takes what fits: 65536 bytes at 48000 Hz.
             EXPECT_EQ(r.queued(mono.e), 32768u);
             // Two samples more make 131076 bytes, 4 over the limit. The whole block is refused,
             // not cut to size, so the count stays at 1.
             big.push_back(0);
             big.push_back(0);
             send(mono.e, big);
             EXPECT_EQ(mono.e->get_sent_blocks(), 1u);
         }
         r.conf->setLong("/audiomanager/clips/", "use_audio_time_scale", 1);
         {
             held_emitter stereo(48000, 2);
             ASSERT_TRUE(stereo.e->has_stretcher());
             std::vector<int16_t> big(kvl_audioemitter::max_block_bytes / 2, 3000);
             send(stereo.e, big);
             // Sent twice because the stretcher holds frames back. Both rings must then hold
             // equally many samples, or left and right would drift apart.
             send(stereo.e, big);
             EXPECT_GT(r.queued(stereo.e, 0), 0u);
             EXPECT_EQ(r.queued(stereo.e, 0), r.queued(stereo.e, 1));
         }
     }},
    {"the volume a source sends scales it; channels outside the device are ignored",
     [] {
         mixer_rig r(1);
         held_emitter h(48000, 1);
         for (int i = 0; i < 2; ++i)
             send(h.e, constant(block, 1, 10000), 0, 1.0f, 0.25f);
         // Channels 5 and -1 do not exist on a one-channel device. Neither send may add an entry
         // or reach channel 0, where it would raise the 2500 that 10000 x 0.25 gives.
         send(h.e, constant(block, 1, 10000), 5, 1.0f, 0.25f);
         send(h.e, constant(block, 1, 10000), -1, 1.0f, 0.25f);
         r.mix();
         r.mix();
         EXPECT_EQ(r.out[0], std::vector<short>(block, 2500));
         EXPECT_EQ(r.m->emitter_entries(h.e), 1u);
         r.m->setCurrentVolume(1, 0.5f);
         r.m->setCurrentVolume(0, std::nanf(""));
     }},
};

TEST(AudioMixer, EdgeCases)
{
    // A failed ASSERT inside a row returns from that row's lambda only, so the remaining rows
    // still run, and the trace names the row at fault.
    for (const mixer_case& c : mixer_cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST(AudioEmitter, StretchesOnlyUpToTwoChannelsAndWhenTimeScaleIsOn)
{
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    struct row {
        bool time_scale;
        unsigned long channels;
        bool stretcher;
    };
    // The last row covers an emitter with no channels at all: it must be built and destroyed like
    // the others, without a stretcher.
    const row rows[] = {
        {true, 1, true}, {true, 2, true}, {true, 6, false}, {false, 2, false}, {true, 0, false}};
    for (const row& r : rows) {
        // No manager exists in this test; the choice rests on the config and the channel count at
        // the moment the emitter is made.
        conf->setLong("/audiomanager/clips/", "use_audio_time_scale", r.time_scale ? 1 : 0);
        held_emitter h(48000, r.channels);
        EXPECT_EQ(h.e->has_stretcher(), r.stretcher) << r.time_scale << " " << r.channels;
    }
}

// The time a sample sent now waits before it is played, as the decoders read
// it to put a movie's sound on its picture: a tone sent after steady silence
// comes out of the mix where it said, through the stretcher at each tempo
// the decoders use as well as without one.
TEST(AudioEmitter, ASoundSentNowIsMixedAfterTheTimeBeforeHeard)
{
    struct row {
        const char* what;
        bool stretched;
        float tempo;
    };
    const row rows[] = {
        {"no stretcher", false, 1.0f},
        {"stretched at 1", true, 1.0f},
        {"stretched faster", true, 0.97f},
        {"stretched slower", true, 1.03f},
    };
    // A chunk is 40 ms and shorter than a block of 2048, so the edges of what is sent wander
    // through the mixed blocks instead of lining up with them.
    constexpr unsigned long rate = 48000, chunk = 1920;
    // The stretcher moves sound by design while it runs off 1: a little more
    // than its steps of a millisecond or two, well under the 8 ms its overlap was.
    constexpr double slack_frames = 3.0 * rate / 1000;
    // Far above silence yet reached at once: at 1000 Hz a period is 48 samples, and the second
    // sample of the tone is already 8000 x sin(7.5 degrees) = 1044.
    constexpr short heard_level = 300;
    const auto seconds_now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        mixer_rig rig(1);
        rig.conf->setLong("/audiomanager/clips/", "use_audio_time_scale", r.stretched ? 1 : 0);
        held_emitter h(rate, 1);
        ASSERT_EQ(h.e->has_stretcher(), r.stretched);
        std::vector<int16_t> tone(chunk);
        long sent = 0;
        // The count of sent samples runs on over the calls, so the tone keeps its phase from one
        // chunk to the next.
        const auto send_tone = [&] {
            for (unsigned long i = 0; i < chunk; ++i, ++sent)
                tone[i] = int16_t(8000 * std::sin(2 * std::numbers::pi * 1000 * double(sent) / rate));
            send(h.e, tone, 0, r.tempo);
        };
        // Steady silence: the ring never runs dry, the stretcher well started.
        for (int i = 0; i < 60; ++i) {
            // The queue counts only what has left the stretcher, so filling it can take several
            // sends. With two blocks in the ring, one remains after each mix and no fade disturbs
            // the measurement.
            while (rig.queued(h.e) < 2 * block)
                send(h.e, constant(chunk, 1, 0), 0, r.tempo);
            rig.mix();
        }
        while (rig.queued(h.e) < 2 * block)
            send(h.e, constant(chunk, 1, 0), 0, r.tempo);
        // Taken before the mix, so that the span up to `read` surely covers the time between the
        // mix and the question.
        const double before_mix = seconds_now();
        rig.mix();
        const double heard_after = h.e->seconds_before_heard();
        const double read = seconds_now();
        ASSERT_GE(heard_after, 0.0);
        send_tone();
        // Frames from the start of the block mixed last to the tone's first.
        long onset = -1;
        // Starts at 1 because the block mixed just before the question is number 0. A tone found
        // at sample 100 of the second mix in this loop lies at 2 x 2048 + 100 = 4196 frames.
        for (int b = 1; b < 40 && onset < 0; ++b) {
            while (rig.queued(h.e) < 2 * block)
                send_tone();
            rig.mix();
            for (unsigned long i = 0; i < block && onset < 0; ++i)
                if (std::abs(rig.out[0][i]) > heard_level)
                    onset = long(b) * long(block) + long(i);
        }
        ASSERT_GE(onset, 0) << "the tone never came";
        // The read came between the mix and `read`: up to that much later.
        const double said = heard_after * rate;
        EXPECT_GE(double(onset), said - slack_frames) << "came at frame " << onset << ", " << said << " said";
        // The wait shrinks while the clock runs, so a late read says too little: 1 ms of delay
        // takes 48 frames off. The upper bound adds that time back; the lower bound needs only the
        // slack.
        EXPECT_LE(double(onset), said + (read - before_mix) * rate + slack_frames)
            << "came at frame " << onset << ", " << said << " said";
    }
}

TEST(AudioEmitter, WithoutAnOutputStreamNothingIsSent)
{
    kvl_test::temp_home home;
    kvl_test::services s;
    s.set(kvl_widget::aud, nullptr);
    held_emitter h(44100, 2);
    const std::vector<int16_t> b(2048, 1000);
    // The volume is stored even though the block goes nowhere, and signing off works without a
    // manager as well.
    h.e->sendAudio(1.0f, 0, 4096, b.data(), 0.5f);
    EXPECT_FLOAT_EQ(h.e->get_volume(), 0.5f);
    EXPECT_EQ(h.e->get_sent_blocks(), 0u);
    h.e->signoff();
    EXPECT_TRUE(h.e->is_signed_off());
}

// Producers write and flush while the main thread reopens the stream over and
// over and a driver thread runs the callback: the channel buffers are
// replaced under them and nothing is used after it went (the sanitizers
// watch).
TEST(AudioMixer, ReopeningWhileProducersAndTheCallbackRun)
{
    mixer_rig r(2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    // Each thread makes, feeds and gives back its own emitter. Producer 1 starts at channel 1, so
    // its second channel always falls outside the two-channel device.
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&stop, p] {
            held_emitter h(48000, 2);
            const std::vector<int16_t> s = constant(block, 2, int16_t(1000 * (p + 1)));
            for (int i = 0; !stop.load(); ++i) {
                send(h.e, s, p % 2);
                // Flush and sign-off both happen in the first round already, right after the first
                // send; the loop then goes on sending on a signed-off emitter, so that path runs
                // against the reopening too.
                if (i % 7 == 0)
                    kvl_widget::aud->emitter_flush(h.e);
                if (i % 11 == 0)
                    h.e->signoff();
                std::this_thread::yield();
            }
        });
    std::thread callback([&] {
        std::vector<std::vector<short>> out(2, std::vector<short>(block));
        std::vector<short> in(block);
        while (!stop.load()) {
            r.pa.run({in.data()}, {out[0].data(), out[1].data()}, block);
            std::this_thread::yield();
        }
    });
    // Each opening has to report 0 while the other threads go on sending and mixing; none of them
    // is paused for it.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(r.m->openStream(0, 0, 48000, 0.1), 0);
    // All threads use the rig and the flag by reference, so they are joined before either goes out
    // of scope.
    stop = true;
    for (auto& t : producers)
        t.join();
    callback.join();
    EXPECT_EQ(r.m->getOutputChannelCount(), 2u);
}

} // namespace
