// The track manager and its tracks without GL: the start states, the crossfade
// pair and the fader complement (whoever moves the fader), the exact active
// track, the layer stack (positions, deferred removal, reorder), the "Track"
// element and playing patches into tracks.
#include "documents/kvl_set.h"
#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "show/kvl_layermanager.h"
#include "show/kvl_track.h"
#include "show/kvl_track_patchinterface.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_track_patch.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fake_patch = kvl_test::track_patch;

// Each test builds its manager through make(), since the settings decide how many tracks there are
// and how they start. Clips and media belong to the fixture; layers and tracks reach them by
// handles or pointers.
class Tracks : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg).set(kvl_widget::tr, nullptr);
        configure(2, true, false);
        slots = kvl_layermanager::getCurrentSessionLayerCount();
        ASSERT_GE(slots, 4);
        // Stands in where a track needs a new clip, for instance while a patch is loaded. The
        // fixture keeps the clip and hands out a handle, so the growth of clips tells how many
        // were made.
        kvl_track::create_clip_hook = [this](kvl_cached_media*) {
            clips.push_back(std::make_unique<kvl_clip>());
            return kvl_wptr<kvl_clip>(clips.back().get());
        };
    }

    void TearDown() override
    {
        // The manager goes first, while the clips its layers show still exist. The hook is cleared
        // next because it captures this fixture.
        manager.reset();
        kvl_track::create_clip_hook = nullptr;
        kvl_trackmanager::state_update_hook = nullptr;
        clips.clear();
        reg->clear_widgets_marked_for_deletion();
        // The shared service pointers are put back before the registry they name is deleted.
        services.restore();
        delete reg;
        configure(2, true, false);
    }

    void configure(int tracks, bool crossfade_on_start, bool fixture)
    {
        cfg->setLong("/windows/misc/", "track_count", tracks);
        cfg->setBool("/windows/misc/", "crossfadeonstart", crossfade_on_start);
        cfg->setBool("/io/", "translate_active_to_fixture_mode", fixture);
    }

    kvl_trackmanager& make(int tracks, bool crossfade_on_start = true, bool fixture = false)
    {
        // A manager enters itself as kvl_widget::tr, and that pointer is null once it is
        // destroyed. The old one has to go first, as a plain assignment would build the new
        // manager before destroying the old.
        manager.reset();
        configure(tracks, crossfade_on_start, fixture);
        manager = std::make_unique<kvl_trackmanager>();
        return *manager;
    }

    // The index must name an existing track: getTrack gives an empty handle otherwise, and this
    // dereferences it.
    kvl_track& track(int i) { return *manager->getTrack(unsigned(i)); }

    kvl_test::temp_home home;
    // Held for the fixture's life: the last reference would drop the settings.
    kvl_singleton_ref<kvl_config> cfg;
    // Owned by hand, as TearDown must delete it after the services have let go of it.
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_trackmanager> manager;
    std::vector<std::unique_ptr<kvl_test::solid_media>> media; // go after the clips
    std::vector<std::unique_ptr<kvl_clip>> clips;
    int slots = 0;
};

// One start state: values has one entry per track, and an empty pair means that no crossfade is
// set up.
struct start_row {
    const char* what;
    int tracks;
    bool crossfade_on_start;
    bool fixture;
    std::vector<float> values;
    std::vector<int> pair; // track indexes, front first
};

} // namespace

TEST_F(Tracks, StartStates)
{
    // With a crossfade, the second track joins first and starts at 0, the complement of the first
    // track's 1. A third track stays outside the pair at 1. Fixture mode, or fewer than two
    // tracks, gives no pair.
    const start_row rows[] = {
        {"two tracks", 2, true, false, {1, 0}, {1, 0}},
        {"three tracks", 3, true, false, {1, 0, 1}, {1, 0}},
        {"no crossfade on start", 3, false, false, {1, 1, 1}, {}},
        {"fixture mode", 2, true, true, {1, 1}, {}},
        {"one track", 1, true, false, {1}, {}},
        {"no track", 0, true, false, {}, {}},
    };
    for (const start_row& r : rows) {
        kvl_trackmanager& m = make(r.tracks, r.crossfade_on_start, r.fixture);
        ASSERT_EQ(m.getMaxTrackCount(), r.tracks) << r.what;
        EXPECT_EQ(kvl_widget::tr, &m) << r.what;
        for (int i = 0; i < r.tracks; ++i) {
            // Fader and track value are checked apart because they are two stored values that have
            // to agree.
            EXPECT_FLOAT_EQ(track(i).getSliderValue(), r.values[size_t(i)]) << r.what << " track " << i;
            EXPECT_FLOAT_EQ(track(i).getValue(), r.values[size_t(i)]) << r.what << " track " << i;
            EXPECT_EQ(track(i).getStaticname(), wxString::Format("/kvl/track/%d", i + 1)) << r.what;
            EXPECT_EQ(int(track(i).slots.size()), slots) << r.what;
            const bool in_pair = std::find(r.pair.begin(), r.pair.end(), i) != r.pair.end();
            // The toggle on the track and its membership in the pair must tell the same story, for
            // members and outsiders alike.
            EXPECT_EQ(track(i).crossfade.getValue() > 0.5f, in_pair) << r.what << " track " << i;
        }
        ASSERT_EQ(m.crossfade_pair.size(), r.pair.size()) << r.what;
        for (size_t k = 0; k < r.pair.size(); ++k)
            EXPECT_EQ(m.crossfade_pair[k], &track(r.pair[k])) << r.what;
        // The index is 0 even when there is no track; only the empty handle in the next check
        // tells the difference.
        EXPECT_EQ(m.getActiveTrackIndex(), 0) << r.what;
        EXPECT_EQ(bool(m.getActiveTrack()), r.tracks > 0) << r.what;
    }
    manager.reset();
    EXPECT_EQ(kvl_widget::tr, nullptr);
}

