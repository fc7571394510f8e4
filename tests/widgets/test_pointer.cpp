// Pointer input on a real canvas: the pointer is moved on the test display,
// the scene is drawn into the pick list, and the canvas's calls of
// kvl_widget::mouse are made directly with button and state.
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// The tests share one order: add widgets, call show(), then send input. A box or widget changed
// after show() is not in the pick list that the next input uses.
class Pointer : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
    }

    // A draw of everything on the render list, so the pick list is current.
    void show()
    {
        draw_all();
        frame();
    }

    // Null when no widget holds the active role. The pointer is borrowed and serves for comparing
    // addresses.
    kvl_widget* active() const { return kvl_widget::mr->active_widget.get(); }
};

} // namespace

TEST_F(Pointer, PressOnOverlappingWidgetsGoesToTheFirstDrawnAndOthersArePressedElsewhere)
{
    // More than 16 of equal depth: the drawing order still decides.
    for (int i = 0; i < 20; ++i)
        add(kvl_wt::panel, BBOX(100, 100, 200, 200));
    // This box does not contain (150, 150), so the widget is missing from the id list below, yet a
    // press still notifies it.
    probe& aside = add(kvl_wt::panel, BBOX(300, 10, 350, 50));
    show();

    // The query only reports ids and delivers nothing: after the later press, widgets[0] has
    // recorded exactly one state.
    const auto ids = kvl_widget::get_widgetids_under_cursor(ZEIGERSTATUS{150, 150, kvl_zs::press, 0});
    // The count has to hold before the loop, which uses each position in ids as an index into
    // widgets. It is 20 and not 21 because the widget aside is not under the point.
    ASSERT_EQ(ids.size(), 20u);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], widgets[i]->runtime_id);

    press(150, 150);
    EXPECT_EQ(widgets[0]->states(), std::vector<int>{kvl_zs::press});
    EXPECT_TRUE(widgets[0]->has_focus());
    // Being under the pointer makes no difference to the widgets behind the first: they get the
    // same state as the one that lies elsewhere.
    for (size_t i = 1; i < 20; ++i)
        EXPECT_EQ(widgets[i]->states(), std::vector<int>{kvl_zs::pressed_elsewhere}) << i;
    EXPECT_EQ(aside.states(), std::vector<int>{kvl_zs::pressed_elsewhere});
    EXPECT_EQ(active(), widgets[0].get());
    EXPECT_EQ(kvl_widget::mr->pressed_widget.get(), widgets[0].get());
    ASSERT_FALSE(widgets[0]->got.empty());
    EXPECT_EQ(widgets[0]->got[0].x, 150);
    EXPECT_EQ(widgets[0]->got[0].y, 150);
    EXPECT_EQ(widgets[0]->got[0].button, 0);

    // The release ends both the focus and the active role, so a later hover is free to reach
    // another widget.
    release();
    EXPECT_EQ(widgets[0]->states(), (std::vector<int>{kvl_zs::press, kvl_zs::release}));
    EXPECT_FALSE(widgets[0]->has_focus());
    EXPECT_EQ(active(), nullptr);
    // A release reaches only the receiver.
    EXPECT_EQ(widgets[1]->states(), std::vector<int>{kvl_zs::pressed_elsewhere});
}

