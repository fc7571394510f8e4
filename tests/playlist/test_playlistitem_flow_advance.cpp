// The flow cells' jump model and timed advance on a real playlist: where a
// jump leads and whether it clears the running cells first, when a delay
// fires on the frame clock and under a warp, the Auto Step's pause and resume,
// its bar and countdown, and Go to Start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "support/kvl_test_log.h"

namespace kvl_playlist_test {
namespace {

// Fixture for the jump and delay tests. They either call a cell's callback by hand, to look at one
// jump alone, or fire its row and run frames until the delay is over. active_cue is the row the
// next Go will fire, so a jump that has fired row n leaves n + 1 there.
class FlowAdvance : public FlowFixture {
protected:
    // A witness: an Auto Step elsewhere in the list, waiting; a list-wide
    // clear drops its wait.
    kvl_playlistitem_advance& witness(kvl_playlistcontainer& l)
    {
        // Sits in column 1, row 9, so the list needs at least two columns and ten rows. Its wait
        // of one hour cannot run out during a test; if it is gone, something cleared it.
        auto& w = make_at<kvl_playlistitem_advance>(l, 1, 9, kvl_plitem_advance);
        w.FadeTargetTime = 3600000;
        w.action();
        return w;
    }
    // Searches the captured text for the code, so the wording around the code may change without
    // breaking the tests.
    static bool has_errors_with(kvl_test::log_capture& log, const std::string& code)
    {
        for (const auto& r : log.take())
            if (r.text.utf8_string().find(code) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(FlowAdvance, TheJumpTargetAndWhetherItClearsFirst)
{
    struct row {
        const char* what;
        const char* token;
        int64_t amount;
        const char* name;
        // -33 means that no cue was found, and -1 a target before the first row. The two must stay
        // apart, because -1 still jumps, to row 0.
        int target;          // calculate_conditional_jump_target
        bool clears;         // the running cells of the list are cleared
        int active_after;    // -1: as before (no jump)
        bool go_scheduled;
    };
    // All targets count from the cell's own row 5, not from the active cue 6. Back 9 would be -4
    // and is reported as -1; forward 50 is reported as 55 and only the jump limits it to row 9.
    // The list is cleared when the target is the cell's own row or an earlier one, as with 5, 3 or
    // 0, and left running for 6 and 55.
    const std::vector<row> rows = {
        {"forward 1: the row below", "Go forward", 1, "", 6, false, 6, true},
        {"back 2 clears", "Go back", 2, "", 3, true, 3, true},
        {"amount 0 forward: its own row again", "Go forward", 0, "", 5, true, 5, true},
        {"amount 0 back: its own row again", "Go back", 0, "", 5, true, 5, true},
        {"back past the start", "Go back", 9, "", -1, true, 0, true},
        {"forward past the end: the last cue, nothing cleared", "Go forward", 50, "", 55, false, 9, true},
        {"an unknown word goes back", "Go sideways", 1, "", 4, true, 4, true},
        {"Go to with an empty name: the first cue", "Go to", 1, "", 0, true, 0, true},
        {"Go to a prefix of several comments: the first of them", "Go to", 1, "Act", 2, true, 2, true},
        {"Go to an exact later comment still takes the first prefix", "Go to", 1, "Act 2", 4, true, 4, true},
        {"Go to no cue: no jump", "Go to", 1, "Nothing", -33, false, -1, false},
        {"a huge amount back stays apart from -33", "Go back", 1000000000000LL, "", -1, true, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_playlistcontainer& l = make(3, 10);
        // Row 4 begins with "Act 2" and comes before row 7, which is exactly "Act 2". This pair
        // shows that the search stops at the first prefix and does not prefer a full match.
        const char* comments[] = {"Intro", "x", "Act 1", "y", "Act 2 part", "z", "w", "Act 2", "v", "u"};
        for (int i = 0; i < 10; ++i)
            l.get_cuecomment_at(i)->setText(comments[i]);
        auto& cell = make_at<kvl_playlistitem_advance>(l, 0, 5, kvl_plitem_advance);
        kvl_playlistitem_advance& w = witness(l);
        cell.CondBackforthToken = r.token;
        cell.CondJumpAmount = r.amount;
        cell.CondJumpName = r.name;
        EXPECT_EQ(cell.calculate_conditional_jump_target(), r.target);

        l.active_cue = 6; // the cell's row has fired
        // Emptied first, so that a scheduled frame found after the callback can only come from
        // this jump.
        playlist->scheduled_play_frame = kvl_playlistcontainer::none;
        kvl_test::log_capture log;
        {
            kvl_test::log_capture::scope scope(log);
            KVL_CALLBACK cb{};
            // The id the jump answers to. Calling the callback directly skips the delay, and no
            // frame runs afterwards, so the Go stays scheduled and the target row has not fired
            // yet when the state is checked.
            cb.id = 0;
            cell.callback(cb);
        }
        EXPECT_EQ(!w.has_conditional_callbacks(), r.clears);
        EXPECT_EQ(l.active_cue, r.active_after < 0 ? 6 : r.active_after);
        EXPECT_EQ(playlist->scheduled_play_frame != kvl_playlistcontainer::none, r.go_scheduled);
        // Checked in both directions: a missing cue must log the code, and the other rows must
        // not, even those whose target lies outside the list.
        EXPECT_EQ(has_errors_with(log, "PL010"), r.target == -33);
        playlist.reset();
    }
}

TEST_F(FlowAdvance, APoolRedrawsTheAmountAfterEveryJumpAndACallbackOfAnotherIdDoesNothing)
{
    kvl_playlistcontainer& l = make(2, 40);
    auto& cell = make_at<kvl_playlistitem_advance>(l, 0, 0, kvl_plitem_advance);
    // Setting the pool text alone draws nothing; the amount is still 1 until the first jump has
    // been made.
    cell.CondJumpAmountString = "7x3";
    KVL_CALLBACK other{};
    other.id = 1;
    l.active_cue = 1;
    cell.callback(other);
    EXPECT_EQ(l.active_cue, 1);
    EXPECT_EQ(cell.CondJumpAmount, 1);
    KVL_CALLBACK fire_cb{};
    fire_cb.id = 0;
    cell.callback(fire_cb);
    EXPECT_EQ(l.active_cue, 1) << "the jump used the amount drawn before it";
    EXPECT_EQ(cell.CondJumpAmount, 3) << "and drew the next one";
    cell.callback(fire_cb);
    // The cell is in row 0 and the amount is now 3, so the jump leads to row 3. Counting from the
    // active cue 1 would have given 4.
    EXPECT_EQ(l.active_cue, 3);
}

TEST_F(FlowAdvance, WhenADelayFires)
{
    struct row {
        const char* what;
        int64_t delay;
        bool warped;
        double warp;
        int64_t clock_start;
        // Lower and upper limit of the delay. With a warp of 60, 60000 / 60 gives 1000 ms on the
        // frame clock, and 20 ms are allowed for the frames it takes to act.
        int64_t fires_not_before; // frame-clock ms after the request
        int64_t fires_by;
    };
    // The clock of 4000000000 does not fit a signed 32-bit number, and as a float it would move in
    // steps of 256 ms, far coarser than the 20 ms window.
    const std::vector<row> rows = {
        {"0 ms: the next frame", 0, false, 1, 1000000, 1, 20},
        {"1000 ms", 1000, false, 1, 1000000, 1000, 1020},
        {"60 000 ms under warp 60: after 1 000 ms", 60000, true, 60, 1000000, 1000, 1020},
        {"a clock above 10^9 keeps its digits", 1500, false, 1, 4000000000LL, 1500, 1520},
        {"a warp that is not a number counts as 1", 500, true, NAN, 1000000, 500, 520},
        {"a warp of 0 counts as 1", 500, true, 0, 1000000, 500, 520},
        {"a negative warp counts as 1", 500, true, -5, 1000000, 500, 520},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The difference is negative after the row with the large clock, which moves the clock
        // back. No cell of that row is left to see it, because the playlist was dropped at its
        // end.
        clock.advance(r.clock_start - clock.frame_ms());
        sync_clocks();
        if (r.warped)
            warp(r.warp);
        kvl_playlistcontainer& l = make(2, 10);
        auto& cell = make_at<kvl_playlistitem_advance>(l, 0, 4, kvl_plitem_advance);
        cell.FadeTargetTime = r.delay;
        fire(l, 4);
        EXPECT_EQ(l.active_cue, 5);
        const int64_t start = clock.frame_ms();
        int64_t fired_at = -1;
        // The limit of 2000 frames lies above the latest expected time of 1520 ms. If nothing
        // fires, fired_at stays -1 and the lower bound fails instead of the loop running on.
        for (int i = 0; i < 2000 && fired_at < 0; ++i) {
            frame(1);
            // Entries read "(column,row).action". The second test on fired_at keeps the first time
            // should the same entry appear again.
            for (const std::string& e : journal)
                if (e == "(0,5).action" && fired_at < 0)
                    fired_at = clock.frame_ms() - start;
        }
        EXPECT_GE(fired_at, r.fires_not_before);
        EXPECT_LE(fired_at, r.fires_by);
        EXPECT_EQ(l.active_cue, 6) << "the row below fired once";
        // Ends the warp of this row, since the static would otherwise carry over into the next
        // one.
        kvl_iotimer::stepcount = 0;
        journal.clear();
        playlist.reset();
    }
}

TEST_F(FlowAdvance, TwoRequestsLeaveTwoEntriesAndTheFirstJumpsGoClearsTheOther)
{
    kvl_playlistcontainer& l = make(2, 10);
    auto& cell = make_at<kvl_playlistitem_advance>(l, 0, 4, kvl_plitem_advance);
    // The two requests fall due at 100 and 150 ms. The run of 80 ms after the 50 ms frame stops at
    // 130, between the two, and the later run of 200 ms passes 150.
    cell.request_advance_in_ms(100);
    frame(50);
    cell.request_advance_in_ms(100);
    ASSERT_TRUE(cell.has_conditional_callbacks());
    // The requests were made without firing row 4, so the cue is put where that firing would have
    // left it.
    l.active_cue = 5;
    run_for(80, 10);
    // The first fired; its Go fired row 5, whose after-action cleared row 4.
    EXPECT_EQ(l.active_cue, 6);
    EXPECT_FALSE(cell.has_conditional_callbacks());
    run_for(200, 10);
    EXPECT_EQ(l.active_cue, 6) << "the second never fires";
}

TEST_F(FlowAdvance, ALaterRowCancelsAndABackwardJumpClearsTheList)
{
    kvl_playlistcontainer& l = make(2, 10);
    auto& cell = make_at<kvl_playlistitem_advance>(l, 0, 2, kvl_plitem_advance);
    fire(l, 2);
    run_for(500);
    playlist->play_func(); // the operator fires row 3 early
    EXPECT_FALSE(cell.has_conditional_callbacks());
    EXPECT_EQ(cell.time_action_issued, 0);
    // 1500 ms after row 2 fired, well past its delay of 1000. The cue is 4 because the early Go
    // fired row 3, and it must not move again.
    run_for(1000);
    EXPECT_EQ(l.active_cue, 4) << "the jump never happens";

    auto& back = make_at<kvl_playlistitem_advance>(l, 0, 6, kvl_plitem_advance);
    back.CondBackforthToken = "Go back";
    // Row 6 minus 3 is row 3. Its firing leaves the cue at 4, while a jump that did not happen
    // would leave 7.
    back.CondJumpAmount = 3;
    kvl_playlistitem_advance& w = witness(l);
    fire(l, 6);
    run_for(1100);
    EXPECT_FALSE(w.has_conditional_callbacks()) << "the backward jump cleared the list";
    EXPECT_EQ(l.active_cue, 4) << "row 3 fired";
}

TEST_F(FlowAdvance, PauseDropsTheWaitAndOnlyAResumeRestartsIt)
{
    struct row {
        const char* what;
        std::vector<unsigned char> pauses; // after 700 ms of a 1000 ms wait
        bool resumed_after_5s;
        int64_t fires_after_resume; // -1: not at all within 3 s
    };
    const std::vector<row> rows = {
        {"pause, resume 5 s later: the whole delay from the resume", {1}, true, 1000},
        {"a second pause changes nothing", {1, 1}, true, 1000},
        {"pause without resume: nothing fires", {1}, false, -1},
        {"pause twice without resume: still nothing", {1, 1}, false, -1},
        {"a resume without a pause changes nothing", {0}, false, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_playlistcontainer& l = make(2, 10);
        auto& cell = make_at<kvl_playlistitem_advance>(l, 0, 2, kvl_plitem_advance);
        fire(l, 2);
        run_for(700);
        const int64_t issued = cell.time_action_issued;
        for (unsigned char p : r.pauses)
            cell.pause(p);
        // With no pause before it the resume must not restart the delay: 700 + 400 = 1100 ms is
        // past the original 1000, whereas a restarted wait would still have 600 ms to go.
        if (r.pauses.size() == 1 && r.pauses[0] == 0) {
            // No pause: the wait goes on and fires at 1000 ms as usual.
            run_for(400);
            EXPECT_EQ(l.active_cue, 4);
            playlist.reset();
            continue;
        }
        EXPECT_FALSE(cell.has_conditional_callbacks());
        EXPECT_EQ(cell.time_action_issued, issued) << "kept from the request";
        // The issue time survives the pause, so the bar runs on although nothing waits any more:
        // 700 + 300 ms fill the delay of 1000.
        run_for(300);
        EXPECT_NEAR(cell.progress_fraction(), 1.0, 0.03) << "the bar is full 300 ms into the pause";
        run_for(4700);
        EXPECT_EQ(l.active_cue, 3);
        if (r.resumed_after_5s) {
            cell.pause(0);
            EXPECT_NEAR(cell.progress_fraction(), 0.0, 1e-9) << "the bar starts empty";
            // 960 and then 100 ms enclose the full 1000 counted from the resume. A wait that went
            // on with the remaining 300 ms would fire within the first run.
            run_for(960);
            EXPECT_EQ(l.active_cue, 3);
            run_for(100);
            EXPECT_EQ(l.active_cue, 4);
        } else {
            run_for(3000);
            EXPECT_EQ(l.active_cue, 3);
        }
        playlist.reset();
    }
}

TEST_F(FlowAdvance, BarAndCountdownUnderAWarp)
{
    kvl_playlistcontainer& l = make(2, 10);
    auto& cell = make_at<kvl_playlistitem_advance>(l, 0, 2, kvl_plitem_advance);
    cell.FadeTargetTime = 5000;
    EXPECT_EQ(cell.get_item_action_duration(), 5000);
    warp(10);
    EXPECT_EQ(cell.get_item_action_duration(), 500) << "idle: the delay as it would run";
    fire(l, 2);
    EXPECT_EQ(cell.get_item_action_duration(), 500);
    run_for(200);
    // 200 ms * 10 / 5000 = 0.4, and the countdown shows 500 - 200 = 300, the other 0.6 of the 500
    // ms. With the warp counted as 1 the same moment gives 200 / 5000 = 0.04.
    EXPECT_NEAR(cell.progress_fraction(), 0.4, 1e-9);
    EXPECT_EQ(cell.get_item_action_duration(), 300) << "bar and countdown agree";
    warp(NAN);
    EXPECT_NEAR(cell.progress_fraction(), 0.04, 1e-9) << "a bad warp counts as 1";
    warp(10);
    // 560 ms since the row fired, past the 500 that 5000 ms take at a warp of 10.
    run_for(360);
    EXPECT_EQ(l.active_cue, 4);
}

TEST_F(FlowAdvance, GoToStart)
{
    struct row {
        const char* what;
        // The cells share one row and fire together, so with 0 and 1 both ask to go to the start.
        // The first cue must still fire once, whichever of them carries the command.
        std::vector<int> flags; // one cell per flag, in row 7, columns 0..
        bool paused_before;
        const char* fired_after_step; // cells fired in the playlist's next step
    };
    const std::vector<row> rows = {
        {"off: back to the start, nothing fires", {0}, false, ""},
        {"on: the first cue fires once", {1}, false, "(0,0).action (1,0).action (2,0).action"},
        {"two in a row, either on: one go to start, one Go", {0, 1}, false,
         "(0,0).action (1,0).action (2,0).action"},
        {"paused: unpaused, then the first cue fires", {1}, true, "(0,0).action (1,0).action (2,0).action"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_playlistcontainer& l = make(3, 10);
        for (size_t i = 0; i < r.flags.size(); ++i)
            make_at<kvl_playlistitem_goto_start>(l, int(i), 7, kvl_plitem_goto_start).IssuePlayCommand =
                uint8_t(r.flags[i]);
        // Below the fired row, so that only the go to start can drop them.
        auto& waiting = make_at<kvl_playlistitem_advance>(l, 2, 8, kvl_plitem_advance);
        waiting.FadeTargetTime = 60000;
        waiting.action();
        auto& condition = make_at<kvl_playlistitem_cond_time>(l, 2, 9, kvl_plitem_cond_time);
        condition.do_cond_timer_action();
        // A second list, not active, with a wait of its own.
        kvl_playlistcontainer& second = playlist->create_container();
        auto& elsewhere = make_at<kvl_playlistitem_advance>(second, 0, 1, kvl_plitem_advance);
        elsewhere.FadeTargetTime = 60000;
        elsewhere.action();
        warp(60);
        fire(l, 7);
        // Paused only after row 7 has fired, so the pause cannot hold back the cells that have to
        // lift it.
        if (r.paused_before)
            playlist->paused = true;
        // Forgets the firing of row 7, so that only what the following steps fire is counted.
        journal.clear();
        playlist->before_render_frame();
        // The counter is moved by hand between the two steps, so the second one sees a new frame.
        // With two go-to-start cells, a second Go left over would show up there as further
        // entries.
        ++kvl_frameclock::framecounter;
        playlist->before_render_frame();
        std::string fired;
        // Keeps the entries that end in the seven characters ".action" and joins them in the order
        // of firing, which the expected text gives column by column.
        for (const std::string& e : journal)
            if (e.size() > 7 && e.compare(e.size() - 7, 7, ".action") == 0)
                fired += (fired.empty() ? "" : " ") + e;
        EXPECT_EQ(fired, r.fired_after_step);
        // After one Go the cue is 1, because row 0 has fired. Without the command it rests at 0,
        // waiting for the operator.
        EXPECT_EQ(l.active_cue, r.fired_after_step[0] ? 1 : 0);
        EXPECT_FALSE(waiting.has_conditional_callbacks());
        EXPECT_FALSE(condition.has_conditional_callbacks());
        EXPECT_FALSE(elsewhere.has_conditional_callbacks()) << "every list's waits go";
        // Clearing the waits of every list must not change which list is active.
        EXPECT_EQ(&playlist->get_active_list(), &l);
        EXPECT_FALSE(kvl_iotimer::get_warp_running()) << "the warp ends";
        EXPECT_FALSE(playlist->paused);
        playlist.reset();
    }
}

} // namespace
} // namespace kvl_playlist_test
