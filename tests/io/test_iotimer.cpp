// The timer input: the calendar events its evaluation queues on a hand-moved
// clock, the daily trigger, sunrise and sunset, steps of the wall clock, "Do
// only warps", and its event texts.
#include "io/kvl_iotimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "io/kvl_test_timer.h"
#include "support/kvl_test_log.h"

#include <string>

namespace {

using kvl_test::local_ms;
using kvl_test::test_timer;
using ev = kvl_iotimer::t_timer_event;

class TimerInput : public ::testing::Test {
protected:
    // Resets the shared services after each test. A function set there may capture a test's local
    // variables by reference and must not outlive them.
    void TearDown() override { kvl_iobase::services = {}; }
    kvl_test::timer_world world;
};

} // namespace

TEST_F(TimerInput, EachFieldChangeQueuesItsEvents)
{
    // Events follow from changed calendar fields, not from elapsed time: from 10:00:30 to 10:01:30
    // the second is 30 both times, so just the minutely event comes. The expected lists are in the
    // order of queueing. The rows that start at 23:59:59 land on 00:00:00, before the new day's
    // 23:59 trigger, and so bring no daily event.
    const struct {
        const char* what;
        int64_t from;
        int64_t step_ms;
        // Read as hour and minute and compared as minutes of the day: 13:10 is 790 and 12:30 is
        // 750, so the event is due, although minute 10 is less than minute 30. A text of another
        // form, such as "12:" or "12:30:00", brings no daily event.
        const char* trigger;
        std::set<int> mapped; // every event when empty
        std::vector<int> events;
    } rows[] = {
        {"a new second", local_ms(2021, 5, 12, 10, 0, 0), 1000, "23:59", {}, {ev::ev_secondly}},
        {"the same second", local_ms(2021, 5, 12, 10, 0, 0), 999, "23:59", {}, {}},
        {"a new minute",
         local_ms(2021, 5, 12, 10, 0, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely}},
        {"exactly a minute on", local_ms(2021, 5, 12, 10, 0, 30), 60000, "23:59", {}, {ev::ev_minutely}},
        {"a new hour",
         local_ms(2021, 5, 12, 10, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly}},
        {"exactly an hour on", local_ms(2021, 5, 12, 10, 30, 30), 3600000, "23:59", {}, {ev::ev_hourly}},
        {"a new week",
         local_ms(2021, 5, 16, 23, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly, ev::ev_weekly}},
        {"a new month",
         local_ms(2021, 4, 30, 23, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly, ev::ev_monthly}},
        // 2023-12-31 is a Sunday: the ISO week changes with the year.
        {"a new year and week",
         local_ms(2023, 12, 31, 23, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly, ev::ev_weekly, ev::ev_monthly, ev::ev_yearly}},
        // 2021-01-01 still belongs to ISO week 53 of 2020.
        {"a new year in the same week",
         local_ms(2020, 12, 31, 23, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly, ev::ev_monthly, ev::ev_yearly}},
        {"2000 begins the 20th hundred",
         local_ms(1999, 12, 31, 23, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly, ev::ev_monthly, ev::ev_yearly, ev::ev_century}},
        {"2001 is in the same hundred",
         local_ms(2000, 12, 31, 23, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly, ev::ev_weekly, ev::ev_monthly, ev::ev_yearly}},
        {"2099 to 2100",
         local_ms(2099, 12, 31, 23, 59, 59),
         1000,
         "23:59",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_hourly, ev::ev_monthly, ev::ev_yearly, ev::ev_century}},
        {"only mapped events",
         local_ms(2021, 5, 12, 10, 59, 59),
         1000,
         "23:59",
         {ev::ev_minutely},
         {ev::ev_minutely}},
        // The daily trigger: minutes of the day, not hour and minute apart.
        {"daily, started past the trigger",
         local_ms(2021, 5, 12, 13, 10, 0),
         1000,
         "12:30",
         {},
         {ev::ev_secondly, ev::ev_daily}},
        {"daily, at the trigger",
         local_ms(2021, 5, 12, 12, 29, 59),
         1000,
         "12:30",
         {},
         {ev::ev_secondly, ev::ev_minutely, ev::ev_daily}},
        {"daily, before the trigger", local_ms(2021, 5, 12, 12, 28, 0), 1000, "12:30", {}, {ev::ev_secondly}},
        {"daily, a word", local_ms(2021, 5, 12, 13, 10, 0), 1000, "noon", {}, {ev::ev_secondly}},
        {"daily, no ':'", local_ms(2021, 5, 12, 13, 10, 0), 1000, "1230", {}, {ev::ev_secondly}},
        {"daily, hour only", local_ms(2021, 5, 12, 13, 10, 0), 1000, "12:", {}, {ev::ev_secondly}},
        {"daily, with seconds", local_ms(2021, 5, 12, 13, 10, 0), 1000, "12:30:00", {}, {ev::ev_secondly}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        world.daily_trigger(row.trigger);
        world.clock.set_now(row.from);
        // Built after the clock is set, so that the row begins at its own time. The last call, the
        // sun state and the pending day are static members of kvl_iotimer, and a row must not
        // depend on what the row before it left there.
        test_timer timer;
        timer.map(row.mapped);
        world.clock.advance(row.step_ms);
        // The whole list is compared, so an extra event or a different order fails as well as a
        // missing one.
        EXPECT_EQ(timer.frame(), row.events);
    }
}