TEST_F(Pointer, ReleaseOverAnotherWidgetGoesToThePressedOneAndDropsOnTheOther)
{
    probe& button = add(kvl_wt::button, BBOX(20, 20, 120, 80));
    probe& panel = add(kvl_wt::panel, BBOX(200, 20, 300, 80));
    // The target lies away from all pointer positions used here. What it records in calls comes
    // through the panel's callback, not from being under the pointer.
    probe& target = add(kvl_wt::panel, BBOX(0, 250, 10, 260));
    // The number 77 is handed back as the id of the call, which lets a target tell its senders
    // apart.
    panel.set_callback(kvl_wptr<kvl_widget>(&target), 77);
    show();

    // The value has to be set before the press, because the press is what stores it in
    // value_at_press.
    button.value = 0.3;
    press(50, 50);
    EXPECT_DOUBLE_EQ(button.value_at_press, 0.3);
    // The move is 200 pixels to the right, which puts the pointer on the panel while the button
    // stays active.
    drag(250, 50);
    // The button hears that the pointer left it, and keeps the drag.
    EXPECT_EQ(button.states(), (std::vector<int>{kvl_zs::press, kvl_zs::leave, kvl_zs::drag}));
    EXPECT_EQ(panel.states(), std::vector<int>{kvl_zs::pressed_elsewhere});
    EXPECT_EQ(active(), &button);

    // A drag of more than 5 pixels never changes the pressed button's value.
    button.value = 0.8;
    // The value is put back while the frame runs, not by the drag call: 0.8 is assigned after the
    // drag, and one frame returns it to the 0.3 held since the press.
    frame();
    EXPECT_DOUBLE_EQ(button.value, 0.3);

    release();
    EXPECT_EQ(button.states(),
              (std::vector<int>{kvl_zs::press, kvl_zs::leave, kvl_zs::drag, kvl_zs::release}));
    // Only the drop notice reaches its target.
    EXPECT_EQ(panel.states(), std::vector<int>{kvl_zs::pressed_elsewhere});
    // Exactly one notice for the whole gesture, and the check also guards the index 0 below.
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_FLOAT_EQ(target.calls[0].id, 77);
    EXPECT_FLOAT_EQ(target.calls[0].value, 0);
    EXPECT_FLOAT_EQ(target.calls[0].kind, kvl_cb::dropped_on);
    EXPECT_EQ(active(), nullptr);
    EXPECT_EQ(kvl_widget::mr->drop_target.get(), nullptr);
}

namespace {
// One drop situation. The dragged widget and the one below share a box, so what decides the result
// is the dragged type and what else lies at the release point.
struct drop_case {
    // Becomes the suffix of the test name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    kvl_wtype dragged;
    bool imgui_window_under;
    // When false, the second widget is moved to (200, 200), away from the release at (60, 50), and
    // the dragged widget has nothing beneath it.
    bool second_under;
    bool dropped;
};

// Pointer already brings the test base class, so just the parameter interface is added to it.
class PointerDropTarget : public Pointer, public ::testing::WithParamInterface<drop_case> {};
} // namespace

TEST_P(PointerDropTarget, ChoosesTheWidgetBelowTheDraggedOne)
{
    const drop_case c = GetParam();
    // Added before the widget with the same box, so it is drawn first and receives the press.
    probe& dragged = add(c.dragged, BBOX(20, 20, 120, 80));
    probe& below = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    probe& target = add(kvl_wt::panel, BBOX(0, 250, 10, 260));
    below.set_callback(kvl_wptr<kvl_widget>(&target), 5);
    if (!c.second_under)
        below.box = BBOX(200, 200, 210, 210);
    // The box covers the release point. It is added last, so the dragged widget still gets the
    // press and the difference shows at the drop.
    if (c.imgui_window_under)
        add(kvl_wt::imgui_dummy, BBOX(0, 0, 200, 200));
    show();

    press(50, 50);
    // Without this check, the cases that expect no drop would also pass if the press had never
    // reached the dragged widget.
    ASSERT_EQ(dragged.states().front(), kvl_zs::press);
    point(60, 50);
    release();
    EXPECT_EQ(target.kinds(), c.dropped ? std::vector<int>{kvl_cb::dropped_on} : std::vector<int>{});
}

