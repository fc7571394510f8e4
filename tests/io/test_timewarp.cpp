// The time warp: runs of the three step types on a hand-moved clock, the
// speed and run-length texts, a start at a date across a clock change, the
// clean stop, and the setup form filled and read back through its runner.
#include "io/kvl_iotimer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <vector>

#include "dialogs/kvl_dialog_timewarp.h"
#include "io/kvl_test_timer.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

namespace {

using kvl_test::local_ms;
using kvl_test::test_timer;
using ev = kvl_iotimer::t_timer_event;

// Shared ground for the time warp tests: settings() stores a run's configuration, RunTimeWarp()
// starts from it, and a clock advance followed by timer->frame() moves the simulated time on. The
// run's state is reached through static members of kvl_iotimer, so it would leak into the next
// test if TearDown did not stop the run.
class TimeWarp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is put at a fixed local moment before the timer is built, so that nothing read
        // during construction can depend on the machine's own date.
        world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 0));
        timer.emplace();
        pointers.set(kvl_widget::io_timer, &*timer);
    }
    void TearDown() override
    {
        // The run is stopped while the timer still exists and is still registered; the pointers go
        // back next, and the timer is destroyed last, when nothing points to it any more.
        kvl_iotimer::StopTimeWarp();
        pointers.restore();
        timer.reset();
        // The runners set by the form tests capture their test's locals by reference, so none may
        // stay installed after that test returns.
        kvl_dialog_timewarp::run_modal = nullptr;
    }
    // Start type 0 means now and 1 means at a date. The start date is in seconds since the epoch,
    // hence the division of local_ms() by 1000 at the callers. Speed and count are stored as text,
    // which also lets a test store values that cannot be read.
    void settings(const char* speed, const char* count, int steptype, int starttype = 0,
                  int64_t startdate = 0, const char* starttime = "00:00:00")
    {
        auto& c = *world.conf;
        c->setString(kvl_iotimer::warp_section, "warpspeed", speed);
        c->setString(kvl_iotimer::warp_section, "stepcount", count);
        c->setLong(kvl_iotimer::warp_section, "steptype", steptype);
        c->setLong(kvl_iotimer::warp_section, "starttimetype", starttype);
        c->setLong64(kvl_iotimer::warp_section, "startdate", startdate);
        c->setString(kvl_iotimer::warp_section, "starttime", starttime);
    }
    // Frames of `step` ms until the run ends; the frame clock at its end.
    int64_t run_until_stopped(int64_t step, int64_t limit)
    {
        // The result is real frame time, not simulated time, and grows in units of `step`. The
        // limit ends the loop for a run that does not stop by itself, so the caller's comparison
        // fails instead of the test hanging.
        const int64_t started = world.clock.frame_ms();
        while (kvl_iotimer::get_warp_running() && world.clock.frame_ms() - started < limit) {
            world.clock.advance(step);
            timer->frame();
        }
        return world.clock.frame_ms() - started;
    }

    // Members are destroyed in reverse order, so the world with its clock and configuration
    // outlives the timer and the pointers declared below it.
    kvl_test::timer_world world;
    // Optional so that SetUp can build it after setting the clock and TearDown can destroy it at a
    // chosen point.
    std::optional<test_timer> timer;
    kvl_test::services pointers;
};

} // namespace

