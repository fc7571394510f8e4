// The preload clip on real tracks without GL: its controls and names, the
// placement it asks the tracks for (free slots, replaced slots, fades by slot),
// the four trigger modes and fixture mode as event journals, the name that
// follows the media, importing under the reset policy with every answer of the
// reset question, the clipdescription content and its round trip, the preview
// countdown and the cache look-ahead, opening and closing, and drags onto other
// widgets with and without Shift.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/defs.h>

#include "documents/kvl_editor.h"
#include "documents/kvl_preloadbank.h"
#include "documents/kvl_preloadclip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_question.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// A media that records which widgets claimed and gave it up, and can stand
// for an editable kind that clones itself.
class journal_media : public kvl_test::solid_media {
public:
    // One frame of the engine's 30 per second by default.
    journal_media(const wxString& name, mediatype type = mediatype_ffmpeg, uint32_t frames = 100,
                  float frame_ms = 100.0f / 3)
        : solid_media(4, 4, frames, frame_ms, type)
    {
        // openVerifyInit takes a pointer to a string it may change, so it gets a local copy of the
        // const name.
        wxString n = name;
        openVerifyInit(&n);
    }
    // The journal tells whether a widget was passed, "load 1", or a null pointer, "load 0". The
    // call is not handed on to solid_media. Overriding one load hides the base's other overloads,
    // which the using line brings back.
    void load(kvl_wptr<kvl_widget> w) override { journal.push_back("load " + std::to_string(w ? 1 : 0)); }
    using kvl_test::solid_media::load;
    void unload(kvl_wptr<kvl_widget> w) override { journal.push_back("unload " + std::to_string(w ? 1 : 0)); }
    bool is_editable() override { return editable; }
    bool can_select_layer_and_track() override { return true; }
    kvl_cached_media* clone() override
    {
        // The source medium owns its clones, so a preload that shows a clone must go before the
        // medium does. Their addresses stay valid while the vector grows, because it holds
        // pointers.
        clones.push_back(std::make_unique<journal_media>("clone", getType()));
        return clones.back().get();
    }

    bool editable = false;
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<journal_media>> clones;
};

// A widget of a chosen type that records what it is told.
class typed_widget : public kvl_widget {
public:
    // The type is all that the drop tests need from a target: the preload decides by getType what
    // a drop means. The recorded calls show what reached the widget as an owner.
    explicit typed_widget(kvl_wtype t) : type(t) {}
    kvl_wtype getType() override { return type; }
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }
    kvl_wtype type;
    std::vector<KVL_CALLBACK> calls;
};

// Each test gets its own registry, track manager and editor, joined through the service entries.
// The frame clock, the combo entries, the layer hooks and the bank hooks are static, so SetUp and
// TearDown have to put them into a known state, or one test would leak into the next.
class PreloadClip : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Time stands at a fixed value and moves when a test sets the clock, so fades and clip
        // ends do not depend on how fast the machine runs.
        kvl_test::set_frame_clock(1000);
        // The tr and ed entries start as null and are filled below, as soon as the manager and the
        // editor exist.
        services.set(kvl_widget::mr, registry.get())
            .set(kvl_widget::tr, nullptr)
            .set(kvl_widget::ed, nullptr);
        // The track count has to be set before the manager is built. Many expectations rest on two
        // tracks, such as the combo entries and the text placement held to track 2.
        cfg->setLong("/windows/misc/", "track_count", 2);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", false);
        cfg->setLong("/windows/misc/", "layer_default_fadein", kvl_layer::default_fade_ms);
        // The entries are shared by all preloads and built once, so those of an earlier test would
        // stay if they were not cleared here.
        kvl_preloadclip::track_items.Clear();
        kvl_preloadclip::layer_items.Clear();
        // What the application installs for the layers' preload links.
        kvl_layer_services& ls = kvl_layer::services;
        // A layer can outlive the preload it was placed from. Each of the first four hooks
        // therefore tests the pointer before using it, and the opacity of a preload that is gone
        // reads as 0.
        ls.preload_on_created_layer_deleted = [](kvl_wptr<kvl_preloadclip> p) {
            if (p)
                p->on_created_layer_deleted();
        };
        ls.preload_get_layer_opacity = [](kvl_wptr<kvl_preloadclip> p) {
            return p ? p->getLayerOpacity() : 0.0f;
        };
        ls.preload_set_layer_opacity = [](kvl_wptr<kvl_preloadclip> p, float o) {
            if (p)
                p->setLayerOpacity(o);
        };
        ls.preload_do_layer_copy_over = [](kvl_wptr<kvl_preloadclip> p, kvl_layer& l) {
            if (p)
                p->doLayerCopyOver(l);
        };
        ls.preload_as_clip = [](kvl_wptr<kvl_preloadclip> p) { return kvl_wptr<kvl_clip>(p.get()); };
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get());
        editor = std::make_unique<kvl_editor>();
        services.set(kvl_widget::ed, editor.get());
        // The number of slots comes from the session, so the tests compute with it instead of a
        // fixed number. Several rows name slot 4, which is why fewer than four slots end the test
        // here.
        slots = kvl_layermanager::getCurrentSessionLayerCount();
        ASSERT_GE(slots, 4);
    }

    void TearDown() override
    {
        // The bank hooks and the question hooks set by tests capture their local variables by
        // reference. Those are gone by now, so the hooks must be dropped before anything below can
        // call them.
        kvl_preloadclip::bank = {};
        kvl_preloadclip::ask_reset_question = nullptr;
        kvl_messagebox_hook = nullptr;
        kvl_key_state_query = nullptr;
        // Preloads go first, then the manager with its layers, then the editor with its clips. The
        // registry deletes what they marked afterwards, and the layer hooks stay installed until
        // then because a dying layer still calls them.
        preloads.clear();
        manager.reset();
        editor.reset();
        registry->clear_widgets_marked_for_deletion();
        kvl_layer_services& ls = kvl_layer::services;
        ls.preload_on_created_layer_deleted = nullptr;
        ls.preload_get_layer_opacity = nullptr;
        ls.preload_set_layer_opacity = nullptr;
        ls.preload_do_layer_copy_over = nullptr;
        ls.preload_as_clip = nullptr;
        services.restore();
        kvl_preloadclip::track_items.Clear();
        kvl_preloadclip::layer_items.Clear();
    }

    kvl_preloadclip& make(unsigned index, journal_media* m = nullptr)
    {
        // The index counts from 0, while the place number shown counts from 1. The returned
        // reference survives further calls of make, since the vector holds pointers, and ends with
        // preloads.clear().
        preloads.push_back(std::make_unique<kvl_preloadclip>(index));
        if (m)
            preloads.back()->setMedia(m, 1);
        return *preloads.back();
    }

    kvl_track& track(int i) { return *manager->getTrack(unsigned(i)); }
    // The deferred removals of every track, one frame.
    void frame()
    {
        // Removing a layer only marks it, and this step carries the removal out. It does not set
        // the clock, so a test that needs time to pass has to do that itself.
        for (int i = 0; i < manager->getMaxTrackCount(); ++i)
            track(i).before_render_frame();
    }
    // Fills the slots of a track with plain layers.
    void fill(int t, int count)
    {
        // The layers carry no clip and take the slots from 0 upwards, so fill(0, slots) leaves no
        // free slot on the first track.
        for (int i = 0; i < count; ++i)
            track(t).addLayer(kvl_wptr<kvl_clip>(), i);
    }
    static void press(kvl_preloadclip& p, int id, int kind)
    {
        // This imitates a child button reporting to the preload: the button's id goes in the first
        // field and the kind of event in the fourth, both as floats.
        p.callback(KVL_CALLBACK{float(id), 0, 0, float(kind)});
    }

    // Members are destroyed in reverse order, so the temporary home, declared first, is still
    // there when everything below it goes.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    // Media outlive the managers, which outlive the preloads.
    journal_media pic{"pic"}, other{"other"}, third{"third"}, live{"camera", mediatype_live},
        text{"words", mediatype_text}, shortclip{"short", mediatype_ffmpeg, 3}; // 100 ms
    // Some tests put a new manager here to start with empty tracks. That deletes the old one, so
    // the tr service entry has to be set again right after.
    std::unique_ptr<kvl_trackmanager> manager;
    std::unique_ptr<kvl_editor> editor;
    std::vector<std::unique_ptr<kvl_preloadclip>> preloads;
    int slots = 0;
};

