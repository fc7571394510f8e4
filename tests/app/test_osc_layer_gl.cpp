// End to end on a real GL context: an OSC message built with oscpack and sent
// over loopback to a layer control's address is resolved through the address
// roots the application registers and handed to the control as the OSC server
// hands it on, at the end of a frame; the next frame's composite of that
// layer's track shows the new value, and the other track is left alone.
#include "app/kvl_address_roots.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"
#include "widgets/osc_wire.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <memory>
#include <optional>

namespace {

constexpr int W = 32, H = 24;
constexpr int kTracks = 2;

class OscLayerGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, W, H);
        // Programs of an earlier test's context mean nothing in this one.
        kvl_test::reset_gl_state_for_passes();
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get()).set(kvl_widget::tr, nullptr);
        cache = std::make_unique<kvl_globalmediacache>();
        effects = std::make_unique<kvl_effectmanager>();
        cfg->setLong("/windows/misc/", "track_count", kTracks);
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", W);
        cfg->setLong("/windows/out/", "rendersizeY", H);
        manager = std::make_unique<kvl_trackmanager>();
        resolver.emplace();
        kvl_register_address_roots(*resolver);
        // One layer on each track, both showing the test media's first frame.
        media = std::make_unique<kvl_test::solid_media>(W, H, 1, 40.0f, mediatype_hap);
        wxString name("solid");
        ASSERT_TRUE(media->openVerifyInit(&name));
        for (int t = 0; t < kTracks; ++t) {
            clips[size_t(t)] = std::make_unique<kvl_clip>();
            clips[size_t(t)]->setMedia(media.get(), 1);
            clips[size_t(t)]->setPlayMode("stop");
            ASSERT_TRUE(track(t).addLayer(kvl_wptr<kvl_clip>(clips[size_t(t)].get()), 0));
        }
        kvl_frameclock::millis_double = 1000;
        kvl_frameclock::millis.store(1000);
    }

    void TearDown() override
    {
        if (!gl)
            return;
        resolver.reset();
        manager.reset();
        for (auto& c : clips)
            c.reset();
        media.reset();
        registry->clear_widgets_marked_for_deletion();
        effects.reset();
        cache.reset();
        services.restore();
        registry.reset();
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
        cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        kvl_glslproxy::shadercache.clear();
        gl.reset();
    }

    kvl_track& track(int index) { return *manager->getTrack(unsigned(index)); }

    // One frame of the show as the render pass runs it: every layer's clip
    // draws, then every track composites. Gives each track's middle pixel.
    std::array<kvl_test::rgba, kTracks> frame()
    {
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        ++kvl_frameclock::framecounter;
        kvl_frameclock::millis_double += 40;
        kvl_frameclock::millis.store(static_cast<int64_t>(kvl_frameclock::millis_double));
        for (int t = 0; t < kTracks; ++t)
            track(t).getLayer(0u)->updatecliptex();
        std::array<kvl_test::rgba, kTracks> out{};
        for (int t = 0; t < kTracks; ++t) {
            track(t).updatetracktexture();
            EXPECT_NE(track(t).getTextureHandle(), 0u);
            out[size_t(t)] = kvl_test::texture_pixel(track(t).getTextureHandle(), W / 2, H / 2);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return out;
    }

    // What the OSC server does with a message at the end of the frame.
    bool deliver(const osc::ReceivedMessage& m)
    {
        const kvl_wptr<kvl_widget> target = resolver->lookup(wxString::FromUTF8(m.AddressPattern()));
        return target && target->osc_handler(m, wxString());
    }

    kvl_test::temp_home home;          // the shader cache goes there
    kvl_singleton_ref<kvl_config> cfg; // held: the last reference would drop the settings
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_effectmanager> effects;
    std::unique_ptr<kvl_trackmanager> manager;
    std::optional<kvl_widgetresolver> resolver;
    std::unique_ptr<kvl_test::solid_media> media;
    std::array<std::unique_ptr<kvl_clip>, kTracks> clips;
    kvl_oscwire::osc_wire wire;
};

TEST_F(OscLayerGL, OpacitySentOverLoopbackShowsInTheNextComposite)
{
    const kvl_test::solid_media::colour c = kvl_test::solid_media::colour_of(0);
    const kvl_test::rgba full{c.r, c.g, c.b, 255};
    const auto before = frame();
    ASSERT_EQ(before[0], full);
    ASSERT_EQ(before[1], full);

    // Any case reaches the control; the address is the one the reverse walk gives.
    const kvl_wptr<kvl_widget> opacity(&track(1).getLayer(0u)->slider_opacity);
    ASSERT_EQ(resolver->lookup(opacity), "/kvl/track/2/layer/1/Opacity");
    wire.address = "/KVL/track/2/Layer/1/opacity";
    ASSERT_TRUE(deliver(wire.send_values(0.25f)));

    const auto after = frame();
    EXPECT_EQ(after[0], full) << "the other track changed";
    // Normal blending over the track's black: the colour at a quarter.
    const uint8_t want[3] = {c.r, c.g, c.b};
    const uint8_t got[3] = {after[1].r, after[1].g, after[1].b};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i] * 0.25f, 2.5f) << "channel " << i;

    // An address that names nothing changes nothing.
    wire.address = "/kvl/track/3/layer/1/opacity";
    EXPECT_FALSE(deliver(wire.send_values(1.0f)));
    const auto again = frame();
    EXPECT_EQ(again[0], after[0]);
    EXPECT_EQ(again[1], after[1]);
}

} // namespace