TEST_F(TimeWarp, EachStepTypeEndsTheRunAtItsLength)
{
    // Real seconds: speed 3600, ten seconds, frames of 100 ms; the simulated
    // time moves about an hour per real second.
    settings("3600.0 (1sec ~ 1hr)", "10", kvl_iotimer::step_seconds_real);
    timer->map({ev::ev_hourly});
    const int64_t start = local_ms(2021, 5, 12, 10, 0, 0);
    kvl_iotimer::RunTimeWarp();
    ASSERT_TRUE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 3600.0);
    world.clock.advance(1000);
    timer->frame();
    // One real second at speed 3600 is 3600 * 1000 simulated ms, which takes 10:00:00 to 11:00:00.
    EXPECT_EQ(kvl_iotimer::lastcall_ms, start + 3600 * 1000);
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "11:00:00");
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-05-12");
    // The run still goes on at exactly 10000 ms and ends with the next frame, at 10100. The 1000
    // ms advanced above were spent before the helper began to count, so it sees 9100.
    EXPECT_EQ(run_until_stopped(100, 20000), 10000 + 100 - 1000);
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "");
    // The end of a run empties the time text but leaves the date text at the last simulated day.
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-05-12");

    // Simulated seconds: speed 60, 120 seconds: a little over two real seconds.
    settings("60", "120", kvl_iotimer::step_seconds_simulated);
    kvl_iotimer::RunTimeWarp();
    // 120 simulated seconds at speed 60 are 2000 ms of real time. As above, reaching the length is
    // not enough: the frame at 2100 ms, 126 simulated seconds in, is the one that ends the run.
    EXPECT_EQ(run_until_stopped(100, 20000), 2100);

    // Events: three frames that queued a minutely event, one simulated
    // minute a frame (the seconds stay equal: no secondly event counts).
    settings("60", "3", kvl_iotimer::step_events);
    // Only the minutely event is mapped, so the start of the run adds no "warp start" to the
    // events collected below.
    timer->map({ev::ev_minutely});
    kvl_iotimer::RunTimeWarp();
    std::vector<int> seen;
    // Ten rounds are more than the three needed; they only bound the loop should the run fail to
    // end.
    for (int i = 0; i < 10 && kvl_iotimer::get_warp_running(); ++i) {
        world.clock.advance(1000);
        for (const int e : timer->frame())
            seen.push_back(e);
    }
    // One more counted frame would give a fourth entry, so this checks the run length as well as
    // the kind of event.
    EXPECT_EQ(seen, std::vector<int>(3, ev::ev_minutely));
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
}

TEST_F(TimeWarp, UnreadableSpeedsAndRunLengthsStartNoRun)
{
    // Text after a leading number is accepted, as in "86400.0 (1sec ~ 1d)", and so is a speed
    // below 1. A speed must be finite and above zero: "1e999" is beyond the range of a double, and
    // "10,5" is refused rather than read as 10. The count must be a whole number; twenty nines
    // exceed 64 bits.
    const struct {
        const char* speed;
        const char* count;
        const char* error; // nullptr: the run starts
    } rows[] = {
        {"10.0", "10", nullptr},
        {"86400.0 (1sec ~ 1d)", "10", nullptr},
        {"0.5", "10", nullptr},
        {"fast", "10", kvl_iotimer::speed_error_text},
        {"0", "10", kvl_iotimer::speed_error_text},
        {"0.0 (still)", "10", kvl_iotimer::speed_error_text},
        {"-1", "10", kvl_iotimer::speed_error_text},
        {"nan", "10", kvl_iotimer::speed_error_text},
        {"inf", "10", kvl_iotimer::speed_error_text},
        {"1e999", "10", kvl_iotimer::speed_error_text},
        {"10,5", "10", kvl_iotimer::speed_error_text},
        {"10.0", "ten", kvl_iotimer::stepcount_error_text},
        {"10.0", "10.5", kvl_iotimer::stepcount_error_text},
        {"10.0", "99999999999999999999", kvl_iotimer::stepcount_error_text},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "speed '" << row.speed << "' count '" << row.count << "'");
        settings(row.speed, row.count, kvl_iotimer::step_seconds_real);
        // Each row's report shows, not only the first of a repeated text.
        (*world.conf)->setString("/stability/", "lasterror", "noerror");
        // A new capture for each row keeps a report from one row from counting for the next.
        kvl_test::log_capture log;
        kvl_test::log_capture::scope on(log);
        kvl_iotimer::RunTimeWarp();
        bool reported = false;
        for (const auto& r : log.take())
            reported |= row.error && r.text.Contains(row.error);
        // A row without an error text must start a run, and a row with one must not; the line
        // after it ties the report to the same condition.
        EXPECT_EQ(kvl_iotimer::get_warp_running(), row.error == nullptr);
        EXPECT_EQ(reported, row.error != nullptr);
        // The factor stays positive even after a refused "0", "-1" or "nan".
        EXPECT_GT(kvl_iotimer::get_warped_or_normal_factor(), 0.0);
        // Needed between rows, because RunTimeWarp() during a run stops that run instead of
        // starting another.
        kvl_iotimer::StopTimeWarp();
    }
    // The texts are compared in full, spacing included, since the loop above only compares them
    // with themselves.
    EXPECT_STREQ(kvl_iotimer::speed_error_text, "Error: Cannot read warp speed, try eg. 10.0");
    EXPECT_STREQ(kvl_iotimer::stepcount_error_text, "Error: Cannot read  step count, try eg. 10");
}

