// The timeline cell's editor in real ImGui frames driven by a scripted
// pointer and keyboard: the duration reaching the selection, the scrubber
// firing the row and pausing, receivers typed, dropped and removed, the
// Graph Editor's limits, its loop behaviour and its key-step buttons.
#include "timeline_fixture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>

#include "playlist/imgui_panel_scope.h"
#include "support/kvl_test_imgui.h"
#include "widgets/kvl_imgui_impl.h"
#include "widgets/kvl_imgui_window.h"

namespace {

using timeline_test::probe_widget;

// Fixture for the editor tests. A test sets mouse and left, and the next frame() hands them to
// ImGui, so input has no effect until a frame has run. Hovering, pressing and releasing therefore
// each take a frame of their own.
class TimelinePanel : public timeline_test::timelines {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        timeline_test::timelines::SetUp();
        ASSERT_TRUE(imgui.start_without_gl(ImVec2(1200, 900)));
        // Kept equal to the height given to ImGui above; the two describe the same screen and have
        // to change together.
        kvl_widget::hoehe = 900;
        imgui_panel_scope::some_edit_flag = false;
        playlist->bottom_area.extents = BBOX(0, 0, 1000, 600);
        playlist->zoom_slider.extents = BBOX(0, 600, 1000, 600 + 17);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: ImGui goes first, while the cells and the
        // playlist of the base fixture still exist.
        imgui.stop();
        timeline_test::timelines::TearDown();
    }

    using timeline_test::timelines::frame;
    // Renders one ImGui frame and leaves the playlist's time alone. The using-declaration above is
    // needed because this overload would otherwise hide the base's frame(time), which some tests
    // call as well.
    void frame()
    {
        kvl_test::feed_pointer(mouse, left, false);
        ImGui::NewFrame();
        // ImGui accepts a pushed font only between NewFrame and Render, and the push has to be
        // popped again before Render.
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        if (shown)
            shown->render_in_panel();
        ImGui::PopFont();
        ImGui::Render();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            frame();
    }

    // Where the item of that label lies: the pointer is swept over the window
    // and the first place at which ImGui reports the item hovered is kept.
    ImVec2 locate(const char* window_name, const char* label)
    {
        // GetID(label) hashes the label with the id on top of the window's id stack, which outside
        // the window's own drawing is the window itself. Items drawn inside a PushID need the
        // other overload, which lets the caller build the id.
        return locate(window_name, [label](ImGuiWindow* w) { return w->GetID(label); });
    }
    // The sweep steps 6 pixels across and 4 down, so an item at least that large cannot slip
    // through. A 300 by 200 window costs up to 50 * 50 = 2500 frames. A missing item is reported
    // as a failure and gives (0, 0), after which the test goes on.
    ImVec2 locate(const char* window_name, const std::function<ImGuiID(ImGuiWindow*)>& id_in)
    {
        const bool was_left = left;
        // The button is up during the sweep so that nothing on the way is pressed or dragged; both
        // exits put the caller's state back.
        left = false;
        // ImGui knows a window by name only after it has been drawn once, so a frame runs before
        // the lookup.
        frame();
        ImGuiWindow* w = ImGui::FindWindowByName(window_name);
        EXPECT_NE(w, nullptr) << window_name;
        if (!w)
            return {};
        const ImGuiID id = id_in(w);
        const ImVec2 from = w->Pos;
        const ImVec2 size = w->Size;
        for (float y = from.y + 2; y < from.y + size.y; y += 4)
            for (float x = from.x + 2; x < from.x + size.x; x += 6) {
                mouse = ImVec2(x, y);
                frame();
                // ImGui works out HoveredId anew in each frame, so it is valid here, straight
                // after frame(). The point returned lies 3 right and 2 down from the first hit, a
                // little inside the item instead of on its edge.
                if (ImGui::GetCurrentContext()->HoveredId == id) {
                    mouse = ImVec2(x + 3, y + 2);
                    left = was_left;
                    return mouse;
                }
            }
        ADD_FAILURE() << "no such item in " << window_name;
        left = was_left;
        return {};
    }

    // Three frames: the pointer arrives, the button goes down, the button comes up. An ImGui
    // button by default reacts on the release, and only if the press began on it, so merging two
    // of these frames would lose the click.
    void click(ImVec2 p)
    {
        mouse = p;
        left = false;
        frame();
        left = true;
        frame();
        left = false;
        frame();
    }

