// The output renderer's frame on a real GL context: every track composites its
// layers, then the mix reads track i as "TSAMP<i>" at "TSTAT<i>" (its fader)
// through its wipe mode and scales by the output's opacity. A track's new wipe
// mode reaches the mix through the renderer's rebuild flag. Without GL, the
// renderer bounds every clip's audio level by its opacity.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <vector>

#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int W = 64, H = 48;
// The pictures of track 1 and track 2 (each one layer at full opacity).
const float first_rgb[3] = {0.8f, 0.2f, 0.4f};
const float second_rgb[3] = {0.1f, 0.6f, 0.2f};

class RenderMix : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr);
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setBool("/windows/misc/", "crossfadeonstart", false);
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", W);
        cfg->setLong("/windows/out/", "rendersizeY", H);
    }

    void TearDown() override
    {
        render.reset();
        manager.reset();
        for (int i = 0; i < 2; ++i) {
            clip[i].reset();
            media[i].reset();
            if (textures[i])
                glDeleteTextures(1, &textures[i]);
        }
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
        cfg->setLong("/windows/misc/", "track_count", kvl_trackmanager::default_track_count);
        cfg->setBool("/windows/misc/", "crossfadeonstart", true);
        cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        kvl_glslproxy::shadercache.clear();
        pool.reset();
        gl.reset();
    }

    bool start_gl()
    {
        if (!kvl_test::have_gui())
            return false;
        gl = std::make_unique<kvl_test::gl_context>(W, H);
        if (!gl->ok())
            return false;
        kvl_test::reset_gl_state_for_passes();
        pool = std::make_unique<kvl_test::texture_pool>();
        return true;
    }

    // Two tracks of one layer each; the renderer made after them, as at start-up.
    void build_show()
    {
        manager = std::make_unique<kvl_trackmanager>();
        for (int i = 0; i < 2; ++i) {
            media[i] = std::make_unique<kvl_test::solid_media>(W, H, 1, 40.0f);
            const wxString name = i ? "second" : "first";
            ASSERT_TRUE(media[i]->openVerifyInit(const_cast<wxString*>(&name)));
            clip[i] = std::make_unique<kvl_clip>();
            clip[i]->setMedia(media[i].get(), 1);
            if (gl)
                textures[i] = kvl_test::solid_texture(W, H, i ? second_rgb : first_rgb);
            ASSERT_TRUE(manager->getTrack(unsigned(i))->addLayer(kvl_wptr<kvl_clip>(clip[i].get()), 0));
        }
        render = std::make_unique<kvl_render>();
    }

    // One frame; the clips show their solid pictures (they made this frame's already).
    std::vector<uint8_t> frame()
    {
        ++kvl_frameclock::framecounter;
        for (int i = 0; i < 2; ++i) {
            clip[i]->clip_texture = textures[i];
            clip[i]->last_framecounter = kvl_frameclock::framecounter;
        }
        render->render();
        const GLuint mixed = render->getRenderResultTexture(1);
        EXPECT_NE(mixed, 0u);
        std::vector<uint8_t> px = kvl_test::read_texture(mixed, W, H);
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return px;
    }

    kvl_test::temp_home home; // the shader cache goes there
    // Held for the fixture's life: the last reference would drop the settings.
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_test::texture_pool> pool;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_render> render;
    std::unique_ptr<kvl_test::solid_media> media[2];
    std::unique_ptr<kvl_clip> clip[2];
    GLuint textures[2] = {0, 0};
};

struct point_row {
    float x, y;          // where, as a fraction of the picture
    float first, second; // the weight of each track's picture there
};

struct mix_row {
    const char* what;
    const char* mode; // of the first track; the second fades
    float fader[2];
    float opacity;
    std::vector<point_row> points;
};

} // namespace

