// End to end on a real GL context: two pictures opened from PNG files through
// the media cache, each played by a clip on a layer of one track, the upper
// one half or a quarter transparent. The track's composite must apply the
// upper picture's alpha once, in every blend mode: what an image editor shows
// for the same two layers.
#include "media/kvl_cached_pic.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <wx/image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int W = 32, H = 24;

// A PNG of one colour with its alpha channel; false when it cannot be written.
bool write_rgba_png(const fs::path& file, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(W, H, false);
    image.SetAlpha();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            image.SetRGB(x, y, r, g, b);
            image.SetAlpha(x, y, a);
        }
    return image.SaveFile(wxString::FromUTF8(file.string()), wxBITMAP_TYPE_PNG);
}

class LayerAlphaGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, W, H);
        kvl_test::reset_gl_state_for_passes();
        // The state the output's canvas leaves for every pass: blending on.
        set_engine_gl_defaults();
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get()).set(kvl_widget::tr, nullptr);
        cache = std::make_unique<kvl_globalmediacache>();
        effects = std::make_unique<kvl_effectmanager>();
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", W);
        cfg->setLong("/windows/out/", "rendersizeY", H);
        manager = std::make_unique<kvl_trackmanager>();
        kvl_frameclock::millis_double = 1000;
        kvl_frameclock::millis.store(1000);
    }

    void TearDown() override
    {
        if (!gl)
            return;
        manager.reset();
        for (auto& c : clips)
            c.reset();
        registry->clear_widgets_marked_for_deletion();
        effects.reset();
        cache.reset();
        services.restore();
        registry.reset();
        cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        kvl_glslproxy::shadercache.clear();
        gl.reset();
    }

    kvl_track& track() { return *manager->getTrack(0u); }

    // The picture in the file on layer `slot`, its decode waited for.
    void place(size_t slot, const fs::path& file)
    {
        kvl_cached_media* media = cache->openMedia(wxString::FromUTF8(file.string()), 0, 0);
        ASSERT_NE(media, nullptr) << file;
        ASSERT_EQ(media->getType(), mediatype_picture);
        ASSERT_EQ(dynamic_cast<kvl_cached_pic*>(media)->wait(), kvl_cached_pic::ready);
        clips[slot] = std::make_unique<kvl_clip>();
        clips[slot]->setMedia(media, 1);
        ASSERT_TRUE(track().addLayer(kvl_wptr<kvl_clip>(clips[slot].get()), int(slot)));
    }

    // A few frames as the render pass runs them; the middle of the composite.
    kvl_test::rgba composite()
    {
        kvl_test::rgba out{};
        for (int f = 0; f < 3; ++f) {
            kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
            ++kvl_frameclock::framecounter;
            kvl_frameclock::millis_double += 40;
            kvl_frameclock::millis.store(static_cast<int64_t>(kvl_frameclock::millis_double));
            for (unsigned l = 0; l < 2; ++l)
                track().getLayer(l)->updatecliptex();
            track().updatetracktexture();
            out = kvl_test::texture_pixel(track().getTextureHandle(), W / 2, H / 2);
            cache->on_frame_end_globalmediacache();
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return out;
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir folder;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_effectmanager> effects;
    std::unique_ptr<kvl_trackmanager> manager;
    std::array<std::unique_ptr<kvl_clip>, 2> clips;
};

// What a mode makes of one channel of the lower picture b and the upper one t
// (0..1) where the upper one is opaque.
using mode_fn = std::function<double(double b, double t)>;

struct mode_case {
    const char* name;
    mode_fn opaque;
    bool mixes; // the result is mixed in by alpha; else the upper colour is scaled by it
};

TEST_F(LayerAlphaGL, EveryBlendModeAppliesTheUpperPicturesAlphaOnce)
{
    if (!gl)
        return;
    const mode_case modes[] = {
        {"Normal", [](double, double t) { return t; }, true},
        {"Add", [](double b, double t) { return std::min(b + t, 1.0); }, false},
        {"Subtract", [](double b, double t) { return std::max(b - t, 0.0); }, false},
        {"Multiply", [](double b, double t) { return b * t; }, true},
        {"Screen", [](double b, double t) { return 1 - (1 - b) * (1 - t); }, true},
        {"Difference", [](double b, double t) { return std::abs(b - t); }, true},
        {"Lighten", [](double b, double t) { return std::max(b, t); }, true},
        {"Darken", [](double b, double t) { return std::min(b, t); }, true},
    };
    // Cyan under yellow: every channel meets 0 or 1 on one side.
    const std::array<uint8_t, 3> lower{0, 255, 255}, upper{255, 255, 0};
    const fs::path below = folder.path() / "cyan.png";
    ASSERT_TRUE(write_rgba_png(below, lower[0], lower[1], lower[2], 255));
    for (const int alpha : {0, 64, 128, 255}) {
        const fs::path above = folder.path() / ("yellow_" + std::to_string(alpha) + ".png");
        ASSERT_TRUE(write_rgba_png(above, upper[0], upper[1], upper[2], uint8_t(alpha)));
        for (const mode_case& m : modes) {
            SCOPED_TRACE(std::string(m.name) + " at alpha " + std::to_string(alpha));
            manager.reset();
            for (auto& c : clips)
                c.reset();
            registry->clear_widgets_marked_for_deletion();
            manager = std::make_unique<kvl_trackmanager>();
            place(0, below);
            place(1, above);
            ASSERT_FALSE(HasFatalFailure());
            kvl_layer& top = *track().getLayer(1u);
            top.mode_list.setSelection(wxString(m.name));
            ASSERT_EQ(top.mode_list.getStringSelection(), m.name) << "no such blend mode";
            track().program_dirty = 1;
            const kvl_test::rgba got = composite();
            const uint8_t channels[3] = {got.r, got.g, got.b};
            const double a = alpha / 255.0;
            for (int i = 0; i < 3; ++i) {
                const double b = lower[size_t(i)] / 255.0, t = upper[size_t(i)] / 255.0;
                const double want = m.mixes ? b + (m.opaque(b, t) - b) * a : m.opaque(b, t * a);
                EXPECT_NEAR(channels[i], want * 255.0, 3.0) << "channel " << i;
            }
        }
    }
}

} // namespace
