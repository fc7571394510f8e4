// The output renderer's frame on a real GL context: every track composites its
// layers, then the mix reads track i as "TSAMP<i>" at "TSTAT<i>" (its fader)
// through its wipe mode, scales by the output's opacity and writes the picture
// opaque, whatever the canvas's blending. A track's new wipe
// mode reaches the mix through the renderer's rebuild flag. Without GL, the
// renderer bounds every clip's audio level by its opacity.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "render/render_show.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_event.h"

namespace {

using namespace kvl_render_test;

class RenderMix : public render_show {};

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
        {"the first at half, the second down", "Fade", {0.5f, 0}, 1, {{0.5f, 0.5f, 0.5f, 0}}},
        {"the first at a quarter, the second down", "Fade", {0.25f, 0}, 1, {{0.5f, 0.5f, 0.25f, 0}}},
        {"both at a quarter", "Fade", {0.25f, 0.25f}, 1, {{0.5f, 0.5f, 0.25f, 0.25f}}},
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
    // Without blending, and under the canvas's own blending as the program mixes.
    for (const bool canvas_blending : {false, true}) {
        SCOPED_TRACE(canvas_blending ? "under the canvas's blending" : "without blending");
        if (canvas_blending)
            set_engine_gl_defaults();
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
                // Opaque wherever the mix draws, whatever the faders weigh: an
                // alpha of the weights would apply them again in later passes.
                EXPECT_EQ(px[at + 3], 255) << "at " << x << "," << y;
            }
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
    show_first_track_alone();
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

TEST_F(RenderMix, RotationTurnsThePictureAboutTheCornerWithoutShearOnANonSquareOutput)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    show_quarters_alone();
    static_assert(W != H, "a square output would hide a shear");
    // A quarter turn anticlockwise about the lower-left corner, then moved right
    // by the output's width: the picture, H pixels wide and W tall, stands at
    // the right edge, its lower-left quarter at the bottom right.
    render->slider_rotation.setValue(0.25f);
    render->slider_translationX.setValue(1.0f);
    const std::vector<uint8_t> px = frame();
    struct point {
        int x, y; // pixels, y upwards
        rgb8 want;
    };
    // In pixels a point (x, y) of the picture goes to (W - y, x).
    const int left = W - H;        // the turned picture's left edge
    const int split_x = W - H / 2; // where its lower and upper halves meet; a shear puts it at W / 2
    const int split_y = W / 2;     // where its left and right halves meet, inside the output
    static_assert(W / 2 < H);
    const point points[] = {
        {split_x - 3, 4, upper_left},
        {split_x + 3, 4, lower_left},
        {split_x - 3, split_y + 3, upper_right},
        {split_x + 3, split_y + 3, lower_right},
        {left + 2, split_y - 3, upper_left},
        {W - 2, split_y - 3, lower_left},
    };
    for (const point& p : points)
        EXPECT_EQ(rgb_at(px, W, p.x, p.y), p.want) << p.x << "," << p.y;
    for (int y : {2, H - 2}) {
        const size_t at = (size_t(y) * W + size_t(left - 3)) * 4;
        EXPECT_EQ(px[at + 3], 0) << "left of the turned picture: nothing, at row " << y;
    }
}

TEST_F(RenderMix, AWipeChoiceReachesTheMixTheFrameAfterTheTrackNoticesItWithOneRebuild)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    kvl_track& track = *manager->getTrack(0);
    track.setWipeMode("Fade");
    manager->getTrack(1)->setWipeMode("Fade");
    track.setValue(0.5f);
    manager->getTrack(1)->setValue(0);
    // The tracks notice their first wipe mode in the first frame: the second rebuilds.
    frame();
    frame();
    ASSERT_FALSE(render->mix_program_dirty);
    const int wipe = render->wipe_names.Index("WipeLeftRight");
    ASSERT_NE(wipe, wxNOT_FOUND);
    auto mix_programs = [] {
        size_t n = 0;
        for (const auto& [hash, item] : kvl_glslproxy::shadercache)
            n += item.sources.text[1].find("uniform sampler2D TSAMP0") != std::string::npos ? 1 : 0;
        return n;
    };
    const size_t programs_before = mix_programs();

    // The operator's choice in the track's list: the track notices it while it
    // composites, after this frame's rebuild check.
    t_event chosen;
    chosen.raw = float(wipe);
    chosen.value = float(wipe) / float(render->wipe_names.size());
    track.wipemode.setValue(chosen);
    ASSERT_EQ(track.getWipemodeName(), "WipeLeftRight");
    auto left_and_right = [](const std::vector<uint8_t>& px) {
        return std::pair<int, int>(px[(size_t(H / 2) * W + W / 8) * 4],
                                   px[(size_t(H / 2) * W + 7 * W / 8) * 4]);
    };
    const int half = int(first_rgb[0] * 0.5f * 255.0f + 0.5f), full = int(first_rgb[0] * 255.0f + 0.5f);
    struct step {
        const char* what;
        int left, right; // red of the first track's picture there
        bool rebuild_pending;
    };
    const step steps[] = {
        {"the frame that notices: still faded", half, half, true},
        {"the next frame: wiped half way", full, 0, false},
        {"and on", full, 0, false},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        const auto [l, r] = left_and_right(frame());
        EXPECT_NEAR(l, s.left, 2);
        EXPECT_NEAR(r, s.right, 2);
        EXPECT_EQ(render->mix_program_dirty, s.rebuild_pending);
    }
    EXPECT_EQ(mix_programs(), programs_before + 1) << "one new mix program";
}

