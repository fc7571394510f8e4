// The beat timeline end to end on a real canvas: a sequencer made by the test
// and drawn every frame, a real patch released over its timeline's field
// through the patch's own pointer handling, and the sequence's curve driving
// the opacity of the active layer of a real track, read back from the track's
// composited texture.
#include "widgets/scene_fixture.h"

#include <cmath>
#include <memory>

#include "audio/kvl_sequencer.h"
#include "documents/kvl_patch.h"
#include "media/kvl_cached_media.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_track_address_roots.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

// Render size, media size and texture size in one. Since they agree, both layers fill the track
// and the middle pixel is a plain mix of the two colours.
constexpr int TW = 64, TH = 48;
const float bottom_rgb[3] = {0.8f, 0.2f, 0.4f};
const float top_rgb[3] = {0.2f, 0.9f, 0.6f};

class TimelineSequence : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        // On this return the manager, the clips and the textures stay empty, which is why TearDown
        // tests a texture for 0 before it deletes it.
        if (!scene_ready())
            return;
        kvl_test::reset_gl_state_for_passes();
        pool = std::make_unique<kvl_test::texture_pool>();
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", TW);
        cfg->setLong("/windows/out/", "rendersizeY", TH);
        // The track count and render size are written to the settings before this, as the manager
        // makes its tracks in its constructor.
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get()).set(kvl_widget::lu, nullptr);
        kvl_register_track_address_roots(*resolver);
        for (int i = 0; i < 2; ++i) {
            media[i] = std::make_unique<kvl_test::solid_media>(TW, TH, 1, 40.0f);
            const wxString name = i ? "top" : "bottom";
            ASSERT_TRUE(media[i]->openVerifyInit(const_cast<wxString*>(&name)));
            clip[i] = std::make_unique<kvl_clip>();
            clip[i]->setMedia(media[i].get(), 1);
            textures[i] = kvl_test::solid_texture(TW, TH, i ? top_rgb : bottom_rgb);
            // The loop index is also the slot, so the top colour lies in slot 1 above the bottom
            // one.
            layer[i] = manager->getTrack(0)->addLayer(kvl_wptr<kvl_clip>(clip[i].get()), i);
            ASSERT_TRUE(layer[i]);
        }
        manager->setActiveTrack(0);
        // The receiver chosen in the test drives the active layer, so the last added layer has to
        // be that one.
        ASSERT_EQ(manager->getTrack(0)->getActiveLayer().get(), layer[1].get());
    }

    void TearDown() override
    {
        // Teardown runs from the users to the used: address roots and drop target first, then the
        // manager with its layers, then the clips, and last the media the clips show.
        resolver->clear_roots();
        if (registry)
            registry->drop_target.release();
        manager.reset();
        for (int i = 0; i < 2; ++i) {
            clip[i].reset();
            media[i].reset();
            if (textures[i])
                glDeleteTextures(1, &textures[i]);
        }
        if (registry)
            registry->reset();
        pool.reset();
        cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        scene::TearDown();
    }

    // The track's composited picture at its middle: the red channel.
    float composited_red()
    {
        // Set again before each pass, so that the pass samples the known solid colours whatever
        // was drawn in between.
        for (int i = 0; i < 2; ++i)
            clip[i]->clip_texture = textures[i];
        kvl_track& t = *manager->getTrack(0);
        t.updatetracktexture();
        const kvl_test::rgba px = kvl_test::texture_pixel(t.getTextureHandle(), TW / 2, TH / 2);
        // The frame's pool lifetime ends only once the pixel has been read.
        pool->end_lifetime(kvl_texturepool::texlifetime_frame);
        return float(px.r) / 255.0f;
    }
    float opacity() { return layer[1]->getChild("Opacity")->getValue(); }

    kvl_singleton_ref<kvl_config> cfg;
    kvl_singleton_ref<kvl_widgetresolver> resolver;
    std::unique_ptr<kvl_test::texture_pool> pool;
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_test::solid_media> media[2];
    std::unique_ptr<kvl_clip> clip[2];
    kvl_wptr<kvl_layer> layer[2];
    GLuint textures[2] = {0, 0};
};