TEST_F(Tracks, ThirdPairMemberPushesOutTheOldest)
{
    kvl_trackmanager& m = make(3);
    // Pressing track 3's toggle: a release flips it on and reports.
    track(2).crossfade.setValue(1.0f);
    // The pair starts as tracks 1 and 0, oldest first. When track 2 joins, track 1 at the front is
    // pushed out and its toggle goes off without a call of its own.
    track(2).callback(KVL_CALLBACK{float(kvl_track::crossfade_id), 1, 0, float(kvl_zs::release)});
    ASSERT_EQ(m.crossfade_pair.size(), 2u);
    EXPECT_EQ(m.crossfade_pair.front(), &track(0));
    EXPECT_EQ(m.crossfade_pair.back(), &track(2));
    EXPECT_LT(track(1).crossfade.getValue(), 0.5f);
    EXPECT_GT(track(0).crossfade.getValue(), 0.5f);
    EXPECT_GT(track(2).crossfade.getValue(), 0.5f);
    // The pushed-out track no longer follows.
    track(0).setValue(0.25f);
    // The partner gets 1 - 0.25 = 0.75, while the pushed-out track keeps the 0 it started with.
    EXPECT_FLOAT_EQ(track(2).getSliderValue(), 0.75f);
    EXPECT_FLOAT_EQ(track(1).getSliderValue(), 0.0f);
    // Leaving the pair: one member left, nothing passes on.
    m.crossfademe(m.getTrack(0), 0);
    EXPECT_LT(track(0).crossfade.getValue(), 0.5f);
    track(2).setValue(0.1f);
    // Track 0 has left, so it keeps 0.25 and does not go to 1 - 0.1 = 0.9.
    EXPECT_FLOAT_EQ(track(0).getSliderValue(), 0.25f);
    m.crossfademe(kvl_wptr<kvl_track>(), 1); // an empty handle does nothing
    EXPECT_EQ(m.crossfade_pair.size(), 1u);
}

TEST_F(Tracks, FaderComplementWhoeverMovesTheFader)
{
    make(2);
    struct row {
        const char* what;
        std::function<void(kvl_track&)> move;
    };
    // Four ways into the same fader. In the drag row the base class setter is called by name, so
    // the override is bypassed and the callback alone has to carry the change on.
    const row rows[] = {
        {"program sets the track", [](kvl_track& t) { t.setValue(0.3f); }},
        {"user drags the fader",
         [](kvl_track& t) {
             t.fader.kvl_widget::setValue(0.3f);
             t.callback(KVL_CALLBACK{float(kvl_track::fader_id), 0.3f, 0, float(kvl_zs::drag)});
         }},
        {"a remote value reaches the fader",
         [](kvl_track& t) {
             t_event e;
             e.value = 0.3f;
             e.raw = 0.3f;
             e.kind = t_event::kind_set;
             e.source = t_event::source_osc;
             t.fader.setValue(e);
         }},
        {"a value generator on the fader", [](kvl_track& t) { t.fader.setValue(0.3f); }},
    };
    for (const row& r : rows) {
        for (int mover = 0; mover < 2; ++mover) {
            // Gives both tracks a known start before each move, 1 and its complement 0, so neither
            // expected value can be left over from the row before.
            track(0).setValue(1.0f);
            r.move(track(mover));
            EXPECT_FLOAT_EQ(track(mover).getSliderValue(), 0.3f) << r.what;
            EXPECT_FLOAT_EQ(track(mover).getValue(), 0.3f) << r.what << ": the track follows its fader";
            EXPECT_FLOAT_EQ(track(1 - mover).getSliderValue(), 0.7f) << r.what << ": the partner's fader";
            EXPECT_FLOAT_EQ(track(1 - mover).getValue(), 0.7f) << r.what << ": the partner's value";
        }
    }
    // The partner's path passes nothing on.
    const float partner = track(1).getSliderValue();
    // Were this passed on, track 1 would go to 0.1 and could answer in turn. The separate path is
    // what keeps two partners from setting each other without end.
    track(0).setValueByCrossfade(0.9f);
    EXPECT_FLOAT_EQ(track(0).getSliderValue(), 0.9f);
    EXPECT_FLOAT_EQ(track(1).getSliderValue(), partner);
    // Outside values that are no number change nothing.
    track(0).setValue(std::nanf(""));
    EXPECT_FLOAT_EQ(track(0).getValue(), 0.9f);
}

