// The time warp: runs of the three step types on a hand-moved clock, the
// speed and run-length texts, a start at a date across a clock change, the
// clean stop, and the setup form filled and read back through its runner.
#include "io/kvl_iotimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "io/kvl_test_timer.h"
#include "support/kvl_test_log.h"
#include "ui/wx/kvl_dialog_timewarp.h"

namespace {

using kvl_test::local_ms;
using kvl_test::test_timer;
using ev = kvl_iotimer::t_timer_event;

class TimeWarp : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.clock.set_now(local_ms(2021, 5, 12, 10, 0, 0));
        timer.emplace();
        pointers.set(kvl_widget::io_timer, &*timer);
    }
    void TearDown() override
    {
        kvl_iotimer::StopTimeWarp();
        pointers.restore();
        timer.reset();
        kvl_dialog_timewarp::run_modal = nullptr;
    }
    void settings(const char* speed, const char* count, int steptype, int starttype = 0,
                  int64_t startdate = 0, const char* starttime = "00:00:00")
    {
        auto& c = *world.conf;
        c->setString(kvl_iotimer::warp_section, "warpspeed", speed);
        c->setString(kvl_iotimer::warp_section, "stepcount", count);
        c->setLong(kvl_iotimer::warp_section, "steptype", steptype);
        c->setLong(kvl_iotimer::warp_section, "starttimetype", starttype);
        c->setLong(kvl_iotimer::warp_section, "startdate", startdate);
        c->setString(kvl_iotimer::warp_section, "starttime", starttime);
    }
    // Frames of `step` ms until the run ends; the frame clock at its end.
    int64_t run_until_stopped(int64_t step, int64_t limit)
    {
        const int64_t started = world.clock.frame_ms();
        while (kvl_iotimer::get_warp_running() && world.clock.frame_ms() - started < limit) {
            world.clock.advance(step);
            timer->frame();
        }
        return world.clock.frame_ms() - started;
    }

    kvl_test::timer_world world;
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
    EXPECT_EQ(kvl_iotimer::lastcall_ms, start + 3600 * 1000);
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "11:00:00");
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-05-12");
    EXPECT_EQ(run_until_stopped(100, 20000), 10000 + 100 - 1000);
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "");
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-05-12");

    // Simulated seconds: speed 60, 120 seconds: a little over two real seconds.
    settings("60", "120", kvl_iotimer::step_seconds_simulated);
    kvl_iotimer::RunTimeWarp();
    EXPECT_EQ(run_until_stopped(100, 20000), 2100);

    // Events: three frames that queued a minutely event, one simulated
    // minute a frame (the seconds stay equal: no secondly event counts).
    settings("60", "3", kvl_iotimer::step_events);
    timer->map({ev::ev_minutely});
    kvl_iotimer::RunTimeWarp();
    std::vector<int> seen;
    for (int i = 0; i < 10 && kvl_iotimer::get_warp_running(); ++i) {
        world.clock.advance(1000);
        for (const int e : timer->frame())
            seen.push_back(e);
    }
    EXPECT_EQ(seen, std::vector<int>(3, ev::ev_minutely));
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
}

TEST_F(TimeWarp, UnreadableSpeedsAndRunLengthsStartNoRun)
{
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
        kvl_test::log_capture log;
        kvl_test::log_capture::scope on(log);
        kvl_iotimer::RunTimeWarp();
        bool reported = false;
        for (const auto& r : log.take())
            reported |= row.error && r.text.Contains(row.error);
        EXPECT_EQ(kvl_iotimer::get_warp_running(), row.error == nullptr);
        EXPECT_EQ(reported, row.error != nullptr);
        EXPECT_GT(kvl_iotimer::get_warped_or_normal_factor(), 0.0);
        kvl_iotimer::StopTimeWarp();
    }
    EXPECT_STREQ(kvl_iotimer::speed_error_text, "Error: Cannot read warp speed, try eg. 10.0");
    EXPECT_STREQ(kvl_iotimer::stepcount_error_text, "Error: Cannot read  step count, try eg. 10");
}