TEST_F(TimerInput, TheDailyEventComesOnceADayAtTheTriggerTime)
{
    world.daily_trigger("12:30");
    // Two seconds before the trigger: the first frame falls on 12:29:59 and brings nothing, the
    // second on 12:30:00 exactly, which already counts as reached.
    world.clock.set_now(local_ms(2021, 5, 12, 12, 29, 58));
    test_timer timer;
    timer.map({ev::ev_daily});
    world.clock.advance(1000);
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    world.clock.advance(1000);
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_daily});
    EXPECT_FALSE(kvl_iotimer::daily_pending);
    // An hour later the time is still past the trigger. The cleared pending flag is what keeps the
    // event from coming again.
    world.clock.advance(3600000);
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    // The next day makes it pending again; it comes at the trigger time.
    world.clock.set_now(local_ms(2021, 5, 13, 0, 0, 5));
    // Five seconds into the new day the flag is set again, but the trigger time is still ahead, so
    // nothing is queued.
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    EXPECT_TRUE(kvl_iotimer::daily_pending);
    world.clock.set_now(local_ms(2021, 5, 13, 12, 30, 0));
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_daily});

    // A trigger that cannot be read leaves the day pending; mended, it fires.
    world.clock.set_now(local_ms(2021, 5, 14, 13, 0, 0));
    world.daily_trigger("12-30");
    // The frame at 13:00 meets a new day and a trigger with no colon. It must keep the day
    // pending, or the mended trigger below would have nothing left to fire.
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    EXPECT_TRUE(kvl_iotimer::daily_pending);
    world.daily_trigger("12:30");
    // The clock has not moved since the last frame: the trigger is read afresh, and 13:00 is
    // already past 12:30.
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_daily});
}

TEST_F(TimerInput, SunriseAndSunsetFollowTheSunState)
{
    // The default place on the solstice rises at 04:42.8 summer time.
    world.clock.set_now(local_ms(2021, 6, 21, 4, 42, 30));
    test_timer timer;
    timer.map({ev::ev_sunrise, ev::ev_sunset});
    // State 0 is night and 1 is day. The start must count as night, since an event comes from a
    // change of state between two frames.
    EXPECT_EQ(kvl_iotimer::last_sunstate, 0);
    world.clock.advance(20000);
    // The frames at 04:42:50 and 04:43:10 lie on either side of the sunrise, so the event comes
    // with the second of them.
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    world.clock.advance(20000);
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_sunrise});
    world.clock.advance(1000);
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    // At midday the place moves into the polar night: sunset at once.
    world.clock.set_now(local_ms(2021, 6, 21, 12, 0, 0));
    // From early morning to midday the state stays day, so a jump of hours brings no event by
    // itself.
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    (*world.conf)->setString("/windows/misc/", "latitude", "-80");
    // The clock stands still and just the place has changed. The event comes because the state is
    // worked out anew in each frame and compared with the last one.
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_sunset});
    (*world.conf)->setString("/windows/misc/", "latitude", "52.5");
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_sunrise});
}

