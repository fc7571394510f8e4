// The output renderer's audio channel sliders: as many as the audio manager
// has output channels, at most visible_audio_channel_count, each showing its
// channel's level and setting its channel's volume.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/fake_audio_backend.h"
#include "audio/kvl_audioemitter.h"
#include "audio/kvl_audiomanager.h"
#include "render/kvl_render.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using kvl_audiotest::backend_scope;
using kvl_audiotest::fake_audio_backend;

// Runs kvl_render::render_audiocontrols against a kvl_audiomanager on a fake backend and reads
// back the slider list, tooltips and levels. SetUp builds the GL context, registry and renderer; a
// test then calls open_device, sets the visible count in the config and renders. Sound goes from
// an emitter through the fake's run into plain buffers, where the effect of a slider can be read
// sample by sample. The service pointers and the startingup flag are global state, so TearDown
// puts them back.
class RenderAudioControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
        reg = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, reg.get()).set(kvl_widget::tr, nullptr).set(kvl_widget::fx, nullptr);
        conf->setLong("/audiomanager/clips/", "use_audio_time_scale", 0);
        conf->setDouble("/audiomanager/out/", "preload_samples_factor", 0);
        render = std::make_unique<kvl_render>();
    }
    void TearDown() override
    {
        // The renderer and the audio manager go while kvl_widget::mr still points at reg. The
        // widgets marked for deletion are cleared next, and the earlier service pointers return
        // last.
        render.reset();
        audio.reset();
        // reg is null if SetUp stopped before creating it, for example for want of a GL context;
        // TearDown runs even then.
        if (reg)
            reg->clear_widgets_marked_for_deletion();
        services.restore();
        kvl_frameclock::startingup = starting;
    }
    // An audio manager on one device of `outputs` channels, in kvl_widget::aud.
    void open_device(int outputs)
    {
        pa.devices = {{"card", 0, outputs}};
        pa.default_output = 0;
        // The old manager is destroyed before its successor is built, so two never exist at once.
        // kvl_widget::aud is only renewed at the end, so nothing may render in between.
        audio.reset();
        backend_scope b(pa);
        audio = std::make_unique<kvl_audiomanager>();
        services.set(kvl_widget::aud, audio.get());
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> conf;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> reg;
    kvl_test::services services;
    fake_audio_backend pa;
    std::unique_ptr<kvl_audiomanager> audio;
    std::unique_ptr<kvl_render> render;
    // Read when the fixture is constructed, before a test can change the flag.
    uint8_t starting = kvl_frameclock::startingup.load();
};

TEST_F(RenderAudioControls, SlidersFollowTheChannelCountUpToTheVisibleCount)
{
    struct row {
        int outputs;
        long visible;
        size_t sliders;
    };
    // The count is the smaller of outputs and visible, with a negative setting taken as 0: 16 and
    // 3 give 3, 6 and -2 give 0. One renderer serves all rows, so its list must grow from 2 to 8
    // and shrink again to 3 and 0.
    for (const row& r : {row{2, 8, 2}, row{16, 8, 8}, row{16, 3, 3}, row{4, 0, 0}, row{6, -2, 0}}) {
        open_device(r.outputs);
        conf->setLong("/audiomanager/out/", "visible_audio_channel_count", r.visible);
        render->render_audiocontrols();
        ASSERT_EQ(render->audio_sliders.size(), r.sliders) << r.outputs << " " << r.visible;
        if (r.sliders >= 2) {
            EXPECT_EQ(render->audio_sliders[0]->get_tooltip(), "Audio Channel 1");
            EXPECT_EQ(render->audio_sliders[1]->get_tooltip(), "Audio Channel 2");
        }
    }
    // Without an audio manager: none.
    services.set(kvl_widget::aud, nullptr);
    render->render_audiocontrols();
    EXPECT_TRUE(render->audio_sliders.empty());
}

TEST_F(RenderAudioControls, SlidersShowTheLevelsAndSetTheChannelVolumes)
{
    open_device(2);
    conf->setLong("/audiomanager/out/", "visible_audio_channel_count", 8);
    render->render_audiocontrols();
    ASSERT_EQ(render->audio_sliders.size(), 2u);
    kvl_widget_transformset_member::global_do_forward = false;
    // This 0.5 is what halves the second channel below, from 10000 to 5000, while the first keeps
    // its full volume.
    render->audio_sliders[1]->setValue(0.5f);
    kvl_widget_transformset_member::global_do_forward = true;
    render->render_audiocontrols();

    kvl_frameclock::startingup = 0;
    auto* e = new kvl_audioemitter(48000, 2);
    e->usage_reference_count_add();
    // A square wave: +-10000 on both channels.
    std::vector<int16_t> block(2048 * 2);
    // The samples are interleaved, so i / 2 is the frame: indexes 0 and 1 are both 10000, 2 and 3
    // both -10000.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i / 2) % 2 ? -10000 : 10000;
    // The size is in bytes: 4096 samples of two bytes each make 8192.
    e->sendAudio(1.0f, 0, block.size() * 2, block.data(), 1.0f);
    std::vector<std::vector<short>> out(2, std::vector<short>(1024));
    // Each run overwrites out, so the checks see only the second block. The wave repeats every two
    // frames and 1024 is even, so a block still begins with a positive sample.
    for (int i = 0; i < 2; ++i)
        pa.run({}, {out[0].data(), out[1].data()}, 1024);
    e->usage_reference_count_decrease();
    for (size_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(out[0][i], i % 2 ? -10000 : 10000) << i;
        ASSERT_EQ(out[1][i], i % 2 ? -5000 : 5000) << i;
    }
    render->render_audiocontrols();
    // The swing from -10000 to 10000 is 20000; doubled and divided by 65535 it gives about 0.610.
    // The second channel swings by 10000, about 0.305, so the level is measured after the volume
    // is applied.
    EXPECT_NEAR(render->audio_sliders[0]->level, 20000 * 2 / 65535.0, 1e-6);
    EXPECT_NEAR(render->audio_sliders[1]->level, 10000 * 2 / 65535.0, 1e-6);
}

} // namespace
