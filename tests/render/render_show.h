#pragma once
// A small show on a real GL context for the output renderer's tests: two
// tracks of one layer each, whose clips show solid pictures (or any texture a
// test puts in), made before the renderer as at start-up, at a render size of
// W x H. frame() runs one pass and reads the uncorrected result back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_render_test {

inline constexpr int W = 64, H = 48;
// The pictures of track 1 and track 2 (each one layer at full opacity).
inline const float first_rgb[3] = {0.8f, 0.2f, 0.4f};
inline const float second_rgb[3] = {0.1f, 0.6f, 0.2f};

struct rgb8 {
    uint8_t r, g, b;
};
// The four quarters of an asymmetric test picture, as seen upright.
inline constexpr rgb8 lower_left{200, 30, 30}, lower_right{30, 200, 30}, upper_left{30, 30, 200},
    upper_right{220, 220, 40};

// A new opaque w x h texture (nearest filtering) of those quarters; the caller
// deletes it.
inline GLuint quarters_texture(int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const rgb8 c =
                y < h / 2 ? (x < w / 2 ? lower_left : lower_right) : (x < w / 2 ? upper_left : upper_right);
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    return kvl_test::rgba_texture(w, h, px);
}

// The colour at (x, y) of RGBA rows bottom-up, w wide.
inline rgb8 rgb_at(const std::vector<uint8_t>& rgba, int w, int x, int y)
{
    const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}
inline bool operator==(const rgb8& a, const rgb8& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}
inline std::ostream& operator<<(std::ostream& o, const rgb8& c)
{
    return o << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

class render_show : public ::testing::Test {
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
        // After the show, as at shut-down: the layers hold its parameter widgets.
        effects.reset();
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

    // Track 1 shows the quarters picture, track 2 is faded out: the output is
    // the picture (under the final transforms).
    void show_quarters_alone()
    {
        glDeleteTextures(1, &textures[0]);
        textures[0] = quarters_texture(W, H);
        show_first_track_alone();
    }

    // The first track's picture: bytes that vary from pixel to pixel, alpha
    // too, so most pixels are translucent.
    void use_varied_picture()
    {
        std::vector<uint8_t> rgba(size_t(W) * size_t(H) * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = uint8_t(i * 7 + i / 5);
        glDeleteTextures(1, &textures[0]);
        textures[0] = kvl_test::rgba_texture(W, H, rgba);
    }

    // Both tracks fade; the first is up, the second down.
    void show_first_track_alone()
    {
        for (unsigned t = 0; t < 2; ++t) {
            manager->getTrack(t)->setWipeMode("Fade");
            manager->getTrack(t)->setValue(t == 0 ? 1.0f : 0.0f);
        }
    }

    // A pack of one final effect, translucent_effect, that keeps the mix's
    // colours and makes every pixel half transparent (the mix itself is
    // opaque), under an effect manager made before the show as at start-up.
    // False when the pack could not be written or loaded.
    static constexpr const char* translucent_effect = "translucent";
    bool use_translucent_effect()
    {
        const std::string pack =
            (effect_packs.path() / (std::string(translucent_effect) + ".fxpack")).string();
        if (!kvl_test::write_simple_fxpack(
                pack, kvl_test::fragment_stage(
                          "uniform sampler2D kvl_tex_plus_0_kvl;",
                          "gl_FragColor = vec4(texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st).rgb, 0.5);")))
            return false;
        return use_effects(effect_packs.path().string() + "/").effect_list().Index(translucent_effect) !=
               wxNOT_FOUND;
    }

    // An effect manager over `folder` (with a trailing separator), made before
    // the show as at start-up.
    kvl_effectmanager& use_effects(const std::string& folder)
    {
        effects = std::make_unique<kvl_effectmanager>();
        effects->folder = wxString::FromUTF8(folder);
        effects->reload();
        services.set(kvl_widget::fx, effects.get());
        return *effects;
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
    kvl_test::temp_dir effect_packs;
    // Held as the engine holds it for the run: a large buffer taken from it
    // must find it still there when given back.
    kvl_singleton_ref<kvl_heapmanager> heap;
    // Held for the fixture's life: the last reference would drop the settings.
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_test::texture_pool> pool;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_effectmanager> effects;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_render> render;
    std::unique_ptr<kvl_test::solid_media> media[2];
    std::unique_ptr<kvl_clip> clip[2];
    GLuint textures[2] = {0, 0};
};

} // namespace kvl_render_test