// Clip and pivot are looked through when the drop is resolved, so the panel beneath them is found.
// A button dropped on itself is not: it has the same panel beneath, yet no notice is sent.
INSTANTIATE_TEST_SUITE_P(Cases, PointerDropTarget,
                         ::testing::Values(drop_case{"clip_over_panel", kvl_wt::clip, false, true, true},
                                           drop_case{"pivot_over_panel", kvl_wt::pivot, false, true, true},
                                           drop_case{"button_on_itself", kvl_wt::button, false, true, false},
                                           drop_case{"clip_with_imgui_window", kvl_wt::clip, true, true,
                                                     false},
                                           drop_case{"clip_alone", kvl_wt::clip, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pointer, DragOutsideTheCanvasEndsTheActiveRole)
{
    probe& w = add(kvl_wt::panel, BBOX(300, 100, 399, 200));
    show();
    press(350, 150);
    // The focus must be there first, otherwise its loss further down would prove nothing.
    ASSERT_TRUE(w.has_focus());
    point(W + 50, 150);
    kvl_widget::mouse(-1, kvl_zs::drag);
    // Off every widget: first the leave, then the drag as state 14.
    EXPECT_EQ(w.states(), (std::vector<int>{kvl_zs::press, kvl_zs::leave, kvl_zs::drag_outside}));
    // The widget hears of it with the position clamped to the canvas.
    EXPECT_EQ(w.got.back().x, W);
    // No release is sent in this test: the drag that leaves the canvas takes away focus and active
    // role by itself.
    EXPECT_FALSE(w.has_focus());
    EXPECT_EQ(active(), nullptr);
}

TEST_F(Pointer, DragInsideTheCanvasMakesTheReceiverPressedAndActive)
{
    probe& a = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    probe& b = add(kvl_wt::panel, BBOX(200, 20, 300, 80));
    show();
    // A drag with no press first (the button went down elsewhere).
    drag(250, 50);
    EXPECT_EQ(b.states(), std::vector<int>{kvl_zs::drag});
    EXPECT_EQ(active(), &b);
    // This entry, set by the drag alone, goes with b keeping the pointer when the next drag is
    // over a.
    EXPECT_EQ(kvl_widget::mr->pressed_widget.get(), &b);
    // From now on b holds the pointer, also over a.
    drag(50, 50);
    EXPECT_EQ(b.states(), (std::vector<int>{kvl_zs::drag, kvl_zs::leave, kvl_zs::drag}));
    EXPECT_TRUE(a.states().empty());
}

TEST_F(Pointer, RightReleaseLeavesTheActiveWidgetUntilTheNextHover)
{
    probe& a = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    probe& b = add(kvl_wt::panel, BBOX(200, 20, 300, 80));
    show();
    press(50, 50, 2);
    release(2);
    EXPECT_EQ(a.states(), (std::vector<int>{kvl_zs::right_press, kvl_zs::right_release}));
    EXPECT_EQ(b.states(), std::vector<int>{kvl_zs::pressed_elsewhere});
    // A left release clears the active widget, a right release does not. That is why the next
    // hover still belongs to a, although the pointer is over b.
    EXPECT_EQ(active(), &a);
    hover(250, 50);
    // a is told that the pointer left, then takes the hover as the active widget.
    EXPECT_EQ(a.states(),
              (std::vector<int>{kvl_zs::right_press, kvl_zs::right_release, kvl_zs::leave, kvl_zs::hover}));
    EXPECT_EQ(b.states(), std::vector<int>{kvl_zs::pressed_elsewhere});
    EXPECT_EQ(active(), nullptr);
    // The previous hover was used up by a and ended its active role, so this is the first one that
    // b receives.
    hover(260, 50);
    EXPECT_EQ(b.states(), (std::vector<int>{kvl_zs::pressed_elsewhere, kvl_zs::hover}));
}

TEST_F(Pointer, MovingOnToAnotherWidgetSendsLeave)
{
    probe& a = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    probe& b = add(kvl_wt::panel, BBOX(200, 20, 300, 80));
    show();
    hover(50, 50);
    hover(60, 50);
    EXPECT_EQ(a.states(), (std::vector<int>{kvl_zs::hover, kvl_zs::hover}));
    hover(250, 50);
    ASSERT_EQ(a.states(), (std::vector<int>{kvl_zs::hover, kvl_zs::hover, kvl_zs::leave}));
    // A leave carries zeros, not the pointer's real position of (250, 50), so a widget must not
    // read coordinates or a button from it.
    EXPECT_EQ(a.got.back().x, 0);
    EXPECT_EQ(a.got.back().y, 0);
    EXPECT_EQ(a.got.back().button, 0);
    EXPECT_EQ(b.states(), std::vector<int>{kvl_zs::hover});
    // Off every widget: b is left, nobody receives the hover.
    hover(390, 290);
    EXPECT_EQ(b.states(), (std::vector<int>{kvl_zs::hover, kvl_zs::leave}));
    EXPECT_EQ(a.states().size(), 3u);
}

TEST_F(Pointer, WidgetDeletedSinceTheLastFrameIsPassedOver)
{
    probe& keep = add(kvl_wt::panel, BBOX(200, 20, 300, 80));
    add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    show();
    // Destroys the widget after the draw, so the pick list still names it when the press arrives
    // at its place.
    widgets.pop_back();
    press(50, 50);
    // The press finds no living receiver, and then the remaining widgets are not told of a press
    // elsewhere either.
    EXPECT_TRUE(keep.got.empty());
    EXPECT_EQ(active(), nullptr);
}

TEST_F(Pointer, ExceptionOfOneWidgetDoesNotStopTheOthers)
{
    class thrower : public probe {
    public:
        thrower() : probe(kvl_wt::panel, BBOX(20, 20, 120, 80)) {}
        void pointer_callback(ZEIGERSTATUS& zs) override
        {
            // The event is recorded before the throw, so states() shows that it was delivered even
            // though the callback failed.
            probe::pointer_callback(zs);
            throw std::runtime_error("broken widget");
        }
    };
    auto bad = std::make_unique<thrower>();
    probe& other = add(kvl_wt::panel, BBOX(200, 20, 300, 80));
    // The widget is owned by the test and not by the fixture's list, so it has to be put on the
    // render list by hand.
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(bad.get()));
    show();
    press(50, 50);
    EXPECT_EQ(bad->states(), std::vector<int>{kvl_zs::press});
    EXPECT_EQ(other.states(), std::vector<int>{kvl_zs::pressed_elsewhere});
    release();
    // The release callback threw as well, and the active role was cleared all the same.
    EXPECT_EQ(active(), nullptr);
    hover(250, 50); // the broken widget's leave throws too
    EXPECT_EQ(bad->states(), (std::vector<int>{kvl_zs::press, kvl_zs::release, kvl_zs::leave}));
    EXPECT_EQ(other.states(), (std::vector<int>{kvl_zs::pressed_elsewhere, kvl_zs::hover}));
}

TEST_F(Pointer, DoubleClickTogglesRouteDisplay)
{
    probe& w = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    show();
    point(50, 50);
    kvl_widget::mouse(0, kvl_zs::double_click);
    EXPECT_EQ(w.show_routes, 1);
    kvl_widget::mouse(0, kvl_zs::double_click);
    EXPECT_EQ(w.show_routes, 0);
}

TEST_F(Pointer, PointerInsideCountsMillisecondsSinceEntering)
{
    probe& w = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    show();
    point(50, 50);
    // The count starts at 1 on entering, which keeps 0 free to mean that the pointer is outside.
    EXPECT_EQ(w.pointer_inside(), 1u);
    // The clock is a plain static value, so the test moves it on by a second without waiting: 1 +
    // 1000 gives 1001.
    kvl_widget::millis = kvl_widget::millis + 1000;
    EXPECT_EQ(w.pointer_inside(), 1001u);
    EXPECT_TRUE(w.pointer_near());
    // The right edge is at 120. At 130 the pointer is outside but still near; at 141, 21 pixels
    // away, it is no longer near.
    point(130, 50);
    EXPECT_EQ(w.pointer_inside(), 0u);
    EXPECT_EQ(w.inside_since, 0u);
    EXPECT_TRUE(w.pointer_near());
    point(141, 50);
    EXPECT_FALSE(w.pointer_near());
}

TEST_F(Pointer, TopWidgetIsTheNearestUnderThePointer)
{
    // Both widgets have the same box, so the drawing order alone makes the first one the top
    // widget.
    probe& first = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    probe& second = add(kvl_wt::panel, BBOX(20, 20, 120, 80));
    show();
    point(50, 50);
    EXPECT_TRUE(first.is_top_widget());
    EXPECT_FALSE(second.is_top_widget());
    point(300, 250);
    EXPECT_FALSE(first.is_top_widget());
}

TEST_F(Pointer, WidgetRefusingThePositionIsNotUnderThePointer)
{
    class round : public probe {
    public:
        round() : probe(kvl_wt::panel, BBOX(20, 20, 120, 120)) {}
        bool confirm_under_cursor(ZEIGERSTATUS& zs) override
        {
            // The circle has its centre at (70, 70) and radius 50. For (22, 22) both offsets are
            // -48, and 2304 + 2304 = 4608 exceeds 2500, so this corner of the box is refused.
            const float dx = zs.x - 70.0f, dy = zs.y - 70.0f;
            return dx * dx + dy * dy <= 50.0f * 50.0f;
        }
    };
    auto r = std::make_unique<round>();
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(r.get()));
    show();
    EXPECT_EQ(kvl_widget::get_widgetids_under_cursor(ZEIGERSTATUS{70, 70, kvl_zs::press, 0}).size(), 1u);
    EXPECT_TRUE(kvl_widget::get_widgetids_under_cursor(ZEIGERSTATUS{22, 22, kvl_zs::press, 0}).empty());
    press(22, 22);
    EXPECT_TRUE(r->got.empty());
}