// The stored date is 15:00 of the day, but only its calendar day counts; the time of day comes
// from the text. Adding 6.5 hours to midnight would give 07:30 here, because an hour is skipped in
// between.
TEST_F(TimeWarp, AStartAtADateBeginsAtTheTimeGivenOnAClockChangeDay)
{
    // 2021-03-28 is the change to summer time in Berlin: the clocks jump
    // from 02:00 to 03:00, so 06:30 is 5.5 hours of real time after midnight.
    settings("1", "100", kvl_iotimer::step_seconds_real, 1, local_ms(2021, 3, 28, 15, 0, 0) / 1000,
             "06:30:00");
    timer->map({ev::ev_secondly, ev::ev_minutely, ev::ev_warp_start});
    // Cleared first, so that the check below shows that the start itself set it.
    kvl_iotimer::daily_pending = false;
    kvl_iotimer::RunTimeWarp();
    EXPECT_EQ(timer->take(), std::vector<int>{ev::ev_warp_start});
    EXPECT_TRUE(kvl_iotimer::daily_pending);
    // The run begins one second before the time given, so that 06:30:00 is reached by a frame and
    // its events are queued instead of being passed over.
    EXPECT_EQ(kvl_iotimer::lastcall_ms, local_ms(2021, 3, 28, 6, 29, 59));
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_time().Format("%Y-%m-%d %H:%M:%S"), "2021-03-28 06:29:59");
    // Half a second at speed 1 gives 06:29:59.5: no new whole second, hence no event.
    world.clock.advance(500);
    EXPECT_EQ(timer->frame(), std::vector<int>{});
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "06:29:59");
    world.clock.advance(500);
    // The second half reaches 06:30:00, which is a new second and a new minute at once.
    EXPECT_EQ(timer->frame(), (std::vector<int>{ev::ev_secondly, ev::ev_minutely}));
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "06:30:00");

    // The time of day is taken by fields on a day without a change too.
    EXPECT_EQ(kvl_iotimer::warp_start_at_date_ms(local_ms(2021, 3, 27, 23, 0, 0) / 1000, "06:30:00"),
              local_ms(2021, 3, 27, 6, 29, 59));
    // The date is stored as 01:00, before the autumn change, and noon lies after it, so 13 real
    // hours separate midnight and noon. A time without seconds is read as well.
    EXPECT_EQ(kvl_iotimer::warp_start_at_date_ms(local_ms(2021, 10, 31, 1, 0, 0) / 1000, "12:00"),
              local_ms(2021, 10, 31, 11, 59, 59));
    // A time that cannot be read counts as midnight, and the second before it falls on the
    // previous day.
    EXPECT_EQ(kvl_iotimer::warp_start_at_date_ms(local_ms(2021, 5, 1) / 1000, "x:y:z"),
              local_ms(2021, 4, 30, 23, 59, 59));
}