TEST_F(Tracks, ActiveTrackIsExactForEveryIndexUpTo64Tracks)
{
    // The active index is stored as the fraction index / count in a float. Reading it back by
    // plain truncation could land one too low for some pairs, so each combination up to 64 is
    // tried.
    for (int count = 1; count <= 64; ++count) {
        kvl_trackmanager& m = make(count, false);
        for (int i = 0; i < count; ++i) {
            m.setActiveTrack(i);
            ASSERT_EQ(m.getActiveTrackIndex(), i) << count << " tracks";
            ASSERT_TRUE(m.isActiveTrack(m.getTrack(unsigned(i)))) << count << " tracks, index " << i;
        }
    }
    kvl_trackmanager& m = make(10, false);
    m.setActiveTrack(7);
    EXPECT_FLOAT_EQ(m.getValue(), 0.7f);
    // A value of 1 names no track; the active-track calls then throw.
    m.kvl_widget::setValue(1.0f);
    // 1.0 * 10 gives index 10, one past the last track. The handle is then empty, and calls that
    // need an active track throw instead of using it.
    EXPECT_EQ(m.getActiveTrackIndex(), 10);
    EXPECT_FALSE(m.getActiveTrack());
    EXPECT_THROW(m.getActiveLayerIndex(), std::runtime_error);
    EXPECT_THROW(m.getActiveTrackSpace(), std::runtime_error);
}

TEST_F(Tracks, ActiveTrackSelectionByEventsAndHandles)
{
    kvl_trackmanager& m = make(3);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    struct row {
        float raw;
        int active;
        const char* logged;
    };
    // The raw value of an event counts tracks from 1 and is cut to a whole number: 3.9 becomes 3,
    // which is index 2. Raw 0 and 4 give the indexes -1 and 3, which are logged and leave track 2
    // active.
    const row rows[] = {
        {2, 1, nullptr},
        {1, 0, nullptr},
        {3.9f, 2, nullptr},
        {0, 2, "Selected track index out of bounds: -1"},
        {4, 2, "Selected track index out of bounds: 3"},
    };
    for (const row& r : rows) {
        t_event e;
        e.raw = r.raw;
        m.setValue(e);
        EXPECT_EQ(m.getActiveTrackIndex(), r.active) << r.raw;
        if (r.logged)
            EXPECT_EQ(log.count(r.logged), 1u) << r.raw;
    }
    // A track of another manager is not in the list.
    kvl_track stranger;
    m.setActiveTrack(kvl_wptr<kvl_track>(&stranger));
    EXPECT_EQ(m.getActiveTrackIndex(), 2);
    // An unknown track gives 0, the same answer as the first track, so a caller cannot tell the
    // two apart by the index.
    EXPECT_EQ(m.getTrackIndex(kvl_wptr<kvl_track>(&stranger)), 0);
    EXPECT_EQ(m.getTrackIndex(m.getTrack(2)), 2);
    EXPECT_FALSE(m.getTrack(3));
}

TEST_F(Tracks, AddLayerPositions)
{
    kvl_trackmanager& m = make(3);
    int updates = 0;
    // Counts the reports. The lambda refers to a local variable, so the hook is only meaningful
    // while this test runs.
    kvl_trackmanager::state_update_hook = [&] { ++updates; };
    // Track 2 (index 2) becomes active first.
    kvl_wptr<kvl_layer> a = m.addLayer(kvl_wptr<kvl_clip>(), 2, kvl_trackmanager::none);
    ASSERT_TRUE(a);
    EXPECT_EQ(m.getActiveTrackIndex(), 2);
    kvl_track& t = track(2);
    EXPECT_EQ(t.getLayer(0u).get(), a.get());
    // With no position given, the layer takes the lowest empty slot and becomes the active layer.
    EXPECT_EQ(t.getActiveLayerIndex(), 0);
    EXPECT_GT(updates, 0);
    EXPECT_EQ(a->position_in_stack, 0);

    // Without a track the active one is used, here index 2, and without a position the next empty
    // slot, here 1.
    kvl_wptr<kvl_layer> b = m.addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none, kvl_trackmanager::none);
    EXPECT_EQ(t.getLayer(1u).get(), b.get());
    // Cleared here so that the flag seen below can only come from the next layer. A newly filled
    // slot changes the fragment text, so the program has to be rebuilt.
    t.program_dirty = 0;
    kvl_wptr<kvl_layer> c = t.addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none);
    EXPECT_EQ(t.getLayer(2u).get(), c.get());
    EXPECT_EQ(t.getActiveLayerIndex(), 2);
    EXPECT_TRUE(t.program_dirty);

    // Positions outside the slots go to the nearest end; an occupied slot's
    // layer is deleted at once.
    kvl_wptr<kvl_layer> low = t.addLayer(kvl_wptr<kvl_clip>(), -5);
    // The handle turns empty when its layer is deleted, which is how these tests see a deletion
    // without touching freed memory.
    EXPECT_FALSE(a) << "the layer that was in slot 0 is gone";
    EXPECT_EQ(t.getLayer(0u).get(), low.get());
    kvl_wptr<kvl_layer> high = t.addLayer(kvl_wptr<kvl_clip>(), slots + 3);
    EXPECT_EQ(t.getLayer(unsigned(slots - 1)).get(), high.get());
    EXPECT_EQ(high->position_in_stack, slots - 1);

    // Filling up: then -33 finds no slot and changes nothing.
    while (t.getUsedLayerCount() < slots)
        ASSERT_TRUE(t.addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none));
    // Looking up an empty handle finds the first empty slot, so the answer none means that the
    // stack is full.
    EXPECT_EQ(t.getLayer(kvl_wptr<kvl_layer>()), kvl_trackmanager::none);
    // Without a position a full stack refuses the layer; only an explicit position replaces one
    // that is there.
    EXPECT_FALSE(t.addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none));
    EXPECT_EQ(m.getActiveTrackSpace(), 0);
    EXPECT_EQ(m.getAllLayerCount(), slots);
    EXPECT_FALSE(m.addLayer(kvl_wptr<kvl_clip>(), 3, 0)) << "no fourth track";
}