TEST_F(RenderMix, TheHistoryHoldsWhatTheFinalEffectMade)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_test::temp_dir packs;
    ASSERT_TRUE(kvl_test::write_simple_fxpack(
        (packs.path() / "invert.fxpack").string(),
        kvl_test::fragment_stage(
            "uniform sampler2D kvl_tex_plus_0_kvl;",
            "gl_FragColor = vec4(1.0 - texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st).rgb, 1.0);")));
    ASSERT_NE(use_effects(packs.path().string() + "/").effect_list().Index("invert"), wxNOT_FOUND);
    build_show();
    show_first_track_alone();
    // A consumer asks for the frame before: from now on two results are kept.
    render->getResultTextureBeforeCorrection(-1);

    const rgb8 picture{uint8_t(first_rgb[0] * 255 + 0.5f), uint8_t(first_rgb[1] * 255 + 0.5f),
                       uint8_t(first_rgb[2] * 255 + 0.5f)};
    const rgb8 inverted{uint8_t(255 - picture.r), uint8_t(255 - picture.g), uint8_t(255 - picture.b)};
    struct row {
        const char* what;
        const char* effect;
        rgb8 result;
    };
    const row rows[] = {
        {"an effect: its image, also in the history", "invert", inverted},
        {"an effect that is not loaded: the mix", "gone", picture},
        {"the effect again", "invert", inverted},
        {"no effect: the mix", kvl_render::no_effect, picture},
    };
    GLuint previous_kept = 0;
    rgb8 previous{};
    auto near = [](rgb8 a, rgb8 b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        render->final_effect_name = r.effect;
        const std::vector<uint8_t> shown = frame();
        EXPECT_TRUE(near(rgb_at(shown, W, W / 2, H / 2), r.result)) << rgb_at(shown, W, W / 2, H / 2);
        ASSERT_FALSE(render->result_history.empty());
        const std::vector<uint8_t> kept = kvl_test::read_texture(render->result_history.back(), W, H);
        EXPECT_TRUE(near(rgb_at(kept, W, W / 2, H / 2), r.result)) << rgb_at(kept, W, W / 2, H / 2);
        // One frame back is the previous row's result.
        if (previous_kept) {
            EXPECT_EQ(render->getResultTextureBeforeCorrection(-1), previous_kept);
            EXPECT_TRUE(near(rgb_at(kvl_test::read_texture(previous_kept, W, H), W, W / 2, H / 2), previous));
        }
        previous_kept = render->result_history.back();
        previous = r.result;
    }
    EXPECT_EQ(render->result_history.size(), 2u);
}

TEST_F(RenderMix, WithoutAKeystoneMappingTheCorrectedResultIsTheUncorrectedOneUnchanged)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    // The mix is opaque: the final effect makes every pixel translucent, drawn
    // under the canvas's blending.
    ASSERT_TRUE(use_translucent_effect());
    build_show();
    show_quarters_alone();
    render->final_effect_name = translucent_effect;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    ++kvl_frameclock::framecounter;
    for (int i = 0; i < 2; ++i) {
        clip[i]->clip_texture = textures[i];
        clip[i]->last_framecounter = kvl_frameclock::framecounter;
    }
    render->render();
    const std::vector<uint8_t> uncorrected = kvl_test::read_texture(render->getRenderResultTexture(1), W, H);
    const std::vector<uint8_t> corrected = kvl_test::read_texture(render->getRenderResultTexture(0), W, H);
    pool->end_lifetime(kvl_texturepool::texlifetime_frame);
    glDisable(GL_BLEND);
    ASSERT_LT(uncorrected[3], 200) << "translucent";
    EXPECT_NE(render->getRenderResultTexture(0), render->getRenderResultTexture(1));
    EXPECT_EQ(corrected, uncorrected);
}

// A track's texture is its program's output under the canvas's blending too:
// a layer mode that passes the picture's alpha on (no shipped one does) gives
// the same texture with blending on as with it off, not that result laid once
// more over the pass's opaque black.
TEST_F(RenderMix, ATracksTextureIsItsProgramsOutputUnderTheCanvasBlending)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    use_varied_picture();
    ASSERT_FALSE(manager->tables.blendmode_codes.empty());
    manager->tables.blendmode_codes[0] = "BUFCOL = vec4(LAYCOL.rgb, LAYCOL.a * OPACITY);//Straight";
    show_first_track_alone();
    auto track_texture = [&] {
        frame();
        // Given back at the frame's end, still holding the frame's picture.
        return kvl_test::read_texture(manager->getTrack(0)->getTextureHandle(), W, H);
    };
    const std::vector<uint8_t> plain = track_texture();
    ASSERT_LT(plain[3], 200) << "a translucent pixel";
    set_engine_gl_defaults(); // blending on
    EXPECT_TRUE(track_texture() == plain);
}