// At speed 86400 a real second is a simulated day, so the simulated time ends far ahead of the
// real one. The stop has to bring the last call back, or the next ordinary frame would compare two
// moments months apart.
TEST_F(TimeWarp, TheCleanStopLeavesNoBurstOfEvents)
{
    settings("86400", "1000", kvl_iotimer::step_seconds_real);
    timer->map();
    world.daily_trigger("12:00");
    kvl_iotimer::RunTimeWarp();
    // Drops what the start queued.
    timer->take();
    // Two simulated months go by.
    for (int i = 0; i < 60; ++i) {
        world.clock.advance(1000);
        timer->frame();
    }
    // Sixty days after 12 May: 19 days to the end of May, 30 in June and 11 in July.
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-07-11");
    kvl_iotimer::StopTimeWarp();
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "");
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-07-11");
    // The last call is back at the real time, cut to a whole second.
    EXPECT_EQ(kvl_iotimer::lastcall_ms, world.clock.now_ms() / 1000 * 1000);
    // The next frames see the real time move on by whole seconds only.
    world.clock.advance(1000);
    // Sixty real seconds have passed since 10:00:00, so these two frames are at 10:01:01 and
    // 10:01:02 and cross no minute, hour or day.
    EXPECT_EQ(timer->frame(), std::vector<int>{ev::ev_secondly});
    world.clock.advance(1000);
    EXPECT_EQ(timer->frame(), std::vector<int>{ev::ev_secondly});

    // A second start command during a run stops it and starts nothing.
    kvl_iotimer::RunTimeWarp();
    ASSERT_TRUE(kvl_iotimer::get_warp_running());
    // The start's own events are taken out here, so the empty list below speaks for the second
    // command alone.
    timer->take();
    kvl_iotimer::RunTimeWarp();
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(timer->take(), std::vector<int>{});
}

TEST_F(TimeWarp, TheFactorIsOneWhileIdle)
{
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 1.0);
    // A speed left in the variable has no effect without a run; the factor depends on both.
    kvl_iotimer::warpspeed = 250.0;
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 1.0);

    // A run length of 0 starts no run, but records the start and queues
    // "warp start".
    settings("60", "0", kvl_iotimer::step_seconds_real);
    timer->map({ev::ev_warp_start});
    kvl_iotimer::RunTimeWarp();
    // 0 is a readable count, unlike "ten", so the start goes through and the run is simply over at
    // once.
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 1.0);
    EXPECT_EQ(timer->take(), std::vector<int>{ev::ev_warp_start});
}

// 100007 ms at speed 86400 are 8640604800 simulated ms, which lies between 2^33 and 2^34, where
// neighbouring floats are 1024 apart.
TEST_F(TimeWarp, AtHighSpeedTheSimulatedTimeMovesInSinglePrecisionSteps)
{
    settings("86400", "1000", kvl_iotimer::step_seconds_real);
    kvl_iotimer::RunTimeWarp();
    const int64_t start = kvl_iotimer::datetime_when_warp_started_ms;
    // The 7 ms matter: 100000 * 86400 is itself a multiple of 1024 and would pass in double
    // precision too, while the product with 100007 leaves a remainder of 640. The run length of
    // 1000 seconds keeps the run alive across this single long frame.
    world.clock.advance(100000 + 7);
    timer->frame();
    const int64_t passed = kvl_iotimer::lastcall_ms - start;
    EXPECT_EQ(passed % 1024, 0);
    // The tolerance is one float step.
    EXPECT_NEAR(double(passed), 86400.0 * 100007, 1024);
}

namespace {

// Goes through timegm, which reads the fields as UTC, so the expected instants do not rely on the
// local time conversion that is under test. The tm structure counts years from 1900 and months
// from 0.
int64_t utc_ms(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return int64_t(timegm(&tm)) * 1000;
}

std::vector<wxString> items(const wxComboBox* c)
{
    // Copied into a vector so that a test can compare the entries and their order in one
    // expectation.
    std::vector<wxString> out;
    for (unsigned i = 0; i < c->GetCount(); ++i)
        out.push_back(c->GetString(i));
    return out;
}

// The operator picks a start type: the selection changes, then the event comes.
void pick_start(kvl_dialog_timewarp& dlg, int type)
{
    // SetSelection() sends no event by itself, so the one a click would cause is built by hand.
    // ProcessEvent() runs the handlers before it returns, and the caller can check the enabled
    // state straight away.
    dlg.start_type_selector->SetSelection(type);
    wxCommandEvent e(wxEVT_RADIOBOX, dlg.start_type_selector->GetId());
    e.SetInt(type);
    e.SetEventObject(dlg.start_type_selector);
    dlg.start_type_selector->GetEventHandler()->ProcessEvent(e);
}

} // namespace

