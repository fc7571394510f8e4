// The layer's services and the clip's audio level as the application installs
// them: a remote "load" reaching the editor's clips and its preload bank, a
// layer's removal taking its clip off the editor and its settings back into
// the preload place it came from, the clip's audio level through real layers
// and tracks, and clearing taking every entry away again.
#include <gtest/gtest.h>

#include <memory>

#include "app/kvl_layer_hooks.h"
#include "documents/kvl_editor.h"
#include "documents/kvl_preloadclip.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_osc.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Where the OSC messages of these tests go: the first layer of the first track.
constexpr const char* kLayerAddress = "/kvl/track/1/layer/1";

// Each test runs with a registry, an editor and the hooks installed over them. The hooks live in
// static members of kvl_layer and kvl_clip, so they outlast a test unless TearDown clears them.
class LayerHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is in place before the editor is built, and the editor before the hooks go
        // in; TearDown undoes this in the opposite order.
        services.set(kvl_widget::mr, registry.get());
        editor = std::make_unique<kvl_editor>();
        // Tests address places by number, so the bank has to start empty: the first add_place is
        // then place 1 and the next is place 2.
        editor->preload_bank.flush(); // the places of the editor's configured grid
        services.set(kvl_widget::ed, editor.get());
        // A failure here ends SetUp and skips the test body, but TearDown still runs and then
        // clears hooks that were not installed.
        ASSERT_TRUE(media.openVerifyInit(&media_name));
        kvl_install_layer_hooks();
    }
    void TearDown() override
    {
        // Hooks go first, while the editor they work on still exists; the registry then deletes
        // the marked widgets, with the media still alive.
        kvl_clear_layer_hooks();
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
    }

    // Place index of the bank: a preload clip of the test media, key-in at key_in.
    kvl_preloadclip& add_place(float key_in)
    {
        kvl_preloadclip& p = editor->preload_bank.append_preload_place().preload_clip;
        p.setMedia(&media, 1);
        p.setKeyInValue(key_in);
        return p;
    }
    // Compares by address, so c has to be a live clip: a null c would match an entry whose own
    // clip is gone.
    bool editor_lists(kvl_clip* c) const
    {
        for (const kvl_wptr<kvl_clip>& e : editor->clips)
            if (e.get() == c)
                return true;
        return false;
    }

    // Declared first and therefore destroyed last, since members go in reverse order.
    kvl_test::solid_media media{8, 8, 100, 10}; // outlives every clip
    wxString media_name{"/shows/a/solid.mov"};
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    std::unique_ptr<kvl_editor> editor;
};

// Places count from 1: "load" with 2 takes the second place added, recognised by its key-in of
// 0.25.
TEST_F(LayerHooks, RemoteLoadTakesTheEditorsCopyOfAPlace)
{
    add_place(0.1f);
    add_place(0.25f);
    editor->preload_bank.places.emplace_back(); // a place that holds nothing
    // Order matters, as one layer serves all rows. Place 1 leaves a clip on it, so the null
    // expected from the empty place 3 shows that the load took the old clip off. The number is a
    // float because that is the type streamed into the message.
    const struct {
        const char* what;
        float place;
        bool has_clip;
        float key_in;
    } rows[] = {
        {"place 2", 2, true, 0.25f},
        {"place 1", 1, true, 0.1f},
        {"a place that holds nothing", 3, false, 0},
        {"beyond the bank", 4, false, 0},
        {"place 0", 0, false, 0},
    };
    kvl_layer layer;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_test::osc_message m(kLayerAddress, [&](auto& s) { s << "load" << r.place; });
        // The message counts as handled even when the place yields no clip.
        EXPECT_TRUE(layer.osccallback(*m.message, wxString()));
        kvl_clip* c = layer.getClip().get();
        ASSERT_EQ(c != nullptr, r.has_clip);
        if (!c)
            continue;
        EXPECT_TRUE(editor_lists(c)) << "the editor made it";
        EXPECT_NE(c->getType(), kvl_wt::preloadclip) << "a copy, not the place itself";
        EXPECT_EQ(c->getMedia(), &media);
        EXPECT_FLOAT_EQ(c->getKeyInValue(), r.key_in);
    }
}