TEST_F(PreloadClip, ControlsNamesAndCombosAreBuiltOnce)
{
    kvl_preloadclip& p = make(0);
    EXPECT_EQ(p.getType(), kvl_wt::preloadclip);
    EXPECT_EQ(p.place_number_text, "1");
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(p.modified, 0);
    EXPECT_EQ(p.preview_countdown, 10);
    EXPECT_EQ(p.get_tooltip(), "Preload Clip: Click to Open Settings");

    wxArrayString tracks, layers;
    tracks.Add("Active Track");
    tracks.Add("Track 1");
    tracks.Add("Track 2");
    layers.Add("First Free");
    for (int i = 1; i <= slots; ++i)
        layers.Add(wxString::Format("Layer %d", i));
    EXPECT_EQ(kvl_preloadclip::track_items, tracks);
    EXPECT_EQ(kvl_preloadclip::layer_items, layers);
    // Selection 0 stands for the active track or the first free slot, and the numbers behind it
    // count from 1: track selection 2 means the track with index 1.
    EXPECT_EQ(p.track_combo.getSelectionInt(), 0);
    EXPECT_EQ(p.layer_combo.getSelectionInt(), 0);

    const struct {
        const char* child;
        kvl_widget* widget;
        const char* static_name;
    } rows[] = {
        {"Add", &p.add_button, "/kvl/preload/4/Add"},
        {"Once", &p.once_button, "/kvl/preload/4/Once"},
        {"Trigger", &p.trigger_button, "/kvl/preload/4/Trigger"},
        {"Flipflop", &p.flipflop_button, "/kvl/preload/4/Flipflop"},
        {"Tracknumber", &p.tracknumber_receiver, ""},
        {"Layernumber", &p.layernumber_receiver, ""},
    };
    // Index 3 gives the number 4 in the static names. The two receivers have an empty static name
    // but are found as children like the buttons.
    kvl_preloadclip& fourth = make(3);
    const kvl_widget* expected[] = {&fourth.add_button,           &fourth.once_button,
                                    &fourth.trigger_button,       &fourth.flipflop_button,
                                    &fourth.tracknumber_receiver, &fourth.layernumber_receiver};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].child);
        EXPECT_EQ(fourth.getChild(wxString(rows[i].child)).get(), expected[i]);
        EXPECT_EQ(const_cast<kvl_widget*>(expected[i])->getStaticname(), rows[i].static_name);
    }
    const std::vector<kvl_button*> grid = {&p.add_button, &p.once_button, &p.trigger_button,
                                           &p.flipflop_button, &p.clear_button};
    // The size is asserted before the loop, which would otherwise read past the end of a shorter
    // list.
    ASSERT_EQ(p.grid_buttons.size(), grid.size());
    for (size_t i = 0; i < grid.size(); ++i)
        EXPECT_EQ(p.grid_buttons[i].get(), grid[i]);

    // A later track count does not change the entries.
    preloads.clear();
    // The new manager is built with three tracks, yet the combo must still list two, since its
    // entries were made with the first preload of this test.
    cfg->setLong("/windows/misc/", "track_count", 3);
    manager = std::make_unique<kvl_trackmanager>();
    services.set(kvl_widget::tr, manager.get());
    make(5);
    EXPECT_EQ(kvl_preloadclip::track_items, tracks);
}

// The selections use the combos' numbering with 0 as automatic, while track and slot are indices
// from 0. The second row selects track 2 and the first free slot. One layer already fills slot 0
// there, so the new one lands on track 1, slot 1.
struct placement_row {
    const char* what;
    int track_selection, layer_selection;
    int filled_active, filled_second; // plain layers in the lowest slots of tracks 0 and 1
    bool placed;
    int track, slot; // where the layer lands
};

TEST_F(PreloadClip, PlacingAsksTheTargetTrackAndReplacesANamedSlot)
{
    const int full = slots;
    const placement_row rows[] = {
        {"first free of the active track", 0, 0, 2, 0, true, 0, 2},
        {"a numbered track becomes active", 2, 0, 0, 1, true, 1, 1},
        {"a numbered slot replaces its layer", 1, 3, 3, 0, true, 0, 2},
        {"full active track, first free", 0, 0, full, 0, false, 0, 0},
        {"full active track, other track named", 2, 0, full, 0, true, 1, 0},
        {"full named track, named slot replaces", 2, 2, 0, full, true, 1, 1},
        {"full named track, first free", 2, 0, 0, full, false, 0, 0},
    };
    for (const placement_row& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row starts with empty tracks, whatever the row before left behind.
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get());
        manager->setActiveTrack(0);
        fill(0, r.filled_active);
        fill(1, r.filled_second);
        // The active track is set once more after filling, so the row starts from track 0 even if
        // adding layers to the second track has changed it.
        manager->setActiveTrack(0);
        kvl_preloadclip& p = make(0, &pic);
        p.set_track_position(r.track_selection);
        p.set_layer_position(r.layer_selection);
        const size_t clips_before = editor->clips.size();
        // The layer in the named slot is remembered before placing. The pointer turns false when
        // that layer is deleted, which is how the check below sees that it was replaced and not
        // just moved. Layer selection 3 looks at slot index 2.
        const kvl_wptr<kvl_layer> replaced = r.layer_selection > 0
                                                 ? track(r.track).getLayer(unsigned(r.layer_selection - 1))
                                                 : kvl_wptr<kvl_layer>();

        const kvl_wptr<kvl_layer> l = p.add_preload();
        ASSERT_EQ(bool(l), r.placed);
        // Replaced layers and discarded clips are only marked for deletion until this call.
        // Without it the old layer would still be reachable and the checks on it would fail.
        registry->clear_widgets_marked_for_deletion();
        if (!r.placed) {
            // Placing first makes a copy of the preload's clip in the editor. When the track has
            // no free slot, that copy must be taken out again, or the editor would gain a clip
            // with every failed attempt.
            EXPECT_EQ(editor->clips.size(), clips_before) << "no copy is left behind";
            continue;
        }
        EXPECT_EQ(track(r.track).getLayer(unsigned(r.slot)).get(), l.get());
        // Naming a track also makes it the active one, as in the row that selects track 2 while
        // track 0 was active.
        EXPECT_EQ(manager->getActiveTrackIndex(), r.track);
        EXPECT_EQ(l->getPreloadclip().get(), &p);
        ASSERT_TRUE(l->getClip());
        EXPECT_NE(l->getClip().get(), static_cast<kvl_clip*>(&p)) << "a copy is placed";
        EXPECT_EQ(l->getClip()->getMedia(), &pic);
        EXPECT_EQ(editor->clips.back().get(), l->getClip().get());
        EXPECT_FALSE(p.created_layer) << "Add places untracked";
        if (replaced) {
            EXPECT_FALSE(replaced) << "the layer in the named slot went";
        }
        preloads.clear();
    }
}

TEST_F(PreloadClip, NothingIsPlacedWithoutMediaOrOnAMissingTrack)
{
    kvl_preloadclip& empty = make(0);
    // Three of the buttons act on release and the trigger on press, so each one gets the event
    // that would place a layer if there were a medium.
    for (const int id : {kvl_preloadclip::add_button_id, kvl_preloadclip::once_button_id,
                         kvl_preloadclip::flipflop_button_id})
        press(empty, id, kvl_zs::release);
    press(empty, kvl_preloadclip::trigger_button_id, kvl_zs::press);
    EXPECT_FALSE(empty.add_preload());
    EXPECT_EQ(track(0).getUsedLayerCount() + track(1).getUsedLayerCount(), 0);
    EXPECT_TRUE(editor->clips.empty());

    // The copy made for a layer that could not be added is removed again.
    kvl_preloadclip& p = make(1, &pic);
    // The copy is made by hand and the manager then removed, so add_layer gets a finished clip but
    // finds no track for it. It has to return null and discard the clip it was given.
    const kvl_wptr<kvl_clip> copy = editor->createClip(kvl_wptr<kvl_clip>(&p), 1);
    p.set_track_position(1);
    manager.reset();
    EXPECT_FALSE(p.add_layer(copy));
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(copy);
    EXPECT_TRUE(editor->clips.empty());
}