// A clip's audio level is bounded by every real layer that shows it (its
// opacity), the track of that layer (its fader) and the output's opacity, then
// scaled by the clip's own fade; without a layer the clip is silent.
TEST_F(Tracks, ClipAudioLevelFollowsTheLayersAndTracksThatShowIt)
{
    // Without the crossfade pair, moving one track's fader leaves the other alone, so each row can
    // set both freely.
    make(2, false);
    // What the application installs.
    kvl_clip::layer_audio_level = &kvl_layer::audio_level_of;
    float output = 1;
    // Reads the local through a reference, so each row changes the output's opacity by assigning
    // to it.
    kvl_clip::output_opacity = [&] { return double(output); };
    kvl_clip& clip = *clips.emplace_back(std::make_unique<kvl_clip>());
    clip.use_cascading_fade = 1;
    clip.clip_audio_fade = 0.9;
    kvl_wptr<kvl_layer> on[2];
    for (int t = 0; t < 2; ++t)
        on[t] = track(t).addLayer(kvl_wptr<kvl_clip>(&clip), 1);
    ASSERT_EQ(clip.layers.size(), 2u);

    // The lowest of the five levels counts, times the clip's fade of 0.9. In the third row the
    // minimum of 0.8 and 0.5 gives 0.5 * 0.9 = 0.45, where a product of them would give 0.36.
    const struct {
        const char* what;
        float opacity[2], fader[2], output;
        double want;
    } rows[] = {
        {"everything open: the clip's own fade", {1, 1}, {1, 1}, 1, 0.9},
        {"the first layer's opacity", {0.8f, 1}, {1, 1}, 1, 0.72},
        {"the first track's fader is lower still", {0.8f, 1}, {0.5f, 1}, 1, 0.45},
        {"the second layer's opacity", {1, 0.3f}, {1, 1}, 1, 0.27},
        {"the second track's fader", {1, 1}, {1, 0.2f}, 1, 0.18},
        {"the output's opacity", {1, 1}, {1, 1}, 0.6f, 0.54},
        {"a closed fader silences", {1, 1}, {0, 1}, 1, 0.0},
    };
    for (const auto& r : rows) {
        for (int t = 0; t < 2; ++t) {
            on[t]->slider_opacity.setValue(r.opacity[t]);
            track(t).setValue(r.fader[t]);
        }
        output = r.output;
        EXPECT_NEAR(clip.audio_level(), r.want, 1e-6) << r.what;
    }
    clip.use_cascading_fade = 0;
    // The last row left the first track's fader at 0, so 0.9 here shows that layers and tracks are
    // ignored without cascading.
    EXPECT_NEAR(clip.audio_level(), 0.9, 1e-9) << "not cascading: the clip's own fade";

    track(0).removeLayer(1);
    track(1).removeLayer(1);
    EXPECT_TRUE(clip.layers.empty());
    // Silence without a layer holds even with cascading off.
    EXPECT_EQ(clip.audio_level(), 0.0) << "no layer shows the clip";
    // The function refers to a local of this test and must not outlive it.
    kvl_clip::output_opacity = nullptr;
    kvl_clip::layer_audio_level = nullptr;
}

