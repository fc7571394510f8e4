// The timeline-stop cell as one table: a 30 000 ms timeline above it in its
// column, stopped at some place with some stop time, seen in the frames
// after; timelines of other columns and below the stop keep running. Then
// its file form.
#include "timeline_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using timeline_test::probe_widget;
using timeline_test::timelines;

// One expected state of the stopped timeline. With after at 0 no frame runs in between, so the row
// shows what the stop cell did by itself. An empty position is not compared.
struct seen {
    int64_t after; // ms after the stop
    float value;
    std::optional<int32_t> position;
    bool running;
};

// stop_at may lie beyond the 30000 ms length for a looping timeline: at 45000 it is in its second
// pass, at 15000.
struct stop_case {
    const char* name;
    int64_t stop_at; // ms after the timeline's start
    int64_t stop_ms;
    unsigned char loop;
    t_stop_behavior behaviour;
    std::vector<seen> frames;
};

class TimelineStop : public timelines {};

// Each row builds a list of its own with the timeline in row 0, the stop in row 1, and two
// witnesses: one in another column, one below the stop. The witnesses last 60000 ms, longer than
// the latest check at 45000 + 9000 = 54000, so they cannot end by themselves.
TEST_F(TimelineStop, Table)
{
    // The stop time becomes what is left to play. With 5000 the position is set to 30000 - 5000 =
    // 25000, and 1 ms later it is 25001. With 40000 it is -10000: the value holds at 0 for 10000
    // ms, reaches 0.5 at 25000 and ends at 40000. The fast run adds 0.001 of the range per ms, so
    // from 25000 / 30000 = 0.8333 it needs 167 ms to arrive at 1.
    const std::vector<stop_case> rows = {
        {"stop time 0 ends it in the next frame", 27000, 0, 0, stop_behavior_continue_to_end,
         {{1, 1.0f, 30000, false}}},
        {"at 27 000 stopped with 5 000 goes back to 25 000 and ends 5 000 later", 27000, 5000, 0,
         stop_behavior_continue_to_end,
         {{1, 25001 / 30000.0f, 25001, true}, {4000, 29000 / 30000.0f, 29000, true}, {5000, 1.0f, 30000, false}}},
        {"a stop longer than the timeline holds the start values first", 3000, 40000, 0,
         stop_behavior_continue_to_end,
         {{1, 0.0f, -9999, true}, {10000, 0.0f, 0, true}, {25000, 0.5f, 15000, true}, {40000, 1.0f, 30000, false}}},
        {"a looping one ends instead of wrapping", 45000, 5000, 1, stop_behavior_continue_to_end,
         {{1, 25001 / 30000.0f, 25001, true}, {5000, 1.0f, 30000, false}, {9000, 1.0f, 30000, false}}},
        {"stop at last value stops at once whatever the stop time", 27000, 5000, 0,
         stop_behavior_stop_at_last_value, {{0, 0.9f, 27000, false}, {6000, 0.9f, 27000, false}}},
        {"jump to end ends at once", 27000, 5000, 0, stop_behavior_jump_to_end,
         {{0, 1.0f, 30000, false}, {100, 1.0f, 30000, false}}},
        {"go fast to end runs fast from the re-timed place", 27000, 5000, 0, stop_behavior_go_fast_to_end,
         {{1, 25000 / 30000.0f + 0.001f, {}, true}, {100, 25000 / 30000.0f + 0.1f, {}, true}, {167, 1.0f, 30000, false}}},
    };
    for (const stop_case& row : rows) {
        SCOPED_TRACE(row.name);
        list = std::make_unique<kvl_playlistcontainer>(*playlist);
        probe_widget& mine = probe("/kvl/test/mine");
        probe_widget& other_column = probe("/kvl/test/other");
        probe_widget& below = probe("/kvl/test/below");
        auto& t = timeline(0, 0, {"/kvl/test/mine"}, 30000);
        t.TimelineLoop = row.loop;
        t.TimelineStopBehavior = row.behaviour;
        auto& other = timeline(1, 0, {"/kvl/test/other"}, 60000);
        auto& stop = dynamic_cast<kvl_playlistitem_timeline_stop&>(
            *list->grid_create_item_at({0, 1}, kvl_plitem_timeline_stop));
        stop.TimelineStopDuration = row.stop_ms;
        auto& under = timeline(0, 2, {"/kvl/test/below"}, 60000);

        fire(0, t0);
        // Started directly, because firing row 0 does not reach row 2.
        under.action(); // running from an earlier pass
        frame(t0 + 1);
        frame(t0 + row.stop_at);
        const int64_t stopped = t0 + row.stop_at;
        fire(1, stopped);
        for (const seen& s : row.frames) {
            SCOPED_TRACE(testing::Message() << "+" << s.after);
            // The behaviours that act at once are checked before any frame; the others need one to
            // move on.
            if (s.after > 0)
                frame(stopped + s.after);
            EXPECT_NEAR(mine.getValue(), s.value, 1e-3);
            if (s.position)
                EXPECT_NEAR(t.timeline_position, *s.position, 1);
            EXPECT_EQ(t.get_timeline_running(), s.running);
            // Untouched: the other column and the row below run on as started.
            EXPECT_TRUE(other.get_timeline_running());
            EXPECT_TRUE(under.get_timeline_running());
            if (s.after > 0) {
                // In the row stopped at 27000 and seen 5000 later this is 32000 / 60000 = 0.533,
                // as if no stop had been fired.
                EXPECT_NEAR(other_column.getValue(), float(row.stop_at + s.after) / 60000, 1e-3);
                EXPECT_NEAR(below.getValue(), float(row.stop_at + s.after) / 60000, 1e-3);
            }
        }
        // Started again, it runs normally, looping again when set.
        fire(0, stopped + 100000);
        frame(stopped + 100001);
        frame(stopped + 100000 + 33000);
        // 33000 ms is past the 30000 ms length, so a plain timeline has ended by now while a
        // looping one is in its second pass. It also shows that the stop left no lasting mark on
        // the cell.
        EXPECT_EQ(t.get_timeline_running(), row.loop != 0);

        // The cells go first, then the widgets they write to. The next pass creates widgets under
        // the same three addresses, so the old ones have to be gone completely by then.
        list.reset();
        kvl_playlistcontainer::created_playlistitems.clear();
        for (const kvl_wptr<kvl_widget>& w : probes)
            registry->delete_orphaned_widget(w);
        probes.clear();
        registry->clear_widgets_marked_for_deletion();
    }
}

