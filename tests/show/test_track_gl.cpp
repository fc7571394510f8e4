// Tracks on a real GL context: two layers of solid test media, the top one at
// opacity 0.5, composited through each blend mode of the shipped table into
// the track texture; the read-back pixels follow that mode's formula, and where
// the moved or scaled top layer no longer covers, the bottom colour shows. A
// patch of two tracks draws each into its slice of the patch's preview.
#include "media/kvl_cached_media.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "support/kvl_test_track_patch.h"
#include "utils/kvl_config.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int W = 64, H = 48;
const float bottom_rgb[3] = {0.8f, 0.2f, 0.4f};
const float top_rgb[3] = {0.3f, 0.9f, 0.6f};

// What each shipped blend mode gives for colour so far b, layer colour l (alpha
// 1) and opacity o.
const std::map<wxString, std::function<float(float, float, float)>> formulas = {
    {"Normal", [](float b, float l, float o) { return b + (l - b) * o; }},
    {"Add", [](float b, float l, float o) { return std::min(b + l * o, 1.0f); }},
    {"Subtract", [](float b, float l, float o) { return std::max(b - l * o, 0.0f); }},
    {"Multiply", [](float b, float l, float o) { return b + (b * l - b) * o; }},
    {"Screen", [](float b, float l, float o) { return b + ((1 - (1 - b) * (1 - l)) - b) * o; }},
    {"Difference", [](float b, float l, float o) { return b + (std::fabs(b - l) - b) * o; }},
    {"Lighten", [](float b, float l, float o) { return b + (std::max(b, l) - b) * o; }},
    {"Darken", [](float b, float l, float o) { return b + (std::min(b, l) - b) * o; }},
};

class TrackGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        gl = std::make_unique<kvl_test::gl_context>(W, H);
        if (!gl->ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        // Programs of an earlier test's context mean nothing in this one.
        kvl_test::reset_gl_state_for_passes();
        pool = std::make_unique<kvl_test::texture_pool>();
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr);
        // Track 1 composites the two layers; track 2 stays empty until a test fills it.
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", W);
        cfg->setLong("/windows/out/", "rendersizeY", H);
        manager = std::make_unique<kvl_trackmanager>();
        for (int i = 0; i < 2; ++i) {
            media[i] = std::make_unique<kvl_test::solid_media>(W, H, 1, 40.0f);
            const wxString name = i ? "top" : "bottom";
            ASSERT_TRUE(media[i]->openVerifyInit(const_cast<wxString*>(&name)));
            clip[i] = std::make_unique<kvl_clip>();
            clip[i]->setMedia(media[i].get(), 1);
            textures[i] = kvl_test::solid_texture(W, H, i ? top_rgb : bottom_rgb);
            layer[i] = manager->getTrack(0)->addLayer(kvl_wptr<kvl_clip>(clip[i].get()), i);
            ASSERT_TRUE(layer[i]);
        }
        layer[1]->getChild("Opacity")->setValue(0.5f);
    }

    void TearDown() override
    {
        if (!gl || !gl->ok())
            return;
        manager.reset();
        for (int i = 0; i < 2; ++i) {
            clip[i].reset();
            media[i].reset();
            glDeleteTextures(1, &textures[i]);
        }
        reg->clear_widgets_marked_for_deletion();
        services.restore();
        delete reg;
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        kvl_glslproxy::shadercache.clear();
        pool.reset();
        gl.reset();
    }

    // One frame's pass; the clips show their solid textures.
    std::vector<uint8_t> composite()
    {
        for (int i = 0; i < 2; ++i)
            clip[i]->clip_texture = textures[i];
        kvl_track& t = *manager->getTrack(0);
        t.updatetracktexture();
        EXPECT_NE(t.getTextureHandle(), 0u);
        std::vector<uint8_t> px = kvl_test::read_texture(t.getTextureHandle(), W, H);
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return px;
    }

    static void expect_rgb(const std::vector<uint8_t>& px, int x, int y, const float want[3],
                           const char* what, int width = W)
    {
        const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[at + size_t(c)], want[c] * 255.0f, 2.5f)
                << what << " channel " << c << " at " << x << "," << y;
    }

    kvl_test::temp_home home; // the shader cache goes there
    // Held for the fixture's life: the last reference would drop the settings.
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_test::texture_pool> pool;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_test::solid_media> media[2];
    std::unique_ptr<kvl_clip> clip[2];
    kvl_wptr<kvl_layer> layer[2];
    GLuint textures[2] = {0, 0};
};

} // namespace

TEST_F(TrackGL, EveryBlendModeCompositesByItsFormula)
{
    const wxArrayString& names = manager->getBlendModeNames();
    ASSERT_GE(names.size(), 2u);
    auto* mode = dynamic_cast<kvl_combo*>(layer[1]->getChild("Mode").get());
    ASSERT_NE(mode, nullptr);
    for (size_t m = 0; m < names.size(); ++m) {
        const auto f = formulas.find(names[m]);
        ASSERT_NE(f, formulas.end()) << "no formula for the shipped mode " << names[m];
        mode->setSelection(int(m));
        ASSERT_EQ(layer[1]->getMode(), int(m));
        manager->getTrack(0)->program_dirty = 1;
        const std::vector<uint8_t> px = composite();
        float want[3];
        for (int c = 0; c < 3; ++c)
            want[c] = f->second(bottom_rgb[c], top_rgb[c], 0.5f);
        expect_rgb(px, W / 2, H / 2, want, names[m].utf8_str());
        expect_rgb(px, 1, 1, want, names[m].utf8_str());
    }
}