    // The text goes to whichever field has the keyboard, so a click on the field must come first.
    // Characters and Enter are given in separate frames, and Enter is let go at the end so that
    // the next call is seen as a new key press.
    void type_and_enter(const char* text)
    {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
        ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = true;
        frame();
        ImGui::GetIO().KeysDown[ImGui::GetIO().KeyMap[ImGuiKey_Enter]] = false;
        frame();
    }

    // Creates the cell, makes it the one frame() draws, and also the list's active item and sole
    // selection. A test that edits several cells calls select() again afterwards.
    kvl_playlistitem_timeline& shown_timeline(int column, int cue, std::vector<std::string> addresses,
                                              int64_t duration = 10000)
    {
        auto& t = timeline(column, cue, addresses, duration);
        shown = &t;
        list->set_active_item(list->get_item_at(column, cue));
        select({wxPoint(column, cue)});
        return t;
    }

    kvl_test::imgui_scope imgui;
    // While this is null, frame() runs ImGui without drawing a panel.
    kvl_playlistitem_timeline* shown = nullptr;
    ImVec2 mouse{0, 0};
    bool left = false;
    static constexpr const char* panel = imgui_panel_scope::window_name;
};

// The widths follow 10 + 8 per digit: 30000 has five digits and gets 50, 7200000 has seven and
// gets 66. 2^32 has ten digits but is expected at 18, the width of 0, which is what its lower 32
// bits hold.
TEST(TimelinePanelWidths, NumberFieldsGrowWithTheDurationsDigits)
{
    struct row {
        int64_t duration;
        float width;
    };
    for (const row& r : {row{30000, 50}, row{100, 34}, row{7200000, 66}, row{0, 18}, row{int64_t(1) << 32, 18},
                         row{9, 18}})
        EXPECT_FLOAT_EQ(kvl_playlistitem_timeline::number_field_width(r.duration), r.width) << r.duration;
}

// Three selected cells stand for three cases: the edited one with two curves, another with one
// curve, and one with no receivers at all. The play position is set to 4000 first so that its
// return to 0 can be seen.
TEST_F(TimelinePanel, ADurationDragReachesEverySelectedTimelineAndItsCurvesRanges)
{
    probe("/kvl/test/a");
    auto& t = shown_timeline(0, 0, {"/kvl/test/a", "/kvl/test/a"});
    auto& u = timeline(1, 0, {"/kvl/test/a"});
    auto& v = timeline(2, 0, {});
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0)});
    t.timeline_position = 4000;
    const ImVec2 field = locate(panel, "##Duration");
    mouse = field;
    frame();
    // The press gets a frame before the pointer moves, since ImGui must make the field active
    // before it counts movement as a drag. The six moves of one pixel then raise the value.
    left = true;
    frame();
    for (int i = 0; i < 6; ++i) {
        mouse.x += 1;
        frame();
    }
    left = false;
    frames(2);
    EXPECT_GT(t.TimelineDuration, 10000);
    EXPECT_EQ(u.TimelineDuration, t.TimelineDuration);
    EXPECT_EQ(v.TimelineDuration, t.TimelineDuration);
    EXPECT_EQ(t.timeline_position, 0);
    for (const t_receiver_element& r : t.receivers) {
        wxRealPoint range;
        // The point is used as a pair of limits: y is the upper end of the curve's x range, here
        // the duration in ms.
        r.spline->getLimitX(range);
        EXPECT_DOUBLE_EQ(range.y, double(t.TimelineDuration));
    }
}

// The scrubbed cell sits in row 1 and is idle while a cell in row 2 of another column runs.
// Scrubbing has to start row 1, stop the other cell and leave the playlist paused at the chosen
// place.
TEST_F(TimelinePanel, ScrubbingAnIdleCellFiresItsRowAndPauses)
{
    probe_widget& a = probe("/kvl/test/a");
    probe_widget& b = probe("/kvl/test/b");
    auto& other = timeline(1, 2, {"/kvl/test/b"});
    auto& t = shown_timeline(0, 1, {"/kvl/test/a"});
    fire(2, t0);
    ASSERT_TRUE(other.get_timeline_running());
    playlist->paused = true;
    // The sweep starts at the top left, so this is near the bar's left end. The click below goes
    // halfway from there to the window's right edge, which makes the scrubbed position greater
    // than 0.
    const ImVec2 scrubber = locate(panel, "##set_time");
    ImGuiWindow* w = ImGui::FindWindowByName(panel);
    // Pressed well to the right on the bar: a place past the start.
    click(ImVec2(scrubber.x + (w->Pos.x + w->Size.x - scrubber.x) * 0.5f, scrubber.y));
    EXPECT_TRUE(t.get_timeline_running()) << "its row fired";
    EXPECT_FALSE(other.get_timeline_running()) << "the others stopped";
    EXPECT_TRUE(playlist->paused);
    EXPECT_EQ(list->active_cue, 2) << "the row after the scrubbed one is next";
    const int32_t scrubbed = t.timeline_position;
    EXPECT_GT(scrubbed, 0);
    // Two playlist frames, 5 and 9 seconds on, would move a running timeline; the position must
    // stay within 1 ms.
    frame(t0 + 5000);
    frame(t0 + 9000);
    EXPECT_NEAR(t.timeline_position, scrubbed, 1) << "held";
    // The curve rises from 0 to 1 over 10000 ms, so a hold at 5000 would give 0.5.
    EXPECT_NEAR(a.getValue(), float(scrubbed) / 10000, 2e-3);
    (void)b;
}