TEST_F(PreloadClip, PlacedLayersTakeTheTemplateAndFadeInAboveTheLowestSlot)
{
    const struct {
        int slot_selection;
        long fade_ms;
        bool fades;
    } rows[] = {
        {1, 500, false}, // the lowest slot shows at once
        {2, 500, true},
        {2, 100, false}, // 100 ms or less is no fade
    };
    for (const auto& r : rows) {
        // The trace number packs both inputs into one: slot 2 with 500 ms shows as 2500, slot 2
        // with 100 ms as 2100.
        SCOPED_TRACE(r.slot_selection * 1000 + r.fade_ms);
        cfg->setLong("/windows/misc/", "layer_default_fadein", r.fade_ms);
        kvl_preloadclip& p = make(0, &pic);
        p.template_layer.slider_scale.setValue(0.4f);
        p.setLayerOpacity(0.8f);
        p.set_layer_position(r.slot_selection);
        const kvl_wptr<kvl_layer> l = p.add_preload();
        ASSERT_TRUE(l);
        EXPECT_FLOAT_EQ(l->slider_scale.getValue(), 0.4f);
        // No frame runs between placing and this check, so it sees the start of the fade: 0 for a
        // layer that fades in and the template's 0.8 for one that does not.
        EXPECT_FLOAT_EQ(l->getOpacity(), r.fades ? 0.0f : 0.8f);
        EXPECT_FLOAT_EQ(p.getLayerOpacity(), 0.8f) << "the template keeps its opacity";
        // The rows share one manager, so the tracks are emptied before the next row names its
        // slot.
        track(0).clear_layers();
        preloads.clear();
    }
}

// One step of a trigger journal and what the tracks hold after it.
struct trigger_step {
    // The kind is one of the pointer states or value_changed, which the last Trigger step uses to
    // show that other events place nothing.
    int id, kind;
    int layers;   // layers on the active track afterwards (after the frame's deferred removal)
    bool tracked; // created_layer set
};