// Removal has two steps: the slot is emptied at once, and the layer waits in a list from which
// before_render_frame deletes one entry, taken from the end.
TEST_F(Tracks, DeferredRemovalDeletesOneLayerPerFrameLastRemovedFirst)
{
    kvl_trackmanager& m = make(2);
    kvl_track& t = track(0);
    std::vector<kvl_wptr<kvl_layer>> layers;
    for (int i = 0; i < 3; ++i)
        layers.push_back(t.addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none));
    ASSERT_EQ(t.getActiveLayerIndex(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.removeLayerDeferred(layers[size_t(i)]), 1);
    EXPECT_EQ(t.getUsedLayerCount(), 0) << "slots empty at once";
    EXPECT_EQ(t.getActiveLayerIndex(), kvl_trackmanager::none);
    for (int frame = 0; frame < 3; ++frame) {
        // Before frame 1 layers 0 and 1 must still live and layer 2 be gone: the condition comes
        // to i < 3 - frame.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bool(layers[size_t(i)]), i < 2 - frame + 1)
                << "before frame " << frame << ", layer " << i;
        t.before_render_frame();
        EXPECT_FALSE(layers[size_t(2 - frame)]) << "frame " << frame;
    }
    t.before_render_frame(); // an empty list does nothing
    // An empty handle and a slot outside.
    EXPECT_EQ(t.removeLayerDeferred(kvl_wptr<kvl_layer>()), 0);
    // The result tells whether the index names a slot, not whether a layer was there: outside
    // gives 0, an empty slot inside gives 1.
    EXPECT_EQ(t.removeLayer(slots), 0);
    EXPECT_EQ(t.removeLayer(-1), 0);
    EXPECT_EQ(t.removeLayer(0), 1) << "an empty slot is only marked";
}

TEST_F(Tracks, DeferredRemovalOfALayerOfAnotherTrackEmptiesItsSlotWhenDeleted)
{
    kvl_trackmanager& m = make(2);
    kvl_wptr<kvl_layer> other = track(1).addLayer(kvl_wptr<kvl_clip>(), 4);
    // The manager passes a deferred removal to the active track, which here is not the one that
    // holds the layer.
    m.setActiveTrack(0);
    // The result is 0 because track 0 has no such slot to empty, yet the layer is put on its list.
    // Until track 0's next frame deletes it, the layer stays visible in its own track.
    EXPECT_EQ(m.removeLayerDeferred(other), 0);
    EXPECT_EQ(track(1).getLayer(4u).get(), other.get());
    track(0).before_render_frame();
    EXPECT_FALSE(other);
    EXPECT_FALSE(track(1).getLayer(4u));
}

// Outside this mode, removing the last layer sets the active index to none. Here the index names a
// slot whether or not it is filled, and values outside are limited: -4 becomes 0 and slots + 10
// becomes slots - 1.
TEST_F(Tracks, FixtureModeKeepsTheActiveIndexAtTheSlot)
{
    make(2, true, true);
    kvl_track& t = track(0);
    kvl_wptr<kvl_layer> l = t.addLayer(kvl_wptr<kvl_clip>(), 3);
    t.removeLayerDeferred(l);
    EXPECT_EQ(t.getActiveLayerIndex(), 3);
    t.setActiveLayerByIndex(slots + 10);
    EXPECT_EQ(t.getActiveLayerIndex(), slots - 1);
    t.setActiveLayerByIndex(-4);
    EXPECT_EQ(t.getActiveLayerIndex(), 0);
}

TEST_F(Tracks, ReorderSwapsSlotsAndRenumbers)
{
    make(2);
    kvl_track& t = track(0);
    kvl_wptr<kvl_layer> l = t.addLayer(kvl_wptr<kvl_clip>(), 0);
    t.program_dirty = 0;
    t.changeLayerOrder(0, 2);
    // Slot 2 was empty, so the swap moves that emptiness to slot 0. The order of occupied slots is
    // part of the program text, hence the dirty flag below.
    EXPECT_FALSE(t.getLayer(0u));
    EXPECT_EQ(t.getLayer(2u).get(), l.get());
    EXPECT_EQ(l->position_in_stack, 2);
    EXPECT_TRUE(t.program_dirty);
    t.program_dirty = 0;
    t.changeLayerOrder(2, unsigned(slots)); // outside: nothing
    t.changeLayerOrder(2, 2);
    EXPECT_EQ(t.getLayer(2u).get(), l.get());
    // Calls that change nothing must not ask for a new program.
    EXPECT_FALSE(t.program_dirty);
}

