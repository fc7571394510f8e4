// The date and time conditions on a hand-moved clock in Europe/Berlin: the
// one-shot test when the row fires on an ordinary day, the stored second and
// the defaults; both clock-change days of 2027 walked minute by minute by a
// row fired each minute, every cell changing its answer once between
// midnights; 29 February 2028 for both kinds and through the date dialog; a
// warp flipping both switches; and an Auto Step's delay across a change.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <wx/datectrl.h>

#include "dialogs/kvl_getdateortimefromuser.h"
#include "flow_fixture.h"
#include "support/kvl_test_support.h"

namespace kvl_playlist_test {
namespace {

using kvl_test::local_ms;

constexpr int64_t s_ = 1000;

// Milliseconds since midnight, so 10:00:00 is 36000000. Hours are not limited to 23: 25:00:00
// gives 90000000, a time later than any of the day, which some rows need.
int64_t hms(int h, int m, int s)
{
    return ((int64_t(h) * 60 + m) * 60 + s) * s_;
}

// Fixture for the conditions. The tests set the wall clock, fire the cell's row and ask whether
// the cell has armed its jump; the answer is thus seen before any frame carries the jump out.
class FlowConditions : public FlowFixture {
protected:
    void TearDown() override
    {
        // The hooks set by the dialog tests are static and capture local variables by reference,
        // so none may outlive its test.
        kvl_getdateortimefromuser::run_modal = nullptr;
        FlowFixture::TearDown();
    }
    kvl_playlistitem_cond_time& time_cell(kvl_playlistcontainer& l, int col, int cue, const char* sw, int64_t t_ms)
    {
        auto& c = make_at<kvl_playlistitem_cond_time>(l, col, cue, kvl_plitem_cond_time);
        c.CondSwitchToken = sw;
        c.CondTimeToken = wxTimeSpan::Milliseconds(t_ms);
        return c;
    }
    kvl_playlistitem_cond_date& date_cell(kvl_playlistcontainer& l, int col, int cue, const char* sw, int64_t at_ms)
    {
        auto& c = make_at<kvl_playlistitem_cond_date>(l, col, cue, kvl_plitem_cond_date);
        c.CondSwitchToken = sw;
        // A negative value makes an unset date. 0 is a real one, the start of 1970, and the dialog
        // tests use it as a value that is easy to tell from the date picked.
        c.CondDateToken = at_ms < 0 ? wxDateTime() : wxDateTime(wxLongLong(at_ms));
        return c;
    }
    // Fires the row at the wall-clock reading; whether the cell armed its jump.
    bool fires_at(kvl_playlistcontainer& l, kvl_playlistitem_advance_base& cell, int64_t wall)
    {
        set_wall(wall);
        fire(l, cell.pos.y);
        // Has to be read before the clear, which drops the armed jump. The clear in turn lets the
        // same row be fired again at another time.
        const bool armed = cell.has_conditional_callbacks();
        l.clear_running_clips();
        return armed;
    }
};

TEST_F(FlowConditions, AnOrdinaryDay)
{
    const int64_t day = local_ms(2027, 6, 15);
    struct row {
        const char* what;
        bool date; // else time
        const char* sw;
        // The two kinds use different scales: a time cell holds milliseconds since midnight, a
        // date cell an instant, which is why the date rows add the day.
        int64_t value;  // time of day, or the date's instant (-1 unset)
        int64_t clock;  // the wall clock when the row fires
        bool jumps;
    };
    // Both switches compare whole seconds and exclude equality, so in the stored second neither
    // After nor Before holds. 25:00:00 lies beyond the last second of the day, so Before holds and
    // After does not.
    const std::vector<row> rows = {
        {"time After, a second later", false, "After", hms(10, 0, 0), day + hms(10, 0, 1), true},
        {"time After, the stored second", false, "After", hms(10, 0, 0), day + hms(10, 0, 0), false},
        {"time Before, the stored second", false, "Before", hms(10, 0, 0), day + hms(10, 0, 0), false},
        {"time Before, a second earlier", false, "Before", hms(10, 0, 0), day + hms(9, 59, 59), true},
        {"default Before 23:59:59 at 23:59:58", false, "Before", hms(23, 59, 59), day + hms(23, 59, 58), true},
        {"default Before 23:59:59 in its own second", false, "Before", hms(23, 59, 59), day + hms(23, 59, 59), false},
        {"After 00:00:00 at midnight", false, "After", 0, day, false},
        {"After 00:00:00 one second on", false, "After", 0, day + hms(0, 0, 1), true},
        {"After 00:00:00 at noon", false, "After", 0, day + hms(12, 0, 0), true},
        {"25:00:00 Before in the last second", false, "Before", hms(25, 0, 0), day + hms(23, 59, 59), true},
        {"25:00:00 After never", false, "After", hms(25, 0, 0), day + hms(23, 59, 59), false},
        {"date After, one second past", true, "After", day + hms(12, 0, 0), day + hms(12, 0, 1), true},
        {"date Before, one second past", true, "Before", day + hms(12, 0, 0), day + hms(12, 0, 1), false},
        {"date in its own second: neither (After)", true, "After", day + hms(12, 0, 0), day + hms(12, 0, 0), false},
        {"date in its own second: neither (Before)", true, "Before", day + hms(12, 0, 0), day + hms(12, 0, 0), false},
        {"date Before, a year ahead", true, "Before", local_ms(2028, 6, 15), day, true},
        {"date after 2038, Before", true, "Before", local_ms(2040, 1, 1), day, true},
        {"an unset date: not After", true, "After", -1, day, false},
        {"an unset date: not Before", true, "Before", -1, day, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_playlistcontainer& l = make(2, 10);
        kvl_playlistitem_advance_base& cell = r.date ? static_cast<kvl_playlistitem_advance_base&>(date_cell(l, 0, 3, r.sw, r.value))
                                                     : time_cell(l, 0, 3, r.sw, r.value);
        // Row 3 plus 4 is row 7, whose firing leaves the cue at 8. Without the jump the cue stays
        // at 4, right after the fired row.
        cell.CondJumpAmount = 4;
        set_wall(r.clock);
        fire(l, 3);
        EXPECT_EQ(cell.has_conditional_callbacks(), r.jumps);
        // Two frames, because the jump and the Go it schedules do not happen in the same one.
        frame();
        frame();
        EXPECT_EQ(l.active_cue, r.jumps ? 8 : 4) << "the jump fires the target row on the next frames";
        // Tested once: a clock that changes later does not make it jump.
        set_wall(r.clock + 86400 * s_ * 400);
        run_for(100);
        EXPECT_EQ(l.active_cue, r.jumps ? 8 : 4);
        playlist.reset();
    }
}

TEST_F(FlowConditions, NewCellsHoldTheirDefaults)
{
    kvl_playlistcontainer& l = make(2, 4);
    // The extra 250 ms show that the date cell drops the fraction when it takes the current time.
    // The clock has to be set before the cells are made.
    set_wall(local_ms(2027, 6, 15, 8, 30, 0) + 250);
    auto& t = make_at<kvl_playlistitem_cond_time>(l, 0, 1, kvl_plitem_cond_time);
    auto& d = make_at<kvl_playlistitem_cond_date>(l, 1, 1, kvl_plitem_cond_date);
    // 23:59:59 in milliseconds, one second less than a day of 86400000.
    EXPECT_EQ(t.CondTimeToken.GetMilliseconds().GetValue(), 86399000);
    EXPECT_EQ(t.CondSwitchToken, "Before");
    EXPECT_EQ(d.CondDateToken.GetValue().GetValue(), local_ms(2027, 6, 15, 8, 30, 0)) << "the second of its making";
    EXPECT_EQ(d.CondSwitchToken, "Before");
    EXPECT_FALSE(d.holds_at(local_ms(2027, 6, 15, 8, 30, 0))) << "never jumps outside a warp";
}

// Each cell's answers over the day, one per minute from midnight to the next.
TEST_F(FlowConditions, ClockChangeDaysChangeEachAnswerOnce)
{
    struct day_case {
        int month, mday;
        int64_t minutes; // in that day
    };
    // In March the hour from 2 to 3 is missing, which leaves 1380 minutes; in October it comes
    // twice, which makes 1500.
    const day_case days[] = {{3, 28, 23 * 60}, {10, 31, 25 * 60}};
    const int64_t times[] = {hms(0, 0, 0), hms(1, 30, 0), hms(2, 0, 0), hms(2, 30, 0),
                             hms(2, 59, 0), hms(3, 0, 0),  hms(3, 30, 0), hms(23, 30, 0)};
    for (const day_case& dc : days) {
        SCOPED_TRACE(std::to_string(dc.month) + "/" + std::to_string(dc.mday));
        kvl_playlistcontainer& l = make(2 * int(std::size(times)), 4);
        std::vector<kvl_playlistitem_cond_time*> cells;
        for (size_t i = 0; i < std::size(times); ++i) {
            // Even columns hold Before and odd ones After, two cells for each time. The loops
            // below rely on this: i / 2 finds the time and i % 2 the switch.
            cells.push_back(&time_cell(l, int(2 * i), 1, "Before", times[i]));
            cells.push_back(&time_cell(l, int(2 * i + 1), 1, "After", times[i]));
            // Only the firing matters; a jump of 0 to the row itself.
            cells[cells.size() - 2]->CondJumpAmount = 0;
            cells.back()->CondJumpAmount = 0;
        }
        const int64_t midnight = local_ms(2027, dc.month, dc.mday);
        // Stops the test where the time zone has no such change, since the day would then have
        // 1440 minutes. For October the next day is asked for as day 32, which has to roll over to
        // 1 November.
        ASSERT_EQ(local_ms(2027, dc.month, dc.mday + 1) - midnight, dc.minutes * 60 * s_);
        std::vector<std::vector<bool>> answers(cells.size());
        for (int64_t m = 0; m < dc.minutes; ++m) {
            // Steps through real time, not through clock readings. In March minute 120 already
            // reads 03:00; in October minutes 120 and 180 both read 02:00.
            set_wall(midnight + m * 60 * s_);
            fire(l, 1);
            for (size_t i = 0; i < cells.size(); ++i)
                answers[i].push_back(cells[i]->has_conditional_callbacks());
            // Drops the jumps armed in this minute, so that the next answer is a new one and not
            // left over.
            l.clear_running_clips();
        }
        for (size_t i = 0; i < cells.size(); ++i) {
            const int64_t t = times[i / 2];
            SCOPED_TRACE((i % 2 ? "After " : "Before ") + std::to_string(t / 60000) + " min");
            int changes = 0;
            int64_t changed_at = -1;
            for (size_t m = 1; m < answers[i].size(); ++m)
                if (answers[i][m] != answers[i][m - 1]) {
                    ++changes;
                    changed_at = int64_t(m);
                }
            // Before 00:00:00 cannot hold on any minute of the day, so this cell has no change to
            // look for. After 00:00:00 does change, at minute 1.
            if (t == 0 && i % 2 == 0) {
                // Nothing of a day lies before its midnight.
                EXPECT_EQ(changes, 0);
                EXPECT_FALSE(answers[i][0]);
                continue;
            }
            // Comparing plain clock readings would fail here in October: After 02:30 would turn
            // true at 02:31, false when the clock goes back to 02:00 and true again at the second
            // 02:31, three changes instead of one.
            EXPECT_EQ(changes, 1);
            // The instant of T: the wall reading, the gap's end, or the first
            // pass of the repeated hour.
            const int64_t h = t / 3600000, mi = (t / 60000) % 60;
            int64_t instant = local_ms(2027, dc.month, dc.mday, int(h), int(mi));
            // 02:00, 02:30 and 02:59 do not exist on this day and all count as 03:00, minute 120.
            // Before stops there and After holds from minute 121.
            if (dc.month == 3 && h == 2)
                instant = local_ms(2027, 3, 28, 3, 0); // in the gap: its end
            // Counted from midnight to pick the first pass: 02:30 is minute 150, while the second
            // 02:30 would be minute 210.
            if (dc.month == 10 && h == 2)
                instant = local_ms(2027, 10, 31, 0, 0) + (2 * 60 + mi) * 60 * s_; // the first pass
            const int64_t instant_minute = (instant - midnight) / (60 * s_);
            // "Before" stops holding at T; "After" holds from the minute after T.
            EXPECT_EQ(changed_at, i % 2 ? instant_minute + 1 : instant_minute);
        }
        playlist.reset();
    }
}

TEST_F(FlowConditions, AnAutoStepDelayIsFrameTimeAcrossAClockChange)
{
    kvl_playlistcontainer& l = make(2, 6);
    auto& step = make_at<kvl_playlistitem_advance>(l, 0, 1, kvl_plitem_advance);
    step.FadeTargetTime = 60000;
    // Thirty seconds before the gap. A delay measured on the wall clock would see an hour pass at
    // 03:00 and fire after 30 s, long before the check at 59 s.
    set_wall(local_ms(2027, 3, 28, 1, 59, 30));
    fire(l, 1);
    run_for(59000, 1000);
    EXPECT_EQ(l.active_cue, 2);
    run_for(3000, 1000);
    EXPECT_EQ(l.active_cue, 3) << "60 s later, although the wall clock jumped an hour";
}

TEST_F(FlowConditions, TheLeapDayOf2028ForBothKindsAndThroughTheDialog)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    kvl_playlistcontainer& l = make(4, 6);
    auto& a = date_cell(l, 0, 1, "After", 0);
    auto& b = date_cell(l, 1, 1, "Before", 0);
    auto& c = date_cell(l, 2, 1, "After", 0);
    auto& other = date_cell(l, 3, 1, "After", 0);
    l.selected_items = {l.get_item_at(0, 1), l.get_item_at(1, 1), l.get_item_at(2, 1)};
    // Starts as true, so the check for false below also proves that the hook ran.
    bool time_field_enabled = true;
    // Takes the place of the modal loop: it fills in the controls and returns the code a user's OK
    // would give.
    kvl_getdateortimefromuser::run_modal = [&](kvl_getdateortimefromuser& d) {
        time_field_enabled = d.time_text->IsEnabled();
        d.time_text->SetValue("13:14:15"); // never read
        d.date_picker->SetValue(wxDateTime(29, wxDateTime::Feb, 2028));
        return int(wxID_OK);
    };
    ASSERT_TRUE(kvl_playlistitem_cond_date::open_date_dialog(kvl_wptr<kvl_playlistitem_cond_date>(&a)));
    EXPECT_FALSE(time_field_enabled);
    // Midnight of the picked day. The 13:14:15 typed into the disabled field must not show up in
    // the stored dates.
    const int64_t leap = local_ms(2028, 2, 29);
    for (auto* cell : {&a, &b, &c})
        EXPECT_EQ(cell->CondDateToken.GetValue().GetValue(), leap);
    EXPECT_EQ(other.CondDateToken.GetValue().GetValue(), 0) << "not selected";

    // a and b share row 1, so every firing tests both; fires_at reports only the cell it is given.
    // One second on either side of midnight decides the answer.
    EXPECT_TRUE(fires_at(l, a, leap + 1000));
    EXPECT_FALSE(fires_at(l, b, leap + 1000));
    EXPECT_TRUE(fires_at(l, b, leap - 1000));
    auto& t = time_cell(l, 3, 2, "After", hms(12, 0, 0));
    EXPECT_TRUE(fires_at(l, t, local_ms(2028, 2, 29, 12, 0, 1)));
    EXPECT_FALSE(fires_at(l, t, local_ms(2028, 2, 29, 11, 59, 59)));
}

TEST_F(FlowConditions, CancelOrTheCloseBoxChangesNoDate)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display");
    // Two ways to leave the dialog without OK. The close box is played by sending the event
    // through the dialog's own handler, and the code is then read back from the dialog.
    const std::map<std::string, std::function<int(kvl_getdateortimefromuser&)>> endings = {
        {"Cancel", [](kvl_getdateortimefromuser&) { return int(wxID_CANCEL); }},
        {"the close box",
         [](kvl_getdateortimefromuser& d) {
             wxCloseEvent close(wxEVT_CLOSE_WINDOW, d.GetId());
             close.SetEventObject(&d);
             d.GetEventHandler()->ProcessEvent(close);
             return d.GetReturnCode();
         }},
    };
    for (const auto& [what, ending] : endings) {
        SCOPED_TRACE(what);
        kvl_playlistcontainer& l = make(3, 4);
        // The two cells get different dates, so a value copied from one to the other would be
        // noticed as well.
        auto& a = date_cell(l, 0, 1, "After", 5000);
        auto& b = date_cell(l, 1, 1, "After", 6000);
        l.selected_items = {l.get_item_at(0, 1), l.get_item_at(1, 1)};
        wxDateTime lowest;
        kvl_getdateortimefromuser::run_modal = [&](kvl_getdateortimefromuser& d) {
            // Read before a date is set, while the picker still has the range it was opened with.
            d.date_picker->GetRange(&lowest, nullptr);
            // A new date is picked before leaving, so the test shows that it is thrown away and
            // not merely that nothing was chosen.
            d.date_picker->SetValue(wxDateTime(29, wxDateTime::Feb, 2028));
            return ending(d);
        };
        // The result is true here too, so it does not tell OK from Cancel; the stored dates do.
        EXPECT_TRUE(kvl_playlistitem_cond_date::open_date_dialog(kvl_wptr<kvl_playlistitem_cond_date>(&a)));
        EXPECT_EQ(a.CondDateToken.GetValue().GetValue(), 5000);
        EXPECT_EQ(b.CondDateToken.GetValue().GetValue(), 6000);
        EXPECT_EQ(lowest, wxDateTime(1, wxDateTime::Jan, 1970)) << "the picker starts at 1970";
        playlist.reset();
    }
}

TEST_F(FlowConditions, AWarpFlipsBothSwitches)
{
    kvl_playlistcontainer& l = make(2, 6);
    const int64_t stored = local_ms(2027, 12, 24, 18, 0, 0);
    auto& before = date_cell(l, 0, 1, "Before", stored);
    auto& after = date_cell(l, 1, 1, "After", stored);
    EXPECT_TRUE(fires_at(l, before, local_ms(2027, 6, 15, 12, 0, 0)));
    EXPECT_FALSE(fires_at(l, after, local_ms(2027, 6, 15, 12, 0, 0)));
    // A warp at speed 3600 from an hour before the stored date: two seconds
    // of frames later the simulated clock is an hour past it.
    warp(3600);
    kvl_iotimer::steptype = kvl_iotimer::step_seconds_real;
    // 2000 ms of frames at speed 3600 are 7200 s, two hours. Starting an hour before the stored
    // date, the simulated clock ends an hour after it.
    kvl_iotimer::datetime_when_warp_started_ms = stored - 3600 * s_;
    kvl_iotimer::warp_started_at = clock.frame_ms();
    run_for(2000);
    // Sets the wall clock to the time it already shows, so it still reads June. Only the simulated
    // clock can have turned the two answers round.
    EXPECT_TRUE(fires_at(l, after, clock.now_ms()));
    EXPECT_FALSE(fires_at(l, before, clock.now_ms()));
    EXPECT_GT(kvl_iotimer::get_warped_or_normal_time_ms(), stored);
    // The step type is static as well and is put back by hand.
    kvl_iotimer::steptype = kvl_iotimer::step_events;
}

} // namespace
} // namespace kvl_playlist_test