TEST_F(Pointer, DraggingDistance)
{
    add(kvl_wt::panel, BBOX(0, 0, W, H));
    show();
    press(100, 100);
    // Offsets of 3 and 4 pixels from the press give a distance of exactly 5.
    drag(103, 104);
    EXPECT_FLOAT_EQ(kvl_widget::mouse_dragging_distance_in_pixels(), 5.0f);
}

// ---- resizing by the edges ----

namespace {
struct grab_case {
    const char* name;
    BBOX box;
    std::vector<kvl_resizing_enabled> edges;
    int x, y;
    // Expected bits of resize_flags: 0x10 left, 0x20 right, 0x40 top, 0x80 bottom. A corner is the
    // sum of its two edges, for example 0x50 for top left.
    uint64_t grabbed;
    wxStockCursor cursor;
};

class PointerResizeGrab : public Pointer, public ::testing::WithParamInterface<grab_case> {};

const std::vector<kvl_resizing_enabled> all_edges = {kvl_resize_left, kvl_resize_right, kvl_resize_top,
                                                     kvl_resize_bottom};
} // namespace

TEST_P(PointerResizeGrab, HoverNearAnEdgeGrabsItAndSetsTheCursor)
{
    const grab_case c = GetParam();
    probe& w = add(kvl_wt::panel, c.box);
    probe& target = add(kvl_wt::panel, BBOX(0, 290, 5, 295));
    w.set_callback(kvl_wptr<kvl_widget>(&target), 3);
    for (auto e : c.edges)
        w.resizing_enable(e);
    show();
    // Start from a cursor that none of the cases sets.
    frame_window->SetCursor(wxCursor(wxCURSOR_HAND));
    hover(c.x, c.y);
    // The mask limits the comparison to the four grab bits; other bits of the field may hold
    // anything.
    EXPECT_EQ(w.resize_flags & 0xF0, c.grabbed);
    EXPECT_EQ(w.resizing_inaction(), c.grabbed != 0);
    EXPECT_EQ(frame_cursor(), stock(c.cursor));
    // A grab is announced to the callback target on the hover itself, before any button is
    // pressed.
    EXPECT_EQ(target.kinds(), c.grabbed ? std::vector<int>{kvl_cb::resize_can_start} : std::vector<int>{});
}