// Add places another layer with each release. Trigger holds one layer from press to release, and a
// second press adds none. Flipflop switches between one layer and none on each release. Once keeps
// a single layer, and the trigger button shares that tracked layer: its press adds nothing and its
// release removes it.
TEST_F(PreloadClip, TriggerModesFollowTheirJournals)
{
    using P = kvl_preloadclip;
    const struct {
        const char* mode;
        std::vector<trigger_step> steps;
    } rows[] = {
        {"Add",
         {{P::add_button_id, kvl_zs::press, 0, false},
          {P::add_button_id, kvl_zs::release, 1, false},
          {P::add_button_id, kvl_zs::release, 2, false},
          {P::add_button_id, kvl_zs::release, 3, false}}},
        {"Trigger",
         {{P::trigger_button_id, kvl_zs::press, 1, true},
          {P::trigger_button_id, kvl_zs::press, 1, true},
          {P::trigger_button_id, kvl_zs::release, 0, false},
          {P::trigger_button_id, kvl_cb::value_changed, 0, false}}},
        {"Flipflop",
         {{P::flipflop_button_id, kvl_zs::press, 0, false},
          {P::flipflop_button_id, kvl_zs::release, 1, true},
          {P::flipflop_button_id, kvl_zs::release, 0, false},
          {P::flipflop_button_id, kvl_zs::release, 1, true}}},
        {"Once",
         {{P::once_button_id, kvl_zs::release, 1, true},
          {P::once_button_id, kvl_zs::release, 1, true},
          {P::trigger_button_id, kvl_zs::press, 1, true},
          {P::trigger_button_id, kvl_zs::release, 0, false}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        kvl_preloadclip& p = make(0, &pic);
        int n = 0;
        for (const trigger_step& s : r.steps) {
            SCOPED_TRACE(n++);
            press(p, s.id, s.kind);
            // A release that takes a layer away only marks it. The count falls with this frame, so
            // checking before it would still find one layer.
            frame();
            EXPECT_EQ(track(0).getUsedLayerCount(), s.layers);
            EXPECT_EQ(bool(p.created_layer), s.tracked);
        }
        // The tracks are emptied while the preload still exists, then the frame and the registry
        // finish the pending removals, so the next mode counts from zero.
        track(0).clear_layers();
        frame();
        preloads.clear();
        registry->clear_widgets_marked_for_deletion();
    }
}

// Both layers link to the same preload, and the hook passes the preload alone, not which layer has
// died. The end of the added layer therefore empties created_layer too, although the tracked layer
// stays on its track.
TEST_F(PreloadClip, DestroyingAnyLinkedLayerForgetsTheTrackedOne)
{
    kvl_preloadclip& p = make(0, &pic);
    EXPECT_TRUE(p.trigger_preload());
    const kvl_wptr<kvl_layer> tracked = p.created_layer;
    const kvl_wptr<kvl_layer> added = p.add_preload();
    ASSERT_TRUE(added);
    EXPECT_EQ(p.created_layer.get(), tracked.get());
    manager->removeLayer(added->getTrack(), added);
    frame();
    EXPECT_FALSE(added);
    EXPECT_TRUE(tracked) << "the tracked layer stays on its track";
    EXPECT_FALSE(p.created_layer);
}

// Another file read into the bank reuses its places: the layers placed from
// them before play on, but as they go they copy nothing back into what the
// file put there, and a fixture layer's opacity switches no place any more.
TEST_F(PreloadClip, LayersPlacedBeforeLetGoOfThePlacesAnotherFileFills)
{
    kvl_preloadbank& bank = editor->preload_bank;
    ASSERT_GE(bank.getPreloadCount(), 2u);
    kvl_preloadclip& place = *bank.getPreload(0);
    place.setMedia(&pic, 1);
    const kvl_wptr<kvl_layer> added = place.add_preload();
    const kvl_wptr<kvl_layer> toggled = place.add_layer(kvl_preloadclip::caller_tracked_toggle);
    ASSERT_TRUE(added && toggled);
    // The 0.8 marks the placed copy. If the layer copied its clip back on the way out, the place
    // would show 0.8 at the end instead of the 0.3 from the file.
    added->getClip()->speed.setValue(0.8f);
    kvl_preloadclip& fixture = *bank.getPreload(1);
    fixture.setMedia(&other, 1);
    // In fixture mode the opacity places the layer, so setting 0.5 on the template is what creates
    // lit.
    fixture.go_fixture_mode(1);
    fixture.template_layer.slider_opacity.setValue(0.5f);
    const kvl_wptr<kvl_layer> lit = fixture.created_layer;
    ASSERT_TRUE(lit);

    const std::filesystem::path file = home.path() / "next.kvlpreload";
    // The stream is a temporary that closes at the end of this statement, so the whole text is
    // written before loadPreload opens the file.
    std::ofstream(file) << "<korvalith_preload_file version=\"4010\">"
                           "<clipdescription place=\"0\" comment=\"next\"><Clip movie=\"/next/n.mov\">"
                           "<slider_speed><Slider value=\"0.3\"/></slider_speed></Clip></clipdescription>"
                           "<clipdescription place=\"1\" comment=\"next fixture\"/></korvalith_preload_file>";
    ASSERT_TRUE(bank.loadPreload(wxString::FromUTF8(file.string())));
    bank.check_loadmap();
    bank.check_loadmap();
    EXPECT_FALSE(place.created_layer);
    EXPECT_FALSE(fixture.created_layer);
    // With the link intact, opacity 0 on the placed layer would switch the fixture off and remove
    // this layer. After the load the link must be cut, so the layer stays, though dark.
    lit->slider_opacity.setValue(0);
    frame();
    EXPECT_TRUE(lit) << "the place of the file before switched its layer off";

    for (int t = 0; t < manager->getMaxTrackCount(); ++t)
        track(t).clear_layers();
    // One deferred removal a frame.
    for (int i = 0; i < 5; ++i)
        frame();
    // Three layers need at most three frames at one removal a frame, so the five above are enough
    // even if all of them sat on one track.
    EXPECT_FALSE(added || toggled || lit) << "the layers did not go";
    const struct {
        kvl_preloadclip* place;
        const char* name;
    } rows[] = {{&place, "next"}, {&fixture, "next fixture"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        wxString name;
        EXPECT_TRUE(r.place->getName(name) && name == r.name) << name;
        // The file names a movie that cannot be opened here, so an empty place is the right
        // result, and any medium found would come from one of the old layers.
        EXPECT_EQ(r.place->getMedia(), nullptr) << "a layer's medium came back into the place";
    }
    // The speed comes from the file's slider element and must have survived the end of the layer
    // whose clip ran at 0.8.
    EXPECT_NEAR(place.speed.getValue(), 0.3f, 1e-6);
}

TEST_F(PreloadClip, OnceRemovesItsLayerWhenTheClipReachesItsEnd)
{
    // The short clip has 3 frames of 33.3 ms, which makes 100 ms.
    kvl_preloadclip& p = make(0, &shortclip);
    press(p, kvl_preloadclip::once_button_id, kvl_zs::release);
    ASSERT_TRUE(p.created_layer);
    kvl_clip& copy = *p.created_layer->getClip();
    EXPECT_TRUE(copy.has_conditional_callbacks());
    int frames = 0;
    // The limit of 50 ends the loop if the layer never goes. The loop also stops once
    // created_layer is empty, so it does not use copy for another turn after its layer was
    // removed.
    while (p.created_layer && frames < 50) {
        // The order within a turn matters: the clock moves 20 ms, the clip advances by it, its
        // callbacks see whether the end is reached, and the track then carries out the removal.
        // Five turns make up the 100 ms, hence the lower bound below.
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + 20);
        copy.advance();
        copy.before_render_frame();
        frame();
        ++frames;
    }
    EXPECT_FALSE(p.created_layer);
    EXPECT_GE(frames, 5) << "not before the clip's 100 ms have passed";
    EXPECT_EQ(track(0).getUsedLayerCount(), 0);
}

TEST_F(PreloadClip, FixtureModeDerivesThePlacementAndSwitchesByOpacity)
{
    kvl_preloadclip& first = make(0, &pic);
    // The fixed placement counts the places through the slots of one track after the other. With 8
    // slots, index 9 is one full track plus 1, so it becomes track 2, layer 2, while index 0
    // becomes track 1, layer 1.
    kvl_preloadclip& later = make(unsigned(slots) + 1, &pic);
    for (kvl_preloadclip* p : {&first, &later}) {
        // The template starts at 0.6 to show that entering the mode sets the opacity to 0.
        // Otherwise a place could be lit at once.
        p->template_layer.slider_opacity.setValue(0.6f);
        p->go_fixture_mode(1);
        EXPECT_FLOAT_EQ(p->getLayerOpacity(), 0.0f);
    }
    EXPECT_EQ(first.get_track_selection(), 1);
    EXPECT_EQ(first.get_layer_selection(), 1);
    EXPECT_EQ(later.get_track_selection(), 2);
    EXPECT_EQ(later.get_layer_selection(), 2);
    // Fixture mode ignores these settings, since two places could otherwise end up on the same
    // slot.
    later.set_track_position(5);
    later.set_layer_position(0);
    EXPECT_EQ(later.get_track_selection(), 2);
    EXPECT_EQ(later.get_layer_selection(), 2);
    EXPECT_FALSE(track(0).getLayer(0u)) << "switching the mode on places nothing";

    // The active track full does not hold back a place of another track.
    fill(0, slots);
    manager->setActiveTrack(0);
    // Going from 0.5 to 0.7 keeps the layer on, and 0 takes it away. A value as small as 1e-8
    // counts as off too, so a fader that stops just above zero leaves no invisible layer running.
    const struct {
        float opacity;
        bool on;
    } steps[] = {{0.5f, true}, {0.7f, true}, {0.0f, false}, {0.5f, true}, {1e-8f, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.opacity);
        later.template_layer.slider_opacity.setValue(s.opacity);
        frame();
        EXPECT_EQ(bool(later.created_layer), s.on);
        EXPECT_EQ(bool(track(1).getLayer(1u)), s.on);
        // The fixture layer is the placed one while the place is lit and the template while it is
        // dark, so there is always a layer to receive the fixture's values.
        EXPECT_EQ(later.get_fixturelayer().get(), s.on ? later.created_layer.get() : &later.template_layer);
    }

    // The placed layer's own opacity (what "/kvl/fixture/<n>/..." reaches) switches it off.
    later.template_layer.slider_opacity.setValue(0.5f);
    const kvl_wptr<kvl_layer> placed = later.created_layer;
    ASSERT_TRUE(placed);
    EXPECT_FLOAT_EQ(placed->getOpacity(), 0.5f) << "no fade in fixture mode";
    // The change on the placed layer reaches the preload through the layer's link. The preload
    // then removes the layer and takes over 0 as its own opacity.
    placed->slider_opacity.setValue(0);
    frame();
    EXPECT_FALSE(placed);
    EXPECT_FLOAT_EQ(later.getLayerOpacity(), 0.0f);

    // A reset keeps the fixture's opacity and placement.
    later.setLayerOpacity(0.3f);
    // The opacity and placement of a fixture belong to its place, so clearing the content must not
    // move or switch it.
    later.reset_full();
    EXPECT_FLOAT_EQ(later.getLayerOpacity(), 0.3f);
    EXPECT_EQ(later.get_track_selection(), 2);
    EXPECT_EQ(later.get_layer_selection(), 2);
}

TEST_F(PreloadClip, OutsideFixtureModeTheTemplateOpacityPlacesNothing)
{
    kvl_preloadclip& p = make(0, &pic);
    p.setLayerOpacity(0.2f);
    // A rise to 0.9 and a fall to 0 would place and remove a layer in fixture mode. Here they just
    // change the template.
    p.template_layer.slider_opacity.setValue(0.9f);
    p.template_layer.slider_opacity.setValue(0.0f);
    EXPECT_EQ(track(0).getUsedLayerCount(), 0);
    EXPECT_FALSE(p.created_layer);
}

TEST_F(PreloadClip, TheNameFollowsTheMediaUntilTheUserNamesIt)
{
    kvl_preloadclip& p = make(2);
    wxString name;
    EXPECT_FALSE(p.getName(name));
    EXPECT_TRUE(name.empty());

    int cleared = 0;
    // The hook counts in a local variable, which is fine because TearDown resets the bank hooks
    // before any later test runs.
    kvl_preloadclip::bank.clear_comments = [&cleared] { ++cleared; };
    p.setMedia(&pic, 1);
    EXPECT_EQ(p.name_label.getText(), pic.getDisplayName());
    EXPECT_EQ(cleared, 1);
    // The label was filled from the medium and not through setName, so it changes again with the
    // next medium. After setName("Intro") the media no longer touch it.
    p.setMedia(&other, 1);
    EXPECT_EQ(p.name_label.getText(), other.getDisplayName()) << "not named by the user: follows";
    p.setName("Intro");
    p.setMedia(&third, 1);
    EXPECT_EQ(p.name_label.getText(), "Intro");
    ASSERT_TRUE(p.getName(name));
    EXPECT_EQ(name, "Intro");

    // The same media again restarts no preview and changes no name.
    p.preview_countdown = 3;
    // Setting the medium that is already there is no change, so the countdown stays at 3. Losing
    // the medium below is a change and starts it again at 10.
    p.setMedia(&third, 1);
    EXPECT_EQ(p.preview_countdown, 3);
    // The cast picks the overload that takes a medium, since setMedia also accepts a path.
    p.setMedia(static_cast<kvl_cached_media*>(nullptr), 1);
    EXPECT_EQ(p.name_label.getText(), "Intro") << "losing the media keeps the name";
    EXPECT_EQ(p.preview_countdown, 10);

    p.setMedia(&live, 1);
    EXPECT_EQ(p.getModeAsString(), "loop");

    // The configured positions count from 0 and the selections from 1, so 7 and 0 become layer 8
    // and track 1. Too large values are cut to the last entry: 500 to the last slot and 9 to track
    // 2.
    const struct {
        long layer_pos, track_pos;
        int layer_selection, track_selection;
    } text_rows[] = {
        {7, 0, std::min(8, slots), 1}, // the default: slot 8 of track 1
        {1, 1, 2, 2},
        {500, 9, slots, 2}, // held to the combos
    };
    for (const auto& r : text_rows) {
        SCOPED_TRACE(r.layer_pos);
        cfg->setLong("/media/text/", "text_layer_pos", r.layer_pos);
        cfg->setLong("/media/text/", "text_track_pos", r.track_pos);
        // Another medium goes in between, because setting the same text medium twice would be
        // ignored and the new configuration never read.
        p.setMedia(&pic, 1);
        p.setMedia(&text, 1);
        EXPECT_EQ(p.get_layer_selection(), r.layer_selection);
        EXPECT_EQ(p.get_track_selection(), r.track_selection);
    }
}

// The last three fields tell what must happen: the clip is reset, the old medium stays, or the
// whole import ends with an exception. Cancelling also counts as skipped, since the place keeps
// its medium.
struct import_row {
    const char* what;
    t_clip_setmedia_behaviour behaviour;
    bool opened; // opened (modified) before the import
    int answer;  // the reset question's answer; -1: not asked
    bool reset, skipped, cancelled;
};

TEST_F(PreloadClip, ImportFollowsTheResetPolicyAndTheAnswers)
{
    using P = kvl_preloadclip;
    const import_row rows[] = {
        {"reset without asking", setmedia_reset, true, -1, true, false, false},
        {"keep without asking", setmedia_keep, true, -1, false, false, false},
        {"ask, never opened", setmedia_ask, false, -1, false, false, false},
        {"ask: reset", setmedia_ask, true, P::reset_answer_reset, true, false, false},
        {"ask: keep", setmedia_ask, true, P::reset_answer_keep, false, false, false},
        {"ask: skip", setmedia_ask, true, P::reset_answer_skip, false, true, false},
        {"ask: cancel all", setmedia_ask, true, P::reset_answer_cancel_all, false, true, true},
        {"ask: closed without an answer", setmedia_ask, true, 5, false, false, false},
    };
    for (const import_row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<wxString> asked;
        // The question goes through a hook, so no dialog appears. The hook records the text and
        // returns the row's answer. A value that stands for none of the answers, here 5, works
        // like keep.
        kvl_preloadclip::ask_reset_question = [&asked, &r](const wxString& q) {
            asked.push_back(q);
            return r.answer;
        };
        kvl_preloadclip& p = make(2, &pic);
        p.setName("Named");
        p.set_track_position(2);
        p.set_layer_position(3);
        p.setKeyInValue(0.3f);
        if (r.opened)
            p.on_activate();
        // The preload is closed in every row, so the question depends on whether it was opened
        // before and not on whether it is open now.
        p.on_deactivate();

        // No media cache here: the path opens nothing, so an import that goes
        // on leaves the preload without media.
        if (r.cancelled)
            EXPECT_THROW(p.setMedia(wxString("/no/such.mov"), r.behaviour), kvl_preload_cancel_all);
        else
            p.setMedia(wxString("/no/such.mov"), r.behaviour);

        if (r.answer >= 0) {
            // Exactly one question is expected, and it names the place by its number from 1: index
            // 2 asks about preload 3.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], "Preload 3: Reset clip?");
        } else {
            EXPECT_TRUE(asked.empty());
        }
        // A skipped import leaves the old medium. In the other rows it has gone, because the path
        // opens nothing.
        EXPECT_EQ(p.getMedia(), r.skipped ? &pic : nullptr);
        EXPECT_EQ(p.name_label.getText(), r.reset ? "" : "Named");
        EXPECT_EQ(p.get_track_selection(), r.reset ? 0 : 2);
        EXPECT_EQ(p.get_layer_selection(), r.reset ? 0 : 3);
        EXPECT_FLOAT_EQ(p.getKeyInValue(), r.reset ? 0.0f : 0.3f);
        // A reset makes the preload count as untouched again, so the next import with setmedia_ask
        // would not ask. Keeping or skipping leaves the mark of an opened preload.
        EXPECT_EQ(p.modified, (r.reset || !r.opened) ? 0 : 1);
        preloads.clear();
    }
}

TEST_F(PreloadClip, ClearAsksAndResetsOnYes)
{
    for (const int answer : {int(wxID_NO), int(wxID_YES)}) {
        std::vector<wxString> asked;
        // The hook answers in place of the message box and keeps message and caption joined by a
        // bar, so one comparison checks both.
        kvl_messagebox_hook = [&](const wxString& message, const wxString& caption, long) {
            asked.push_back(message + "|" + caption);
            return answer;
        };
        kvl_preloadclip& p = make(0, &pic);
        p.setName("x");
        p.template_layer.slider_scale.setValue(0.9f);
        p.set_layer_position(2);
        press(p, kvl_preloadclip::clear_button_id, kvl_zs::press);
        EXPECT_TRUE(asked.empty()) << "only a release asks";
        press(p, kvl_preloadclip::clear_button_id, kvl_zs::release);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "Clear preload?|Clear preload?");
        const bool cleared = answer == wxID_YES;
        // With No everything must stay as it was: medium, name, placement and template. With Yes
        // all four go back.
        EXPECT_EQ(p.getMedia(), cleared ? nullptr : &pic);
        EXPECT_EQ(p.name_label.getText(), cleared ? "" : "x");
        EXPECT_EQ(p.get_layer_selection(), cleared ? 0 : 2);
        if (cleared)
            EXPECT_NE(p.template_layer.slider_scale.getValue(), 0.9f) << "the configured layer defaults";
        else
            EXPECT_FLOAT_EQ(p.template_layer.slider_scale.getValue(), 0.9f);
        preloads.clear();
    }
}

// The element as text with its widget ids ("id" and "clipid" attributes)
// numbered in order of appearance: ids are runtime numbers, what must stay is
// which element names which.
std::string print(const TiXmlElement& e)
{
    TiXmlPrinter printer;
    e.Accept(&printer);
    const std::string text = printer.CStr();
    std::map<std::string, int> numbers;
    std::string out;
    // The mark is also the end of clipid=", so one search finds both kinds of attribute.
    const std::string mark = "id=\"";
    size_t from = 0;
    // Each new id gets the next number and a known one its old number: ids 57, 57 and 60 are
    // printed as #0, #0 and #1. The text between them is copied unchanged, and from stands on the
    // closing quote of the last id.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, from)) {
        const size_t begin = at + mark.size();
        const size_t end = text.find('"', begin);
        if (end == std::string::npos)
            break;
        const std::string id = text.substr(begin, end - begin);
        const int n = numbers.emplace(id, int(numbers.size())).first->second;
        out += text.substr(from, begin - from) + "#" + std::to_string(n);
        from = end;
    }
    return out + text.substr(from);
}