TEST_F(Tracks, TrackElementRoundTrip)
{
    kvl_trackmanager& m = make(3);
    ASSERT_GE(track(0).wipemode_names.size(), 4u);
    track(0).wipemode.setSelection(3);
    // Both members leave, so the later setValue has no partner to move. checkCrossFader then
    // switches on only the toggle that gets saved, without joining the pair.
    m.crossfademe(m.getTrack(1), 0);
    m.crossfademe(m.getTrack(0), 0);
    track(0).checkCrossFader(1);
    track(0).setValue(0.25f);
    TiXmlElement parent("Tracks");
    track(0).save(parent);
    const TiXmlElement* saved = parent.FirstChildElement("Track");
    ASSERT_NE(saved, nullptr);
    const TiXmlElement* first = saved->FirstChildElement();
    ASSERT_NE(first, nullptr);
    // The order of the children is part of the stored format, so it is checked and not just their
    // presence.
    EXPECT_STREQ(first->Value(), "Layermodes");
    EXPECT_STREQ(first->NextSiblingElement()->Value(), "Crossfade");
    EXPECT_STREQ(first->NextSiblingElement()->NextSiblingElement()->Value(), "InnerWidget");

    // Loaded into another track during start-up: the value is not applied.
    TiXmlElement copy(*saved);
    // A flag shared by all widgets, so it is cleared again right after the load.
    kvl_widget::startingup = true;
    track(2).load(copy, 0);
    kvl_widget::startingup = false;
    EXPECT_EQ(track(2).getWipemodeIntVal(), 3);
    // Still the start value of a third track, although wipe mode and crossfade were taken from the
    // element.
    EXPECT_FLOAT_EQ(track(2).getValue(), 1.0f);
    // Only the loaded track is in the pair, since the saved one had its toggle switched on and
    // never joined.
    ASSERT_EQ(m.crossfade_pair.size(), 1u);
    EXPECT_EQ(m.crossfade_pair.back(), &track(2));

    track(2).load(copy, 0);
    // The same element loaded outside start-up does set the value.
    EXPECT_FLOAT_EQ(track(2).getValue(), 0.25f);
}

// The set file keeps every track's value, wipe mode and crossfade under
// "Tracks"; read back in track order into a show of any number of tracks.
TEST_F(Tracks, SetFileTracksRoundTrip)
{
    kvl_trackmanager& m = make(3);
    ASSERT_GE(track(0).wipemode_names.size(), 3u);
    // All leave, then track index 2 joins before 1. The order in the pair thus differs from the
    // track order, which makes the order after loading meaningful.
    m.crossfademe(m.getTrack(0), 0);
    m.crossfademe(m.getTrack(1), 0);
    m.crossfademe(m.getTrack(2), 1);
    m.crossfademe(m.getTrack(1), 1);
    const float values[] = {0.25f, 0.4f, 0.6f};
    for (int i = 0; i < 3; ++i) {
        track(i).wipemode.setSelection(i);
        // Set by the path that passes nothing on, so the pair cannot replace a neighbour's value
        // before it is saved.
        track(i).setValueByCrossfade(values[i]);
    }
    TiXmlElement file("Set");
    kvl_set::save_tracks(file);
    // A show opened after start-up: the values are applied.
    const uint8_t starting = kvl_widget::startingup;
    // While this flag is set a loaded track does not take its value, so the comparisons below need
    // it at 0.
    kvl_widget::startingup = 0;

    const struct {
        const char* what;
        int tracks;
    } rows[] = {{"as many tracks", 3}, {"fewer tracks: the rest is skipped", 2}, {"more tracks", 4}};
    for (const auto& r : rows) {
        // All tracks start at 1 with no pair, so another value or a pair member can only come from
        // the file.
        make(r.tracks, false);
        kvl_set::load_tracks(file, 0);
        for (int i = 0; i < std::min(3, r.tracks); ++i) {
            EXPECT_EQ(track(i).getWipemodeIntVal(), i) << r.what << " track " << i;
            EXPECT_FLOAT_EQ(track(i).getValue(), values[i]) << r.what << " track " << i;
        }
        if (r.tracks > 3)
            EXPECT_FLOAT_EQ(track(3).getValue(), 1.0f) << r.what << ": a track without element stays";
        // The pair is loaded in track order: 2 joins before 3.
        std::vector<kvl_track*> pair;
        // Track index 0 was saved outside the pair. With two tracks only index 1 is left to join;
        // with three or four it is 1 and then 2.
        for (int i = 1; i < std::min(3, r.tracks); ++i)
            pair.push_back(&track(i));
        EXPECT_EQ(std::vector<kvl_track*>(manager->crossfade_pair.begin(), manager->crossfade_pair.end()),
                  pair)
            << r.what;
    }

    // A file without the tracks' part changes nothing.
    make(2, false);
    TiXmlElement empty("Set");
    kvl_set::load_tracks(empty, 0);
    EXPECT_FLOAT_EQ(track(0).getValue(), 1.0f);
    // The manager was made without a crossfade, so a pair here could only have come from loading.
    EXPECT_TRUE(manager->crossfade_pair.empty());
    kvl_widget::startingup = starting;
}

TEST_F(Tracks, TruncatedAndMalformedTrackElementsNeverCrash)
{
    make(2);
    // Missing children, values that are no finite number, and selections far outside their lists.
    // All are loaded into the same track in turn, so each also meets the state left by the one
    // before.
    const char* documents[] = {
        "<Track/>",
        "<Track Value=\"nan\"/>",
        "<Track Value=\"inf\"><Layermodes/><Crossfade/></Track>",
        "<Track Value=\"-7\"><Layermodes><Choice2 value=\"99999\"/></Layermodes></Track>",
        "<Track Value=\"0.5\"><Layermodes><Choice2 "
        "value=\"-3\"/></Layermodes><Crossfade><Choice/></Crossfade></Track>",
        "<Track><Crossfade><Choice value=\"1e300\"/></Crossfade><InnerWidget id=\"x\"/></Track>",
    };
    for (const char* text : documents) {
        TiXmlDocument doc;
        doc.Parse(text);
        ASSERT_NE(doc.RootElement(), nullptr) << text;
        track(1).load(*doc.RootElement(), 0);
        // A NaN would also be caught here, as it compares false with both bounds.
        EXPECT_GE(track(1).getValue(), 0.0f) << text;
        EXPECT_LE(track(1).getValue(), 1.0f) << text;
    }
}