// The moment the default place's sun sets on the day of `noon`, to the second.
int64_t sunset_after(int64_t noon)
{
    // Bisection between a time in daylight and one at night. It relies on noon being day and noon
    // plus twelve hours being night, with one sunset between them; otherwise the result means
    // nothing.
    int64_t day = noon, night = noon + 12 * 3600 * 1000LL;
    // Each round halves the span and keeps day on the light side and night on the dark side. From
    // twelve hours, 16 rounds bring it down to about 0.66 s.
    while (night - day > 1000) {
        const int64_t mid = day + (night - day) / 2;
        (kvl_iotimer::sunstate_at_ms(mid) == 1 ? day : night) = mid;
    }
    // Cut down to a whole second, the result can lie up to a second from the true moment. The rows
    // that use it therefore start two seconds before and look again two seconds after.
    return night / 1000 * 1000;
}

// The wall clock set back or forward while the steady clock runs on: each
// calendar event comes once, the conditions read the new time, and each
// step is logged with its code (the secondly event is the next test's).
TEST_F(TimerInput, EachEventComesOnceWhateverStepsTheWallClockTakes)
{
    // Worked out with the timer's own sun state, so the rows fit the default place without a fixed
    // time written here.
    const int64_t sunset = sunset_after(local_ms(2021, 6, 21, 12, 0, 0));
    // One step of a row, followed by one frame. The events and the logged code are those of that
    // frame alone.
    struct t_move {
        int64_t advance_ms;  // both clocks run on
        int64_t set_wall_ms; // then the wall clock alone is set there (0: not)
        std::vector<int> events;
        const char* logged; // the code of the line the move logs, or nothing
    };
    // In the first row 10:01:00 fires, the clock goes back to 10:00:40, and 10:00:59, 10:01:00 and
    // 10:01:01 stay silent; 10:02:01 is the first minute that has not come before. Going back
    // holds the events until the clock passes the point it had reached, except after more than a
    // day, where they start over from the new time.
    const struct {
        const char* what;
        int64_t from;
        const char* trigger;
        std::set<int> mapped;
        // A forward step brings each event at most once, however many starts it skips: from 8
        // November to 1 December three Mondays pass and one weekly event comes. For the sun just
        // the states at both ends count, so a step from one night into the next is silent.
        std::vector<t_move> moves;
    } rows[] = {
        {"a minute set back across its start",
         local_ms(2021, 5, 12, 10, 0, 58),
         "23:59",
         {ev::ev_minutely},
         {{2000, 0, {ev::ev_minutely}, nullptr},
          {0, local_ms(2021, 5, 12, 10, 0, 40), {}, "IO097"},
          {19000, 0, {}, nullptr},
          {1000, 0, {}, nullptr},
          {1000, 0, {}, nullptr},
          {60000, 0, {ev::ev_minutely}, nullptr}}},
        {"an hour set back across its start",
         local_ms(2021, 5, 12, 10, 59, 58),
         "23:59",
         {ev::ev_hourly},
         {{2000, 0, {ev::ev_hourly}, nullptr},
          {0, local_ms(2021, 5, 12, 10, 30, 0), {}, "IO097"},
          {1800000, 0, {}, nullptr},
          {3600000, 0, {ev::ev_hourly}, nullptr}}},
        // 2021-11-01 is a Monday: a new week and month. No step brings a
        // warp start or a system start.
        {"a new week and month set back across their start, then set forward over them",
         local_ms(2021, 10, 31, 23, 59, 58),
         "23:59",
         {ev::ev_weekly, ev::ev_monthly, ev::ev_warp_start, ev::ev_system_start},
         {{2000, 0, {ev::ev_weekly, ev::ev_monthly}, nullptr},
          {0, local_ms(2021, 10, 31, 23, 0, 0), {}, "IO097"},
          {3602000, 0, {}, nullptr},
          {0, local_ms(2021, 11, 8, 0, 0, 1), {ev::ev_weekly}, "IO098"},
          {0, local_ms(2021, 12, 1, 0, 0, 1), {ev::ev_weekly, ev::ev_monthly}, "IO098"}}},
        {"a new year and hundred set back across their start, then set forward over one",
         local_ms(2099, 12, 31, 23, 59, 58),
         "23:59",
         {ev::ev_yearly, ev::ev_century},
         {{2000, 0, {ev::ev_yearly, ev::ev_century}, nullptr},
          {0, local_ms(2099, 12, 31, 23, 0, 0), {}, "IO097"},
          {3602000, 0, {}, nullptr},
          {0, local_ms(2101, 6, 1, 12, 0, 0), {ev::ev_yearly}, "IO098"}}},
        {"a sunset set back across",
         sunset - 2000,
         "23:59",
         {ev::ev_sunrise, ev::ev_sunset},
         {{4000, 0, {ev::ev_sunset}, nullptr}, {0, sunset - 60000, {}, "IO097"}, {70000, 0, {}, nullptr}}},
        {"a daily event set back across midnight",
         local_ms(2021, 5, 12, 23, 59, 30),
         "23:59",
         {ev::ev_daily},
         {{1000, 0, {ev::ev_daily}, nullptr},
          {30000, 0, {}, nullptr},
          {0, local_ms(2021, 5, 12, 23, 59, 50), {}, "IO097"},
          {30000, 0, {}, nullptr}}},
        {"a clock set back by more than a day starts over",
         local_ms(2021, 5, 12, 10, 0, 58),
         "23:59",
         {ev::ev_minutely},
         {{2000, 0, {ev::ev_minutely}, nullptr},
          {0, local_ms(2021, 5, 10, 10, 0, 58), {}, "IO099"},
          {2000, 0, {ev::ev_minutely}, nullptr}}},
        {"a clock set forward by hours",
         local_ms(2021, 5, 12, 10, 0, 0),
         "12:30",
         {},
         {{1000, 0, {ev::ev_secondly}, nullptr},
          {0, local_ms(2021, 5, 12, 15, 30, 30), {ev::ev_minutely, ev::ev_hourly, ev::ev_daily}, "IO098"},
          {1000, 0, {ev::ev_secondly}, nullptr}}},
        {"a clock set forward over a night",
         sunset - 2000,
         "23:59",
         {ev::ev_sunrise, ev::ev_sunset},
         {{4000, 0, {ev::ev_sunset}, nullptr},
          {0, sunset + 24 * 3600 * 1000LL + 600000, {}, "IO098"},
          {70000, 0, {}, nullptr}}},
        {"a second's jitter is no step",
         local_ms(2021, 5, 12, 10, 0, 59),
         "23:59",
         {ev::ev_secondly, ev::ev_minutely},
         {{1000, 0, {ev::ev_secondly, ev::ev_minutely}, nullptr},
          {0, local_ms(2021, 5, 12, 10, 0, 59) + 500, {}, nullptr},
          {1000, 0, {}, nullptr},
          {1000, 0, {ev::ev_secondly}, nullptr}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        world.daily_trigger(row.trigger);
        world.clock.set_now(row.from);
        test_timer timer;
        timer.map(row.mapped);
        for (size_t i = 0; i < row.moves.size(); ++i) {
            SCOPED_TRACE(i);
            const t_move& m = row.moves[i];
            // A new capture for each move ties a logged line to the step that caused it.
            kvl_test::log_capture capture;
            kvl_test::log_capture::scope scope(capture);
            // Time runs first and the wall clock is set afterwards, both before the single frame.
            // A move with an advance of 0 is thus a pure step, with no real time passed.
            world.clock.advance(m.advance_ms);
            if (m.set_wall_ms)
                world.clock.set_now(m.set_wall_ms);
            EXPECT_EQ(timer.frame(), m.events);
            // The conditions read the wall clock as it stands, held or not.
            EXPECT_EQ(kvl_iotimer::get_warped_or_normal_time_ms(), world.clock.now_ms() / 1000 * 1000);
            // Lines may still wait inside wxLog; without the flush they could be missing from
            // take() or show up under a later move.
            wxLog::FlushActive();
            std::vector<std::string> codes;
            for (const auto& rec : capture.take())
                if (rec.text.StartsWith("IO09"))
                    codes.push_back(rec.text.Left(5).utf8_string());
            // A move without a code expects an empty list, so a step line logged for mere jitter
            // fails too.
            EXPECT_EQ(codes, m.logged ? std::vector<std::string>{m.logged} : std::vector<std::string>{});
        }
    }
}

// The secondly event keeps to real time through every step of the wall
// clock: one a second on the steady clock, the step itself no second, the
// new clock's seconds counted from the first one that comes at least half a
// second after the last event. Frames every 100 ms from a whole second; the
// real milliseconds at which the events come.
TEST_F(TimerInput, TheSecondlyEventKeepsToRealTimeThroughEveryStep)
{
    // Six seconds in frames of 100 ms are 60 frames, so an event's time is known to a tenth of a
    // second.
    constexpr int64_t frame_ms = 100, run_ms = 6000, day_ms = 24 * 3600 * 1000LL;
    const std::vector<int64_t> every_second{1000, 2000, 3000, 4000, 5000, 6000};
    // Steps by whole seconds keep the fraction of the clock, so the beat does not shift, even over
    // 2.5 days. The other rows shift it. After the step to 10:00:12.1 the next whole second is 0.9
    // s away, at real time 3400. After the step to 10:00:52.7 it would come at 2400, just 0.4 s
    // after the event at 2000, so it is skipped and 3400 is the next.
    const struct {
        const char* what;
        int64_t step_at_ms; // real time of the step
        int64_t step_ms;    // by how much the wall clock steps
        const char* logged;
        std::vector<int64_t> comes;
    } rows[] = {
        {"no step", 2500, 0, nullptr, every_second},
        {"set back by 20 s", 2500, -20000, "IO097", every_second},
        {"set back by three hours", 2500, -3 * 3600 * 1000LL, "IO097", every_second},
        {"set back by more than a day", 2500, -2 * day_ms - day_ms / 2, "IO099", every_second},
        {"set forward by 20 s", 2500, 20000, "IO098", every_second},
        {"set forward by days", 2500, 2 * day_ms + day_ms / 2, "IO098", every_second},
        // From 10:00:32.5 to 10:00:12.1: the new clock's seconds come 0.4 s later.
        {"set back into a second's start", 2500, -20400, "IO097", {1000, 2000, 3400, 4400, 5400}},
        // From 10:00:32.1 to 10:00:52.7: its next second 0.4 s after the last
        // event is passed over, the one after it comes.
        {"set forward close to a second's end", 2100, 20600, "IO098", {1000, 2000, 3400, 4400, 5400}},
        // Under the step tolerance: the second comes when the clock gets
        // past it again.
        {"set back by half a second", 2500, -500, nullptr, {1000, 2000, 3500, 4500, 5500}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A start on a whole second makes real time and the clock's seconds agree until the step,
        // which is why the first events come at 1000 and 2000.
        world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 30));
        test_timer timer;
        timer.map({ev::ev_secondly});
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        std::vector<int64_t> came;
        // Starts at one frame and not at 0, because the clock is advanced before each evaluation.
        for (int64_t real = frame_ms; real <= run_ms; real += frame_ms) {
            world.clock.advance(frame_ms);
            // The step falls between the advance and the frame, so the frame at step_at_ms already
            // sees the new time. The row without a step sets the clock to the time it has.
            if (real == row.step_at_ms)
                world.clock.set_now(world.clock.now_ms() + row.step_ms);
            for (const int e : timer.frame())
                if (e == ev::ev_secondly)
                    came.push_back(real);
        }
        // The exact times are compared, so an event doubled by the step, one lost to it and one
        // merely late all fail.
        EXPECT_EQ(came, row.comes);
        wxLog::FlushActive();
        std::vector<std::string> codes;
        for (const auto& rec : capture.take())
            if (rec.text.StartsWith("IO09"))
                codes.push_back(rec.text.Left(5).utf8_string());
        EXPECT_EQ(codes, row.logged ? std::vector<std::string>{row.logged} : std::vector<std::string>{});
    }
}

TEST_F(TimerInput, TheStepLinesNameTheStepAndTheTimes)
{
    world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 30));
    test_timer timer;
    timer.map();
    // This frame gives the timer a time to measure the first step from. It runs before the capture
    // begins, so that nothing it might log is counted.
    timer.frame();
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    // Three steps with a frame after each and no time passing between them: 20 s back, 60 hours
    // forward, and the same 60 hours back. The two backward steps get different codes because the
    // second is longer than a day.
    world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 10));
    timer.frame();
    world.clock.set_now(local_ms(2021, 5, 14, 22, 0, 10));
    timer.frame();
    world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 10));
    timer.frame();
    wxLog::FlushActive();
    std::vector<wxString> lines;
    // Other log lines may be captured too, so just those with the step codes are kept for the
    // comparison.
    for (const auto& rec : capture.take())
        if (rec.text.StartsWith("IO09"))
            lines.push_back(rec.text);
    // The texts are compared whole: the length is given in a unit that suits it, seconds or days
    // with a fraction, and the times are local ones.
    EXPECT_EQ(lines,
              (std::vector<wxString>{
                  "IO097: The clock was set back by 20 s, to 2021-05-12 10:00:10: the timer events up to "
                  "2021-05-12 10:00:30 came already and do not come again, the secondly event goes on at "
                  "its pace",
                  "IO098: The clock was set forward by 2.5 days, from 2021-05-12 10:00:10 to 2021-05-14 "
                  "22:00:10: each timer event that fell in between comes once now, sunrise and sunset "
                  "only where day or night changed, the secondly event at its pace",
                  "IO099: The clock was set back by 2.5 days, to 2021-05-12 10:00:10: the timer events "
                  "start over from there",
              }));
}