TEST_F(PreloadClip, ClipdescriptionRoundTripIsByteStable)
{
    kvl_preloadclip& source = make(0, &pic);
    // The name has a letter outside ASCII, so the check also fails if saving or loading mixes up
    // the encoding.
    source.setName(wxString::FromUTF8("Öffnung"));
    source.set_track_position(2);
    source.set_layer_position(3);
    source.setKeyInValue(0.25f);
    source.setLayerOpacity(0.7f);
    source.template_layer.slider_scale.setValue(0.4f);

    TiXmlElement first("clipdescription");
    source.fullsave(first);
    EXPECT_STREQ(first.Attribute("track_placement_index"), "2");
    EXPECT_STREQ(first.Attribute("layer_placement_index"), "3");
    EXPECT_EQ(std::string(first.Attribute("comment")), "Öffnung");
    const TiXmlElement* clip = first.FirstChildElement();
    ASSERT_TRUE(clip);
    EXPECT_STREQ(clip->Value(), "Clip");
    ASSERT_TRUE(clip->NextSiblingElement());
    EXPECT_STREQ(clip->NextSiblingElement()->Value(), "Layer");

    kvl_preloadclip& copy = make(1);
    // The element is loaded into a preload of another index, so each value found there must come
    // from the element.
    copy.load(first, 0);
    EXPECT_EQ(copy.name_label.getText(), wxString::FromUTF8("Öffnung"));
    EXPECT_EQ(copy.get_track_selection(), 2);
    EXPECT_EQ(copy.get_layer_selection(), 3);
    EXPECT_FLOAT_EQ(copy.getKeyInValue(), 0.25f);
    EXPECT_NEAR(copy.getLayerOpacity(), 0.7f, 1e-6);
    EXPECT_NEAR(copy.template_layer.slider_scale.getValue(), 0.4f, 1e-6);
    EXPECT_EQ(copy.modified, 1);
    // Loading a Layer element may not leave the template linked to the clip it was saved from. It
    // must point to the preload that owns it now.
    EXPECT_EQ(copy.template_layer.getClip().get(), static_cast<kvl_clip*>(&copy));
    EXPECT_TRUE(copy.layers.empty()) << "the template is linked, not listed";
    EXPECT_TRUE(source.layers.empty());

    TiXmlElement second("clipdescription");
    copy.fullsave(second);
    TiXmlElement third("clipdescription");
    kvl_preloadclip& again = make(1);
    // The second and third save are compared, both from preloads with index 1. A value that
    // loading alters would show as a difference between the two texts.
    again.load(second, 0);
    again.fullsave(third);
    EXPECT_EQ(print(third), print(second)) << "save, load, save gives the same text";
}