TEST_F(RenderMix, TracksMixThroughTheirWipeModesAtTheirFaders)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    ASSERT_GE(render->wipe_names.size(), 5u) << "the shipped wipe table";
    manager->getTrack(1)->setWipeMode("Fade");

    const mix_row rows[] = {
        {"both fade in half", "Fade", {0.5f, 0.5f}, 1, {{0.5f, 0.5f, 0.5f, 0.5f}}},
        {"the output's opacity scales the mix", "Fade", {1, 0}, 0.5f, {{0.5f, 0.5f, 1, 0}}},
        {"a wipe from the left, half way",
         "WipeLeftRight",
         {0.5f, 0},
         1,
         {{0.25f, 0.5f, 1, 0}, {0.75f, 0.5f, 0, 0}}},
        {"a wipe from the bottom, a quarter",
         "WipeBottomTop",
         {0.25f, 0},
         1,
         {{0.5f, 0.1f, 1, 0}, {0.5f, 0.6f, 0, 0}}},
        {"an iris, half open", "Iris", {0.5f, 0}, 1, {{0.5f, 0.5f, 1, 0}, {0.03f, 0.03f, 0, 0}}},
        {"a zoom to half size over the second track",
         "Zoom",
         {0.5f, 1},
         1,
         {{0.5f, 0.5f, 1, 1}, {0.05f, 0.05f, 0, 1}}},
    };
    for (const mix_row& r : rows) {
        SCOPED_TRACE(r.what);
        // Through setWipeMode: only the rebuild flag brings the new mode to the mix.
        manager->getTrack(0)->setWipeMode(r.mode);
        ASSERT_EQ(manager->getTrack(0)->getWipemodeName(), r.mode);
        for (int t = 0; t < 2; ++t)
            manager->getTrack(unsigned(t))->setValue(r.fader[t]);
        render->slider_opacity.setValue(r.opacity);
        const std::vector<uint8_t> px = frame();
        for (const point_row& p : r.points) {
            const int x = std::min(W - 1, int(p.x * W)), y = std::min(H - 1, int(p.y * H));
            const size_t at = (size_t(y) * W + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                const float want =
                    std::min(1.0f, p.first * first_rgb[c] + p.second * second_rgb[c]) * r.opacity;
                EXPECT_NEAR(px[at + size_t(c)], want * 255.0f, 2.5f)
                    << "channel " << c << " at " << x << "," << y;
            }
            // Alpha is the tracks' weighted sum, untouched by the opacity.
            EXPECT_NEAR(px[at + 3], std::min(1.0f, p.first + p.second) * 255.0f, 2.5f);
        }
    }
}

TEST_F(RenderMix, TheOutputOpacityBoundsEveryClipsAudioLevel)
{
    build_show();
    kvl_clip& c = *clip[0];
    c.use_cascading_fade = 1;
    manager->getTrack(0)->setValue(1);
    render->slider_opacity.setValue(0.4f);
    EXPECT_NEAR(c.audio_level(), 0.4, 1e-6);
    render->slider_opacity.setValue(1);
    EXPECT_NEAR(c.audio_level(), 1.0, 1e-6);
    render.reset();
    EXPECT_FALSE(kvl_clip::output_opacity) << "the renderer takes its bound away when it goes";
}

TEST_F(RenderMix, FinalTransformsPivotOnTheLowerLeftCorner)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    manager->getTrack(0)->setWipeMode("Fade");
    manager->getTrack(1)->setWipeMode("Fade");
    manager->getTrack(0)->setValue(1);
    manager->getTrack(1)->setValue(0);
    struct transform_row {
        const char* what;
        kvl_slider_ext kvl_render::*slider;
        float value;
        std::vector<std::pair<float, float>> shown, empty; // fractions of the output
    };
    const transform_row rows[] = {
        {"half size keeps the lower-left quarter",
         &kvl_render::slider_scale,
         0.1f,
         {{0.2f, 0.2f}},
         {{0.8f, 0.8f}, {0.8f, 0.2f}, {0.2f, 0.8f}}},
        {"moved right by half the output",
         &kvl_render::slider_translationX,
         0.75f,
         {{0.8f, 0.5f}},
         {{0.2f, 0.5f}}},
        {"moved down by half the output",
         &kvl_render::slider_translationY,
         0.25f,
         {{0.5f, 0.2f}},
         {{0.5f, 0.8f}}},
        {"a quarter turn about the corner leaves the output",
         &kvl_render::slider_rotation,
         0.25f,
         {},
         {{0.5f, 0.5f}, {0.1f, 0.9f}}},
    };
    for (const transform_row& r : rows) {
        SCOPED_TRACE(r.what);
        render->reset();
        (render.get()->*r.slider).setValue(r.value);
        const std::vector<uint8_t> px = frame();
        auto at = [&](std::pair<float, float> p) {
            const int x = std::min(W - 1, int(p.first * W)), y = std::min(H - 1, int(p.second * H));
            return (size_t(y) * W + size_t(x)) * 4;
        };
        for (const auto& p : r.shown) {
            EXPECT_NEAR(px[at(p)], first_rgb[0] * 255.0f, 2.5f) << p.first << "," << p.second;
            EXPECT_EQ(px[at(p) + 3], 255);
        }
        for (const auto& p : r.empty)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(px[at(p) + size_t(c)], 0) << "transparent black at " << p.first << "," << p.second;
    }
}