TEST_F(TimerInput, ASunsetAfterLocalMidnightComesAtItsTime)
{
    // Fairbanks on the night of 20 to 21 June 2026: the sun sets at 00:47:45
    // summer time on the 21st (NOAA), not at midnight.
    kvl_test::pinned_tz zone("America/Anchorage");
    (*world.conf)->setString("/windows/misc/", "latitude", "64.8378");
    (*world.conf)->setString("/windows/misc/", "longitude", "-147.7164");
    // The zone must be pinned before this call, since local_ms turns calendar fields into a time
    // by the local zone.
    world.clock.set_now(local_ms(2026, 6, 20, 23, 59, 30));
    test_timer timer;
    timer.map({ev::ev_sunrise, ev::ev_sunset});
    // Half a minute before midnight the sun is still up here, so the timer starts with the state
    // day.
    EXPECT_EQ(kvl_iotimer::last_sunstate, 1);
    world.clock.advance(60000);
    // At 00:00:30 the date has changed but the sun has not set. A sunset searched for within one
    // calendar day could wrongly end the day at midnight.
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    world.clock.set_now(local_ms(2026, 6, 21, 0, 46, 30));
    EXPECT_EQ(timer.frame(), std::vector<int>{});
    // This frame is 75 seconds after the sunset and the one before it was 75 seconds ahead of it,
    // which pins the event to its time within a few minutes.
    world.clock.set_now(local_ms(2026, 6, 21, 0, 49, 0));
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_sunset});
    world.clock.set_now(local_ms(2026, 6, 21, 3, 1, 0));
    // The night lasts little more than two hours, and the next change of state is reported as
    // usual.
    EXPECT_EQ(timer.frame(), std::vector<int>{ev::ev_sunrise});
}