TEST_F(PreloadClip, ClipdescriptionWithoutAttributesOrChildren)
{
    const struct {
        const char* xml;
        int track, layer;
        const char* name;
    } rows[] = {
        {"<clipdescription/>", 0, 0, "kept"},
        {"<clipdescription comment=\"\" track_placement_index=\"x\"/>", 0, 0, "kept"},
        {"<clipdescription comment=\"New\" track_placement_index=\"1\" layer_placement_index=\"2\"/>", 1, 2,
         "New"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.xml);
        TiXmlDocument doc;
        doc.Parse(r.xml);
        ASSERT_TRUE(doc.RootElement());
        kvl_preloadclip& p = make(0);
        // The name, key-in and track are set beforehand to tell kept values from overwritten ones.
        // A missing or unreadable placement becomes 0, so the track falls from 2 to 0, while an
        // empty comment leaves the name.
        p.name_label.setText("kept");
        p.setKeyInValue(0.5f);
        p.set_track_position(2);
        p.load(*doc.RootElement(), 0);
        EXPECT_EQ(p.get_track_selection(), r.track);
        EXPECT_EQ(p.get_layer_selection(), r.layer);
        EXPECT_EQ(p.name_label.getText(), r.name);
        EXPECT_FLOAT_EQ(p.getKeyInValue(), 0.5f) << "no Clip child: the clip stays";
        EXPECT_EQ(p.modified, 1);
        preloads.clear();
    }
    // In fixture mode the stored selections give way to the fixed ones.
    kvl_preloadclip& f = make(unsigned(slots) + 2);
    // The index slots + 2 is fixed to track 2, layer 3, so the selections of 1 and 1 in the
    // element must have no effect.
    f.go_fixture_mode(1);
    TiXmlDocument doc;
    doc.Parse("<clipdescription track_placement_index=\"1\" layer_placement_index=\"1\"/>");
    f.load(*doc.RootElement(), 0);
    EXPECT_EQ(f.get_track_selection(), 2);
    EXPECT_EQ(f.get_layer_selection(), 3);
}

// What a patch dropped on places uses: a clip's and a layer's elements of its
// own, with the selections given; the name stays.
TEST_F(PreloadClip, LoadClipAndLayerFromAPatchsElements)
{
    kvl_preloadclip& source = make(0, &pic);
    source.setKeyInValue(0.3f);
    source.template_layer.slider_scale.setValue(0.45f);
    TiXmlElement saved("clipdescription");
    source.fullsave(saved);
    // Both pointers refer to children of saved, which owns them and has to live until the last
    // load below.
    TiXmlElement* clip = saved.FirstChildElement("Clip");
    TiXmlElement* layer = saved.FirstChildElement("Layer");
    ASSERT_TRUE(clip && layer);

    kvl_preloadclip& p = make(5);
    p.setName("Mine");
    // Null elements are allowed. The given selections are still applied and the preload counts as
    // modified.
    p.load_clip_and_layer(nullptr, nullptr, 2, 4, 0);
    EXPECT_EQ(p.get_track_selection(), 2);
    EXPECT_EQ(p.get_layer_selection(), 4);
    EXPECT_EQ(p.modified, 1);
    EXPECT_FLOAT_EQ(p.getKeyInValue(), 0.0f) << "no elements: clip and template stay";

    p.load_clip_and_layer(clip, layer, 1, 0, 0);
    EXPECT_FLOAT_EQ(p.getKeyInValue(), 0.3f);
    EXPECT_NEAR(p.template_layer.slider_scale.getValue(), 0.45f, 1e-6);
    EXPECT_EQ(p.get_track_selection(), 1);
    // Selection 0 is a value like any other and replaces the 4 from the call before.
    EXPECT_EQ(p.get_layer_selection(), 0);
    EXPECT_EQ(p.name_label.getText(), "Mine");
    EXPECT_EQ(p.template_layer.getClip().get(), static_cast<kvl_clip*>(&p));
    EXPECT_TRUE(source.layers.empty() && p.layers.empty()) << "neither clip lists the template";
}

// The label wins over the medium's name, which stands in for an empty label. With neither, the
// attribute is written but empty.
TEST_F(PreloadClip, FullsaveNamesTheCommentFromLabelOrMedia)
{
    const struct {
        const char* label;
        bool media;
        const char* comment;
    } rows[] = {{"Mine", true, "Mine"}, {"", true, "pic"}, {"", false, ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.comment);
        kvl_preloadclip& p = make(0, r.media ? &pic : nullptr);
        p.name_label.setText(r.label);
        TiXmlElement e("clipdescription");
        p.fullsave(e);
        // For the row with an empty label the expected text is taken from the medium itself, so
        // the "pic" in the table just labels the trace.
        EXPECT_EQ(wxString::FromUTF8(e.Attribute("comment")),
                  r.media && !*r.label ? pic.getDisplayName() : wxString(r.comment));
        preloads.clear();
    }
}

TEST_F(PreloadClip, ClosedLookAheadFromSpeedAndFrameRate)
{
    // The direction of play does not matter, so -2 asks as much as 2. The result never falls below
    // 1, which covers standstill, a frame rate of zero or less, and NaN. Very large demands are
    // cut at 3601 instead of overflowing the int.
    const struct {
        double speed;
        float fps;
        int seconds;
    } rows[] = {
        {1, 25, 1}, {2, 25, 2},  {-2, 25, 2},  {0, 25, 1},        {1, 0, 1},
        {1, -5, 1}, {1, NAN, 1}, {NAN, 25, 1}, {5, 0.001f, 3601}, {1e300, 25, 3601},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.speed) + " at " + std::to_string(r.fps));
        EXPECT_EQ(kvl_preloadclip::closed_lookahead_seconds(r.speed, r.fps), r.seconds);
    }

    // Open: the configured default; closed: one block per second asked.
    cfg->setLong("/performance/", "video_disk_seconds_loadahead", 8);
    journal_media folder("folder", mediatype_picturefolder); // a kind the cache loader serves
    kvl_preloadclip& p = make(0, &folder);
    std::list<int> blocks;
    EXPECT_EQ(p.predict_frame_access(blocks, 99), 1);
    EXPECT_EQ(blocks.size(), 1u);
    p.setSpeed(2);
    // The list is emptied before each call, so its size counts the blocks of that call alone.
    blocks.clear();
    p.predict_frame_access(blocks, 99);
    EXPECT_EQ(blocks.size(), 2u);
    // Once open, the configured 8 seconds apply, and the speed of 2 that asked for two blocks no
    // longer matters.
    p.on_activate();
    blocks.clear();
    p.predict_frame_access(blocks, 99);
    EXPECT_EQ(blocks.size(), 8u);
    // The medium is a local variable and dies at the end of the test, before TearDown, so the
    // preload that uses it has to go first.
    preloads.clear();
}