TEST_F(TimeWarp, AFirstSetupShowsTheDefaultsAndWritesThem)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    auto& c = *world.conf;
    // Without the section each field has to fall back to its default.
    c->remove_entry(kvl_iotimer::warp_section);
    const wxString today = "2021-05-12"; // the test's clock
    int shown = 0;
    // Stands in for the modal loop: it is handed the filled form, and its return value is taken as
    // the operator's answer.
    kvl_dialog_timewarp::run_modal = [&](kvl_dialog_timewarp& dlg) {
        ++shown;
        EXPECT_EQ(dlg.GetTitle(), "Time Warp Setup");
        EXPECT_EQ(dlg.start_type_selector->GetSelection(), 0);
        EXPECT_EQ(dlg.start_type_selector->GetString(1), "Date");
        EXPECT_EQ(dlg.warp_speed_combo->GetValue(), "10.0");
        EXPECT_EQ(items(dlg.warp_speed_combo),
                  (std::vector<wxString>{"10.0", "60.0 (1sec ~ 1min)", "3600.0 (1sec ~ 1hr)",
                                         "86400.0 (1sec ~ 1d)"}));
        EXPECT_EQ(dlg.step_count_combo->GetValue(), "10");
        EXPECT_EQ(dlg.step_count_combo->GetCount(), 5u);
        EXPECT_EQ(dlg.step_type_choice->GetSelection(), 0);
        EXPECT_EQ(dlg.step_type_choice->GetString(0), "Events triggered");
        EXPECT_EQ(dlg.start_time_text->GetValue(), "00:00:00");
        EXPECT_EQ(dlg.start_date_calendar->GetDate().Format("%Y-%m-%d"), today);
        // The day and the time are filled in but locked while the start type is "Now".
        EXPECT_FALSE(dlg.start_date_calendar->IsEnabled());
        EXPECT_FALSE(dlg.start_time_text->IsEnabled());
        // Choosing "Date" enables the day and the time; "Now" again keeps their values.
        pick_start(dlg, kvl_dialog_timewarp::start_at_date);
        EXPECT_TRUE(dlg.start_date_calendar->IsEnabled());
        EXPECT_TRUE(dlg.start_time_text->IsEnabled());
        // Changed before the Cancel below, so that the stored "00:00:00" proves the edit was
        // dropped.
        dlg.start_time_text->SetValue("21:15:00");
        pick_start(dlg, kvl_dialog_timewarp::start_now);
        EXPECT_FALSE(dlg.start_date_calendar->IsEnabled());
        EXPECT_FALSE(dlg.start_time_text->IsEnabled());
        return wxID_CANCEL;
    };
    kvl_iotimer::SetupTimeWarp();
    EXPECT_EQ(shown, 1);
    // The getters wrote the defaults; Cancel wrote nothing of what was changed.
    const char* s = kvl_iotimer::warp_section;
    // The fallbacks -5 and "?" differ from the defaults, so an entry that was never written would
    // show up.
    EXPECT_EQ(c->getLong(s, "starttimetype", -5), 0);
    EXPECT_EQ(c->getString(s, "warpspeed", "?"), "10.0");
    EXPECT_EQ(c->getString(s, "stepcount", "?"), "10");
    EXPECT_EQ(c->getLong(s, "steptype", -5), 0);
    EXPECT_EQ(c->getString(s, "starttime", "?"), "00:00:00");
    // The default start date is the current moment in seconds, not midnight of the day.
    EXPECT_EQ(c->getLong64(s, "startdate", -5), world.clock.now_ms() / 1000);
}