// Two cases with nothing to stop: a stop in row 0 has no row above it, and the other has a
// timeline above it that was never started. Neither may start the timeline, re-time it or write to
// its widget.
TEST_F(TimelineStop, AtTheFirstCueOrWithNothingRunningItDoesNothing)
{
    probe_widget& w = probe("/kvl/test/mine");
    auto& idle = timeline(0, 0, {"/kvl/test/mine"});
    auto& top = dynamic_cast<kvl_playlistitem_timeline_stop&>(*list->grid_create_item_at({1, 0}, kvl_plitem_timeline_stop));
    top.action();
    auto& stop = dynamic_cast<kvl_playlistitem_timeline_stop&>(*list->grid_create_item_at({0, 1}, kvl_plitem_timeline_stop));
    stop.action();
    frame(t0 + 50);
    EXPECT_FALSE(idle.get_timeline_running());
    EXPECT_EQ(idle.timeline_pause_ignore, 0);
    EXPECT_FLOAT_EQ(w.getValue(), 0);
}

TEST_F(TimelineStop, FileFormKeepsTheStopTime)
{
    auto& stop = dynamic_cast<kvl_playlistitem_timeline_stop&>(*list->grid_create_item_at({0, 1}, kvl_plitem_timeline_stop));
    stop.TimelineStopDuration = 4200;
    TiXmlElement parent("list");
    stop.save(parent);
    // A copy of the saved element, so that its attribute can be altered below without touching the
    // parent.
    TiXmlElement e = *parent.FirstChildElement();
    EXPECT_STREQ(e.Value(), "PlaylistItemTimelineStop");
    EXPECT_STREQ(e.Attribute("TimelineStopDuration"), "4200");
    auto& back = dynamic_cast<kvl_playlistitem_timeline_stop&>(*list->grid_create_item_at({1, 1}, kvl_plitem_timeline_stop));
    back.load(e, 0);
    EXPECT_EQ(back.TimelineStopDuration, 4200);
    e.SetAttribute("TimelineStopDuration", "soon");
    // 7 differs from the 4200 loaded before, so a load that fell back to an older value would be
    // noticed.
    back.TimelineStopDuration = 7;
    back.load(e, 0);
    EXPECT_EQ(back.TimelineStopDuration, 7) << "an unreadable value keeps the field";
}

} // namespace