TEST_F(Tracks, PatchesStoreTheActiveTrackFirstAndPlayDownwards)
{
    kvl_trackmanager& m = make(3);
    // Track i gets its layer in slot i, so the stored slot number tells later which track an
    // element came from.
    for (int i = 0; i < 3; ++i)
        track(i).addLayer(kvl_wptr<kvl_clip>(clips.emplace_back(std::make_unique<kvl_clip>()).get()), i);
    m.setActiveTrack(1);
    fake_patch patch;
    // Storing starts at the active track 1 and goes down, so the two elements hold tracks 1 and 0.
    m.makePatch(&patch, 2);
    std::vector<const TiXmlElement*> elements;
    for (const TiXmlElement* e = patch.root.FirstChildElement("Track"); e; e = e->NextSiblingElement("Track"))
        elements.push_back(e);
    ASSERT_EQ(elements.size(), 2u);
    // The second track's layer is in slot 1, the first's in slot 0.
    auto position_of = [](const TiXmlElement* t) {
        const TiXmlElement* l = t->FirstChildElement("Layer");
        // Stays -1 when the element has no layer or the attribute is missing, which matches no
        // slot.
        int p = -1;
        if (l)
            l->QueryIntAttribute("positioninstack", &p);
        return p;
    };
    EXPECT_EQ(position_of(elements[0]), 1);
    EXPECT_EQ(position_of(elements[1]), 0);

    // Played into the third track: element 1 there, element 2 into the second.
    for (int i = 0; i < 3; ++i)
        track(i).clear_layers();
    // Layers waiting for deletion go as well, so what is found after loading comes from the patch.
    for (int i = 0; i < 3; ++i)
        track(i).clear_deletearray(1);
    // The first element, with its layer in slot 1, goes into the given track 2; the second, with
    // slot 0, into track 1 below it. Track 0 is not reached.
    m.loadPatch(&patch, m.getTrack(2));
    EXPECT_EQ(patch.played, 1);
    EXPECT_TRUE(track(2).getLayer(1u));
    EXPECT_TRUE(track(1).getLayer(0u));
    EXPECT_FALSE(track(0).getLayer(0u));
    EXPECT_EQ(patch.layers.size(), 2u);
    EXPECT_EQ(patch.clips.size(), 2u);
}

TEST_F(Tracks, PatchFadeTimesAndKeepRunning)
{
    kvl_trackmanager& m = make(2);
    struct row {
        int fade_ms;
        float keep;
        bool fades;
    };
    // A fade starts only above 10 ms, so 10 and 11 sit on both sides of the limit. Keeping clips
    // running stops it even at 500 ms.
    const row rows[] = {{10, 0, false}, {11, 0, true}, {500, 1, false}, {0, 0, false}};
    for (const row& r : rows) {
        fake_patch patch;
        TiXmlElement t("Track");
        patch.addElement(t);
        patch.fade_ms = r.fade_ms;
        patch.keep_running = r.keep;
        patch.fade_mode = track(0).wipemode_names[1];
        // Starting at 1 makes a begun fade visible, as it first drops the track to 0.
        track(0).setValueByCrossfade(1.0f);
        track(0).wipemode.setSelection(0);
        kvl_widget::millis_double = 1000;
        m.loadPatch(&patch, m.getTrack(0));
        EXPECT_EQ(track(0).getValue() == 0.0f, r.fades) << r.fade_ms << " ms";
        // The patch's wipe mode is taken with or without a fade, but not when clips are kept
        // running.
        EXPECT_EQ(track(0).getWipemodeIntVal(), r.keep > 0.5f ? 0 : 1) << r.fade_ms << " ms";
        if (r.fades) {
            kvl_valuegenerator& g = *track(0).getValueGenerator();
            EXPECT_EQ(g.behaviour, vg_go_to);
            EXPECT_DOUBLE_EQ(g.duration, double(r.fade_ms));
            // The generator works from the shared clock, so moving it on by the fade time and
            // running one frame completes the ramp without waiting.
            kvl_widget::millis_double = 1000 + r.fade_ms;
            track(0).before_render_frame();
            EXPECT_FLOAT_EQ(track(0).getValue(), 1.0f) << "ramped to 1 after the fade time";
        }
    }
    // The clock is shared by all widgets and goes back to 0 for the tests that follow.
    kvl_widget::millis_double = 0;
}