TEST_F(TimeWarp, TheSetupFormIsFilledFromTheSettingsAndStoredOnOk)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    settings("25.0", "42", kvl_iotimer::step_seconds_simulated, 1, local_ms(2021, 3, 28, 12, 0, 0) / 1000,
             "06:30:00");
    int shown = 0;
    kvl_dialog_timewarp::run_modal = [&](kvl_dialog_timewarp& dlg) {
        // The second opening, near the end of the test, edits the speed and cancels.
        if (++shown > 1) {
            dlg.warp_speed_combo->SetValue("99");
            return wxID_CANCEL;
        }
        EXPECT_EQ(dlg.start_type_selector->GetSelection(), 1);
        EXPECT_TRUE(dlg.start_date_calendar->IsEnabled());
        EXPECT_TRUE(dlg.start_time_text->IsEnabled());
        EXPECT_EQ(dlg.start_date_calendar->GetDate().Format("%Y-%m-%d"), "2021-03-28");
        EXPECT_EQ(dlg.start_time_text->GetValue(), "06:30:00");
        // Texts not among the items are appended and shown.
        EXPECT_EQ(dlg.warp_speed_combo->GetValue(), "25.0");
        // Four standard speeds plus the stored one, which therefore sits at index 4; with five
        // standard counts, "42" lands at index 5.
        EXPECT_EQ(dlg.warp_speed_combo->GetCount(), 5u);
        EXPECT_EQ(dlg.warp_speed_combo->GetString(4), "25.0");
        EXPECT_EQ(dlg.step_count_combo->GetValue(), "42");
        EXPECT_EQ(dlg.step_count_combo->GetString(5), "42");
        EXPECT_EQ(dlg.step_type_choice->GetSelection(), 2);

        // Back to "Now" before the edits: the date and the time are locked from here on, yet OK
        // must store them too.
        pick_start(dlg, kvl_dialog_timewarp::start_now);
        dlg.warp_speed_combo->SetValue("60.0 (1sec ~ 1min)");
        dlg.step_count_combo->SetValue("100");
        dlg.step_type_choice->SetSelection(1);
        dlg.start_time_text->SetValue("07:00:00");
        dlg.start_date_calendar->SetDate(wxDateTime(1, wxDateTime::Jun, 2022));
        return wxID_OK;
    };
    kvl_iotimer::SetupTimeWarp();
    auto& c = *world.conf;
    const char* s = kvl_iotimer::warp_section;
    // All six, whatever the start type.
    EXPECT_EQ(c->getLong(s, "starttimetype", -5), 0);
    // The picked day is stored as its local midnight.
    EXPECT_EQ(c->getLong64(s, "startdate", -5), local_ms(2022, 6, 1) / 1000);
    EXPECT_EQ(c->getLong(s, "steptype", -5), 1);
    EXPECT_EQ(c->getString(s, "warpspeed", "?"), "60.0 (1sec ~ 1min)");
    EXPECT_EQ(c->getString(s, "stepcount", "?"), "100");
    EXPECT_EQ(c->getString(s, "starttime", "?"), "07:00:00");

    // The run reads 60 from the whole text stored.
    kvl_iotimer::RunTimeWarp();
    EXPECT_TRUE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 60.0);
    kvl_iotimer::StopTimeWarp();

    // Cancel writes nothing.
    kvl_iotimer::SetupTimeWarp();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(c->getString(s, "warpspeed", "?"), "60.0 (1sec ~ 1min)");
}

