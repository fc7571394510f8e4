// A clip's effect slots, inputs and audio level on a stand-in effect manager:
// the slot an address names, resets, the choosers that rebuild the chain, the
// "Effectbank" and finalizer inputs after their settle time, the play button,
// the audio level with and without cascading fade, the effect keys of the
// state map and what a clip gives back when it goes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "support/kvl_test_clip_effects.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

class ctl : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
};

class ClipEffects : public ::testing::Test {
protected:
    // The registry has to be installed before a test makes a clip or a control, and the effect
    // names have to be there before choosers offer them.
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        kvl_test::set_frame_clock(1000);
        for (const char* n : {"0-No-Effect", "A", "B", "C"})
            fx.names.Add(n);
    }
    // Rows of the choosers are deleted through the registry, while it is installed.
    void TearDown() override { registry->clear_widgets_marked_for_deletion(); }

    // Slots named as given, with the panel's choosers made.
    static void slots(kvl_clip& clip, std::vector<const char*> names)
    {
        // The names are written straight into the clip afterwards and the choosers' selections are
        // not set to match. A test that reads selections sets them itself.
        clip.create_subwidgets();
        clip.effect_names.Clear();
        for (const char* n : names)
            clip.effect_names.Add(n);
    }

    // The finalizer's four controls for the clip.
    std::vector<std::unique_ptr<ctl>> finalizer_controls(kvl_clip& clip)
    {
        // Kept under owner and effect name, so another clip's finalizer would not find these
        // controls. The returned vector owns them and the caller has to hold it for as long as the
        // clip uses them. Their order is the parameter order: red, green, blue, blur.
        std::vector<std::unique_ptr<ctl>> made;
        auto& kept = fx.kept[{&clip, "sys_visual_finalizer"}];
        for (int i = 0; i < 4; ++i) {
            made.push_back(std::make_unique<ctl>());
            kept.params.emplace_back(made.back().get());
        }
        return made;
    }

    // A value on a receiver, applied by its before-render step once settled.
    static void send(kvl_ioreceiver_widget& receiver, float v)
    {
        // The value alone changes nothing in the clip yet. The clock moves on from where it
        // stands, so several sends in a row each get their own settle time.
        receiver.setValue(v);
        kvl_test::set_frame_clock(kvl_frameclock::millis_double + 200);
        receiver.before_render_frame();
    }

    // Declared before services so that it is destroyed after it: members go in reverse order, and
    // the registry must outlive the service pointers that name it.
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_test::clip_effects fx;
};

// Slot texts count from 1 and the result from 0, so "3" gives 2; -33 means no slot. A number has
// to fill the whole text, "active" matches in any case, and the active index is checked as well: 3
// with three names resolves to nothing, although a fourth chooser exists.
TEST_F(ClipEffects, SlotTextsResolveOnlyToSlotsWithANameAndAChooser)
{
    const struct {
        const char* text;
        int active;
        int want;
    } rows[] = {
        {"active", 2, 2}, {"ACTIVE", 0, 0}, {"3", 0, 2},    {"1", 0, 0},  {"0", 0, -33},
        {"4", 0, -33},    {"x", 0, -33},    {"2x", 0, -33}, {"", 0, -33}, {"active", 3, -33},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        kvl_clip clip;
        slots(clip, {"A", "B", "C"});
        clip.active_fx_index = r.active;
        EXPECT_EQ(clip.resolve_fxindex(r.text), r.want);
        if (r.want >= 0)
            EXPECT_EQ(clip.getFX(r.text), clip.effect_combos[size_t(r.want)]);
        else
            EXPECT_FALSE(clip.getFX(r.text));
    }
    // More names than choosers: the fifth name has no chooser to reach it.
    kvl_clip clip;
    // The smaller of the two counts is the limit. With five names and four choosers "4" still
    // gives 3, while "5" has a name but no chooser.
    slots(clip, {"A", "B", "C", "A", "B"});
    EXPECT_EQ(clip.resolve_fxindex("4"), 3);
    EXPECT_EQ(clip.resolve_fxindex("5"), -33);
}