// Keep running: a stored layer whose clip shows the movie of the same name
// (folder and extension aside) as the clip running at its position leaves that
// slot alone; every other current layer goes (one per frame), and the new
// layers above slot 0 fade in over the patch's fade time.
TEST_F(Tracks, PatchKeepingRunningClipsLeavesTheMatchingSlotAlone)
{
    make(1);
    kvl_track& t = track(0);
    // Frames of the engine's rate; the media outlive the clips (fixture members).
    auto& intro = *media.emplace_back(std::make_unique<kvl_test::solid_media>(4, 4, 10, 1000.0f / 30));
    auto& other = *media.emplace_back(std::make_unique<kvl_test::solid_media>(4, 4, 10, 1000.0f / 30));
    // The stored clip names "elsewhere/intro.avi". With folder and extension removed both sides
    // are "intro", so that clip counts as the one already running.
    wxString intro_path("/shows/one/intro.mov"), other_path("/shows/one/loop.mov");
    ASSERT_TRUE(intro.openVerifyInit(&intro_path));
    ASSERT_TRUE(other.openVerifyInit(&other_path));
    kvl_clip& running = *clips.emplace_back(std::make_unique<kvl_clip>());
    running.setMedia(&intro, 1);
    kvl_clip& going = *clips.emplace_back(std::make_unique<kvl_clip>());
    going.setMedia(&other, 1);
    // Slot 0 holds the clip with no counterpart in the patch and slot 1 the matching one, so one
    // load shows both outcomes.
    const kvl_wptr<kvl_layer> bottom = t.addLayer(kvl_wptr<kvl_clip>(&going), 0);
    const kvl_wptr<kvl_layer> kept = t.addLayer(kvl_wptr<kvl_clip>(&running), 1);

    fake_patch patch;
    patch.keep_running = 1;
    patch.fade_ms = 300;
    TiXmlDocument doc;
    // A layer names its clip by the id in the clip's InnerWidget element. Id 7 belongs to position
    // 1, where the match is running; id 8 goes to position 2, which is empty.
    doc.Parse("<Track>"
              "<Clip movie=\"elsewhere/intro.avi\"><InnerWidget id=\"7\"/></Clip>"
              "<Layer positioninstack=\"1\" clipid=\"7\"/>"
              "<Clip movie=\"b.mov\"><InnerWidget id=\"8\"/></Clip>"
              "<Layer positioninstack=\"2\" clipid=\"8\"/>"
              "</Track>");
    ASSERT_TRUE(doc.RootElement());
    // The count is taken before loading, as the two clips made by the test are in the same list as
    // those from the hook.
    const size_t clips_before = clips.size();
    kvl_widget::millis = 5000;
    track(0).load_patch(&patch, *doc.RootElement(), 0);

    EXPECT_EQ(t.getLayer(1u).get(), kept.get()) << "the running layer stays";
    EXPECT_EQ(kept->clip.get(), &running);
    EXPECT_FALSE(t.getLayer(0u)) << "the other layer left its slot";
    EXPECT_TRUE(bottom) << "and waits for the next frame";
    // Only the layer of slot 0 is waiting; the kept one must not be on the list.
    EXPECT_EQ(t.deferred_count(), 1u);
    EXPECT_EQ(clips.size() - clips_before, 1u) << "only the clip of id 8 is made";
    // The patch records the layers it created, so the one that was kept is not among them.
    ASSERT_EQ(patch.layers.size(), 1u);
    const kvl_wptr<kvl_layer> added = t.getLayer(2u);
    ASSERT_TRUE(added);
    EXPECT_EQ(added.get(), patch.layers.front().get());
    // The opacity is already 0 before any frame runs, so the new layer cannot flash up at full
    // strength.
    EXPECT_FLOAT_EQ(added->getOpacity(), 0.0f) << "fading in";
    EXPECT_DOUBLE_EQ(added->slider_opacity.getValueGenerator()->duration, 300.0);

    t.before_render_frame();
    EXPECT_FALSE(bottom) << "deleted in the next frame";
    EXPECT_TRUE(kept);
    kvl_widget::millis = 0;
}

TEST_F(Tracks, PatchWithTwoClipsOfOneIdCreatesOnlyTheFirst)
{
    make(2);
    fake_patch patch;
    TiXmlDocument doc;
    // Three clip elements with the ids 5, 5 and 6. The second 5 finds its id taken and makes
    // nothing, which leaves two clips. There are no layer elements, so clips are made without one
    // asking for them.
    doc.Parse("<Track><Clip><InnerWidget id=\"5\"/></Clip><Clip><InnerWidget id=\"5\"/></Clip>"
              "<Clip><InnerWidget id=\"6\"/></Clip></Track>");
    const size_t before = clips.size();
    track(0).load_patch(&patch, *doc.RootElement(), 0);
    EXPECT_EQ(clips.size() - before, 2u);
    EXPECT_EQ(patch.clips.size(), 2u);
    // A missing patch is answered with an exception that the caller can catch.
    EXPECT_THROW(track(0).makePatch(nullptr), std::runtime_error);
}
