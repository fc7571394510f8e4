// The timeline cell: its file form (with the older single-receiver form), the
// run as one table on a frame clock the test sets, cue jumps, cells without
// receivers, and curves handed back when a cell lets go of them.
#include "timeline_fixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/kvl_test_log.h"
#include "utils/kvl_xml.h"

namespace {

using timeline_test::probe_widget;
using timeline_test::timelines;

// The element is returned by value, so TinyXML copies it with its children and attributes and it
// outlives the local document. The parse check is not fatal and the root is dereferenced right
// after it, so the text passed in must have a root element.
TiXmlElement parse(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    EXPECT_FALSE(doc.Error()) << xml;
    return *doc.RootElement();
}

// Reads a receiver's curve directly, without a running timeline. x is the fraction of the curve's
// length, 0 at the start and 1 at the end.
float curve_y(const t_receiver_element& r, double x)
{
    return float(r.spline->getCurveValue(x).y);
}

class TimelineFile : public timelines {};

TEST_F(TimelineFile, RoundTripKeepsSettingsReceiversAndTheirCurves)
{
    // The third argument is the reset value, at which a new curve lies flat. Only this one of the
    // two paths used below has a widget, so the round trip covers a resolved and an unresolved
    // receiver.
    probe("/kvl/test/a", 0, 0.2f);
    auto& t = timeline(0, 1, {"/kvl/test/a", "/kvl/test/nowhere"}, 4500);
    t.TimelineLoop = 1;
    t.TimelineStopBehavior = stop_behavior_go_fast_to_end;
    t.TimelineCurveType = repetition_bounce;
    // An extra key makes the second curve differ from the first, so a load that swapped the two or
    // gave both the same curve would fail the comparison at 0.25.
    t.receivers[1].spline->KeyFrame(0.25f, 0.9f);
    TiXmlElement parent("list");
    t.save(parent);
    const TiXmlElement& e = *parent.FirstChildElement();
    EXPECT_STREQ(e.Value(), "PlaylistItemTimeline");
    EXPECT_STREQ(e.Attribute("TimelineDuration"), "4500");
    // The enums are stored as plain numbers, so changing the order of their values would change
    // what saved files mean.
    EXPECT_STREQ(e.Attribute("TimelineStopBehavior"), "3");
    EXPECT_STREQ(e.Attribute("TimelineCurveType"), "2");
    // On load, a filled TimelineReceiver on the cell itself wins over the children. Writing it
    // here as well would cut this cell back to one receiver when read again.
    EXPECT_EQ(e.Attribute("TimelineReceiver"), nullptr) << "the receivers go into children";

    // A second cell at another grid place does the loading, so the settings can only come from the
    // file and not from the cell that was saved. The cast to a reference throws if the created
    // item has another type.
    auto& back = dynamic_cast<kvl_playlistitem_timeline&>(*list->grid_create_item_at({1, 2}, kvl_plitem_timeline));
    TiXmlElement copy = e;
    back.load(copy, 0);
    EXPECT_EQ(back.TimelineDuration, 4500);
    EXPECT_EQ(back.TimelineLoop, 1);
    EXPECT_EQ(back.TimelineStopBehavior, stop_behavior_go_fast_to_end);
    EXPECT_EQ(back.TimelineCurveType, repetition_bounce);
    // Fatal on purpose: the lines below index both receivers.
    ASSERT_EQ(back.receivers.size(), 2u);
    EXPECT_EQ(back.receivers[0].receiver_path, "/kvl/test/a");
    EXPECT_EQ(back.receivers[1].receiver_path, "/kvl/test/nowhere");
    // Samples both ends, the added key at 0.25 and a point between keys, so a lost key or a
    // changed shape shows up as well as a wrong end value.
    for (double x : {0.0, 0.25, 0.6, 1.0})
        for (size_t i = 0; i < 2; ++i)
            EXPECT_NEAR(curve_y(back.receivers[i], x), curve_y(t.receivers[i], x), 1e-4) << i << " at " << x;
    EXPECT_NE(back.receivers[0].spline.get(), t.receivers[0].spline.get()) << "a load makes curves of its own";
}

// One XML text and what a load must make of it. paths and levels run in parallel, one entry per
// expected receiver, and both are empty where the row is only about the duration.
struct load_case {
    const char* name;
    std::string xml;
    std::vector<std::string> paths;
    std::vector<float> levels; // each curve at 0.3
    int64_t duration;
    // True if the load must log a message containing LS009; other messages do not count.
    bool warned;
};

TEST_F(TimelineFile, LoadCases)
{
    // The two reset values differ from each other, from the 0.5 of an unresolved path and from the
    // 0.8 of the written curve. The level at 0.3 therefore tells which source a curve came from.
    probe("/kvl/test/a", 0, 0.2f);
    probe("/kvl/test/b", 0, 0.7f);
    // Two pivots at the same height give a flat curve, so it reads 0.8 wherever it is sampled.
    const std::string spline_at_08 =
        "<TimelineSpline><SplineCurve Curvetype=\"3\"><Pivot transX=\"0\" transY=\"0.8\"/><Pivot transX=\"1\" transY=\"0.8\"/>"
        "</SplineCurve></TimelineSpline>";
    // Numbers that can be read but are out of range are clamped with a warning: 0 and -400 become
    // 100 ms, 2000000000 becomes 7200000 ms. Text that gives no 32-bit number, such as 12x or
    // 99999999999, leaves the default of 30000 without a warning.
    const std::vector<load_case> rows = {
        {"older single receiver wins over children",
         "<PlaylistItemTimeline TimelineReceiver=\"/kvl/test/b\">" + spline_at_08 +
             "<TimelineReceiverElement TimelineReceiver=\"/kvl/test/a\"/></PlaylistItemTimeline>",
         {"/kvl/test/b"}, {0.8f}, 30000, false},
        {"a child without a path takes the one before it",
         "<PlaylistItemTimeline><TimelineReceiverElement TimelineReceiver=\"/kvl/test/a\"/>"
         "<TimelineReceiverElement>" + spline_at_08 + "</TimelineReceiverElement></PlaylistItemTimeline>",
         {"/kvl/test/a", "/kvl/test/a"}, {0.2f, 0.8f}, 30000, false},
        {"a first child without a path has none",
         "<PlaylistItemTimeline><TimelineReceiverElement/></PlaylistItemTimeline>", {""}, {0.5f}, 30000, false},
        {"no curve: flat at the reset value, 0.5 unresolved",
         "<PlaylistItemTimeline TimelineDuration=\"2000\"><TimelineReceiverElement TimelineReceiver=\"/kvl/test/b\"/>"
         "<TimelineReceiverElement TimelineReceiver=\"/kvl/test/gone\"/></PlaylistItemTimeline>",
         {"/kvl/test/b", "/kvl/test/gone"}, {0.7f, 0.5f}, 2000, false},
        {"an empty single receiver reads the children",
         "<PlaylistItemTimeline TimelineReceiver=\"\"><TimelineReceiverElement TimelineReceiver=\"/kvl/test/a\"/>"
         "</PlaylistItemTimeline>",
         {"/kvl/test/a"}, {0.2f}, 30000, false},
        {"duration 0", "<PlaylistItemTimeline TimelineDuration=\"0\"/>", {}, {}, 100, true},
        {"negative duration", "<PlaylistItemTimeline TimelineDuration=\"-400\"/>", {}, {}, 100, true},
        {"duration beyond the longest", "<PlaylistItemTimeline TimelineDuration=\"2000000000\"/>", {}, {}, 7200000,
         true},
        {"unreadable duration", "<PlaylistItemTimeline TimelineDuration=\"12x\"/>", {}, {}, 30000, false},
        {"duration beyond 32 bits", "<PlaylistItemTimeline TimelineDuration=\"99999999999\"/>", {}, {}, 30000,
         false},
    };
    for (const load_case& row : rows) {
        SCOPED_TRACE(row.name);
        // A capture for each row, so a warning logged by one row cannot satisfy or spoil the next.
        kvl_test::log_capture log;
        kvl_test::log_capture::scope on(log);
        auto& t = dynamic_cast<kvl_playlistitem_timeline&>(*list->grid_create_item_at({0, 1}, kvl_plitem_timeline));
        TiXmlElement e = parse(row.xml);
        t.load(e, 0);
        EXPECT_EQ(t.TimelineDuration, row.duration);
        ASSERT_EQ(t.receivers.size(), row.paths.size());
        for (size_t i = 0; i < row.paths.size(); ++i) {
            EXPECT_EQ(t.receivers[i].receiver_path, row.paths[i]) << i;
            EXPECT_NEAR(curve_y(t.receivers[i], 0.3), row.levels[i], 1e-4) << i;
        }
        // Collected into a flag and compared once, so a row fails both when an expected warning is
        // absent and when an unexpected one appears.
        bool warned = false;
        for (const wxString& text : log.take_texts())
            warned = warned || text.Contains("LS009");
        EXPECT_EQ(warned, row.warned);
    }
}

TEST_F(TimelineFile, ReloadingHandsTheOldCurvesBackAndUndoStatesKeepTheirs)
{
    probe("/kvl/test/a");
    auto& t = timeline(0, 1, {"/kvl/test/a", "/kvl/test/a"});
    TiXmlElement parent("list");
    t.save(parent);
    TiXmlElement e = *parent.FirstChildElement();
    // One reload comes before the baseline, so the count is taken from curves made by load and not
    // from those the fixture made.
    t.load(e, 0);
    // Released widgets are only marked at first and still count until this call. Without it the
    // count would also include curves that are already let go.
    registry->clear_widgets_marked_for_deletion();
    const size_t settled = registry->widget_count();
    // Each load makes two new curves, so if the old ones were not handed back the count would be
    // 40 higher after 20 rounds.
    for (int i = 0; i < 20; ++i) {
        TiXmlElement again = e;
        t.load(again, 0);
        registry->clear_widgets_marked_for_deletion();
    }
    EXPECT_EQ(registry->widget_count(), settled);

    // A checkpoint shares the curves: undone, the receivers come back whole.
    t.store_undo_checkpoint(kvl_undo_store_always_unregistered);
    // A weak pointer does not keep the curve alive, so it can show whether something else still
    // does.
    const kvl_wptr<kvl_splinecontrol> kept = t.receivers[0].spline;
    t.receivers.clear();
    // Records the emptied state as a step of its own, so that one undo leads from it back to the
    // checkpoint with both receivers.
    t.store_undo_checkpoint(kvl_undo_store_always_unregistered);
    // Deletes whatever has no owner left. Only after this does a live weak pointer prove that the
    // undo state holds the curve.
    registry->clear_widgets_marked_for_deletion();
    ASSERT_TRUE(kept) << "the undo state still holds the curve";
    t.widget_undo();
    ASSERT_EQ(t.receivers.size(), 2u);
    // The same object must return, not a new curve with equal keys; otherwise other references to
    // it would point to a curve the cell no longer uses.
    EXPECT_EQ(t.receivers[0].spline.get(), kept.get());
}

TEST_F(TimelineFile, APlaylistReadAgainAndAgainKeepsTheLiveWidgetsBounded)
{
    // Neither track has a probe here; the test is about the curves that each read creates, two for
    // each cell and eight for the four cells.
    const std::string cell =
        "<PlaylistItemTimeline Type=\"11\"><TimelineReceiverElement TimelineReceiver=\"/kvl/track/1\"/>"
        "<TimelineReceiverElement TimelineReceiver=\"/kvl/track/2\"/></PlaylistItemTimeline>";
    const std::string text = "<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\"><KorvalithPlaylistContainerVersion2>"
                             "<PlaylistContainerCol>" + cell + cell + cell + cell + "</PlaylistContainerCol>"
                             "</KorvalithPlaylistContainerVersion2></korvalith_playlist_file>";
    // Each call replaces the playlist's content with the same text and then deletes the marked
    // widgets, so that the counts compare live widgets only.
    const auto read = [&] {
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        wxString why;
        EXPECT_TRUE(playlist->load_from_xml_doc(doc, -1, -1, why)) << why;
        registry->clear_widgets_marked_for_deletion();
    };
    // The first read replaces what the fixture built, the second replaces a read of this same
    // text. From then on each read should free as much as it makes, which is the state to measure.
    read();
    read();
    const size_t settled = registry->widget_count();
    // If one curve in each cell stayed behind, ten reads of four cells would add 40 widgets.
    for (int i = 0; i < 10; ++i)
        read();
    EXPECT_EQ(registry->widget_count(), settled);
}

TEST_F(TimelineFile, NameTablesAreFilledOnceForTheRun)
{
    // The list and the static collection both hold items, so both must let go before the instance
    // counter can reach 0.
    list.reset();
    kvl_playlistcontainer::created_playlistitems.clear();
    ASSERT_EQ(kvl_instancecounted<kvl_playlistitem_timeline>::instance_counter, 0);
    list = std::make_unique<kvl_playlistcontainer>(*playlist);
    // This is the first instance after the count fell to 0. The tables are static and outlive the
    // instances, so filling them again now would double them to 8 and 6 entries.
    list->grid_create_item_at({0, 0}, kvl_plitem_timeline);
    EXPECT_EQ(kvl_playlistitem_timeline::timeline_stop_behaviors.size(), 4u);
    EXPECT_EQ(kvl_playlistitem_timeline::timeline_curve_behaviors.size(), 3u);
    // The position in the table is the enum's value: go fast to end is 3, the same number the
    // saved file holds.
    EXPECT_EQ(kvl_playlistitem_timeline::timeline_stop_behaviors[3], "go fast to end");
}

// ------------------------------------------------------------------ the run

// One step of a run: what happens at a time, then what is seen.
struct run_step {
    // frame moves the clock, start fires the cue row of the timeline itself and later_row fires
    // the next row below it. The others act on the playlist, the widget or the receiver without
    // moving the clock.
    enum what { frame, start, later_row, pause, resume, hand, add_widget, key } op;
    // Only frame, start and later_row pass this time on. For the other steps it merely shows the
    // reader where they fall.
    int64_t at; // ms after the start
    // Used by hand alone, as the value to set.
    float arg = 0;
    // Left empty, a field is not checked in that step. NaN here means something else: the receiver
    // must not have found its widget yet.
    std::optional<float> value = {};      // the receiver widget's value
    std::optional<int32_t> position = {}; // ms
    std::optional<bool> running = {};
    // In the hidden state this is negative, for example -33 in the frame after the end, while the
    // widget keeps the end value.
    std::optional<float> head = {}; // the active play-head
};

// One timeline's run from a fresh list. setup changes the cell before the first step and may be
// null.
struct run_case {
    const char* name;
    std::function<void(kvl_playlistitem_timeline&)> setup;
    // Scales elapsed time: at 10, a frame 500 ms after the start stands at 5000 of 10000 ms.
    double warp = 1;
    std::vector<run_step> steps;
};

using S = run_step;
// A marker for run_step's value. NaN compares unequal even to itself, so it has to be recognised
// with isnan.
constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();

// The rows are built once and returned by reference. The table test works out a row's index from
// its address, so it relies on getting the same vector at each call.
const std::vector<run_case>& run_cases()
{
    // The cell lasts 10000 ms and its curve rises from 0 to 1, so a value is the position divided
    // by 10000. The fast run goes at ten times the speed: from 0.4 at 4000 the remaining 6000 ms
    // take 600, ending at 4600. Fired again at 4300, it starts over from the normal run's 4300, so
    // 4301 gives 4310, or 0.431, and the end comes 570 ms later at 4870.
    static const std::vector<run_case> rows = {
        {"positions at fractions, end values, then the hidden play-head",
         nullptr,
         1,
         {{S::start, 0},
          {S::frame, 1},
          {S::frame, 2500, 0, 0.25f, 2500, true},
          {S::frame, 7500, 0, 0.75f, 7500, true},
          {S::frame, 10000, 0, 1.0f, 10000, false},
          {S::frame, 10033, 0, 1.0f, {}, false, -33.0f}}},
        {"warp 10 ends after a tenth", nullptr, 10,
         {{S::start, 0}, {S::frame, 1}, {S::frame, 500, 0, 0.5f, 5000, true}, {S::frame, 1000, 0, 1.0f, 10000, false}}},
        {"loop goes round and keeps running",
         [](kvl_playlistitem_timeline& t) { t.TimelineLoop = 1; }, 1,
         {{S::start, 0}, {S::frame, 1}, {S::frame, 12500, 0, 0.25f, 2500, true}, {S::frame, 30000, 0, 0.0f, 0, true}}},
        {"go fast to end from 0.4",
         [](kvl_playlistitem_timeline& t) { t.TimelineStopBehavior = stop_behavior_go_fast_to_end; }, 1,
         {{S::start, 0},
          {S::frame, 4000, 0, 0.4f},
          {S::later_row, 4000},
          {S::frame, 4300, 0, 0.7f, 7000, true},
          {S::frame, 4599, 0, 0.999f, {}, true},
          {S::frame, 4600, 0, 1.0f, 10000, false}}},
        {"a second later row during the fast run starts it again from the normal run's place",
         [](kvl_playlistitem_timeline& t) { t.TimelineStopBehavior = stop_behavior_go_fast_to_end; }, 1,
         {{S::start, 0},
          {S::frame, 4000, 0, 0.4f},
          {S::later_row, 4000},
          {S::frame, 4300, 0, 0.7f},
          {S::later_row, 4300},
          {S::frame, 4301, 0, 0.431f, {}, true},
          {S::frame, 4800, 0, 0.93f, {}, true},
          {S::frame, 4870, 0, 1.0f, {}, false}}},
        {"go fast to end while looping runs from the loop's place",
         [](kvl_playlistitem_timeline& t) {
             // After two full rounds, 24000 stands at 4000 within the loop. The fast run goes on
             // from there, reaches 0.7 after 300 ms and ends at 24600, although looping is still
             // switched on.
             t.TimelineLoop = 1;
             t.TimelineStopBehavior = stop_behavior_go_fast_to_end;
         },
         1,
         {{S::start, 0},
          {S::frame, 24000, 0, 0.4f},
          {S::later_row, 24000},
          {S::frame, 24300, 0, 0.7f, {}, true},
          {S::frame, 24601, 0, 1.0f, {}, false}}},
        {"jump to end on a cell that never ran",
         [](kvl_playlistitem_timeline& t) { t.TimelineStopBehavior = stop_behavior_jump_to_end; }, 1,
         {{S::later_row, 0, 0, 1.0f, 10000, false}, {S::frame, 100, 0, 1.0f, 10000, false}}},
        {"jump to end while running",
         [](kvl_playlistitem_timeline& t) { t.TimelineStopBehavior = stop_behavior_jump_to_end; }, 1,
         {{S::start, 0}, {S::frame, 3000, 0, 0.3f}, {S::later_row, 3100, 0, 1.0f, 10000, false}}},
        {"stop at last value",
         [](kvl_playlistitem_timeline& t) { t.TimelineStopBehavior = stop_behavior_stop_at_last_value; }, 1,
         {{S::start, 0},
          {S::frame, 3000, 0, 0.3f},
          {S::later_row, 3500, 0, 0.3f, 3000, false},
          {S::frame, 6000, 0, 0.3f, 3000, false}}},
        {"stop at last value on a cell that does not run sets nothing",
         [](kvl_playlistitem_timeline& t) { t.TimelineStopBehavior = stop_behavior_stop_at_last_value; }, 1,
         {{S::hand, 0, 0.6f}, {S::later_row, 0, 0, 0.6f, 0, false}}},
        {"continue to end while looping never ends", [](kvl_playlistitem_timeline& t) { t.TimelineLoop = 1; }, 1,
         {{S::start, 0}, {S::later_row, 3000}, {S::frame, 25000, 0, 0.5f, 5000, true},
          {S::frame, 95000, 0, 0.5f, 5000, true}}},
        {"pause holds the place and resumes from it", nullptr, 1,
         {{S::start, 0},
          {S::frame, 3000, 0, 0.3f},
          {S::pause, 3000},
          {S::frame, 4000, 0, 0.3f, 3000, true},
          {S::frame, 8000, 0, 0.3f, 3000, true},
          {S::resume, 8000},
          {S::frame, 8001, 0, 0.3f, {}, true},
          {S::frame, 10000, 0, 0.5f, 5000, true}}},
        {"pause under warp 10 resumes from the place reached", nullptr, 10,
         {{S::start, 0},
          {S::frame, 300, 0, 0.3f, 3000},
          {S::pause, 300},
          {S::frame, 400, 0, 0.3f, 3000, true},
          {S::frame, 5000, 0, 0.3f, 3000, true},
          {S::resume, 5000},
          {S::frame, 5001, 0, 0.301f, {}, true},
          {S::frame, 5200, 0, 0.5f, 5000, true}}},
        {"a widget moved by hand is left one frame, then followed", nullptr, 1,
         {{S::start, 0},
          {S::frame, 2000, 0, 0.2f},
          {S::hand, 2100, 0.9f},
          {S::frame, 2500, 0, 0.9f},
          {S::frame, 3000, 0, 0.3f}}},
        {"auto keyframe records the hand-set value in the frame after the move",
         [](kvl_playlistitem_timeline& t) { t.receivers[0].auto_keyframe = 1; }, 1,
         {{S::start, 0},
          {S::frame, 2000, 0, 0.2f},
          {S::hand, 2100, 0.9f},
          {S::frame, 2500, 0, 0.9f},
          {S::frame, 3000, 0, 0.3f},
          {S::frame, 3001, 0, 0.9f, {}, true}}},
        {"a key point put now", nullptr, 1,
         {{S::start, 0}, {S::frame, 2000, 0, 0.2f}, {S::key, 2000}, {S::hand, 2000, 0.6f}, {S::frame, 3000, 0, 0.6f},
          {S::frame, 3001, 0, 0.6f}}},
        {"an unresolved path is looked up each frame",
         [](kvl_playlistitem_timeline& t) {
             // Replaces the receiver with one whose widget does not exist yet. It moves to index
             // 0, where the table test looks for the unresolved widget, and its rising curve gives
             // 0.2 at 2000 once add_widget has supplied the target.
             t.receivers.push_back(kvl_playlistitem_timeline::timeline_create_receiver("/kvl/test/later"));
             t.receivers.erase(t.receivers.begin());
             timeline_test::diagonal(t.receivers[0].spline);
         },
         1,
         {{S::start, 0}, {S::frame, 1000, 0, nan_value, 1000}, {S::add_widget, 1500}, {S::frame, 2000, 0, 0.2f, 2000}}},
    };
    return rows;
}

class TimelineRun : public timelines {};

TEST_F(TimelineRun, Table)
{
    for (const run_case& row : run_cases()) {
        SCOPED_TRACE(row.name);
        // The playlist is shared by all rows, so the list, the pause state and the warp are set
        // anew for each one.
        list = std::make_unique<kvl_playlistcontainer>(*playlist);
        playlist->paused = false;
        warp(row.warp);
        // Made before the timeline, so that the path already has a widget when the receiver is
        // created.
        probe_widget& a = probe("/kvl/test/a");
        probe_widget* later = nullptr;
        auto& t = timeline(0, 0, {"/kvl/test/a"});
        if (row.setup)
            row.setup(t);
        // Gives each row its own 100000 ms stretch of the clock, so time never runs backwards
        // between rows. The latest step is at 95000; a step at 100000 or more would run into the
        // next row's stretch.
        const int64_t start = t0 + 100000 * int64_t(&row - run_cases().data());
        // The timeline sits in row 0. Each later_row step fires a row further down, so a second
        // one in the same case is a new cue and not the first fired again.
        int cue_below = 1;
        for (const run_step& s : row.steps) {
            SCOPED_TRACE(testing::Message() << "step at +" << s.at << " op " << int(s.op));
            const int64_t now = start + s.at;
            switch (s.op) {
            case S::frame: frame(now); break;
            case S::start: fire(0, now); break;
            case S::later_row: fire(cue_below++, now); break;
            // Only the flag changes here; the frames that follow find it. With a pause at 3000 and
            // a resume at 8000, a frame at 10000 stands at 5000, as the 5000 ms between do not
            // count.
            case S::pause: playlist->paused = true; break;
            case S::resume: playlist->paused = false; break;
            // Sets the value between two frames, as a user would. The next frame finds it moved
            // and leaves it alone, and the one after drives it from the curve again.
            case S::hand: a.setValue(s.arg); break;
            case S::add_widget: later = &probe("/kvl/test/later"); break;
            // Only a request: a frame has to pass before the key exists. In its case the widget is
            // set to 0.6 before that frame, and 0.6 is what the curve then gives.
            case S::key: t.receivers[0].keyframe_now = 1; break;
            }
            // Once add_widget has run, the checks follow the new widget, as the receiver's path
            // names that one and not the first probe.
            probe_widget& seen = later ? *later : a;
            if (s.value && !std::isnan(*s.value))
                EXPECT_NEAR(seen.getValue(), *s.value, 1e-3);
            if (s.value && std::isnan(*s.value))
                EXPECT_FALSE(t.receivers[0].resolved_widget) << "nothing to drive yet";
            if (s.position)
                EXPECT_NEAR(t.timeline_position, *s.position, 1);
            if (s.running)
                EXPECT_EQ(t.get_timeline_running(), *s.running);
            if (s.head)
                EXPECT_FLOAT_EQ(t.get_timeline_active_spline()->current_x, *s.head);
        }
        // The widgets' names go with the row.
        list.reset();
        // The static collection would keep the cells and their receivers alive after the list is
        // gone, so it is emptied before the probes are deleted.
        kvl_playlistcontainer::created_playlistitems.clear();
        // The next row registers the same path again, so the old probe must be gone by then. The
        // marked widgets are deleted last, after everything that refers to them has let go.
        for (const kvl_wptr<kvl_widget>& w : probes)
            registry->delete_orphaned_widget(w);
        probes.clear();
        registry->clear_widgets_marked_for_deletion();
    }
}

TEST_F(TimelineRun, CueJumpsSetStartValuesAtAndBelowAndEndValuesOnlyFromTheNearestAbove)
{
    // 0.05 lies outside all three curves, and the six end points differ, so each value read later
    // shows which end was set, or that none was.
    probe_widget& a = probe("/kvl/test/a", 0.05f);
    probe_widget& b = probe("/kvl/test/b", 0.05f);
    probe_widget& c = probe("/kvl/test/c", 0.05f);
    auto& ta = timeline(0, 0, {"/kvl/test/a"});
    timeline_test::diagonal(ta.receivers[0].spline, 0.1f, 0.2f);
    auto& tb = timeline(0, 1, {"/kvl/test/b"});
    timeline_test::diagonal(tb.receivers[0].spline, 0.3f, 0.4f);
    auto& tc = timeline(0, 2, {"/kvl/test/c"});
    timeline_test::diagonal(tc.receivers[0].spline, 0.5f, 0.6f);
    struct row {
        int target;
        float a, b, c; // 0.05: untouched
    };
    // For target 1, the cell in row 0 is the nearest above and gets its end 0.2, while rows 1 and
    // 2 get their starts 0.3 and 0.5. For target 2, row 0 is no longer the nearest and stays at
    // 0.05. Target 3 lies below all three cells.
    const std::vector<row> rows = {
        {0, 0.1f, 0.3f, 0.5f},
        {1, 0.2f, 0.3f, 0.5f},
        {2, 0.05f, 0.4f, 0.5f},
        {3, 0.05f, 0.05f, 0.6f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.target);
        for (probe_widget* w : {&a, &b, &c})
            w->setValue(0.05f);
        // Gives the jump a running timeline to stop. No frame follows, so the values checked come
        // from the jump and not from the run.
        fire(0, t0);
        ASSERT_TRUE(ta.get_timeline_running());
        list->on_navigate(r.target);
        EXPECT_NEAR(a.getValue(), r.a, 1e-4);
        EXPECT_NEAR(b.getValue(), r.b, 1e-4);
        EXPECT_NEAR(c.getValue(), r.c, 1e-4);
        for (auto* t : {&ta, &tb, &tc})
            EXPECT_FALSE(t->get_timeline_running());
    }
}

TEST_F(TimelineRun, ACellWithoutReceiversDrivesNothing)
{
    // Value and reset value differ, so a cell that merely reset this widget would be noticed as
    // well.
    probe_widget& track = probe("/kvl/track/1", 0.7f, 0.3f);
    for (auto behaviour : {stop_behavior_jump_to_end, stop_behavior_stop_at_last_value})
        for (int with_panel_curve = 0; with_panel_curve < 2; ++with_panel_curve) {
            SCOPED_TRACE(testing::Message() << "behaviour " << behaviour << " panel " << with_panel_curve);
            auto& t = timeline(0, 0, {});
            t.TimelineStopBehavior = behaviour;
            // The editor may ask for a curve where there is no receiver. That curve must stay out
            // of the receivers, or the run and the saved file would take it for a real one.
            if (with_panel_curve)
                EXPECT_TRUE(t.editor_spline()) << "the editor shows a stand-in curve";
            // Goes through the ways a cell can set values: the start, frames during the run, a
            // later row with the stop behaviour, a frame past the end, and jumps onto and below
            // the cell.
            fire(0, t0);
            frame(t0 + 1);
            frame(t0 + 5000);
            fire(1, t0 + 5000);
            frame(t0 + 11000);
            list->on_navigate(0);
            list->on_navigate(3);
            EXPECT_FLOAT_EQ(track.getValue(), 0.7f);
            EXPECT_TRUE(t.receivers.empty());
            TiXmlElement parent("list");
            t.save(parent);
            EXPECT_EQ(parent.FirstChildElement()->FirstChildElement("TimelineReceiverElement"), nullptr);
        }
}

// Both cells share row 0 in different columns, so one cue starts them together.
TEST_F(TimelineRun, StoppingRunningTimelinesEndsLoopingOnesAtTheirEnd)
{
    probe_widget& a = probe("/kvl/test/a");
    probe_widget& b = probe("/kvl/test/b");
    auto& looping = timeline(0, 0, {"/kvl/test/a"});
    looping.TimelineLoop = 1;
    auto& plain = timeline(1, 0, {"/kvl/test/b"});
    fire(0, t0);
    // 13000 ms is past one full round: the looping cell stands at 3000, or 0.3, while the plain
    // one has already ended at 10000.
    frame(t0 + 13000);
    EXPECT_NEAR(a.getValue(), 0.3f, 1e-3);
    // Called on the plain cell, yet it ends the looping one too, so it reaches beyond the cell it
    // is called on. The next frame, only 33 ms later, puts the looping cell at its end instead of
    // playing out the round.
    plain.stop_running_timelines();
    frame(t0 + 13033);
    EXPECT_NEAR(a.getValue(), 1.0f, 1e-4);
    EXPECT_NEAR(b.getValue(), 1.0f, 1e-4);
    EXPECT_FALSE(looping.get_timeline_running());
    EXPECT_FALSE(plain.get_timeline_running());
    // The request to end holds for that run only: 12000 ms after the new start the cell is in its
    // second round, at 2000.
    fire(0, t0 + 20000);
    frame(t0 + 32000);
    EXPECT_TRUE(looping.get_timeline_running()) << "started again it loops again";
    EXPECT_NEAR(a.getValue(), 0.2f, 1e-3);
}

TEST_F(TimelineRun, ADurationBelowOneOrANanWarpNeverGivesANanPosition)
{
    probe_widget& a = probe("/kvl/test/a");
    auto& t = timeline(0, 0, {"/kvl/test/a"});
    // Set directly on the cell, past the clamp that load applies, so the run itself has to cope
    // with a length of 0 or less.
    for (int64_t duration : {int64_t(0), int64_t(-5)}) {
        t.TimelineDuration = duration;
        // Every ordered comparison with NaN is false, so a plain test for having reached the end
        // would never succeed and the cell would run on forever.
        warp(std::numeric_limits<double>::quiet_NaN());
        fire(0, t0);
        frame(t0 + 1);
        // Two frames after the start are enough for the cell to end, and the widget must hold a
        // real number by then.
        frame(t0 + 50);
        EXPECT_FALSE(std::isnan(a.getValue()));
        EXPECT_FALSE(t.get_timeline_running()) << "ends rather than standing at NaN";
    }
}

} // namespace
