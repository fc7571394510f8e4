// The tick's pacing on a fake clock: one tick per millisecond, frames handled
// as a main thread would handle them, and a journal of what the tick posted.
#include "canvas/kvl_glcanvas.h"

#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The loop around a pacer: the clock moves 1 ms per tick; a posted frame is
// handled (frame_entered) `frame_ms` after it was posted, or never while the
// main thread is held.
struct fake_loop {
    double clock = 1000.0;
    int64_t framerate = 30;
    double frame_ms = 0; // how long a frame takes before the next event is taken
    bool main_thread_held = false;
    // The main thread handles the event before the tick that posted it returns.
    bool handled_at_once = false;
    std::atomic<bool> rendering{false};
    std::vector<std::string> journal;
    std::optional<double> frame_due; // when the posted frame will have been handled
    kvl_framepacer pacer{kvl_framepacer::t_io{
        [this] { return clock; },
        [this] { return framerate; },
        [this] {
            char line[64];
            std::snprintf(line, sizeof line, "post %.2f slot %.2f", clock, pacer.scheduled_frame_time());
            journal.push_back(line);
            if (handled_at_once)
                pacer.frame_entered(true);
            else if (!main_thread_held)
                frame_due = clock + frame_ms;
        },
        &rendering,
    }};

    // Ticks once per millisecond for `ms` milliseconds.
    void run(double ms)
    {
        for (double end = clock + ms; clock < end; clock += 1.0) {
            if (frame_due && clock >= *frame_due) {
                frame_due.reset();
                pacer.frame_entered(true);
            }
            pacer.tick();
        }
    }
};

struct pacing_case {
    const char* name;
    std::function<void(fake_loop&)> script;
    std::vector<std::string> expected;
};

// Warnings and faults are reported through the configuration's log level.
class FramePacer : public ::testing::Test {
protected:
    kvl_test::temp_home home;
};

} // namespace

TEST_F(FramePacer, PostsFramesAtTheirSlotsThroughTheEdgeCases)
{
    const pacing_case cases[] = {
        {"30 fps, frames of 5 ms: posted 23.33 ms after the slot, slots 33.33 apart",
         [](fake_loop& l) {
             l.frame_ms = 5;
             l.run(85);
         },
         {"post 1024.00 slot 1033.33", "post 1057.00 slot 1066.67"}},
        {"200 fps: every tick that finds no frame pending posts one",
         [](fake_loop& l) {
             l.framerate = 200;
             l.frame_ms = 2;
             l.run(9);
         },
         {"post 1000.00 slot 1005.00", "post 1002.00 slot 1010.00", "post 1004.00 slot 1015.00",
          "post 1006.00 slot 1020.00", "post 1008.00 slot 1025.00"}},
        {"after a 1 s stall: a frame at now, the schedule restarts one period before now",
         [](fake_loop& l) {
             l.run(30); // first frame at 1024
             l.clock += 1000;
             l.run(40);
         },
         {"post 1024.00 slot 1033.33", "post 2030.00 slot 2030.00", "post 2031.00 slot 2031.00",
          "post 2054.00 slot 2063.33"}},
        {"a frame never handled holds the tick back for 100 ticks, the 101st posts again",
         [](fake_loop& l) {
             l.main_thread_held = true;
             l.run(130);
         },
         {"post 1024.00 slot 1033.33", "post 1125.00 slot 1125.00"}},
        {"a frame handled before the tick returns does not hold the next one back",
         [](fake_loop& l) {
             l.handled_at_once = true;
             l.run(60);
         },
         {"post 1024.00 slot 1033.33", "post 1057.00 slot 1066.67"}},
        {"a skew of +5 ms moves the next slot 5 ms later",
         [](fake_loop& l) {
             l.run(25);
             l.pacer.add_skew(5);
             l.run(40);
         },
         {"post 1024.00 slot 1033.33", "post 1062.00 slot 1071.67"}},
        {"a skew of -40 ms at 30 fps makes a frame due at once",
         [](fake_loop& l) {
             l.run(25);
             l.pacer.add_skew(-40);
             l.run(1);
         },
         {"post 1024.00 slot 1033.33", "post 1025.00 slot 1026.67"}},
        {"while the rendering flag is set nothing is posted, and the first slot waits for it",
         [](fake_loop& l) {
             l.rendering = true;
             l.run(100);
             l.rendering = false;
             l.run(25);
         },
         {"post 1124.00 slot 1133.33"}},
        {"frame rate 0 is taken as 1: the first frame is a second away",
         [](fake_loop& l) {
             l.framerate = 0;
             l.run(1200);
         },
         {"post 1991.00 slot 2000.00"}},
        {"a negative frame rate is taken as 1, not as a frame on every tick",
         [](fake_loop& l) {
             l.framerate = -5;
             l.run(1200);
         },
         {"post 1991.00 slot 2000.00"}},
        {"a frame rate above 300 is taken as 300",
         [](fake_loop& l) {
             l.framerate = 100000;
             l.frame_ms = 1;
             l.run(4);
         },
         {"post 1000.00 slot 1003.33", "post 1001.00 slot 1006.67", "post 1002.00 slot 1010.00",
          "post 1003.00 slot 1013.33"}},
    };
    for (const pacing_case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_loop loop;
        c.script(loop);
        EXPECT_EQ(loop.journal, c.expected);
    }
}