// Asking for a slot is enough to make the panel's choosers; no earlier call to create_subwidgets
// is needed.
TEST_F(ClipEffects, ResolvingMakesTheFourChoosersAndSlotButtonsOnce)
{
    kvl_clip clip;
    EXPECT_TRUE(clip.effect_combos.empty());
    EXPECT_EQ(clip.resolve_fxindex("1"), 0);
    ASSERT_EQ(clip.effect_combos.size(), 4u);
    ASSERT_EQ(clip.effect_slot_buttons.size(), 4u);
    // The same array by address, not a copy, so the choosers offer whatever the effect manager's
    // list holds.
    EXPECT_EQ(clip.effect_combos[0]->getItemArray(), &fx.names);
    const kvl_wptr<kvl_combo> first = clip.effect_combos[0];
    // A second call has to keep the existing objects, since others may already point to them; the
    // comparison with the first chooser proves more than the count.
    clip.create_subwidgets();
    EXPECT_EQ(clip.effect_combos.size(), 4u);
    EXPECT_EQ(clip.effect_combos[0], first);
}

// The slot text is turned into an effect name, and clip and name together find the controls. Slots
// count from 1 but parameters from 0, so "active" with index 1 means slot 2, and parameter 1 of
// effect B is its second control.
TEST_F(ClipEffects, ParametersComeFromTheEffectManagerForTheSlotsEffect)
{
    kvl_clip clip;
    slots(clip, {"A", "B"});
    ctl a1, b1, b2, colour;
    fx.kept[{&clip, "A"}].params = {kvl_wptr<kvl_widget>(&a1)};
    fx.kept[{&clip, "B"}].params = {kvl_wptr<kvl_widget>(&b1), kvl_wptr<kvl_widget>(&b2)};
    fx.kept[{&clip, "B"}].colors = {kvl_wptr<kvl_widget>(&colour)};
    clip.active_fx_index = 1;
    EXPECT_EQ(clip.getFXParam("1", 0).get(), &a1);
    EXPECT_EQ(clip.getFXParam("active", 1).get(), &b2);
    EXPECT_EQ(clip.getFXColor("2", 0).get(), &colour);
    EXPECT_FALSE(clip.getFXParam("1", 1));
    EXPECT_FALSE(clip.getFXParam("3", 0));
    kvl_clip other; // the same effects, another owner: none of these
    // Same effect name as in the first clip, but nothing is kept for this owner, so the lookup
    // comes back empty.
    slots(other, {"A"});
    EXPECT_FALSE(other.getFXParam("1", 0));
}

TEST_F(ClipEffects, ResetEffectsLeavesOneEmptySlotAndTouchesOnlyExistingChoosers)
{
    kvl_clip never_opened;
    never_opened.effect_names.Add("A");
    never_opened.active_fx_index = 1;
    // Resetting must not make the panel as a side effect: the names and the active index change,
    // and the list of choosers stays empty.
    never_opened.reset_effects();
    ASSERT_EQ(never_opened.effect_names.GetCount(), 1u);
    EXPECT_EQ(never_opened.effect_names[0], "0-No-Effect");
    EXPECT_EQ(never_opened.active_fx_index, 0);
    EXPECT_TRUE(never_opened.effect_combos.empty());

    kvl_clip clip;
    slots(clip, {"A", "B"});
    clip.effect_combos[0]->setSelection(wxString("A"));
    clip.effect_combos[1]->setSelection(wxString("B"));
    clip.reset_effects();
    ASSERT_EQ(clip.effect_names.GetCount(), 1u);
    // All four choosers go back to the empty entry, although just one slot name is left.
    for (const kvl_wptr<kvl_combo>& c : clip.effect_combos)
        EXPECT_EQ(c->getStringSelection(), "0-No-Effect");
}

