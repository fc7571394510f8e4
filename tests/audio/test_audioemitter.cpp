// The audio emitter as the movie decoders feed it while the engine has no
// output stream: it has a stretcher only where the engine would stretch, keeps
// the level it is given and sends nothing.
#include <gtest/gtest.h>

#include <vector>

#include "audio/kvl_audioemitter.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

// Holds one usage of a new emitter and gives it back at the end.
struct held_emitter {
    held_emitter(unsigned long rate, unsigned long channels) : e(new kvl_audioemitter(rate, channels))
    {
        e->usage_reference_count_add();
    }
    ~held_emitter() { e->usage_reference_count_decrease(); }
    held_emitter(const held_emitter&) = delete;
    held_emitter& operator=(const held_emitter&) = delete;
    kvl_audioemitter* const e;
};

TEST(AudioEmitter, StretchesOnlyUpToTwoChannelsAndWhenTimeScaleIsOn)
{
    kvl_test::temp_home home;
    // Held for the test, so that what it writes stays in the one store.
    kvl_singleton_ref<kvl_config> conf;
    struct row {
        bool time_scale;
        unsigned long channels;
        bool stretcher;
    };
    const row rows[] = {
        {true, 1, true}, {true, 2, true}, {true, 6, false}, {false, 2, false}, {true, 0, false}};
    for (const row& r : rows) {
        conf->setLong("/audiomanager/clips/", "use_audio_time_scale", r.time_scale ? 1 : 0);
        held_emitter h(48000, r.channels);
        EXPECT_EQ(h.e->has_stretcher(), r.stretcher) << r.time_scale << " " << r.channels;
        EXPECT_EQ(h.e->get_samplerate(), 48000u);
        EXPECT_EQ(h.e->get_channels(), r.channels);
    }
}

TEST(AudioEmitter, WithoutAnOutputStreamNothingIsSent)
{
    kvl_test::temp_home home;
    held_emitter h(44100, 2);
    const std::vector<int16_t> block(kvl_audioemitter::max_block_bytes / 2 + 2, 1000);
    struct row {
        unsigned long bytes;
        float level;
    };
    for (const row& r : {row{1536, 0.5f}, row{kvl_audioemitter::max_block_bytes, 1.0f},
                         row{kvl_audioemitter::max_block_bytes + 4, 0.25f}}) {
        h.e->sendAudio(1.0f, 0, r.bytes, block.data(), r.level);
        EXPECT_FLOAT_EQ(h.e->get_level(), r.level) << r.bytes;
    }
    EXPECT_EQ(h.e->get_sent_blocks(), 0u);
    EXPECT_EQ(h.e->waiting_samples(), 0);
    h.e->signoff();
    EXPECT_TRUE(h.e->is_signed_off());
}

} // namespace
