// The clip fade on real layers and the frame clock the test moves: which
// layers it ramps, from where and to what, what it removes afterwards, its
// remaining time and bar, its file form and its panel's copy to the selection.
#include "media_cells_fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "io/kvl_iotimer.h"
#include "playlist/kvl_playlistitem_fade.h"
#include "widgets/kvl_valuegenerator.h"

namespace {

using fade = kvl_playlistitem_fade;
using trigger = kvl_playlistitem_trigger;

// Fixture for the fade tests. Each test starts layers through triggers, fires a fade set up by
// make_fade and then moves the clock by hand, so every expected opacity is plain arithmetic on the
// time passed since the action.
class Fade : public plcell_test::media_cells {
protected:
    void TearDown() override
    {
        // stepcount and warpspeed are static, so a warp set by one test would still speed up the
        // bars of the next one if it were not undone here.
        kvl_iotimer::stepcount = 0;
        kvl_iotimer::warpspeed = 1.0;
        media_cells::TearDown();
    }
    // Sets the three fields directly, without load, and does not fire the cell. The column
    // matters: the fade acts on layers started by triggers of its own column.
    fade& make_fade(int col, int row, int64_t ms, double to, bool clear)
    {
        fade& f = make<fade>(col, row, kvl_plitem_fade);
        f.FadeTargetTime = ms;
        f.FadeTargetValue = to;
        f.ClearAfterFade = clear ? 1 : 0;
        return f;
    }
};

// What a row expects of one named layer: its opacity half-way and after the
// fade time (negative: not checked), and whether it is still there then.
struct layer_expect {
    // Layers start at 0.8, so a full ramp gives 0.8 + (to - 0.8) / 2 half-way: 0.4 for a target of
    // 0, 0.5 for 0.2 and 0.65 for 0.5.
    double mid;
    double end;
    bool alive;
};

TEST_F(Fade, WhichLayersRampFromWhereAndWhichGoAfterwards)
{
    using layers = std::map<std::string, kvl_wptr<kvl_layer>>;
    struct row {
        const char* name;
        int64_t ms;
        double to;
        bool clear;
        std::function<void(layers&)> before; // starts the layers, then one frame shows them
        std::function<void(fade&, layers&)> mid; // half-way through
        std::map<std::string, layer_expect> expect;
        double bar_mid;    // fraction of the bar half-way
        // Fade time minus the 500 ms passed. It is not held at zero, so a fade of 0 ms stands at
        // -500 here.
        long duration_mid; // remaining time half-way
    };
    // Fires a new trigger and hands back a weak pointer to its layer. The pointer turns false once
    // the layer is deleted, which is how the rows see a removal.
    const auto start = [this](int col, int row, long place = 1) {
        trigger& t = make_trigger(col, row, place);
        t.action();
        return t.get_triggered_layer();
    };
    const row rows[] = {
        {"no live layer: bar and time run, nothing else", 1000, 0.0, true,
         [&](layers& l) { l["other column"] = start(1, 0); },
         nullptr, {{"other column", {0.8, 0.8, true}}}, 0.5, 500},
        {"layers of other columns and of no trigger stay", 1000, 0.2, true,
         [&](layers& l) {
             l["own"] = start(0, 0);
             l["other column"] = start(1, 0);
             l["no trigger"] = manager->addLayer(kvl_wptr<kvl_clip>(places[1].get()), kvl_trackmanager::none,
                                                 kvl_trackmanager::none);
             // Set by hand to the 0.8 that triggered layers have, so that an untouched layer reads
             // the same in every row.
             l["no trigger"]->slider_opacity.setValue(0.8f);
         },
         nullptr, {{"own", {0.5, 0.2, false}}, {"other column", {0.8, 0.8, true}}, {"no trigger", {0.8, 0.8, true}}},
         0.5, 500},
        {"two triggers of the column fade together", 1000, 0.0, true,
         [&](layers& l) {
             l["first"] = start(0, 0);
             l["second"] = start(0, 1, 2);
         },
         nullptr, {{"first", {0.4, 0.0, false}}, {"second", {0.4, 0.0, false}}}, 0.5, 500},
        {"a trigger's second layer only", 1000, 0.0, true,
         [&](layers& l) {
             trigger& t = make_trigger(0, 0);
             // At 100 s this layer's own fade-out is far from over when the row ends at 1001 ms,
             // so it must still be alive. Its opacity is moving for a reason of its own and is
             // therefore not checked.
             t.FadeOutTime = 100000; // its earlier layer goes out slowly on its own
             t.action();
             l["earlier"] = t.get_triggered_layer();
             t.action();
             l["later"] = t.get_triggered_layer();
         },
         nullptr, {{"earlier", {-1, -1, true}}, {"later", {0.4, 0.0, false}}}, 0.5, 500},
        {"without clear the faded layers stay", 1000, 0.5, false, [&](layers& l) { l["own"] = start(0, 0); },
         nullptr, {{"own", {0.65, 0.5, true}}}, 0.5, 500},
        {"time 0 jumps and clears at the next frame", 0, 0.25, true, [&](layers& l) { l["own"] = start(0, 0); },
         nullptr, {{"own", {-1, -1, false}}}, 1.0, -500},
        {"a second fade half-way starts from the opacity reached", 1000, 0.0, false,
         [&](layers& l) { l["own"] = start(0, 0); },
         [&](fade&, layers&) { make_fade(0, 3, 1000, 1.0, false).action(); },
         // 0.4 reached, then half-way from 0.4 to 1 at the first fade's end.
         {{"own", {0.4, 0.7, true}}}, 0.5, 500},
        {"after-action, pause and cue jump leave ramp and removal alone", 1000, 0.0, true,
         [&](layers& l) { l["own"] = start(0, 0); },
         [&](fade& f, layers&) {
             // The three calls do change the display: the bar is back at 0 and the remaining time
             // at the full 1000. The layer still passes 0.4 and is removed on time, so ramp and
             // removal do not hang on what the bar reads.
             f.post_action();
             f.pause(1);
             std::set<wxString> shared;
             f.on_navigate(0, shared);
         },
         {{"own", {0.4, 0.0, false}}}, 0.0, 1000},
        {"a layer started after the fade is not removed with it", 1000, 0.0, true,
         [&](layers& l) { l["faded"] = start(0, 0); },
         [&](fade&, layers& l) { l["started later"] = start(0, 1, 2); },
         {{"faded", {0.4, 0.0, false}}, {"started later", {-1, 0.8, true}}}, 0.5, 500},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        layers l;
        r.before(l);
        frame();
        fade& f = make_fade(0, 2, r.ms, r.to, r.clear);
        // Read before the action while the clock stands still. All later times in the row count
        // from this value.
        const int64_t issued = now();
        f.action();
        EXPECT_EQ(f.time_action_issued, issued);
        frames_until(issued + 500);
        // Runs before the bar and the remaining time are read, so bar_mid and duration_mid
        // describe the state after the hook.
        if (r.mid)
            r.mid(f, l);
        EXPECT_NEAR(f.progress_fraction(), r.bar_mid, 1e-9);
        EXPECT_EQ(f.get_item_action_duration(), r.duration_mid);
        for (const auto& [name, e] : r.expect) {
            SCOPED_TRACE(name);
            if (e.mid < 0)
                continue;
            // Names in expect must match those stored by before or mid. Indexing the map with an
            // unknown name adds an empty pointer, which fails here but would pass for a removed
            // layer in the second loop.
            ASSERT_TRUE(l[name]);
            EXPECT_NEAR(l[name]->getOpacity(), e.mid, 1e-4);
        }
        frames_until(issued + 1000);
        frame(1); // the first frame strictly after the fade's end
        for (const auto& [name, e] : r.expect) {
            SCOPED_TRACE(name);
            EXPECT_EQ(bool(l[name]), e.alive);
            // A removed layer has no opacity to read, so the end value of a row with alive false
            // is compared only if the layer is wrongly still there.
            if (l[name] && e.end >= 0)
                EXPECT_NEAR(l[name]->getOpacity(), e.end, 1e-3);
        }
    }
}

TEST_F(Fade, TheRemovalWaitsForTheFadeAndADeletedClipTakesItsRemovalAlong)
{
    const kvl_wptr<kvl_layer> kept = [&] {
        trigger& t = make_trigger(0, 0);
        t.action();
        return t.get_triggered_layer();
    }();
    trigger& other = make_trigger(0, 1, 2);
    other.action();
    const kvl_wptr<kvl_layer> doomed = other.get_triggered_layer();
    frame();
    fade& f = make_fade(0, 2, 300, 0.0, true);
    const int64_t issued = now();
    f.action();
    EXPECT_EQ(f.pending_removals.size(), 2u);
    // The layer of the second trigger goes early, with its clip.
    manager->removeLayer(doomed);
    registry->clear_widgets_marked_for_deletion();
    copies[1].reset();
    // The limit is strict: at exactly 300 ms the layer still exists, and one millisecond later it
    // is gone.
    frames_until(issued + 300);
    EXPECT_TRUE(kept) << "not before the fade time has passed";
    frame(1);
    EXPECT_FALSE(kept);
    EXPECT_EQ(manager->getAllLayerCount(), 0);
    // A new start of the column, and the fade's stale entry, are left alone.
    other.action();
    // Runs well past the 300 ms of the first action. An old entry that acted again would take the
    // newly started layer away.
    frame(1000);
    EXPECT_TRUE(other.get_triggered_layer());
    f.action();
    // The first action left two entries. After the second there is one, so entries do not pile up
    // from action to action.
    EXPECT_EQ(f.pending_removals.size(), 1u) << "only the live layer waits";
}

TEST_F(Fade, TheBarRunsOnWarpedTimeWhileTheRampKeepsThePlainClock)
{
    trigger& t = make_trigger(0, 0);
    t.action();
    const kvl_wptr<kvl_layer> layer = t.get_triggered_layer();
    frame();
    fade& f = make_fade(0, 2, 1000, 0.0, false);
    kvl_iotimer::stepcount = 5;
    kvl_iotimer::warpspeed = 4.0;
    const int64_t issued = now();
    f.action();
    EXPECT_EQ(f.progress_fraction(), 0) << "nothing at the action's own frame";
    frames_until(issued + 100);
    // Bar: 100 ms * 4 / 1000 = 0.4. The ramp ignores the warp and has done a tenth of its way, 0.8
    // * 0.9 = 0.72.
    EXPECT_NEAR(f.progress_fraction(), 0.4, 1e-9);
    EXPECT_NEAR(layer->getOpacity(), 0.72, 1e-4);
    frames_until(issued + 500);
    // 500 * 4 / 1000 = 2.0: the fraction is not capped at 1, so whoever draws it has to expect
    // more than a full bar.
    EXPECT_NEAR(f.progress_fraction(), 2.0, 1e-9) << "the bar is full long before the ramp ends";
    EXPECT_NEAR(layer->getOpacity(), 0.4, 1e-4);
    kvl_iotimer::warpspeed = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NEAR(f.progress_fraction(), 0.5, 1e-9) << "a warp factor that is no number counts as 1";
}

TEST_F(Fade, LoadKeepsDefaultsForMissingOrBadValuesAndSavesInOrder)
{
    struct row {
        const char* name;
        std::map<std::string, std::string> attributes;
        int64_t time;
        double value;
        unsigned char clear;
    };
    // A value is taken whole or not at all: "12x" does not become 12, and 5000000000 is refused
    // although the field has 64 bits. Range is another matter, since a negative time and an
    // opacity above 1 pass unchanged.
    const row rows[] = {
        {"nothing given", {}, 1000, 0.0, 0},
        {"all given", {{"FadeTargetTime", "2500"}, {"FadeTargetValue", "0.75"}, {"ClearAfterFade", "1"}}, 2500, 0.75, 1},
        {"not numbers", {{"FadeTargetTime", "12x"}, {"FadeTargetValue", "half"}, {"ClearAfterFade", "yes"}}, 1000, 0.0, 0},
        {"not finite", {{"FadeTargetValue", "nan"}}, 1000, 0.0, 0},
        {"infinite", {{"FadeTargetValue", "inf"}}, 1000, 0.0, 0},
        {"beyond 32 bits", {{"FadeTargetTime", "5000000000"}}, 1000, 0.0, 0},
        {"a flag other than 1", {{"ClearAfterFade", "2"}}, 1000, 0.0, 0},
        {"outside 0 to 1 is kept", {{"FadeTargetValue", "1.5"}, {"FadeTargetTime", "-20"}}, -20, 1.5, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new cell for each row, so that an attribute left out shows the constructed default and
        // not what the row before loaded.
        fade& f = make<fade>(0, 0, kvl_plitem_fade);
        TiXmlElement e("PlaylistItemFade");
        for (const auto& [k, v] : r.attributes)
            e.SetAttribute(k.c_str(), v.c_str());
        // The map hands its attributes over sorted by name, ClearAfterFade first, which is not the
        // order save writes. Loading therefore must not depend on the order.
        f.load(e, 0);
        EXPECT_EQ(f.FadeTargetTime, r.time);
        EXPECT_DOUBLE_EQ(f.FadeTargetValue, r.value);
        EXPECT_EQ(f.ClearAfterFade, r.clear);
    }
    fade& f = make_fade(1, 1, 1500, 0.25, true);
    TiXmlElement parent("list");
    f.save(parent);
    const TiXmlElement* out = parent.FirstChildElement("PlaylistItemFade");
    ASSERT_NE(out, nullptr);
    // Walks the attributes by position, because looking them up by name would not show their
    // order. The text of the opacity is not compared here; the reload below checks its value.
    const TiXmlAttribute* a = out->FirstAttribute();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), "FadeTargetTime");
    EXPECT_STREQ(a->Value(), "1500");
    EXPECT_STREQ(a->Next()->Name(), "FadeTargetValue");
    EXPECT_STREQ(a->Next()->Next()->Name(), "ClearAfterFade");
    EXPECT_STREQ(a->Next()->Next()->Value(), "1");
    fade& back = make<fade>(2, 1, kvl_plitem_fade);
    back.load(const_cast<TiXmlElement&>(*out), 0);
    EXPECT_EQ(back.FadeTargetTime, 1500);
    EXPECT_DOUBLE_EQ(back.FadeTargetValue, 0.25);
    EXPECT_EQ(back.ClearAfterFade, 1);
}

TEST_F(Fade, ANegativeTimeFromAFileJumpsAndTheRemainingTimeGoesBelowZero)
{
    trigger& t = make_trigger(0, 0);
    t.action();
    const kvl_wptr<kvl_layer> layer = t.get_triggered_layer();
    frame();
    // The file form lets a negative time through, so the action has to cope with it: the layer
    // goes at the next frame, just as with a time of 0.
    fade& f = make_fade(0, 2, -50, 0.3, true);
    f.action();
    EXPECT_EQ(f.get_item_action_duration(), -50);
    frame(20);
    EXPECT_FALSE(layer) << "removed at the first frame after the action";
    // -50 minus the 20 ms passed. The bar must not follow the same division, which would give 20 /
    // -50; it counts as full instead.
    EXPECT_EQ(f.get_item_action_duration(), -70);
    EXPECT_EQ(f.progress_fraction(), 1.0);
}

} // namespace