// The chain is built anew from what all four choosers show, not just the one that changed. The
// first slot is kept even when empty, so the chain has at least one entry.
TEST_F(ClipEffects, ChoosersRebuildTheChainKeepingTheFirstSlotAlways)
{
    const struct {
        const char* what;
        std::vector<const char*> shown;
        int chosen;
        std::vector<const char*> want;
    } rows[] = {
        {"empty slots after the first drop out", {"A", "0-No-Effect", "B", "0-No-Effect"}, 2, {"A", "B"}},
        {"an empty first slot stays",
         {"0-No-Effect", "B", "0-No-Effect", "0-No-Effect"},
         1,
         {"0-No-Effect", "B"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_clip clip;
        clip.create_subwidgets();
        for (size_t i = 0; i < r.shown.size(); ++i)
            clip.effect_combos[i]->setSelection(wxString(r.shown[i]));
        // The chooser is identified by its id, the first slot's id plus its index, in the first
        // field; the last field says what happened. Both travel as floats.
        clip.callback(KVL_CALLBACK{float(kvl_clip::first_slot_id + r.chosen), 0, 0, float(kvl_cb::chosen)});
        std::vector<std::string> got;
        for (const wxString& n : clip.effect_names)
            got.push_back(n.ToStdString());
        EXPECT_EQ(got, std::vector<std::string>(r.want.begin(), r.want.end()));
        EXPECT_EQ(clip.active_fx_index, r.chosen);
    }
}

// The input counts from 1 and is cut to a whole number first: 1.9 becomes 1 and selects index 0.
// Too large a value is held to the number of choosers, not of names, so 250 gives index 3 with
// three names. 0 and below reset the clip to a single slot.
TEST_F(ClipEffects, EffectbankSelectsClampedSlotsOrResets)
{
    const struct {
        float sent;
        bool panel;
        int want_active;
        size_t want_slots;
    } rows[] = {
        {250, true, 3, 3}, {1.9f, true, 0, 3}, {3, true, 2, 3},
        {0, true, 0, 1},   {-7, true, 0, 1},   {2, false, 0, 1}, // no choosers yet: every value counts as 0
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sent << (r.panel ? " with panel" : " without panel"));
        kvl_clip clip;
        if (r.panel)
            slots(clip, {"A", "B", "C"});
        else
            clip.effect_names.Add("A");
        // Differs from every expected index, so a row that expects 0 cannot pass by the input
        // doing nothing.
        clip.active_fx_index = 1;
        send(clip.effectbank, r.sent);
        EXPECT_EQ(clip.active_fx_index, r.want_active);
        EXPECT_EQ(clip.effect_names.GetCount(), r.want_slots);
    }
}

// An input takes effect only if the effect manager keeps a finalizer control for this clip, and
// just then is the finalizer switched on. Each input drives its own parameter, so the four values
// differ to expose a mix-up.
TEST_F(ClipEffects, ColourInputsSetTheFinalizerAndSwitchItOn)
{
    kvl_clip plain;
    send(plain.blur, 0.3f); // the effect manager has no such control: nothing
    EXPECT_FALSE(plain.finalizer_on);

    kvl_clip clip;
    const auto controls = finalizer_controls(clip);
    struct {
        kvl_ioreceiver_widget* input;
        size_t param;
        float v;
    } rows[] = {{&clip.red, 0, 0.1f}, {&clip.green, 1, 0.2f}, {&clip.blue, 2, 0.4f}, {&clip.blur, 3, 0.3f}};
    for (const auto& r : rows) {
        send(*r.input, r.v);
        EXPECT_FLOAT_EQ(controls[r.param]->getValue(), r.v);
    }
    EXPECT_TRUE(clip.finalizer_on);
    // Drops what was recorded up to here, so the journal below holds only the two frames that
    // follow.
    fx.clear();
    for (int frame = 0; frame < 2; ++frame) {
        // Each update needs a new frame number to count as a frame of its own.
        ++kvl_frameclock::framecounter;
        clip.updatecliptex();
    }
    ASSERT_EQ(fx.journal.size(), 2u);
    EXPECT_EQ(fx.journal.back().effect, "sys_visual_finalizer");
}

TEST_F(ClipEffects, PlayButtonStopsRememberingTheModeAndResumesIt)
{
    kvl_clip clip;
    clip.setPlayMode("bounce");
    const float bounce = clip.mode.getValue();
    ASSERT_TRUE(clip.is_playing());
    // Any value set on the button counts as a press, so the same 0 first stops the clip and then
    // starts it again.
    clip.play_button.setValue(0); // a press: off
    EXPECT_FALSE(clip.is_playing());
    EXPECT_EQ(clip.getModeAsString(), "stop");
    EXPECT_FLOAT_EQ(clip.remembered_mode_value, bounce);
    clip.play_button.setValue(0); // on again
    EXPECT_TRUE(clip.is_playing());
    EXPECT_FLOAT_EQ(clip.mode.getValue(), bounce);

    // At the ends of the scale the remembered value stays.
    clip.mode.setValue(1.0f);
    clip.play_button.setValue(0);
    EXPECT_FLOAT_EQ(clip.remembered_mode_value, bounce);
}

// The mode name is in the tooltip and follows each change; the child is still found under plain
// "mode", so lookups do not depend on the current mode.
TEST_F(ClipEffects, ModeControlCarriesTheModeName)
{
    kvl_clip clip;
    EXPECT_EQ(clip.mode.get_tooltip(), "Mode:loop");
    clip.setPlayMode("jitter");
    EXPECT_EQ(clip.mode.get_tooltip(), "Mode:jitter");
    EXPECT_EQ(clip.getChild(wxString("mode")).get(), static_cast<kvl_widget*>(&clip.mode));
}

// With cascading fade the clip's own fade is multiplied by the smallest level found: 0.9 *
// min(0.5, 1.0) is 0.45. One layer at 0 therefore silences the clip, even next to a layer that is
// audible.
TEST_F(ClipEffects, AudioLevelFollowsLayersTracksAndOutputWhenCascading)
{
    kvl_layer on_track, without_track;
    const struct {
        const char* what;
        bool cascading;
        std::vector<kvl_layer*> layers;
        double want;
    } rows[] = {
        {"cascading: the smallest of layer, fader and output", true, {&on_track}, 0.45},
        {"not cascading: the clip's own fade", false, {&on_track}, 0.9},
        {"a layer without a track silences", true, {&on_track, &without_track}, 0.0},
        {"no layer: silent", true, {}, 0.0},
        {"no layer, not cascading: silent as well", false, {}, 0.0},
    };
    // The layer's level is itself the smaller of two values, 0.8 and 0.5, so the first row expects
    // 0.5 to win over the output's 1.0.
    kvl_clip::layer_audio_level = [&](kvl_layer& l) { return &l == &on_track ? std::min(0.8, 0.5) : 0.0; };
    kvl_clip::output_opacity = [] { return 1.0; };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_clip clip;
        clip.use_cascading_fade = r.cascading;
        clip.clip_audio_fade = 0.9;
        for (kvl_layer* l : r.layers)
            clip.layers.insert(kvl_wptr<kvl_layer>(l));
        EXPECT_NEAR(clip.audio_level(), r.want, 1e-9);
        clip.layers.clear();
    }
    // The hooks are static and outlive the test, and the layer hook refers to a local variable, so
    // both have to be cleared before returning.
    kvl_clip::output_opacity = nullptr;
    kvl_clip::layer_audio_level = nullptr;
}