TEST_F(TimeWarp, StartDatesAfter2038AndUnreadableOnesShowTheirDayOrToday)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    auto& c = *world.conf;
    const char* s = kvl_iotimer::warp_section;
    const wxString today = "2021-05-12"; // the test's clock
    // 2040-01-01 picked and stored, then shown again and run from.
    settings("1", "10", kvl_iotimer::step_seconds_real, 1, 0, "08:00:00");
    kvl_dialog_timewarp::run_modal = [&](kvl_dialog_timewarp& dlg) {
        dlg.start_date_calendar->SetDate(wxDateTime(1, wxDateTime::Jan, 2040));
        return wxID_OK;
    };
    kvl_iotimer::SetupTimeWarp();
    const int64_t stored = c->getLong64(s, "startdate", -5);
    // The date lies beyond the range of a signed 32-bit count of seconds, so it must be written
    // and read with 64 bits.
    EXPECT_EQ(stored, local_ms(2040, 1, 1) / 1000);
    EXPECT_GT(stored, int64_t(INT32_MAX));
    wxString shown;
    // This runner stays installed for the table below as well, where each opening refreshes
    // `shown`.
    kvl_dialog_timewarp::run_modal = [&](kvl_dialog_timewarp& dlg) {
        shown = dlg.start_date_calendar->GetDate().Format("%Y-%m-%d");
        return wxID_CANCEL;
    };
    kvl_iotimer::SetupTimeWarp();
    EXPECT_EQ(shown, "2040-01-01");
    kvl_iotimer::RunTimeWarp();
    // 08:00:00 on the stored day, less the one second.
    EXPECT_EQ(kvl_iotimer::datetime_when_warp_started_ms, local_ms(2040, 1, 1, 7, 59, 59));
    kvl_iotimer::StopTimeWarp();

    struct row {
        const char* stored;
        const char* shown; // nullptr: today
    };
    // Negative, non-numeric, empty and overflowing entries fall back to today. 2147483648 is one
    // more than INT32_MAX and must still show its own day.
    const row rows[] = {
        {"-1", nullptr},
        {"soon", nullptr},
        {"", nullptr},
        {"-86400", nullptr},
        {"99999999999999999999", nullptr},
        {"2147483648", "2038-01-19"},
        {"1616940000", "2021-03-28"},
    };
    for (const row& r : rows) {
        // Written as text, because several of these are not numbers that setLong64() could store.
        c->setString(s, "startdate", r.stored);
        kvl_iotimer::SetupTimeWarp();
        EXPECT_EQ(shown, r.shown ? wxString(r.shown) : today) << r.stored;
    }
}

TEST_F(TimeWarp, OnClockChangeDaysTheRunStartsAtTheFirstInstantTheClockShowsTheTime)
{
    struct row {
        const char* what;
        int y, mo, d;
        const char* time;
        int64_t start_utc_ms; // the simulated start, one second before
    };
    // On 28 March 02:30 does not exist, so the target is 03:00 CEST, which is 01:00 UTC, the same
    // instant as for "03:00:00". On 31 October 02:30 comes twice, at 00:30 and 01:30 UTC, and the
    // earlier one is used.
    const row rows[] = {
        // Berlin's clocks skip from 02:00 to 03:00 CEST: the skipped hour's end.
        {"a time the spring change skips", 2027, 3, 28, "02:30:00", utc_ms(2027, 3, 28, 1, 0, 0)},
        {"the first instant after the gap", 2027, 3, 28, "03:00:00", utc_ms(2027, 3, 28, 1, 0, 0)},
        {"just before the gap", 2027, 3, 28, "01:59:59", utc_ms(2027, 3, 28, 0, 59, 59)},
        // Berlin's clocks go from 03:00 CEST back to 02:00 CET: the first pass.
        {"a time the autumn change repeats", 2027, 10, 31, "02:30:00", utc_ms(2027, 10, 31, 0, 30, 0)},
        {"after the repeated hour", 2027, 10, 31, "03:30:00", utc_ms(2027, 10, 31, 2, 30, 0)},
        {"a plain day", 2027, 6, 1, "02:30:00", utc_ms(2027, 6, 1, 0, 30, 0)},
    };
    for (const row& r : rows) {
        settings("1", "10", kvl_iotimer::step_seconds_real, 1, local_ms(r.y, r.mo, r.d) / 1000, r.time);
        kvl_iotimer::RunTimeWarp();
        // The table holds the instant the clock first shows the time; the run starts 1000 ms
        // before it.
        EXPECT_EQ(kvl_iotimer::datetime_when_warp_started_ms, r.start_utc_ms - 1000) << r.what;
        EXPECT_EQ(kvl_iotimer::lastcall_ms, r.start_utc_ms - 1000) << r.what;
        // Without the stop, the next row's RunTimeWarp() would only end this run.
        kvl_iotimer::StopTimeWarp();
    }
}