TEST_F(TimelinePanel, ScrubbingARunningCellPausesThePlaylist)
{
    probe("/kvl/test/a");
    auto& t = shown_timeline(0, 0, {"/kvl/test/a"});
    fire(0, t0);
    frame(t0 + 100);
    ASSERT_FALSE(playlist->paused);
    const ImVec2 scrubber = locate(panel, "##set_time");
    click(scrubber);
    EXPECT_TRUE(playlist->paused);
    EXPECT_TRUE(t.get_timeline_running());
    EXPECT_EQ(list->active_cue, 1) << "nothing fired again";
}

// The same text is entered twice, before and after the widget exists. The second time the new
// curve takes the widget's current value, 0.25, which is why its middle is compared with that
// number.
TEST_F(TimelinePanel, ATypedAddressIsAddedOnlyWhileItResolves)
{
    auto& t = shown_timeline(0, 0, {});
    const ImVec2 field = locate(panel, "##new_receiver");
    click(field);
    type_and_enter("/kvl/test/later");
    EXPECT_TRUE(t.receivers.empty()) << "names nothing yet";
    probe("/kvl/test/later", 0, 0.25f);
    click(field);
    type_and_enter("/kvl/test/later");
    ASSERT_EQ(t.receivers.size(), 1u);
    EXPECT_EQ(t.receivers[0].receiver_path, "/kvl/test/later");
    EXPECT_NEAR(t.receivers[0].spline->getCurveValue(0.5).y, 0.25, 1e-4);
}

TEST_F(TimelinePanel, AnEditedPathKeepsItsLengthAndReachesTheSelection)
{
    probe("/kvl/test/a");
    auto& t = shown_timeline(0, 0, {"/kvl/test/a"});
    const ImVec2 field = locate(panel, "##NoEdit0");
    click(field);
    const std::string tail(3000, 'x');
    type_and_enter(tail.c_str());
    // The length alone is compared, 11 + 3000 = 3011, because the place of the click decides where
    // in the path the typed text lands.
    EXPECT_EQ(t.receivers[0].receiver_path.length(), std::string("/kvl/test/a").size() + tail.size())
        << "nothing cut";
}

TEST_F(TimelinePanel, ADroppedWidgetBecomesAReceiverAndOneDeletedMidDragIsRefused)
{
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted during the drag" : "alive");
        auto& t = shown_timeline(0, 0, {});
        probe_widget& w = probe(deleted ? "/kvl/test/gone" : "/kvl/test/dragged", 0, 0.4f);
        // Moved away so that the pointer on the field is not also over the widget being dragged.
        w.extents = BBOX(-100000, -100000, -99990, -99990); // the pointer is far from it
        const ImVec2 field = locate(panel, "##new_receiver");
        registry->active_widget = kvl_wptr<kvl_widget>(&w);
        mouse = field;
        left = true;
        frames(4);
        if (deleted) {
            // Deletion takes two steps: this call marks the widget, the next one destroys it.
            // Afterwards the registry's weak pointer is empty, and the release of the button must
            // find nothing to add.
            registry->delete_orphaned_widget(kvl_wptr<kvl_widget>(&w));
            registry->clear_widgets_marked_for_deletion();
        }
        left = false;
        frames(2);
        if (deleted) {
            EXPECT_TRUE(t.receivers.empty());
        } else {
            ASSERT_EQ(t.receivers.size(), 1u);
            EXPECT_EQ(t.receivers[0].receiver_path, "/kvl/test/dragged");
            EXPECT_FALSE(registry->active_widget) << "the drag is over";
        }
        // Ends the drag by hand so that the next pass and the teardown start without an active
        // widget.
        registry->active_widget.release();
    }
}