TEST_F(FramePacer, LiveFramesNeverTakeTheTicksEventsBelowZero)
{
    fake_loop loop;
    loop.main_thread_held = true;
    // Live media drive frames of their own while nothing is pending.
    for (int i = 0; i < 5; ++i)
        loop.pacer.frame_entered(false);
    EXPECT_EQ(loop.pacer.pending_frame_events(), 0);
    loop.run(25);
    ASSERT_EQ(loop.pacer.pending_frame_events(), 1);
    // A live frame does not count the tick's event back: the hold-back stays.
    loop.pacer.frame_entered(false);
    EXPECT_EQ(loop.pacer.pending_frame_events(), 1);
    loop.pacer.frame_entered(true);
    loop.pacer.frame_entered(true);
    EXPECT_EQ(loop.pacer.pending_frame_events(), 0);
    // And the tick posts on the next due slot, as it would with nothing pending.
    loop.main_thread_held = false;
    loop.run(34);
    EXPECT_EQ(loop.journal.size(), 2u);
}

TEST_F(FramePacer, AnOutOfRangeFrameRateIsWarnedOnceWithItsCode)
{
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    kvl_framepacer_detail::forget_framerate_warning();
    const struct {
        int64_t configured, used;
    } rows[] = {{30, 30}, {1, 1}, {300, 300}, {0, 1}, {-7, 1}, {301, 300}, {1000000, 300}};
    for (const auto& r : rows)
        EXPECT_EQ(kvl_framepacer::clamp_framerate(r.configured), r.used) << r.configured;
    wxLog::FlushActive();
    std::vector<wxString> warnings;
    for (const auto& rec : capture.take())
        if (rec.text.StartsWith("P007: "))
            warnings.push_back(rec.text);
    ASSERT_EQ(warnings.size(), 1u) << "one warning for the run, however many bad values";
    EXPECT_EQ(warnings[0], "P007: Frame rate 0 is outside 1 to 300, using 1");
}

TEST_F(FramePacer, AFaultInsideTheTickIsReportedOnceAndTheTickGoesOn)
{
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    int calls = 0;
    kvl_framepacer pacer{kvl_framepacer::t_io{
        [&]() -> double {
            if (++calls < 5)
                throw std::runtime_error("clock gone");
            return 1000.0;
        },
        [] { return int64_t(30); },
        {},
    }};
    for (int i = 0; i < 4; ++i)
        EXPECT_NO_THROW(pacer.tick());
    wxLog::FlushActive();
    int faults = 0;
    for (const auto& rec : capture.take())
        if (rec.text.StartsWith("S021: General severe fault in: ") && rec.text.Contains("kvl_timer.cpp : "))
            ++faults;
    EXPECT_EQ(faults, 1);
    // The clock answers again: the tick runs on (the first reading sets the slot).
    pacer.tick();
    EXPECT_EQ(pacer.last_slot(), 1000.0);
}

// The moment next_due gives is where the tick's own rule starts to post, with
// a skew waiting; nothing is given while an unhandled frame holds the tick
// back, nor for periods the early window already covers.
TEST_F(FramePacer, TheNextDueMomentIsWhereTheTickStartsToPost)
{
    for (int64_t rate : {24, 30, 60, 97}) {
        fake_loop l;
        l.framerate = rate;
        l.handled_at_once = true;
        l.run(100);
        l.pacer.add_skew(1.3);
        const std::optional<double> due = l.pacer.next_due(1000.0);
        ASSERT_TRUE(due) << rate;
        EXPECT_FALSE(l.pacer.next_due(*due - l.clock - 0.01)) << rate << ": beyond the reach asked for";
        const size_t posted = l.journal.size();
        l.clock = *due - 0.001;
        l.pacer.tick();
        EXPECT_EQ(l.journal.size(), posted) << rate;
        l.clock = *due + 0.001;
        l.pacer.tick();
        EXPECT_EQ(l.journal.size(), posted + 1) << rate;
    }
    fake_loop held;
    held.main_thread_held = true;
    held.run(100);
    EXPECT_FALSE(held.pacer.next_due(1000.0));
    fake_loop fast;
    fast.framerate = 120;
    fast.handled_at_once = true;
    fast.run(100);
    EXPECT_FALSE(fast.pacer.next_due(1000.0));
}