// The fixture sets up no media cache, so the path can't be opened; the layer still gets a clip,
// and the editor lists it.
TEST_F(LayerHooks, RemoteLoadOfAPathWithoutAMediaCacheGivesAClipWithoutMedia)
{
    kvl_layer layer;
    kvl_test::osc_message m(kLayerAddress, [](auto& s) {
        s << "load"
          << "/no/such/file.mov";
    });
    EXPECT_TRUE(layer.osccallback(*m.message, wxString()));
    kvl_clip* c = layer.getClip().get();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getMedia(), nullptr);
    EXPECT_EQ(editor->clips.size(), 1u);
    EXPECT_TRUE(editor_lists(c));
}

// A clip goes in two steps: the editor stops listing it at once, while its deletion is checked
// only after the registry has cleared its marked widgets. The weak pointers show the second step
// by turning empty.
TEST_F(LayerHooks, RemovingALayerTakesItsClipOffTheEditor)
{
    auto layer = std::make_unique<kvl_layer>();
    kvl_test::osc_message m(kLayerAddress, [](auto& s) {
        s << "load"
          << "/no/such/file.mov";
    });
    layer->osccallback(*m.message, wxString());
    const kvl_wptr<kvl_clip> clip = layer->getClip();
    ASSERT_TRUE(clip);
    // A second load: the clip of the first has no layer left and goes.
    kvl_test::osc_message again(kLayerAddress, [](auto& s) {
        s << "load"
          << "/no/such/other.mov";
    });
    layer->osccallback(*again.message, wxString());
    EXPECT_FALSE(editor_lists(clip.get()));
    const kvl_wptr<kvl_clip> second = layer->getClip();
    ASSERT_TRUE(second);
    layer.reset();
    EXPECT_FALSE(editor_lists(second.get()));
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(clip) << "deleted by the registry";
    EXPECT_FALSE(second);
    EXPECT_TRUE(editor->clips.empty());
}

TEST_F(LayerHooks, ALayerFromAPlaceGivesItsSettingsBackWhenItGoes)
{
    kvl_singleton_ref<kvl_config> cfg;
    // With the option on, the place keeps its own opacity of 0.9; with it off, it takes the 0.3 of
    // the layer that goes. The other settings come back either way.
    const struct {
        bool keep_place_opacity;
        float place_opacity_after;
    } rows[] = {{true, 0.9f}, {false, 0.3f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keep_place_opacity);
        cfg->setBool("/windows/misc/", "layer_affect_preload_no_opacity", r.keep_place_opacity);
        // A new place per round, so nothing given back in the first round can satisfy the checks
        // of the second.
        kvl_preloadclip& place = add_place(0.1f);
        place.template_layer.slider_opacity.setValue(0.9f);
        auto layer = std::make_unique<kvl_layer>();
        layer->setClip(editor->createClip(kvl_wptr<kvl_clip>(&place), 0));
        // The link is needed in both directions: the layer knows its place, and the place knows
        // the layer made from it. Removing the layer must empty created_layer, after which
        // get_fixturelayer falls back to the template.
        layer->setPreloadclip(kvl_wptr<kvl_preloadclip>(&place));
        place.created_layer = kvl_wptr<kvl_layer>(layer.get());
        layer->slider_opacity.setValue(0.3f);
        // A slider position of 0.75 reads back as a rotation of 90.
        layer->slider_rotation.setValue(0.75f);
        layer->repeatmode_list.setSelection(kvl_layer::repeat_xy);
        layer->getClip()->setKeyInValue(0.4f);

        layer.reset();
        EXPECT_FALSE(place.created_layer);
        EXPECT_EQ(place.get_fixturelayer().get(), &place.template_layer);
        EXPECT_NEAR(place.template_layer.getRotation(), 90, 1e-3);
        EXPECT_EQ(place.template_layer.getRepeatModeIndex(), kvl_layer::repeat_xy);
        EXPECT_NEAR(place.getLayerOpacity(), r.place_opacity_after, 1e-6);
        EXPECT_FLOAT_EQ(place.getKeyInValue(), 0.4f) << "the place takes the clip's settings too";
    }
    cfg->setBool("/windows/misc/", "layer_affect_preload_no_opacity", true);
}