// Here y grows upwards, so the top edge is y2: y = 245 is near the top of a box ending at 250. A
// distance of 10 pixels grabs and 25 does not. In the box 12 pixels wide, x = 56 is 6 pixels from
// both sides and the right one wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointerResizeGrab,
    ::testing::Values(
        grab_case{"right_10px", BBOX(50, 100, 350, 150), {kvl_resize_right}, 340, 125, 0x20, wxCURSOR_SIZEWE},
        grab_case{"right_25px", BBOX(50, 100, 350, 150), {kvl_resize_right}, 325, 125, 0, wxCURSOR_ARROW},
        grab_case{"narrow_takes_right",
                  BBOX(50, 100, 62, 150),
                  {kvl_resize_left, kvl_resize_right},
                  56,
                  125,
                  0x20,
                  wxCURSOR_SIZEWE},
        grab_case{"left", BBOX(50, 100, 350, 150), {kvl_resize_left}, 55, 125, 0x10, wxCURSOR_SIZEWE},
        grab_case{"disabled_edge", BBOX(50, 100, 350, 150), {kvl_resize_left}, 345, 125, 0, wxCURSOR_ARROW},
        grab_case{"top_left", BBOX(50, 100, 350, 250), all_edges, 55, 245, 0x50, wxCURSOR_SIZENWSE},
        grab_case{"bottom_right", BBOX(50, 100, 350, 250), all_edges, 345, 105, 0xA0, wxCURSOR_SIZENWSE},
        grab_case{"top_right", BBOX(50, 100, 350, 250), all_edges, 345, 245, 0x60, wxCURSOR_SIZENESW},
        grab_case{"bottom", BBOX(50, 100, 350, 250), all_edges, 200, 105, 0x80, wxCURSOR_SIZENS},
        grab_case{"top", BBOX(50, 100, 350, 250), {kvl_resize_top}, 200, 240, 0x40, wxCURSOR_SIZENS},
        grab_case{"middle", BBOX(50, 100, 350, 250), all_edges, 200, 175, 0, wxCURSOR_ARROW}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pointer, NoResizeEdgeEnabledLeavesTheCursorAlone)
{
    add(kvl_wt::panel, BBOX(50, 100, 350, 150));
    show();
    frame_window->SetCursor(wxCursor(wxCURSOR_HAND));
    // The point is 5 pixels from the right edge, but with no edge enabled the cursor is not
    // touched. With some other edge enabled it would be set to the arrow, as the disabled_edge
    // case shows.
    hover(345, 125);
    EXPECT_EQ(frame_cursor(), stock(wxCURSOR_HAND));
}