TEST_F(TimerInput, DoOnlyWarpsHoldsTheTimerAndItsQueue)
{
    bool only_warps = true;
    // Captures the flag by reference, so the test can switch the mode later without setting the
    // service again.
    kvl_iobase::services.do_only_warps = [&] { return only_warps; };
    world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 0));
    test_timer timer;
    kvl_test::services pointers;
    // The static trigger_system_start finds the timer through this pointer, so it must be set
    // before the call.
    pointers.set(kvl_widget::io_timer, &timer);
    timer.map({ev::ev_secondly, ev::ev_system_start});

    kvl_iotimer::trigger_system_start();
    EXPECT_EQ(timer.queued(0, ev::ev_system_start), 1u);
    world.clock.advance(5000);
    // Taken after the clock has moved on by five seconds. If a held frame evaluated the timer, the
    // last call would no longer match it.
    const int64_t seen = kvl_iotimer::lastcall_ms;
    // Two frames, so that neither the first nor a later one lets the queue go: the system start
    // stays queued and no secondly event is added.
    timer.on_frame_end();
    timer.on_frame_end();
    EXPECT_EQ(timer.queued(0, ev::ev_system_start), 1u);
    EXPECT_EQ(timer.queued(0, ev::ev_secondly), 0u);
    EXPECT_EQ(kvl_iotimer::lastcall_ms, seen);

    only_warps = false;
    // The first frame after the hold applies the waiting event and takes the current time,
    // 10:00:05, as its last call.
    timer.on_frame_end();
    EXPECT_EQ(timer.queued(0, ev::ev_system_start), 0u);
    EXPECT_EQ(timer.get_last_value(0, ev::ev_system_start), 0.0f); // applied: the pair has a value now
    EXPECT_EQ(kvl_iotimer::lastcall_ms, local_ms(2021, 5, 12, 10, 0, 5));
}

