// The beat timeline on a frame clock the test sets: section lengths over the
// tempo range, time and position under every pitch, Break and the strip, play,
// pause and go-to-start, the ruler's labels, the navigator's drags and the
// sequencer's frame step.
#include "timeline_fixture.h"

#include <cmath>
#include <vector>

#include "audio/kvl_sequencer.h"
#include "audio/kvl_timeline.h"
#include "audio/kvl_timeline_navigator.h"
#include "audio/kvl_timelinesection.h"
#include "support/kvl_test_track_patch.h"

namespace {

using kvl_timelinetest::pointer;

class Timeline : public kvl_timelinetest::world {
protected:
    // One frame of play every `step` ms until `ms` have passed.
    static void play_for(kvl_timeline& t, double& now, double ms, double step = 40)
    {
        // Advances in whole steps and leaves the caller's clock where it stopped, so a length that
        // is no multiple of step runs over: 1500 ms at 40 is 38 frames, 1520 ms.
        for (double end = now + ms; now < end;) {
            now += step;
            t.update_times(now);
        }
    }
    static kvl_timelinesection& section(kvl_timeline& t) { return *t.sections.front(); }
};

TEST_F(Timeline, SixteenBeatsAtTheTempoRangesEndsAndMiddle)
{
    kvl_timelinesection s;
    struct row {
        double bpm, length_ms;
    };
    // Sixteen beats last 16 * 60000 / bpm ms: 16 * 2000 = 32000 at 30 BPM, 16 * 500 = 8000 at 120.
    for (const row& r : {row{30, 32000}, row{120, 8000}, row{240, 4000}}) {
        s.bpm_slider.setRealValue(r.bpm, 1);
        EXPECT_NEAR(s.getSectionLengthInMillis(), r.length_ms, 0.01) << r.bpm << " BPM";
    }
    // The slider keeps the tempo inside its range.
    s.bpm_slider.setRealValue(1000, 1);
    EXPECT_NEAR(s.getSectionLengthInMillis(), 4000, 0.01);
}

TEST_F(Timeline, PlaysASecondPerSecondAndIsAQuarterInAfterTwoSeconds)
{
    kvl_timeline t;
    // Has to stop the test on failure, since section() takes front() of this vector and that is
    // undefined for an empty one.
    ASSERT_EQ(t.sections.size(), 1u);
    ASSERT_TRUE(t.is_playing()) << "a new timeline plays";
    double now = 10000;
    t.update_times(now);
    // The first update after a reset only takes its clock as the start.
    EXPECT_EQ(section(t).get_time(), 0);
    EXPECT_EQ(section(t).last_step, 0);
    play_for(t, now, 2000);
    EXPECT_NEAR(section(t).get_time(), 2000, 1e-6);
    // 2000 of 8000 ms, so the check also rests on a new timeline having 120 BPM and pitch 1.
    EXPECT_NEAR(t.get_position(), 0.25, 1e-4);
}

TEST_F(Timeline, PitchScalesTheRateAndNegativeTimeWrapsAboveMinusTheLength)
{
    struct row {
        double pitch, play_ms, time_ms;
    };
    // The expected time is pitch * play_ms with whole sections of 8000 ms taken off toward zero,
    // the sign kept: 2 * 5000 = 10000 leaves 2000, -9000 leaves -1000, and -6000 is still inside
    // the section.
    const row rows[] = {
        {1, 9000, 1000},   // wraps at the length
        {0.5, 2000, 1000}, // half the rate
        {2, 5000, 2000},   // 10000 wraps to 2000
        {0, 3000, 0},      // stands still
        {-1, 2000, -2000}, // backwards
        {-1, 9000, -1000}, // wraps at minus the length
        {-2, 3000, -6000},
    };
    for (const row& r : rows) {
        kvl_timeline t;
        section(t).pitch_slider.setRealValue(r.pitch, 1);
        double now = 10000;
        // Spends the update that only starts the clock; otherwise play_for's first frame would go
        // to that and each moving row would fall short by 40 ms times its pitch.
        t.update_times(now);
        play_for(t, now, r.play_ms);
        EXPECT_NEAR(section(t).get_time(), r.time_ms, 1e-3) << "pitch " << r.pitch;
        const double x = t.get_position();
        EXPECT_GT(x, -1.0) << "pitch " << r.pitch;
        EXPECT_LT(x, 1.0) << "pitch " << r.pitch;
        // A wrap that added a whole length would turn -1000 into 7000 and pass the two bounds
        // above, so the sign is checked by itself.
        if (r.pitch < 0) {
            EXPECT_LE(x, 0.0) << "pitch " << r.pitch;
        }
    }
}

TEST_F(Timeline, BreakHoldsTheSectionAndItsReleaseSetsPitchOneExactly)
{
    kvl_timeline t;
    kvl_timelinesection& s = section(t);
    // Neither 0 nor 1, so the hold and the release both have to change the pitch, and a release
    // that put the old value back would show.
    s.pitch_slider.setRealValue(-1.37, 1);
    double now = 10000;
    t.update_times(now);
    play_for(t, now, 1000);
    const double before = s.get_time();

    ZEIGERSTATUS press = pointer(kvl_zs::press);
    s.break_button.pointer_callback(press);
    EXPECT_EQ(s.get_pitch(), 0.0f);
    play_for(t, now, 1500);
    EXPECT_EQ(s.get_time(), before) << "held: the section stands";

    ZEIGERSTATUS release = pointer(kvl_zs::release);
    s.break_button.pointer_callback(release);
    EXPECT_EQ(s.get_pitch(), 1.0f);
    play_for(t, now, 1000);
    // From about -1370 to -370 ms: under a positive pitch a negative time runs on toward 0 and
    // does not jump to the other sign.
    EXPECT_NEAR(s.get_time(), before + 1000, 1e-6);
}

TEST_F(Timeline, ReleasingTheStripJumpsToAQuarterAndColumn128)
{
    kvl_timeline t;
    kvl_timelinesection& s = section(t);
    double now = 10000;
    t.update_times(now);
    play_for(t, now, 520);
    ZEIGERSTATUS press = pointer(kvl_zs::press);
    s.strip_button.pointer_callback(press);
    EXPECT_NEAR(s.get_time(), 520, 1e-6) << "a press does nothing";
    ZEIGERSTATUS release = pointer(kvl_zs::release);
    s.strip_button.pointer_callback(release);
    EXPECT_NEAR(s.get_time(), 0.25 * s.getSectionLengthInMillis(), 1e-9);
    // A quarter of the 512 display columns; the write column has to jump together with the time,
    // or the beat display would go on at the old place.
    EXPECT_EQ(s.write_column, 128);
}

TEST_F(Timeline, GoToStartResetsAndStopsAndPlayGoesOnFromTheStart)
{
    kvl_timeline t;
    double now = 10000;
    t.update_times(now);
    play_for(t, now, 3000);
    ZEIGERSTATUS release = pointer(kvl_zs::release);
    t.go_to_start_button.pointer_callback(release);
    EXPECT_FALSE(t.is_playing());
    EXPECT_EQ(section(t).get_time(), 0);
    play_for(t, now, 2000);
    EXPECT_EQ(section(t).get_time(), 0) << "stopped";
    t.play_button.pointer_callback(release);
    ASSERT_TRUE(t.is_playing());
    // 25 frames of 40 ms, of which 24 count: 960 ms.
    play_for(t, now, 1000);
    EXPECT_NEAR(section(t).get_time(), 1000 - 40, 1e-6)
        << "the first frame after the start only starts the clock";
}

// Paused time is not counted: play goes on where it stopped, and nothing
// moves while stopped.
TEST_F(Timeline, PauseAndResumeGoOnWithoutAJump)
{
    kvl_timeline t;
    kvl_timelinesection& s = section(t);
    s.pitch_slider.setRealValue(0.5, 1);
    double now = 10000;
    t.update_times(now);
    play_for(t, now, 2000);
    ASSERT_NEAR(s.get_time(), 1000, 1e-6);
    ASSERT_GT(s.last_step, 0);

    ZEIGERSTATUS release = pointer(kvl_zs::release);
    t.play_button.pointer_callback(release);
    ASSERT_FALSE(t.is_playing());
    play_for(t, now, 3000);
    EXPECT_NEAR(s.get_time(), 1000, 1e-6);
    EXPECT_EQ(s.last_step, 0) << "the beat display stands while stopped";

    t.play_button.pointer_callback(release);
    ASSERT_TRUE(t.is_playing());
    // This one update is taken by the restart of the clock, so the 1000 ms played after it count
    // in full: 1000 * 0.5 brings the time from 1000 to 1500.
    now += 40;
    t.update_times(now);
    EXPECT_NEAR(s.get_time(), 1000, 1e-6) << "no jump by the paused 3 s";
    play_for(t, now, 1000);
    EXPECT_NEAR(s.get_time(), 1500, 1e-6);
}

TEST_F(Timeline, RulerLabelsInSecondsMinutesOrHoursByTheSpan)
{
    struct row {
        double span, t;
        const char* label;
    };
    // The span alone picks the form, also for a time beyond it: 200000 ms is 200 s, 03:20, under a
    // span of 60000. Fractions are cut, not rounded, so 59999.9 ms stays at 59 s instead of
    // becoming 01:00.
    const row rows[] = {
        {30000, 12500, "12s:500ms"},      // under a minute
        {59999, 0, "00s:000ms"},          //
        {60000, 200000, "03:20s"},        // a minute up to an hour
        {200000, 200000, "03:20s"},       //
        {3599999, 59999.9, "00:59s"},     // whole milliseconds
        {3600000, 3723000, "01:02:03s"},  // an hour and more
        {7200000, 36000000, "10:00:00s"}, //
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_timeline::ruler_label(r.span, r.t), r.label) << r.span << " " << r.t;
}

TEST_F(Timeline, NavigatorDrags)
{
    // The navigator spans pixels 100 to 300: 10 % is 20 pixels.
    struct row {
        const char* what;
        // Left edge and width of the window as fractions of the whole: 0.2 and 0.5 put its edges
        // at pixels 140 and 240.
        double pos, scale;
        int state, x;           // the press (or double click)
        std::vector<int> drags; // pointer x of each motion
        // 0 is the left edge, 1 the body, 2 the right edge and -1 no drag.
        int mode;
        double pos_after, scale_after;
    };
    // The first row's edges are at 200 and 210, both 5 px from the press, and 2 px to the left are
    // 0.01. A motion that would carry an edge past its limit is dropped whole: the right edge goes
    // from 242 to 280, +0.19, and the motion to 340 changes nothing. A width that comes out at
    // exactly 0 becomes 0.01 instead, so the left edge ends at 0.49 under a right edge of 0.5.
    const row rows[] = {
        {"left edge within 5 px wins over the right edge",
         0.5,
         0.05,
         kvl_zs::press,
         205,
         {203},
         0,
         0.49,
         0.06},
        {"body, clamped at 1", 0.8, 0.2, kvl_zs::press, 280, {340}, 1, 1.0, 0.2},
        {"body, clamped at 0", 0.3, 0.4, kvl_zs::press, 200, {60}, 1, 0.0, 0.4},
        {"right edge, stops past the end", 0.2, 0.5, kvl_zs::press, 242, {280, 340}, 2, 0.2, 0.69},
        {"right edge, stops past the left edge", 0.2, 0.5, kvl_zs::press, 240, {130}, 2, 0.2, 0.5},
        {"left edge right by 10 %", 0, 1, kvl_zs::press, 100, {120}, 0, 0.1, 0.9},
        {"left edge, stops before 0", 0.1, 0.5, kvl_zs::press, 120, {80}, 0, 0.1, 0.5},
        {"outside the window", 0, 0.3, kvl_zs::press, 250, {270}, -1, 0, 0.3},
        {"double click resets", 0.3, 0.4, kvl_zs::double_click, 150, {}, -1, 0, 1},
        {"right edge floor", 0, 0.5, kvl_zs::press, 200, {100}, 2, 0, 0.01},
        {"left edge floor, right edge kept", 0, 0.5, kvl_zs::press, 100, {200}, 0, 0.49, 0.01},
    };
    for (const row& r : rows) {
        kvl_timeline_navigator n;
        n.extents = BBOX(100, 0, 300, 10);
        n.pos = r.pos;
        n.scale = r.scale;
        ZEIGERSTATUS first = pointer(r.state, r.x);
        n.pointer_callback(first);
        for (int x : r.drags) {
            ZEIGERSTATUS motion = pointer(kvl_zs::drag, x);
            n.pointer_callback(motion);
        }
        EXPECT_EQ(n.drag_mode, r.mode) << r.what;
        EXPECT_NEAR(n.getPosAndScale().x, r.pos_after, 1e-6) << r.what;
        EXPECT_NEAR(n.getPosAndScale().y, r.scale_after, 1e-6) << r.what;
        ZEIGERSTATUS up = pointer(kvl_zs::release, r.x);
        n.pointer_callback(up);
        EXPECT_EQ(n.drag_mode, r.mode) << r.what << ": a release keeps the mode";
    }
}

// Every timeline is advanced before any of them sets its receivers.
TEST_F(Timeline, TheSequencerAdvancesEveryTimelineBeforeAnyAnimates)
{
    kvl_sequencer q;
    ZEIGERSTATUS release = pointer(kvl_zs::release);
    q.create_timeline_button.pointer_callback(release);
    ASSERT_EQ(q.timelines.size(), 2u) << "\"Create Timeline\" made one";
    EXPECT_TRUE(registry->before_render_set.contains(q.runtime_id));

    kvl_test::track_patch patch;
    const char* entries[] = {"Layer 1 - Scale", "Layer 1 - Rotation"};
    struct entry {
        int timeline;
        double times[2];
    };
    std::vector<entry> journal;
    for (int i = 0; i < 2; ++i) {
        q.timelines[i]->createSequence(&patch, "seq");
        q.timelines[i]->containers[0]->sequences[0]->receiver_list.setSelection(wxString(entries[i]));
        kvl_timelinetest::receiver& r = receiver_at(kvl_sequence::receiver_address(entries[i]));
        // i is copied because the callback runs after the loop variable is gone; q and journal are
        // referenced and outlive the calls.
        r.on_set = [&, i](float) {
            journal.push_back(
                {i, {q.timelines[0]->sections[0]->get_time(), q.timelines[1]->sections[0]->get_time()}});
        };
    }
    q.timelines[1]->sections[0]->pitch_slider.setRealValue(2, 1);

    // The first frame only starts the clocks and fills journal entries 0 and 1; the second plays
    // 500 ms and fills 2 and 3.
    for (int64_t ms : {10000, 10500}) {
        kvl_widget::millis = ms;
        registry->render();
    }
    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[2].timeline, 0);
    EXPECT_EQ(journal[3].timeline, 1);
    for (int k = 2; k < 4; ++k) {
        // Had each timeline advanced and animated in turn, entry 2 would still hold 0 for the
        // second timeline.
        EXPECT_NEAR(journal[k].times[0], 500, 1e-6) << k;
        EXPECT_NEAR(journal[k].times[1], 1000, 1e-6)
            << k << ": the second timeline moved before the first animated";
    }

    // A stopped timeline keeps setting its receivers at its position.
    q.timelines[0]->play_button.toggled = 0;
    kvl_widget::millis = 11000;
    registry->render();
    ASSERT_EQ(journal.size(), 6u);
    EXPECT_NEAR(journal[4].times[0], 500, 1e-6);
}

// The sequencer, its timelines, their containers and sequences all go with it.
TEST_F(Timeline, TheSequencerFreesEverythingItMade)
{
    const size_t before = registry->widget_count();
    auto* q = new kvl_sequencer;
    q->createTimeline();
    kvl_test::track_patch patch;
    for (auto& t : q->timelines) {
        t->createSequence(&patch, "a");
        t->createSequence(&patch, "b");
    }
    registry->render_trav_last(kvl_wptr<kvl_widget>(q));
    ASSERT_GT(registry->widget_count(), before);
    // This is the registry's own reset(), not that of the unique_ptr holding it; registry.reset()
    // would destroy the registry and leave the next line a null pointer.
    registry->reset();
    EXPECT_EQ(registry->widget_count(), before);
}

} // namespace