TEST_F(TimelinePanel, RemovingRowsKeepsTheActiveIndexOnARow)
{
    probe("/kvl/test/a");
    auto& t = shown_timeline(0, 0, {"/kvl/test/a", "/kvl/test/a", "/kvl/test/a"});
    // The paths are written directly, past the editor's check for existing widgets, so that the
    // three rows can be told apart after a removal.
    for (size_t i = 0; i < 3; ++i)
        t.receivers[i].receiver_path = "/kvl/test/a" + std::to_string(i);
    struct step {
        const char* button;
        int active_before;
        int active_after;
        std::vector<std::string> left;
    };
    // The steps run one after another on the same cell. First three rows lose the top one, and
    // index 1 now means a2. Then index 1 itself goes, and the index falls back to 0. The last
    // removal leaves no rows and index 0.
    const std::vector<step> steps = {
        {"X##0", 1, 1, {"/kvl/test/a1", "/kvl/test/a2"}}, // above the active one: the next row down is active
        {"X##1", 1, 0, {"/kvl/test/a1"}},                 // the last row while active
        {"X##0", 0, 0, {}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.button);
        t.active_receiver = s.active_before;
        click(locate(panel, s.button));
        EXPECT_EQ(t.active_receiver, s.active_after);
        ASSERT_EQ(t.receivers.size(), s.left.size());
        for (size_t i = 0; i < s.left.size(); ++i)
            EXPECT_EQ(t.receivers[i].receiver_path, s.left[i]);
    }
}

TEST_F(TimelinePanel, TheGraphEditorStaysWithinItsLimits)
{
    probe("/kvl/test/a");
    auto& t = shown_timeline(0, 0, {"/kvl/test/a"});
    t.show_graph_editor = 1;
    // Several frames give the window time to appear and settle on a size before it is measured.
    frames(3);
    ImGuiWindow* g = ImGui::FindWindowByName("Graph Editor");
    ASSERT_NE(g, nullptr);
    EXPECT_GE(g->Size.x, 400);
    EXPECT_LE(g->Size.x, 800);
    EXPECT_GE(g->Size.y, 200);
    EXPECT_LE(g->Size.y, 400);
}

// The play head starts at 5000 of 10000 ms, which is 0.5 on the curve. Its neighbours are the key
// added at 0.3 and the curve's end at 1.0, where the two buttons must land.
TEST_F(TimelinePanel, KeyStepButtonsMoveThePlayHeadAndHaltThePlaylist)
{
    probe("/kvl/test/a");
    auto& t = shown_timeline(0, 0, {"/kvl/test/a"});
    t.show_graph_editor = 1;
    t.receivers[0].spline->KeyFrame(0.3f, 0.2f);
    t.timeline_position = 5000;
    struct row {
        const char* button;
        float head;
    };
    for (const row& r : {row{"<|", 0.3f}, row{"|>", 1.0f}}) {
        SCOPED_TRACE(r.button);
        playlist->paused = false;
        // The flag is static and keeps its value between passes, so it is cleared before each
        // click; otherwise the second pass could succeed on the first one's halt.
        kvl_playlist::halted_by_halt = false;
        t.timeline_position = 5000;
        click(locate("Graph Editor", r.button));
        EXPECT_NEAR(t.receivers[0].spline->current_x, r.head, 1e-4);
        EXPECT_TRUE(playlist->paused) << "halted";
        EXPECT_TRUE(kvl_playlist::halted_by_halt);
    }
}

TEST_F(TimelinePanel, LoopBehaviourChangesOnlyTheActiveCurve)
{
    probe("/kvl/test/a");
    auto& t = shown_timeline(0, 0, {"/kvl/test/a", "/kvl/test/a"});
    t.show_graph_editor = 1;
    t.active_receiver = 1;
    click(locate("Graph Editor", "Loop behaviour##loop_behaviour"));
    // The open list's third entry, "bounce" (a combo gives each entry its index as id).
    click(locate("##Combo_00", [](ImGuiWindow* w) {
        const int index = repetition_bounce;
        return ImHashStr("bounce", 0, ImHashData(&index, sizeof index, w->ID));
    }));
    EXPECT_EQ(t.TimelineCurveType, repetition_bounce);
    EXPECT_EQ(t.receivers[1].spline->getRepetitionType(), repetition_bounce);
    EXPECT_EQ(t.receivers[0].spline->getRepetitionType(), repetition_keep);
}

} // namespace