TEST_F(TrackGL, BottomShowsWhereTheMovedOrScaledTopNoLongerCovers)
{
    float mixed[3];
    for (int c = 0; c < 3; ++c)
        mixed[c] = bottom_rgb[c] + (top_rgb[c] - bottom_rgb[c]) * 0.5f;
    std::vector<uint8_t> px = composite();
    expect_rgb(px, 2, H / 2, mixed, "unmoved, left");
    expect_rgb(px, W - 3, H / 2, mixed, "unmoved, right");

    // The translation shifts where the output samples the media: +0.5 render
    // widths moves the picture half the width to the left, so the right half
    // shows the bottom only.
    layer[1]->getChild("TranslationX")->setValue(0.75f);
    px = composite();
    expect_rgb(px, 2, H / 2, mixed, "moved left, left edge");
    expect_rgb(px, W - 3, H / 2, bottom_rgb, "moved left, right edge");
    layer[1]->getChild("TranslationX")->setValue(0.25f);
    px = composite();
    expect_rgb(px, 2, H / 2, bottom_rgb, "moved right, left edge");
    expect_rgb(px, W - 3, H / 2, mixed, "moved right, right edge");
    layer[1]->getChild("TranslationX")->setValue(0.5f);

    // Half size, centred: the corners show the bottom, the centre the mix.
    layer[1]->getChild("Scale")->setValue(0.1f);
    px = composite();
    expect_rgb(px, 1, 1, bottom_rgb, "scaled, corner");
    expect_rgb(px, W - 2, H - 2, bottom_rgb, "scaled, far corner");
    expect_rgb(px, W / 2, H / 2, mixed, "scaled, centre");
}

// The pass sets its colour through the colour cache: a colour set behind the
// cache's back left the next draw in the colour the cache last issued (white,
// for a textured quad) coming out black.
TEST_F(TrackGL, AColourIssuedAfterThePassIsGLsCurrentColour)
{
    const glcolor white(1, 1, 1, 1);
    white.set_color();
    composite();
    white.set_color();
    GLfloat current[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, current);
    for (int c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(current[c], 1.0f) << "channel " << c;
}

TEST_F(TrackGL, TrackWithoutLayersIsOpaqueBlack)
{
    manager->getTrack(0)->removeLayer(0);
    manager->getTrack(0)->removeLayer(1);
    const std::vector<uint8_t> px = composite();
    const float black[3] = {0, 0, 0};
    expect_rgb(px, W / 2, H / 2, black, "no layer");
    EXPECT_EQ(px[(size_t(H / 2) * W + W / 2) * 4 + 3], 255);
}

// A patch of two tracks: the active track's picture goes to the left slice of
// the patch's preview, the track below it (wrapping) to the right one; the
// stored elements hold each track's clips and layers.
TEST_F(TrackGL, PatchStoresEachTrackInItsSliceOfThePreview)
{
    constexpr int PW = 32, PH = 16;
    kvl_track& first = *manager->getTrack(0);
    kvl_track& second = *manager->getTrack(1);
    ASSERT_TRUE(second.addLayer(kvl_wptr<kvl_clip>(clip[0].get()), 0));
    for (kvl_track* t : {&first, &second})
        t->box = BBOX(0, 0, 200, 100);
    manager->setActiveTrack(0);

    kvl_test::track_patch patch;
    glGenTextures(1, &patch.preview);
    glBindTexture(GL_TEXTURE_2D, patch.preview);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, PW, PH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    for (int i = 0; i < 2; ++i)
        clip[i]->clip_texture = textures[i];
    first.updatetracktexture();
    second.updatetracktexture();
    manager->makePatch(&patch, 2);
    pool->end_lifetime(kvl_texturepool::texlifetime_frame);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const std::vector<uint8_t> slices = kvl_test::read_texture(patch.preview, PW, PH);
    glDeleteTextures(1, &patch.preview);
    float mixed[3];
    for (int c = 0; c < 3; ++c)
        mixed[c] = bottom_rgb[c] + (top_rgb[c] - bottom_rgb[c]) * 0.5f;
    expect_rgb(slices, PW / 4, PH / 2, mixed, "left slice: the active track", PW);
    expect_rgb(slices, 3 * PW / 4, PH / 2, bottom_rgb, "right slice: the track below it", PW);

    // Two Track elements, the active track's first, each with a Clip and a
    // Layer element per layer.
    std::vector<TiXmlElement*> stored;
    for (TiXmlElement* e = patch.root.FirstChildElement("Track"); e; e = e->NextSiblingElement("Track"))
        stored.push_back(e);
    ASSERT_EQ(stored.size(), 2u);
    int counts[2][2] = {};
    for (int k = 0; k < 2; ++k)
        for (TiXmlElement* c = stored[size_t(k)]->FirstChildElement(); c; c = c->NextSiblingElement())
            ++counts[k][std::string(c->Value()) == "Layer" ? 1 : 0];
    EXPECT_EQ(counts[0][0], 2);
    EXPECT_EQ(counts[0][1], 2);
    EXPECT_EQ(counts[1][0], 1);
    EXPECT_EQ(counts[1][1], 1);
}
