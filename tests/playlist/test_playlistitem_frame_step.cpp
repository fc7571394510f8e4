// The frame step on real clips of a movie whose frames differ, on the frame
// clock the test moves: the frame each glide ends on and where it stands
// half-way, the effect name it leaves on the clip, which clips it reaches,
// and its file form.
#include "media_cells_fixture.h"

#include <climits>
#include <map>
#include <string>

#include "playlist/kvl_playlistitem_frame_step.h"

namespace {

using step = kvl_playlistitem_frame_step;
using trigger = kvl_playlistitem_trigger;

// Places stopped clips at known frames, fires step cells on them and compares each clip's frame at
// chosen times of the test clock. stopped_clip() supplies a clip that does not run on by itself,
// so a change of frame comes from the step; make_step() supplies the cell, which does nothing
// until action() is called. A glide is then followed with frames_until(), counted from a time read
// just before action(). The last test needs no clips and works on load() and save() alone.
class FrameStep : public plcell_test::media_cells {
protected:
    // A stopped clip of the movie started by a trigger of that column, at that frame.
    kvl_wptr<kvl_clip> stopped_clip(int col, int row, double at_frame)
    {
        // The mode must be set before action(), which starts the clip. The position is set in
        // milliseconds at 40 ms a frame, so frame 10.5 is 420 ms. If the trigger made no clip, the
        // helper does not fail but returns an empty pointer.
        trigger& t = make_trigger(col, row);
        t.ClipPlayMode = trigger::play_stop;
        t.action();
        const kvl_wptr<kvl_clip> clip = t.get_triggered_clip();
        if (clip)
            clip->setMediaPositionMillis(at_frame * 40);
        return clip;
    }
    step& make_step(int col, int row, int32_t frames, int32_t ms)
    {
        // The fields are written directly, without load() or the editor's range, which is how a
        // test can give INT_MIN frames or a negative duration.
        step& s = make<step>(col, row, kvl_plitem_frame_step);
        s.Frames = frames;
        s.Duration = ms;
        return s;
    }
};

TEST_F(FrameStep, TheClipGlidesToTheWholeFrameThatFarOn)
{
    struct row {
        const char* name;
        double from;
        int32_t frames, ms;
        double mid;  // frame half-way (after one frame for a jump)
        double to;   // frame at the end
    };
    const double last = movie_frames;
    // The target is floor(from + 0.5) + frames: 10.5 with 0 frames gives 11, 10 with -4 gives 6.
    // The limits apply to the frame reached, not to the target: from 3 by -10 the glide heads for
    // -7 and half-way would be at -2, held at 0. A target cut to 0 beforehand would give 1.5
    // there.
    const row rows[] = {
        {"0 frames: a half frame goes up", 10.5, 0, 1000, 10.75, 11},
        {"forward", 10, 5, 1000, 12.5, 15},
        {"backward", 10, -4, 1000, 8, 6},
        {"past the end stops at the end", 245, 20, 1000, last, last},
        {"before the start stops at the start", 3, -10, 1000, 0, 0},
        {"duration 0 jumps at the next frame", 10, 3, 0, 13, 13},
        {"a negative duration from a file jumps", 10, 3, -500, 13, 13},
        {"beyond the editor's range, without overflow", 10, INT_MAX, 1000, -1, last},
        {"beyond the editor's range backwards", 10, INT_MIN, 1000, -1, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fresh();
        const kvl_wptr<kvl_clip> clip = stopped_clip(0, 0, r.from);
        ASSERT_TRUE(clip);
        // Checks the starting frame first, so that a wrong start is not taken for a fault of the
        // step.
        EXPECT_NEAR(clip->getCurrentframe(), r.from, 1e-3);
        step& s = make_step(0, 1, r.frames, r.ms);
        const int64_t issued = now();
        s.action();
        // A duration of 0 or less has no half-way; its whole jump must show after a single frame.
        if (r.ms > 0)
            frames_until(issued + r.ms / 2);
        else
            frame();
        // A mid of -1 marks a row whose half-way frame is not checked.
        if (r.mid >= 0)
            EXPECT_NEAR(clip->getCurrentframe(), r.mid, 1e-2);
        // Without the max, a duration of -500 would ask for a time before the firing. The extra 20
        // ms put the check just past the end of the glide.
        frames_until(issued + std::max(r.ms, 0) + 20);
        EXPECT_NEAR(clip->getCurrentframe(), r.to, 1e-2);
        EXPECT_EQ(clip->default_fx_override, "transition_fade");
    }
}

TEST_F(FrameStep, ASecondStepMidGlideStartsFromTheFrameReached)
{
    // 400 of 1000 ms through a glide of 4 frames is 20 + 1.6 = 21.6.
    const kvl_wptr<kvl_clip> clip = stopped_clip(0, 0, 20);
    step& s = make_step(0, 1, 4, 1000);
    const int64_t issued = now();
    s.action();
    frames_until(issued + 400); // 21.6
    EXPECT_NEAR(clip->getCurrentframe(), 21.6, 1e-2);
    s.action(); // to floor(21.6 + 0.5) + 4 = 26, from 21.6
    // The second glide has its own full duration, from 400 to 1400 ms. At 900 ms it is half-way,
    // at 23.8.
    frames_until(issued + 900);
    EXPECT_NEAR(clip->getCurrentframe(), 21.6 + (26 - 21.6) * 0.5, 1e-2);
    // Past the second glide's end at 1400 ms; the first one would have ended at 1000 ms.
    frames_until(issued + 1500);
    EXPECT_NEAR(clip->getCurrentframe(), 26, 1e-2);
}

TEST_F(FrameStep, OnlyTheColumnsHeldClipsStepAndTheEffectNameStaysAsGiven)
{
    const kvl_wptr<kvl_clip> own = stopped_clip(0, 0, 10);
    const kvl_wptr<kvl_clip> own_second = stopped_clip(0, 1, 30);
    const kvl_wptr<kvl_clip> other_column = stopped_clip(1, 0, 10);
    // This trigger is in the stepped column but its delay of 5000 ms outlasts the few frames run
    // here, so it holds no clip while the steps fire.
    trigger& waiting = make_trigger(0, 2);
    waiting.StartDelay = 5000;
    waiting.action();
    struct row {
        const char* transition;
    };
    const row rows[] = {{"transition_wipe"}, {""}, {"not an installed effect"}};
    // The steps add up because the clips are kept from row to row: own goes 12, 14, 16 and
    // own_second 32, 34, 36.
    int64_t expected_own = 10, expected_second = 30;
    for (const row& r : rows) {
        SCOPED_TRACE(r.transition);
        step& s = make_step(0, 3, 2, 0);
        s.Transition = r.transition;
        s.action();
        frame();
        expected_own += 2;
        expected_second += 2;
        EXPECT_NEAR(own->getCurrentframe(), double(expected_own), 1e-2);
        EXPECT_NEAR(own_second->getCurrentframe(), double(expected_second), 1e-2);
        EXPECT_EQ(own->default_fx_override, r.transition);
        EXPECT_EQ(own_second->default_fx_override, r.transition);
        EXPECT_NEAR(other_column->getCurrentframe(), 10, 1e-2);
        EXPECT_TRUE(other_column->default_fx_override.empty());
        EXPECT_FALSE(waiting.get_triggered_clip()) << "a trigger in its delay has nothing to step";
    }
    // A column without a held clip: nothing happens.
    make_step(2, 3, 5, 0).action();
    frame();
    EXPECT_NEAR(other_column->getCurrentframe(), 10, 1e-2);
}

// The default effect name is put into the configuration before any cell is made, since the
// constructor is what picks it up.
TEST_F(FrameStep, LoadKeepsTheConstructorsValuesForMissingOrBadOnes)
{
    (*conf)->setString("/windows/misc/playlistgrid", "frame_step_default_fx", "transition_wipe");
    struct row {
        const char* name;
        std::map<std::string, std::string> attributes;
        int32_t frames, duration;
        const char* transition;
    };
    // 4294967296 is 2 to the power of 32 and would become 0 if merely cut to 32 bits; the expected
    // 1 shows that it is refused instead. A number that fits is taken without limiting it, as 5000
    // and -20 show.
    const row rows[] = {
        {"nothing given", {}, 1, 1000, "transition_wipe"},
        {"all given", {{"Frames", "-3"}, {"Duration", "250"}, {"Transition", "transition_cut"}}, -3, 250, "transition_cut"},
        {"not whole numbers", {{"Frames", "2.5"}, {"Duration", "soon"}}, 1, 1000, "transition_wipe"},
        {"beyond 32 bits", {{"Frames", "4294967296"}, {"Duration", "-4294967296"}}, 1, 1000, "transition_wipe"},
        {"out of the editor's range, used as loaded", {{"Frames", "5000"}, {"Duration", "-20"}}, 5000, -20,
         "transition_wipe"},
        {"an empty name is a name", {{"Transition", ""}}, 1, 1000, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new cell for each row, or values loaded by the row before would pass for the
        // constructor's.
        step& s = make<step>(0, 0, kvl_plitem_frame_step);
        TiXmlElement e("PlaylistItemFrameStep");
        for (const auto& [k, v] : r.attributes)
            e.SetAttribute(k.c_str(), v.c_str());
        s.load(e, 0);
        EXPECT_EQ(s.Frames, r.frames);
        EXPECT_EQ(s.Duration, r.duration);
        EXPECT_EQ(s.Transition, r.transition);
    }
    step& s = make_step(1, 0, -7, 333);
    s.Transition = "transition_cut";
    TiXmlElement parent("list");
    s.save(parent);
    const TiXmlElement* out = parent.FirstChildElement("PlaylistItemFrameStep");
    ASSERT_NE(out, nullptr);
    // Walking the attributes by position makes their order part of the file form: Frames,
    // Duration, Transition.
    const TiXmlAttribute* a = out->FirstAttribute();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Name(), "Frames");
    EXPECT_STREQ(a->Value(), "-7");
    EXPECT_STREQ(a->Next()->Name(), "Duration");
    EXPECT_STREQ(a->Next()->Value(), "333");
    EXPECT_STREQ(a->Next()->Next()->Name(), "Transition");
    EXPECT_STREQ(a->Next()->Next()->Value(), "transition_cut");
    EXPECT_EQ(s.history.size(), 0u) << "a new frame step stores no first checkpoint";
}

} // namespace