// The cache loader asks from its own thread while the operator opens, closes
// and changes the speed: every answer is one of the states the preload was in.
TEST_F(PreloadClip, LookAheadIsAskedFromAnotherThreadWhileTheStateChanges)
{
    cfg->setLong("/performance/", "video_disk_seconds_loadahead", 8);
    journal_media folder("folder", mediatype_picturefolder);
    kvl_preloadclip& p = make(0, &folder);
    std::atomic<bool> stop{false};
    // The thread just counts, and the main thread checks the number after join, so no test
    // assertion runs beside the loop below.
    std::atomic<int> bad{0}, asked{0};
    std::thread loader([&] {
        std::list<int> blocks;
        while (!stop.load()) {
            blocks.clear();
            p.predict_frame_access(blocks, 99);
            const size_t n = blocks.size();
            // The three valid answers are 1 for closed at speed 1, 2 for closed at speed 2, and 8
            // for open. Any other number would be a mix of two states.
            if (n != 1 && n != 2 && n != 8)
                bad.fetch_add(1);
            asked.fetch_add(1);
        }
    });
    // Speed changes with every second turn and opening with every third, so six turns go through
    // all combinations of speed 1 or 2 with open or closed.
    for (int i = 0; i < 400; ++i) {
        p.setSpeed(i % 2 ? 2.0f : 1.0f);
        if (i % 3 == 0)
            p.on_activate();
        else
            p.on_deactivate();
    }
    // The 400 turns may be over before the thread has asked much. Waiting for 50 answers makes
    // sure the check has something to judge.
    while (asked.load() < 50)
        std::this_thread::yield();
    stop.store(true);
    loader.join();
    EXPECT_EQ(bad.load(), 0);
    // The thread has ended by now, so the preload can be deleted, and it must be before the local
    // medium goes.
    preloads.clear();
}

TEST_F(PreloadClip, PreviewCountdownGivesUpTheMediaOnce)
{
    kvl_preloadclip& p = make(0, &pic);
    pic.journal.clear();
    EXPECT_EQ(p.preview_countdown, 10);
    EXPECT_FALSE(p.needs_preview_update(0) && p.preview_countdown != 10) << "no count without the flag";
    int frames = 0;
    // Each call takes one off the countdown. Starting from 10, nine calls leave 9 down to 1 and
    // return true. The tenth reaches 0, gives up the medium and returns false.
    while (p.needs_preview_update(1))
        ++frames;
    EXPECT_EQ(frames, 9) << "up to nine frames of refreshing";
    EXPECT_EQ(p.preview_countdown, 0);
    EXPECT_EQ(pic.journal, (std::vector<std::string>{"unload 1"}));
    EXPECT_FALSE(p.needs_preview_update(1));
    EXPECT_EQ(pic.journal.size(), 1u) << "given up once";

    p.retrigger_update(1);
    EXPECT_EQ(p.preview_countdown, 10);
    // Stopping the preview this way sets the countdown straight to 0. The journal must not grow,
    // as no further unload is expected here.
    p.retrigger_update(0);
    EXPECT_EQ(p.preview_countdown, 0);
    EXPECT_EQ(pic.journal.size(), 1u);
}

TEST_F(PreloadClip, OpeningAndClosing)
{
    kvl_preloadclip& p = make(0, &pic);
    p.setKeyInValue(0.4f);
    // The position is moved away from the key-in of 0.4, so the jump back on opening can be seen.
    p.set_position(0.7);
    pic.journal.clear();
    p.on_activate();
    EXPECT_EQ(p.active, 1);
    EXPECT_EQ(p.modified, 1);
    EXPECT_TRUE(p.get_tooltip().empty());
    EXPECT_NEAR(p.get_position(), 0.4, 1e-6) << "the first opening goes to key-in";
    EXPECT_EQ(pic.journal, (std::vector<std::string>{"load 1"}));
    p.set_position(0.6);
    p.on_activate();
    EXPECT_NEAR(p.get_position(), 0.6, 1e-6) << "not again while open";
    // The countdown is set to 0 so that the 10 after closing proves that the preview was started
    // again.
    p.preview_countdown = 0;
    p.on_deactivate();
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(p.preview_countdown, 10);
    EXPECT_EQ(p.get_tooltip(), "Preload Clip: Click to Open Settings");
    EXPECT_NEAR(p.get_position(), 0.4, 1e-6);
}