// Slots and parameters count from 1 in the keys. Only slots with a name are written: the third
// chooser exists but has no key. The mode's key carries the name of the current mode.
TEST_F(ClipEffects, StateMapHoldsEachSlotsChooserAndItsParameters)
{
    kvl_clip clip;
    slots(clip, {"A", "B"});
    clip.effect_combos[0]->setSelection(wxString("A"));
    clip.effect_combos[1]->setSelection(wxString("B"));
    ctl b1;
    b1.setValue(0.25f);
    fx.kept[{&clip, "B"}].params = {kvl_wptr<kvl_widget>(&b1)};
    std::map<std::string, float> state;
    clip.storeState("/p/", state);
    EXPECT_FLOAT_EQ(state.at("/p/effect/1"), clip.effect_combos[0]->getValue());
    EXPECT_FLOAT_EQ(state.at("/p/effect/2"), clip.effect_combos[1]->getValue());
    EXPECT_FLOAT_EQ(state.at("/p/effect/2/param/1"), 0.25f);
    EXPECT_EQ(state.count("/p/effect/3"), 0u);
    EXPECT_EQ(state.count("/p/mode:loop"), 1u);

    kvl_clip closed; // no choosers: no effect keys
    std::map<std::string, float> plain;
    closed.storeState("", plain);
    // An exact count, so an effect key for a clip without choosers would be noticed whatever its
    // name.
    EXPECT_EQ(plain.size(), 5u);
}

TEST_F(ClipEffects, AGoingClipIsDroppedByTheEffectManagerAndTheSync)
{
    std::vector<std::string> cleared;
    kvl_clip::synced_playback_position_clear = [&](const wxString& a) { cleared.push_back(a.ToStdString()); };
    const kvl_widget* gone = nullptr; // the widget part: a virtual base, found while alive
    {
        // The inner block ends the clip's life while the hook is still installed; clearing the
        // hook any earlier would leave nothing to record the address.
        kvl_clip clip;
        clip.sync_address = "/kvl/track/1/layer/1/clip/position";
        gone = &clip;
    }
    kvl_clip::synced_playback_position_clear = nullptr;
    // Comparing whole lists also demands that the effect manager is told once and about no other
    // widget.
    EXPECT_EQ(fx.removed, std::vector<const kvl_widget*>{gone});
    EXPECT_EQ(cleared, std::vector<std::string>{"/kvl/track/1/layer/1/clip/position"});
}

} // namespace