TEST_F(Pointer, DraggingAGrabbedEdgeResizesWithinTheLimits)
{
    probe& w = add(kvl_wt::panel, BBOX(50, 100, 350, 150));
    probe& other = add(kvl_wt::panel, BBOX(0, 200, 400, 300));
    probe& target = add(kvl_wt::panel, BBOX(0, 0, 5, 5));
    w.set_callback(kvl_wptr<kvl_widget>(&target), 3);
    w.resizing_enable(kvl_resize_right);
    // The first box gives the minimum size, 10 by 10; the second gives the outer bounds that the
    // edge may not pass.
    w.resizing_set_minmax_box(BBOX(50, 100, 60, 110), BBOX(0, 0, 400, 300));
    show();

    // The edge is grabbed by hovering, so the hover has to come before the press. It also fixes
    // the offset: 350 - 340 = 10.
    hover(340, 125);
    ASSERT_TRUE(w.resizing_inaction());
    press(340, 125);
    drag(300, 125);
    EXPECT_NEAR(w.box.x2, 310, 1e-3); // the grab offset of 10 pixels is kept
    EXPECT_NEAR(w.box.y2, 150, 1e-3);
    frame();
    // Over another widget the drag goes on; the leave only resets the cursor.
    drag(250, 250);
    // 250 + 10 = 260. The large change in y plays no part, since only the right edge is grabbed.
    EXPECT_NEAR(w.box.x2, 260, 1e-3);
    EXPECT_EQ(frame_cursor(), stock(wxCURSOR_ARROW));
    // 40 + 10 = 50 would put the right edge on the left one, so the box keeps its last valid
    // width.
    drag(40, 125); // no width left: refused
    EXPECT_NEAR(w.box.x2, 260, 1e-3);
    // 55 + 10 = 65 leaves a width of 15, still more than the minimum of 10.
    drag(55, 125); // above the minimum box
    EXPECT_NEAR(w.box.x2, 65, 1e-3);
    // 395 + 10 = 405 is cut back to the bound of 400.
    drag(395, 125); // held by the maximum box
    EXPECT_NEAR(w.box.x2, 400, 1e-3);
    release();
    EXPECT_FALSE(w.resizing_inaction());
    // Five moves for five drags: the refused drag is reported too, so a receiver must read the box
    // to learn whether it changed.
    EXPECT_EQ(target.kinds(),
              (std::vector<int>{kvl_cb::resize_can_start, kvl_cb::resize_moved, kvl_cb::resize_moved,
                                kvl_cb::resize_moved, kvl_cb::resize_moved, kvl_cb::resize_moved,
                                kvl_cb::resize_ended}));
    EXPECT_TRUE(other.calls.empty());
}

TEST_F(Pointer, ResizingWithoutLimitsCollapsesTheBox)
{
    probe& w = add(kvl_wt::panel, BBOX(50, 100, 350, 150));
    // No minimum and maximum box is set here. The first drag then replaces the box with a default
    // one, so a caller who enables an edge has to set the limits before a drag.
    w.resizing_enable(kvl_resize_right);
    show();
    hover(345, 125);
    press(345, 125);
    drag(330, 125);
    EXPECT_TRUE(w.box == BBOX());
}

TEST_F(Pointer, ResizeFinishSignalsEvenWithoutAGrab)
{
    probe& w = add(kvl_wt::panel, BBOX(50, 100, 350, 150));
    probe& target = add(kvl_wt::panel, BBOX(0, 0, 5, 5));
    w.set_callback(kvl_wptr<kvl_widget>(&target), 3);
    w.resizing_enable(kvl_resize_right);
    show();
    // The point is 150 pixels from the right edge, so nothing is grabbed and the drag that follows
    // moves no edge.
    hover(200, 125);
    press(200, 125);
    drag(210, 125);
    release();
    // The end notice comes on release without any start or move before it, so a receiver must not
    // take it as proof of a resize.
    EXPECT_EQ(target.kinds(), std::vector<int>{kvl_cb::resize_ended});
    EXPECT_NEAR(w.box.x2, 350, 1e-3);
    // The right edge was the one edge enabled, so switching it off turns resizing off for the
    // widget as a whole.
    w.resizing_disable(kvl_resize_right);
    EXPECT_FALSE(w.resizing_is_enabled());
}
