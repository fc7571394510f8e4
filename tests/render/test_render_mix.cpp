// The output renderer's frame on a real GL context: every track composites its
// layers, then the mix reads track i as "TSAMP<i>" at "TSTAT<i>" (its fader)
// through its wipe mode and scales by the output's opacity. A track's new wipe
// mode reaches the mix through the renderer's rebuild flag. Without GL, the
// renderer bounds every clip's audio level by its opacity.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "render/kvl_render.h"
#include "render/render_show.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_support.h"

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