TEST_F(TimeWarp, AStartAtADateBeginsAtTheTimeGivenOnAClockChangeDay)
{
    // 2021-03-28 is the change to summer time in Berlin: the clocks jump
    // from 02:00 to 03:00, so 06:30 is 5.5 hours of real time after midnight.
    settings("1", "100", kvl_iotimer::step_seconds_real, 1, local_ms(2021, 3, 28, 15, 0, 0) / 1000,
             "06:30:00");
    timer->map({ev::ev_secondly, ev::ev_minutely, ev::ev_warp_start});
    kvl_iotimer::daily_pending = false;
    kvl_iotimer::RunTimeWarp();
    EXPECT_EQ(timer->take(), std::vector<int>{ev::ev_warp_start});
    EXPECT_TRUE(kvl_iotimer::daily_pending);
    EXPECT_EQ(kvl_iotimer::lastcall_ms, local_ms(2021, 3, 28, 6, 29, 59));
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_time().Format("%Y-%m-%d %H:%M:%S"), "2021-03-28 06:29:59");
    world.clock.advance(500);
    EXPECT_EQ(timer->frame(), std::vector<int>{});
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "06:29:59");
    world.clock.advance(500);
    EXPECT_EQ(timer->frame(), (std::vector<int>{ev::ev_secondly, ev::ev_minutely}));
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "06:30:00");

    // The time of day is taken by fields on a day without a change too.
    EXPECT_EQ(kvl_iotimer::warp_start_at_date_ms(local_ms(2021, 3, 27, 23, 0, 0) / 1000, "06:30:00"),
              local_ms(2021, 3, 27, 6, 29, 59));
    EXPECT_EQ(kvl_iotimer::warp_start_at_date_ms(local_ms(2021, 10, 31, 1, 0, 0) / 1000, "12:00"),
              local_ms(2021, 10, 31, 11, 59, 59));
    EXPECT_EQ(kvl_iotimer::warp_start_at_date_ms(local_ms(2021, 5, 1) / 1000, "x:y:z"),
              local_ms(2021, 4, 30, 23, 59, 59));
}

TEST_F(TimeWarp, TheCleanStopLeavesNoBurstOfEvents)
{
    settings("86400", "1000", kvl_iotimer::step_seconds_real);
    timer->map();
    world.daily_trigger("12:00");
    kvl_iotimer::RunTimeWarp();
    timer->take();
    // Two simulated months go by.
    for (int i = 0; i < 60; ++i) {
        world.clock.advance(1000);
        timer->frame();
    }
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-07-11");
    kvl_iotimer::StopTimeWarp();
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warp_time_string(), "");
    EXPECT_EQ(kvl_iotimer::get_warp_date_string(), "2021-07-11");
    EXPECT_EQ(kvl_iotimer::lastcall_ms, world.clock.now_ms() / 1000 * 1000);
    // The next frames see the real time move on by whole seconds only.
    world.clock.advance(1000);
    EXPECT_EQ(timer->frame(), std::vector<int>{ev::ev_secondly});
    world.clock.advance(1000);
    EXPECT_EQ(timer->frame(), std::vector<int>{ev::ev_secondly});

    // A second start command during a run stops it and starts nothing.
    kvl_iotimer::RunTimeWarp();
    ASSERT_TRUE(kvl_iotimer::get_warp_running());
    timer->take();
    kvl_iotimer::RunTimeWarp();
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(timer->take(), std::vector<int>{});
}

TEST_F(TimeWarp, TheFactorIsOneWhileIdle)
{
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 1.0);
    kvl_iotimer::warpspeed = 250.0;
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 1.0);

    // A run length of 0 starts no run, but records the start and queues
    // "warp start".
    settings("60", "0", kvl_iotimer::step_seconds_real);
    timer->map({ev::ev_warp_start});
    kvl_iotimer::RunTimeWarp();
    EXPECT_FALSE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 1.0);
    EXPECT_EQ(timer->take(), std::vector<int>{ev::ev_warp_start});
}

TEST_F(TimeWarp, AtHighSpeedTheSimulatedTimeMovesInSinglePrecisionSteps)
{
    settings("86400", "1000", kvl_iotimer::step_seconds_real);
    kvl_iotimer::RunTimeWarp();
    const int64_t start = kvl_iotimer::datetime_when_warp_started_ms;
    world.clock.advance(100000 + 7);
    timer->frame();
    const int64_t passed = kvl_iotimer::lastcall_ms - start;
    EXPECT_EQ(passed % 1024, 0);
    EXPECT_NEAR(double(passed), 86400.0 * 100007, 1024);
}