TEST_F(TimelineSequence, TheCurveDrivesTheActiveLayersOpacityInTheComposite)
{
    auto* sequencer = new kvl_sequencer;
    // Entered in the render traversal, so each frame() below draws the sequencer, and drawing is
    // what makes it set its receiver.
    registry->render_trav_last(kvl_wptr<kvl_widget>(sequencer));
    kvl_timeline& timeline = *sequencer->timelines.at(0);
    auto* patch = new kvl_patch;
    patch->setName("Chorus");

    // Released over the field, as the pointer leaves it.
    registry->drop_target = kvl_wptr<kvl_widget>(&timeline.patch_field);
    ZEIGERSTATUS release{0, 0, kvl_zs::release, 0};
    // The release is handed straight to the patch, which finds the field through the registry's
    // drop target. The target must therefore be set before this call.
    patch->pointer_callback(release);
    registry->drop_target.release();
    ASSERT_EQ(timeline.containers.size(), 1u);
    EXPECT_EQ(timeline.containers[0]->getName(), "Chorus");
    kvl_sequence& sequence = *timeline.containers[0]->sequences.at(0);
    sequence.receiver_list.setSelection(wxString("Layer 1 - Opacity"));
    // Setting the selection only changes the list. The callback is raised by hand to report the
    // choice as a user's click would.
    sequence.receiver_list.trigger_callback(kvl_cb::chosen);

    layer[1]->getChild("Opacity")->setValue(0.5f);
    // No frame() has run since the opacity was set, so the sequencer has not overwritten the 0.5.
    // This proves the composite alone before the curve is involved.
    const float at_half = composited_red();
    EXPECT_NEAR(at_half, bottom_rgb[0] + (top_rgb[0] - bottom_rgb[0]) * 0.5f, 2.5f / 255);

    // Stopped at set positions: the sequencer still sets the receiver every frame.
    kvl_timelinesection& section = *timeline.sections.at(0);
    timeline.play_button.toggled = 0;
    // Positions are fractions of the section and jump back and forth, so the value has to follow
    // from the position and not from the direction of travel.
    for (double x : {0.333, 0.3, 0.45, 0.416}) {
        section.force_time(x * section.getSectionLengthInMillis());
        frame();
        const float want = float(sequence.curve.getCurveValue(x).y);
        // The widget's value is asserted before the picture, so a mismatch in the next line points
        // to the compositing.
        ASSERT_NEAR(opacity(), want, 1e-5) << x;
        EXPECT_NEAR(composited_red(), bottom_rgb[0] + (top_rgb[0] - bottom_rgb[0]) * want, 2.5f / 255) << x;
    }
    EXPECT_NEAR(opacity(), float(sequence.curve.getCurveValue(0.416).y), 1e-5);
    section.force_time(0.333 * section.getSectionLengthInMillis());
    frame();
    // A fixed opacity of 0.33 is expected here instead of the curve's own answer, giving red 0.8 -
    // 0.6 * 0.33 = 0.602. A mistake shared by the curve and its reader would show.
    EXPECT_NEAR(composited_red(), bottom_rgb[0] + (top_rgb[0] - bottom_rgb[0]) * 0.33f, 2.5f / 255);

    // Playing, the opacity follows the curve frame by frame.
    timeline.play_button.toggled = 1;
    // Drops the forced position, so that playing does not go on from 0.333.
    section.reset_times();
    for (int i = 0; i < 4; ++i)
        frame(1000);
    EXPECT_NEAR(timeline.get_position(), 0.375, 1e-3);
    // Compared with the curve at the position the timeline reports, so the 1e-3 allowed for the
    // position does not widen the 1e-5 allowed here.
    EXPECT_NEAR(opacity(), float(sequence.curve.getCurveValue(timeline.get_position()).y), 1e-5);
    delete patch;
}

} // namespace