TEST_F(TimerInput, SystemStartIsQueuedOnlyWithALine)
{
    world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 0));
    kvl_iotimer::trigger_system_start(); // no timer at all: nothing happens
    test_timer timer;
    kvl_test::services pointers;
    pointers.set(kvl_widget::io_timer, &timer);
    timer.map({ev::ev_secondly});
    kvl_iotimer::trigger_system_start();
    // The timer is registered now but has no line for the system start, so the trigger leaves the
    // queue empty.
    EXPECT_EQ(timer.take(), std::vector<int>{});
    timer.map({ev::ev_system_start});
    kvl_iotimer::trigger_system_start();
    EXPECT_EQ(timer.take(), std::vector<int>{ev::ev_system_start});
    // Returns whether the event has a line, and queues it in that case alone: the daily event
    // asked for next is refused and does not show up in the list below.
    EXPECT_TRUE(timer.test_and_batch_event(ev::ev_system_start));
    EXPECT_FALSE(timer.test_and_batch_event(ev::ev_daily));
    EXPECT_EQ(timer.take(), std::vector<int>{ev::ev_system_start});
}

TEST_F(TimerInput, EventTextsAndSuggestions)
{
    test_timer timer;
    const wxArrayString suggestions = timer.giveEventSuggestions();
    // The suggestions are in alphabetical order, not in the order of the event numbers, so a new
    // event has to be put in its place by name.
    const std::vector<wxString> expected = {"century",      "daily",      "hourly",  "minutely",
                                            "monthly",      "secondly",   "sunrise", "sunset",
                                            "system start", "warp start", "weekly",  "yearly"};
    ASSERT_EQ(suggestions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(suggestions[i], expected[i]);
        // Both start at 7, a value no expected result has, so an output that stringToEvent leaves
        // unwritten shows up.
        int a = 7, b = 7;
        timer.stringToEvent(expected[i], &a, &b);
        EXPECT_EQ(a, 0);
        // Goes from text to numbers and back, so two events that shared a number would fail here
        // even if both texts were accepted.
        EXPECT_EQ(timer.eventToString(a, b), expected[i]);
    }
    // The text must match exactly: a capital letter, a doubled space or a trailing one is enough
    // to miss. A miss writes -33 to both outputs instead of leaving them alone.
    const struct {
        const char* text;
        int a, b;
    } texts[] = {{"sunrise", 0, 8},         {"Sunrise", -33, -33}, {"system start", 0, 11},
                 {"warp  start", -33, -33}, {"", -33, -33},        {"secondly ", -33, -33}};
    for (const auto& row : texts) {
        int a = 7, b = 7;
        timer.stringToEvent(row.text, &a, &b);
        EXPECT_EQ(a, row.a) << row.text;
        EXPECT_EQ(b, row.b) << row.text;
    }
    // The first number plays no part in the text: 5 gives the same name as the 0 that
    // stringToEvent writes.
    EXPECT_EQ(timer.eventToString(5, 8), "sunrise");
    // A number that has no event gives the placeholder text, and so does the -33 pair from a
    // failed lookup, so a caller can pass such a result on unchecked.
    EXPECT_EQ(timer.eventToString(0, 12), "---");
    EXPECT_EQ(timer.eventToString(0, -1), "---");
    EXPECT_EQ(timer.eventToString(-33, -33), "---");
    EXPECT_EQ(timer.get_name_of_handler(), "Timer");
}