TEST_F(TimeWarp, TheSetupFormIsFilledFromTheSettingsAndStoredOnOk)
{
    settings("7.5 (slow)", "42", kvl_iotimer::step_seconds_simulated, 1,
             local_ms(2021, 3, 28, 12, 0, 0) / 1000, "06:30:00");
    int shown = 0;
    kvl_dialog_timewarp::run_modal = [&](kvl_dialog_timewarp& dlg) {
        ++shown;
        EXPECT_EQ(dlg.GetTitle(), "Time Warp Setup");
        EXPECT_EQ(dlg.starttype->GetSelection(), 1);
        EXPECT_TRUE(dlg.startdate->IsEnabled());
        EXPECT_TRUE(dlg.starttime->IsEnabled());
        EXPECT_EQ(dlg.startdate->GetValue().Format("%Y-%m-%d"), "2021-03-28");
        EXPECT_EQ(dlg.starttime->GetValue(), "06:30:00");
        EXPECT_EQ(dlg.get_speed_text(), "7.5 (slow)");
        EXPECT_NE(dlg.speed->FindString("7.5 (slow)"), wxNOT_FOUND);
        EXPECT_EQ(dlg.speed->GetCount(), 5u);
        EXPECT_EQ(dlg.get_stepcount_text(), "42");
        EXPECT_EQ(dlg.stepcount->GetCount(), 6u);
        EXPECT_EQ(dlg.steptype->GetSelection(), 2);

        dlg.starttype->SetSelection(0);
        dlg.update_widgets_after_setting_values();
        EXPECT_FALSE(dlg.startdate->IsEnabled());
        EXPECT_FALSE(dlg.starttime->IsEnabled());
        dlg.speed->SetValue("3600.0 (1sec ~ 1hr)");
        dlg.stepcount->SetValue("100");
        dlg.steptype->SetSelection(1);
        dlg.starttime->SetValue("07:00:00");
        dlg.startdate->SetValue(wxDateTime(1, wxDateTime::Jun, 2022));
        return shown == 1 ? wxID_OK : wxID_CANCEL;
    };
    kvl_iotimer::SetupTimeWarp();
    auto& c = *world.conf;
    const char* s = kvl_iotimer::warp_section;
    EXPECT_EQ(c->getLong(s, "starttimetype", -5), 0);
    EXPECT_EQ(c->getLong(s, "startdate", -5), local_ms(2022, 6, 1) / 1000);
    EXPECT_EQ(c->getLong(s, "steptype", -5), 1);
    EXPECT_EQ(c->getString(s, "warpspeed", "?"), "3600.0 (1sec ~ 1hr)");
    EXPECT_EQ(c->getString(s, "stepcount", "?"), "100");
    EXPECT_EQ(c->getString(s, "starttime", "?"), "07:00:00");

    // A run from what was stored.
    kvl_iotimer::RunTimeWarp();
    EXPECT_TRUE(kvl_iotimer::get_warp_running());
    EXPECT_EQ(kvl_iotimer::get_warped_or_normal_factor(), 3600.0);
    kvl_iotimer::StopTimeWarp();

    // Cancel stores nothing, and a date before 1970 is stored as -1.
    c->setString(s, "warpspeed", "10.0");
    kvl_dialog_timewarp::run_modal = [&](kvl_dialog_timewarp& dlg) {
        dlg.speed->SetValue("99");
        return wxID_CANCEL;
    };
    kvl_iotimer::SetupTimeWarp();
    EXPECT_EQ(c->getString(s, "warpspeed", "?"), "10.0");
    kvl_dialog_timewarp::run_modal = [&](kvl_dialog_timewarp& dlg) {
        dlg.startdate->SetValue(wxDateTime(1, wxDateTime::Jun, 1960));
        return wxID_OK;
    };
    kvl_iotimer::SetupTimeWarp();
    EXPECT_EQ(c->getLong(s, "startdate", 0), -1);
}