// The level is a minimum over both layers: opacities 1 and 0.6 on a full track give 0.6.
TEST_F(LayerHooks, ClipAudioLevelIsTheLeastOfItsLayersAndTracks)
{
    kvl_track loud, quiet;
    loud.setValue(1.0f);
    quiet.setValue(0.3f);
    // The track's fader, where the track has one; else one for this test.
    kvl_slider own_fader;
    if (!quiet.getChild(wxString("Fader")))
        quiet.addChild("Fader", own_fader);
    const kvl_wptr<kvl_widget> fader = quiet.getChild(wxString("Fader"));
    ASSERT_TRUE(fader);
    fader->setValue(1.0f);

    kvl_clip clip;
    kvl_layer a, b;
    // Both layers play the same clip, so its level has to take account of each of them.
    a.setClip(kvl_wptr<kvl_clip>(&clip));
    b.setClip(kvl_wptr<kvl_clip>(&clip));
    const struct {
        const char* what;
        kvl_track* track_a;
        kvl_track* track_b;
        float opacity_a, opacity_b, fader;
        double level;
    } rows[] = {
        {"both on a full track", &loud, &loud, 1, 0.6f, 1, 0.6},
        // A track's value follows its fader: the quiet track is quiet by its fader.
        {"the quieter track", &loud, &quiet, 1, 1, 0.3f, 0.3},
        {"the fader below the track", &quiet, &loud, 1, 1, 0.2f, 0.2},
        {"a layer without a track", &loud, nullptr, 1, 1, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        a.setTrack(kvl_wptr<kvl_track>(r.track_a));
        b.setTrack(r.track_b ? kvl_wptr<kvl_track>(r.track_b) : kvl_wptr<kvl_track>());
        a.slider_opacity.setValue(r.opacity_a);
        b.slider_opacity.setValue(r.opacity_b);
        // Acts on the quiet track only, so rows that use just the loud one don't depend on it.
        fader->setValue(r.fader);
        EXPECT_NEAR(clip.audio_level(), r.level, 1e-6);
    }
    a.setTrack({});
    b.setTrack({});
}

TEST_F(LayerHooks, AClosedPreloadsTemplateRendersAtAReducedSize)
{
    // Declared before cfg, so the temporary home is still there when the configuration reference
    // is released.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    cfg->setLong("/windows/out/", "use_different_rendersize", 1);
    cfg->setLong("/windows/out/", "rendersizeX", 1920);
    cfg->setLong("/windows/out/", "rendersizeY", 1080);
    kvl_preloadclip& place = add_place(0);
    // 1920 halves to 960, still above 512, and then to 480. The reduced size applies before any
    // activation, since a new place starts closed.
    EXPECT_EQ(place.template_layer.transform_input().render_w, 480) << "halved until at most 512 wide";
    place.on_activate();
    EXPECT_EQ(place.template_layer.transform_input().render_w, 1920);
    place.on_deactivate();
    EXPECT_EQ(place.template_layer.transform_input().render_w, 480);
    cfg->setLong("/windows/out/", "use_different_rendersize", 0);
}

TEST_F(LayerHooks, ClearingTakesEveryEntryAway)
{
    kvl_clear_layer_hooks();
    const kvl_layer_services& s = kvl_layer::services;
    // One leftover entry is enough to fail this, without telling which one it was.
    EXPECT_FALSE(s.create_clip || s.create_clip_copy || s.set_highest_clip || s.preload_place_clip ||
                 s.open_media || s.preload_get_layer_opacity || s.preload_set_layer_opacity ||
                 s.preload_do_layer_copy_over || s.preload_on_created_layer_deleted || s.preload_as_clip ||
                 s.preload_clip_activated);
    // The audio level hook is a static of kvl_clip outside the services table, so it needs its own
    // check.
    EXPECT_FALSE(kvl_clip::layer_audio_level);
    kvl_install_layer_hooks(); // for the tear-down
}

} // namespace
