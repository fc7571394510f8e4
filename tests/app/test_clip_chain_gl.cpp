// End to end on a real GL context: a clip of the test media kind, whose every
// frame has its own colour, played through the engine's effect manager and
// the media cache's texture pool. After each frame's chain the clip's texture
// must show the colour of the frame the play position calculator names, in
// loop, bounce and oneshot, and the pool must get the passes' textures back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "clip_gl_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr uint32_t kFrames = 10;
constexpr float kFrameMs = 10;

class ClipChainGL : public kvl_test::clip_gl_fixture {
protected:
    // One frame of the show: the clock moves, the frame's textures go back.
    static void next_frame(double ms)
    {
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        ++kvl_frameclock::framecounter;
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + ms);
    }

    // The frame a position names, as the clip counts it: position x N, the
    // end of the media being its last frame.
    static unsigned frame_named(double position)
    {
        const float f = static_cast<float>(position * kFrames);
        return f >= static_cast<float>(kFrames) ? kFrames - 1 : static_cast<unsigned>(std::floor(f));
    }

    // The middle pixel of a texture.
    static kvl_test::rgba centre_of(GLuint texture) { return kvl_test::texture_pixel(texture, 4, 4); }
};

TEST_F(ClipChainGL, EachFrameShowsTheColourOfTheFrameTheCalculatorNames)
{
    const struct {
        const char* mode;
        int frames;
        // What the run must have gone through, so the test sees the mode at work.
        bool wraps, turns, stops;
    } rows[] = {
        {"loop", 25, true, false, false},
        {"bounce", 25, false, true, false},
        {"oneshot", 15, false, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        // Not the movie kind, which never steps backwards: bounce must turn.
        kvl_test::solid_media media(8, 8, kFrames, kFrameMs, mediatype_hap);
        wxString name("colours");
        ASSERT_TRUE(media.openVerifyInit(&name));
        kvl_clip clip;
        clip.setMedia(&media, 1);
        clip.setPlayMode(r.mode);
        clip.set_position(0.05); // mid-frame: no frame edge is met on the way
        next_frame(0);
        clip.updatecliptex();

        std::vector<unsigned> seen;
        for (int i = 0; i < r.frames; ++i) {
            next_frame(kFrameMs);
            clip.updatecliptex();
            const unsigned want = frame_named(clip.calcframe.result_position);
            ASSERT_NE(clip.clip_texture, 0u);
            const kvl_test::solid_media::colour c = kvl_test::solid_media::colour_of(want);
            EXPECT_EQ(centre_of(clip.clip_texture), (kvl_test::rgba{c.r, c.g, c.b, c.a}))
                << "frame " << i << ", position " << clip.calcframe.result_position;
            seen.push_back(want);
        }
        bool wrapped = false, turned = false;
        for (size_t i = 1; i < seen.size(); ++i) {
            wrapped |= seen[i] + 5 < seen[i - 1];
            turned |= seen[i] + 1 == seen[i - 1];
        }
        EXPECT_EQ(wrapped, r.wraps);
        EXPECT_EQ(turned, r.turns);
        if (r.stops) {
            EXPECT_TRUE(clip.is_stopped());
            EXPECT_EQ(seen.back(), seen[seen.size() - 2]);
        }
    }
}

TEST_F(ClipChainGL, TheChainAndTheFinalizerKeepThePictureAndUnknownEffectsAreSkipped)
{
    kvl_test::solid_media media(8, 8, kFrames, kFrameMs);
    wxString name("chain");
    ASSERT_TRUE(media.openVerifyInit(&name));
    kvl_clip clip;
    clip.setMedia(&media, 1);
    clip.setSpeed(0);
    clip.set_position(0.35);
    clip.effect_names.Clear();
    for (const char* n : {"sys_SlowMotion", "no such effect", "0-No-Effect"})
        clip.effect_names.Add(n);
    clip.callback(KVL_CALLBACK{float(kvl_clip::blur_id), 0.3f, 0, float(kvl_cb::value_changed)});
    next_frame(kFrameMs);
    clip.updatecliptex();
    const kvl_test::solid_media::colour c = kvl_test::solid_media::colour_of(3);
    EXPECT_EQ(centre_of(clip.clip_texture), (kvl_test::rgba{c.r, c.g, c.b, c.a}));
    EXPECT_TRUE(clip.finalizer_on);
    // Every pass's texture lives for the frame and goes back with it.
    const GLuint t = clip.clip_texture;
    EXPECT_EQ(kvl_globalmediacache::usedtextures.count(t), 1u);
    kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
    EXPECT_EQ(kvl_globalmediacache::usedtextures.count(t), 0u);
}

} // namespace