TEST_F(PreloadClip, ClosingAStoppedOneShotAsksToResetTheSpeed)
{
    // The question comes for a clip in oneshot mode that stands still and has fewer than 125
    // frames, which is why 124 and 125 are both tried. A picture gets its speed back without a
    // question, so its answer of No is never used.
    const struct {
        const char* what;
        mediatype type;
        uint32_t frames;
        const char* mode;
        int answer;
        bool asked, restored;
    } rows[] = {
        {"124 frames", mediatype_ffmpeg, 124, "oneshot", wxID_YES, true, true},
        {"answered No", mediatype_ffmpeg, 124, "oneshot", wxID_NO, true, false},
        {"125 frames", mediatype_ffmpeg, 125, "oneshot", wxID_YES, false, false},
        {"another mode", mediatype_ffmpeg, 10, "loop", wxID_YES, false, false},
        {"a picture restores without asking", mediatype_picture, 1, "oneshot", wxID_NO, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        int asked = 0;
        kvl_messagebox_hook = [&](const wxString& message, const wxString& caption, long) {
            ++asked;
            EXPECT_EQ(caption, "Reset Speed");
            EXPECT_EQ(
                message,
                "This clip is stopped (oneshot mode?). It will not play. Do you want to reset the speed?");
            return r.answer;
        };
        journal_media m("m", r.type, r.frames);
        kvl_preloadclip& p = make(0, &m);
        p.setPlayMode(r.mode);
        // This is the speed that comes back after Yes. Setting the current speed to 0 afterwards
        // puts the clip into the stopped state that closing looks for.
        p.speed_before_oneshot = 1.5;
        p.setSpeed(0);
        p.on_activate();
        p.on_deactivate();
        EXPECT_EQ(asked, r.asked ? 1 : 0);
        EXPECT_NEAR(p.getCurrentspeed(), r.restored ? 1.5 : 0.0, 1e-5);
        // The medium belongs to this turn of the loop, so the preload must be deleted before the
        // turn ends.
        preloads.clear();
    }
}

TEST_F(PreloadClip, DropsOnOtherWidgetsByTheirType)
{
    typed_widget bottom_left(kvl_wt::linksunten), layer_widget(kvl_wt::layer),
        manager_widget(kvl_wt::layermanager), unrelated(kvl_wt::slider), owner(kvl_wt::panel);
    kvl_preloadclip& p = make(0, &pic);
    p.setName("Kept");
    p.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    // A drop is a release while the registry holds a target under the pointer. The target is taken
    // away afterwards, so the next event does not find an old one.
    const auto release_over = [&](kvl_widget* w) {
        registry->drop_target = w ? kvl_wptr<kvl_widget>(w) : kvl_wptr<kvl_widget>();
        ZEIGERSTATUS zs;
        zs.state = kvl_zs::release;
        p.pointer_callback(zs);
        registry->drop_target.release();
    };

    release_over(&unrelated);
    EXPECT_TRUE(owner.calls.empty()) << "a drop on another type does nothing";
    EXPECT_EQ(track(0).getUsedLayerCount(), 0);

    release_over(&layer_widget);
    release_over(&manager_widget);
    EXPECT_EQ(track(0).getUsedLayerCount(), 2) << "placed by its own placement";
    EXPECT_TRUE(owner.calls.empty());

    // Without a target, or with the preload itself as target, the release is an ordinary click and
    // goes to the owner under the id given to set_callback. A real drop must not reach the owner,
    // or it would count as a click as well.
    release_over(nullptr);
    release_over(&p); // over itself: no drop
    ASSERT_EQ(owner.calls.size(), 2u);
    for (const KVL_CALLBACK& c : owner.calls) {
        EXPECT_EQ(c.id, 1.0f);
        EXPECT_EQ(c.kind, float(kvl_zs::release));
    }
    ZEIGERSTATUS press;
    press.state = kvl_zs::press;
    p.pointer_callback(press);
    EXPECT_EQ(owner.calls.back().kind, float(kvl_zs::press));

    // Dropping on this type empties the place of its medium, but a name given by the user stays.
    release_over(&bottom_left);
    EXPECT_EQ(p.getMedia(), nullptr);
    EXPECT_EQ(p.name_label.getText(), "Kept");
}

TEST_F(PreloadClip, DroppingOnAnotherPreloadCopiesItWithAndWithoutShift)
{
    // The variable is static so that the lambda below can read it without a capture.
    static bool shift = false;
    kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift; };
    int free_places = 0;
    kvl_preloadclip::bank.ensure_free_place = [&free_places] { ++free_places; };
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "Shift" : "no Shift");
        shift = held;
        free_places = 0;
        kvl_preloadclip& source = make(0, &pic);
        source.setName("Source");
        source.setKeyInValue(0.2f);
        source.template_layer.slider_scale.setValue(0.35f);
        source.set_track_position(2);
        source.set_layer_position(4);
        kvl_preloadclip& target = make(4);
        // Scale and layer of the target differ from the source's, so the checks tell which side
        // each value came from. With Shift the target keeps 0.9 and layer 1, and without it takes
        // 0.35 and layer 4. Clip and name are copied either way.
        target.template_layer.slider_scale.setValue(0.9f);
        target.set_layer_position(1);
        target.on_activate();
        // A preload button whose parent is the target stands for its place.
        typed_widget button(kvl_wt::preloadbutton);
        // The drop lands on the button, and the preload has to go to its parent to find the place
        // that is meant.
        button.setParent(kvl_wptr<kvl_widget>(&target));

        registry->drop_target = kvl_wptr<kvl_widget>(&button);
        ZEIGERSTATUS zs;
        zs.state = kvl_zs::release;
        source.pointer_callback(zs);
        registry->drop_target.release();

        EXPECT_EQ(target.active, 0) << "the target's view is closed";
        EXPECT_EQ(target.name_label.getText(), "Source");
        EXPECT_EQ(target.getMedia(), &pic) << "one shared media object";
        EXPECT_FLOAT_EQ(target.getKeyInValue(), 0.2f);
        EXPECT_FLOAT_EQ(target.template_layer.slider_scale.getValue(), held ? 0.9f : 0.35f);
        EXPECT_EQ(target.get_track_selection(), held ? 0 : 2);
        EXPECT_EQ(target.get_layer_selection(), held ? 1 : 4);
        // Every copy asks the bank once for a free place, so filling the last one does not leave
        // the operator without any.
        EXPECT_EQ(free_places, 1);
        preloads.clear();
    }

    // A target in fixture mode keeps its fixed placement; an editable media is cloned.
    shift = false;
    pic.editable = true;
    kvl_preloadclip& source = make(0, &pic);
    source.set_track_position(1);
    source.set_layer_position(1);
    // The index slots + 3 is fixed to track 2, layer 4, and the source's 1 and 1 must not replace
    // that even without Shift.
    kvl_preloadclip& fixture = make(unsigned(slots) + 3);
    fixture.go_fixture_mode(1);
    source.handle_preload_drop_copy(kvl_wptr<kvl_preloadclip>(&fixture));
    EXPECT_EQ(fixture.get_track_selection(), 2);
    EXPECT_EQ(fixture.get_layer_selection(), 4);
    ASSERT_EQ(pic.clones.size(), 1u);
    // Sharing an editable medium would let a change in one place show up in the other. The target
    // therefore gets the clone, and the source keeps the original.
    EXPECT_EQ(fixture.getMedia(), pic.clones[0].get()) << "a media of its own";
    EXPECT_EQ(source.getMedia(), &pic);
    pic.editable = false;

    EXPECT_THROW(source.handle_preload_drop_copy(kvl_wptr<kvl_preloadclip>()), std::runtime_error);
}

TEST_F(PreloadClip, DroppedFilesFillPlacesFromThisOne)
{
    std::vector<std::pair<std::set<wxString>, unsigned>> calls;
    // The hook records the files and the first place to fill. That place is passed as an index, so
    // the fourth preload passes 3.
    kvl_preloadclip::bank.openmanyfiles = [&calls](const std::set<wxString>& f, unsigned start) {
        calls.emplace_back(f, start);
    };
    kvl_preloadclip& p = make(3);
    const std::set<wxString> files{"/a.png", "/b.png"};
    EXPECT_TRUE(p.on_drop_files(files));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, files);
    EXPECT_EQ(calls[0].second, 3u);
    kvl_preloadclip::bank.openmanyfiles = nullptr;
    // The drop is reported as taken although no hook is set, and the missing hook must not be
    // called.
    EXPECT_TRUE(p.on_drop_files(files)) << "taken even without a bank";
}

TEST_F(PreloadClip, ReceiversAndTemplateCopies)
{
    kvl_preloadclip& p = make(0, &pic);
    // The rows build on each other. 1.9 is cut to 1, and -33 and 99 lie outside the combo and are
    // ignored, so the 1 stays in both cases. The final 0 is valid and selects the active track.
    const struct {
        float raw;
        int selection;
    } rows[] = {{2, 2}, {1.9f, 1}, {-33, 1}, {99, 1}, {0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.raw);
        t_event e;
        e.raw = r.raw;
        p.tracknumber_receiver.setValue(e);
        // The receiver does not pass the value on at once but in its frame step, so the clock
        // moves and the step runs before the selection is read.
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + 50);
        p.tracknumber_receiver.before_render_frame();
        EXPECT_EQ(p.get_track_selection(), r.selection);
    }

    kvl_layer placed;
    placed.slider_scale.setValue(0.15f);
    placed.slider_opacity.setValue(0.45f);
    // This is the way back from a placed layer to its preload: the template takes over scale and
    // opacity. Without a layer there is nothing to copy, and the call throws.
    p.doLayerCopyOver(kvl_wptr<kvl_layer>(&placed));
    EXPECT_FLOAT_EQ(p.template_layer.slider_scale.getValue(), 0.15f);
    EXPECT_FLOAT_EQ(p.getLayerOpacity(), 0.45f);
    EXPECT_THROW(p.doLayerCopyOver(kvl_wptr<kvl_layer>()), std::runtime_error);
}

TEST_F(PreloadClip, PlaceNumberSizeAndOpenLayout)
{
    // The result is one of the three given sizes, never one in between, so exact comparison works.
    // Width 54 gets 36 and width 50 gets 24. With a small size of 11, width 33 still gets 24,
    // while 32.9 drops to 11.
    const struct {
        float width, small;
        float size;
    } rows[] = {{50, 14, 24}, {30, 11, 11}, {54, 14, 36}, {33, 11, 24}, {32.9f, 11, 11}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.width);
        EXPECT_EQ(kvl_preloadclip::place_number_font_size(r.width, 36, 24, r.small), r.size);
    }
    // The layout follows from the width alone and needs no preload, so its numbers can be checked
    // without drawing anything.
    const kvl_preloadclip::t_open_layout l = kvl_preloadclip::open_layout(410);
    EXPECT_FLOAT_EQ(l.square, 190);
    EXPECT_FLOAT_EQ(l.close_width, 90);
    EXPECT_FLOAT_EQ(l.row_height, 40);
    EXPECT_FLOAT_EQ(l.strip_width, 290);
    EXPECT_FLOAT_EQ(l.space_height, 510);
}

} // namespace
