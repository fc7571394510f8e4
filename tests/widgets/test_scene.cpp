// The frame's scene pass on a real canvas: projection into the pick list,
// drawing of the base box with its route tint and edge strips, scissoring,
// pixel sizing, the drag feedback, the active-widget set and the frame rate.
#include "widgets/scene_fixture.h"

#include <cmath>

#include "utils/gl_target.h"
#include "utils/kvl_fbo.h"

using kvl_scenetest::probe;

namespace {

// Pixels are read back from an offscreen colour target of W by H instead of the canvas itself,
// cleared to black before each test.
class SceneRender : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        // The base SetUp may have skipped or failed without a usable GL context, so no GL object
        // may be made after it. The function has to return by itself, as a skip in the base does
        // not end it.
        if (IsSkipped() || HasFatalFailure())
            return;
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
        target->fbo.Bind();
        kvl_gltest::clear_to(0, 0, 0);
    }
    void TearDown() override
    {
        // The target is a GL object and has to go while the scene's context still exists, hence
        // before scene::TearDown.
        target.reset();
        if (ctx)
            FramebufferObject::Disable();
        // Left-over GL errors are drained so that they do not show up in the next test. Without
        // ctx the loop is skipped, as glGetError needs a current context.
        while (ctx && glGetError() != GL_NO_ERROR) {
        }
        scene::TearDown();
    }

    // Returns the first entry for the widget, or null. The pointer leads into w_extents and goes
    // stale once that list changes, so tests ask again after rendering.
    const t_widget_extents_in_inwcoord* entry_of(const probe& p) const
    {
        for (const auto& e : kvl_widget::w_extents)
            if (e.id == p.runtime_id)
                return &e;
        return nullptr;
    }

    std::unique_ptr<kvl_gltest::colour_target> target;
};

void expect_box(const BBOX& got, const BBOX& want)
{
    EXPECT_NEAR(got.x1, want.x1, 1e-3);
    EXPECT_NEAR(got.y1, want.y1, 1e-3);
    EXPECT_NEAR(got.x2, want.x2, 1e-3);
    EXPECT_NEAR(got.y2, want.y2, 1e-3);
}

} // namespace

TEST_F(SceneRender, ExtentsAreTheBoxInCanvasPixelsAndScissorCutsOnlyThePickEntry)
{
    probe& w = add(kvl_wt::panel, BBOX(50, 60, 150, 100));
    glcolor(0, 0, 0, 0).set_color();
    w.render();
    expect_box(w.getExtents(), BBOX(50, 60, 150, 100));
    ASSERT_NE(entry_of(w), nullptr);
    expect_box(entry_of(w)->extents, BBOX(50, 60, 150, 100));
    EXPECT_NEAR(entry_of(w)->depth, 0.5, 1e-6);

    // Emptied so that entry_of cannot find the entry from the first render, since it returns the
    // first match.
    kvl_widget::invalidate_widget_glu_pickList();
    {
        // The clip ends at x 100, so the entry for 50 to 150 shrinks to 50 to 100, while
        // getExtents must still give the whole box.
        glscissorrestorer clip(BBOX(0, 0, 100, H));
        w.render();
    }
    expect_box(w.getExtents(), BBOX(50, 60, 150, 100));
    ASSERT_NE(entry_of(w), nullptr);
    expect_box(entry_of(w)->extents, BBOX(50, 60, 100, 100));
}

TEST_F(SceneRender, MirroredMatrixGivesInvertedExtentsThatAreStillHit)
{
    probe& w = add(kvl_wt::panel, BBOX(10, 10, 60, 40));
    glcolor(0, 0, 0, 0).set_color();
    {
        glmodelmatrixpusher push;
        // Together the two calls map x to W - x: 10 becomes W - 10 and 60 becomes W - 60, so x1
        // ends up right of x2. The pointer at W - 30 is x 30 in the widget's own units.
        kvl_glTranslated(W, 0, 0);
        kvl_glScaled(-1, 1, 1);
        w.render();
    }
    expect_box(w.getExtents(), BBOX(W - 10, 10, W - 60, 40));
    const auto ids = kvl_widget::get_widgetids_under_cursor(ZEIGERSTATUS{W - 30, 20, kvl_zs::hover, -1});
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids.front(), w.runtime_id);
}

TEST_F(SceneRender, TransparentBlackDrawsNothingButStaysPickable)
{
    probe& w = add(kvl_wt::panel, BBOX(20, 20, 80, 80));
    glcolor(0, 0, 0, 0).set_color();
    w.render();
    EXPECT_EQ(kvl_test::read_pixel(50, 50), (kvl_test::rgba{0, 0, 0, 255}));
    EXPECT_EQ(kvl_widget::get_widgetids_under_cursor(ZEIGERSTATUS{50, 50, kvl_zs::hover, -1}).size(), 1u);

    glcolor(0, 1, 0, 1).set_color();
    w.render();
    EXPECT_EQ(kvl_test::read_pixel(50, 50), (kvl_test::rgba{0, 255, 0, 255}));
    EXPECT_EQ(kvl_test::read_pixel(85, 50), (kvl_test::rgba{0, 0, 0, 255}));
}

TEST_F(SceneRender, RoutedWidgetIsTintedTowardsRed)
{
    probe& w = add(kvl_wt::panel, BBOX(20, 20, 80, 80));
    // The list holds one empty pointer: a non-empty list is enough for the tint, and no live route
    // is needed.
    w.routes_out = std::make_unique<foreach_vector<kvl_wptr<kvl_routebase>>>();
    w.routes_out->push_back(kvl_wptr<kvl_routebase>());
    glcolor(0.5f, 0.6f, 0.7f, 1).set_color();
    w.render();
    // Red stays at 0.5 while green and blue each lose 0.2. In bytes, green is 0.4 x 255 = 102 and
    // blue 0.5 x 255 = 127.5, which may round either way.
    EXPECT_NEAR(glcolor::lastcolor.r, 0.5f, 1e-6);
    EXPECT_NEAR(glcolor::lastcolor.g, 0.4f, 1e-6);
    EXPECT_NEAR(glcolor::lastcolor.b, 0.5f, 1e-6);
    const auto px = kvl_test::read_pixel(50, 50);
    EXPECT_NEAR(px.g, 102, 1);
    EXPECT_NEAR(px.b, 128, 1);

    // Incoming routes tint as well; without any the colour is left alone.
    probe& in = add(kvl_wt::panel, BBOX(100, 20, 160, 80));
    in.routes_in = std::make_unique<foreach_vector<kvl_wptr<kvl_routebase>>>();
    in.routes_in->push_back(kvl_wptr<kvl_routebase>());
    glcolor(0.5f, 0.6f, 0.7f, 1).set_color();
    in.render();
    EXPECT_NEAR(glcolor::lastcolor.g, 0.4f, 1e-6);
    probe& plain = add(kvl_wt::panel, BBOX(200, 20, 260, 80));
    glcolor(0.5f, 0.6f, 0.7f, 1).set_color();
    plain.render();
    EXPECT_NEAR(glcolor::lastcolor.g, 0.6f, 1e-6);
}

TEST_F(SceneRender, EdgeStripsAreThickAndLeaveOnePixelAtTheirEnds)
{
    // Box (100, 100)-(200, 160) at one unit per pixel, strips 3 pixels thick.
    struct row {
        uint32_t flag;
        std::vector<std::pair<int, int>> lit, dark;
    };
    // Flag 1 is the edge at x2, 2 the one at y1, 4 the one at x1 and 8 the one at y2. For flag 1,
    // columns 197 to 199 are lit over rows 101 to 158; rows 100 and 159 stay dark, which is the
    // pixel left at each end.
    const std::vector<row> table = {
        {1, {{197, 101}, {199, 158}}, {{196, 130}, {198, 100}, {198, 159}}},
        {2, {{101, 100}, {198, 102}}, {{150, 103}, {100, 101}, {199, 101}}},
        {4, {{100, 101}, {102, 158}}, {{103, 130}, {101, 100}, {101, 159}}},
        {8, {{101, 159}, {198, 157}}, {{150, 156}, {100, 158}, {199, 158}}},
    };
    probe& w = add(kvl_wt::panel, BBOX(100, 100, 200, 160));
    glcolor(0, 0, 0, 0).set_color();
    w.render(); // measures the extents
    for (const auto& r : table) {
        SCOPED_TRACE(r.flag);
        // Cleared for each flag, because strips of earlier rows would light pixels expected dark:
        // (199, 101) is lit by flag 1 but must be dark for flag 2.
        kvl_gltest::clear_to(0, 0, 0);
        w.edge_flags = r.flag;
        glcolor(1, 1, 1, 1).set_color();
        w.render_edge(3);
        for (auto [x, y] : r.lit)
            EXPECT_EQ(kvl_test::read_pixel(x, y).r, 255) << x << "," << y;
        for (auto [x, y] : r.dark)
            EXPECT_EQ(kvl_test::read_pixel(x, y).r, 0) << x << "," << y;
    }
}

TEST_F(SceneRender, EdgeStripsOfAWidgetNotYetDrawnDrawNothing)
{
    probe& w = add(kvl_wt::panel, BBOX(100, 100, 200, 160));
    // All four edges are asked for, 1 + 2 + 4 + 8, and pixel (199, 130) lies within the strip that
    // flag 1 would draw; without a render there are no extents to place it by.
    w.edge_flags = 15;
    glcolor(1, 1, 1, 1).set_color();
    w.render_edge(3);
    EXPECT_EQ(kvl_test::read_pixel(199, 130).r, 0);
}

TEST_F(SceneRender, ScissorToExtentsAndStackedScissor)
{
    probe& w = add(kvl_wt::panel, BBOX(50, 50, 150, 100));
    glcolor(0, 0, 0, 0).set_color();
    w.render();
    {
        glscissorrestorer keep;
        w.scissor_to_extents();
        EXPECT_TRUE(is_scissor_enabled());
        expect_box(get_scissor_box_x1y1x2y2(), BBOX(50, 50, 150, 100));
    }
    {
        // The clip in force and the box are intersected: x 100 to 300 with 50 to 150 gives 100 to
        // 150, y 0 to 75 with 50 to 100 gives 50 to 75.
        glscissorrestorer clip(BBOX(100, 0, 300, 75));
        w.scissor_stack_extents();
        expect_box(get_scissor_box_x1y1x2y2(), BBOX(100, 50, 150, 75));
    }
    {
        // Clip and box do not overlap, so the result must let nothing through. The two pixels read
        // afterwards lie one in the clip and one in the box, and would light up if either
        // rectangle were used alone.
        glscissorrestorer clip(BBOX(200, 200, 300, 300));
        w.scissor_stack_extents();
        kvl_gltest::clear_to(0, 0, 0);
        glcolor(1, 1, 1, 1).set_color();
        BBOX(0, 0, W, H).do_gl_rect();
        EXPECT_EQ(kvl_test::read_pixel(250, 250).r, 0);
        EXPECT_EQ(kvl_test::read_pixel(100, 75).r, 0);
    }
    {
        // With no clip in force a box left from an earlier clip does not count.
        glscissorrestorer keep;
        set_scissor_box_xywh(BBOX(200, 200, 10, 10));
        disable_scissor();
        w.scissor_stack_extents();
        EXPECT_TRUE(is_scissor_enabled());
        expect_box(get_scissor_box_x1y1x2y2(), BBOX(50, 50, 150, 100));
    }
}

TEST_F(SceneRender, SizingInScreenPixels)
{
    // 50 pixels per GL unit on both axes.
    const float s = 50.0f * 17.0f / W;
    kvl_glScaled(s, s, 1);
    probe& w = add(kvl_wt::panel, BBOX(1, 1, 3, 2));

    // 100 by 20 pixels are 2 by 0.4 units. The corner (1, 1) stays where it is, so x2 stays 3 and
    // y2 falls from 2 to 1.4.
    w.scale_bbox_to_pixelsize(wxRealPoint(100, 20));
    expect_box(w.box, BBOX(1, 1, 3, 1.4f));

    glm::mat4 before = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
    {
        glmodelmatrixpusher push;
        w.scale_to_pixelsize(wxRealPoint(-1, 50));
        const glm::mat4 m = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
        EXPECT_NEAR(m[0][0], before[0][0], 1e-5); // x left alone
        // 0.4 units showing 20 pixels become 50 pixels.
        EXPECT_NEAR(m[1][1], before[1][1] * 2.5f, 1e-4);
    }
    {
        glmodelmatrixpusher push;
        w.translate_pixelsize(wxRealPoint(100, 50));
        const glm::mat4 m = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
        // 100 and 50 pixels are 2 and 1 units at this scale.
        EXPECT_NEAR(m[3][0], before[3][0] + 2 * s, 1e-4);
        EXPECT_NEAR(m[3][1], before[3][1] + 1 * s, 1e-4);
    }
    {
        // An empty box has no size to scale from: the matrix stays finite.
        glmodelmatrixpusher push;
        w.translate_scale_pixelsize(wxRealPoint(0, 0), wxRealPoint(30, 30), BBOX(0, 0, 0, 0));
        const glm::mat4 m = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
        EXPECT_TRUE(std::isfinite(m[0][0]) && std::isfinite(m[1][1]));
    }
}

// ---- the scene pass ----

using ScenePass = kvl_scenetest::scene;

TEST_F(ScenePass, RendersTheRenderListInOrderAndFlagsTheGuiScope)
{
    probe& a = add(kvl_wt::panel, BBOX(0, 0, 10, 10));
    probe& b = add(kvl_wt::panel, BBOX(5, 5, 20, 20));
    probe& off = add(kvl_wt::panel, BBOX(30, 30, 40, 40)); // not on the render list
    draw_all();
    // off is removed after draw_all, which would otherwise have put it on the list as well.
    kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(&off));
    glcolor(0, 0, 0, 0).set_color();
    frame();
    ASSERT_EQ(kvl_widget::w_extents.size(), 2u);
    EXPECT_EQ(kvl_widget::w_extents[0].id, a.runtime_id);
    EXPECT_EQ(kvl_widget::w_extents[1].id, b.runtime_id);
    EXPECT_TRUE(a.is_rendered_in_kvl_base_ui());
    EXPECT_EQ(kvl_widget::renderering_kvl_gui_scope, 0);
    // Drawn outside the pass, the flag reads 0.
    a.render();
    EXPECT_FALSE(a.is_rendered_in_kvl_base_ui());
}

namespace {
// The cases sit around the limit: a move of 5 pixels changes nothing, one of 6 counts as a drag.
struct drag_case {
    float moved; // pixels from the press
    bool restored;
};
class SceneDragFeedback : public kvl_scenetest::scene, public ::testing::WithParamInterface<drag_case> {};
} // namespace

TEST_P(SceneDragFeedback, ButtonDraggedFarEnoughGetsItsValueBackAndShowsTheDragWindow)
{
    const drag_case c = GetParam();
    probe& b = add(kvl_wt::button, BBOX(10, 10, 60, 40));
    b.value_at_press = 0.25;
    b.value = 0.75;
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&b);
    kvl_widget::mouse_down[0] = 100;
    kvl_widget::mouse_down[1] = 100;
    kvl_widget::mouse_now[0] = 100 + c.moved;
    kvl_widget::mouse_now[1] = 100;
    // The false leaves the ImGui frame open, so the window can be looked up while the frame lasts;
    // the test then ends the frame itself.
    frame(33, false);
    ImGuiWindow* win = ImGui::FindWindowByName("##WidgetDuringDrag503");
    // ImGui keeps a window it has once seen, so finding it by name is not enough and Active has to
    // be tested too.
    EXPECT_EQ(win != nullptr && win->Active, c.restored);
    ImGui::EndFrame();
    EXPECT_DOUBLE_EQ(b.value, c.restored ? 0.25 : 0.75);
}

INSTANTIATE_TEST_SUITE_P(Distances, SceneDragFeedback,
                         ::testing::Values(drag_case{4, false}, drag_case{5, false}, drag_case{6, true}),
                         [](const auto& info) { return "moved" + std::to_string(int(info.param.moved)); });

TEST_F(ScenePass, DragFeedbackOnlyForTheTypesThatAskAndWhenTheWidgetWantsIt)
{
    struct row {
        kvl_wtype type;
        uint8_t wants;
        uint64_t resize_flags;
        bool window, restored;
    };
    // Three things decide. The type and do_render_during_drag must both agree before anything
    // happens; resize_flags then suppress the window but not the return of the value.
    const std::vector<row> table = {
        {kvl_wt::layer, 1, 0, true, true},
        {kvl_wt::patch, 1, 0, true, true},
        {kvl_wt::preloadclip, 1, 0, true, true},
        {kvl_wt::layerpreviewbutton, 1, 0, true, true},
        {kvl_wt::playlistitem, 1, 0, true, true},
        {kvl_wt::button, 0, 0, false, false},
        {kvl_wt::panel, 1, 0, false, false},
        {kvl_wt::clip, 1, 0, false, false}, // resizing: no window, but the value still goes
                                            // back
        {kvl_wt::button, 1, 0x21, false, true},
    };
    for (const auto& r : table) {
        SCOPED_TRACE(r.type);
        probe& b = add(r.type, BBOX(10, 10, 60, 40));
        b.do_render_during_drag = r.wants;
        b.resize_flags = r.resize_flags;
        b.value_at_press = 0.25;
        b.value = 0.75;
        kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&b);
        kvl_widget::mouse_down[0] = kvl_widget::mouse_down[1] = 100;
        kvl_widget::mouse_now[0] = 120;
        kvl_widget::mouse_now[1] = 100;
        frame(33, false);
        ImGuiWindow* win = ImGui::FindWindowByName("##WidgetDuringDrag503");
        EXPECT_EQ(win != nullptr && win->Active, r.window);
        ImGui::EndFrame();
        EXPECT_DOUBLE_EQ(b.value, r.restored ? 0.25 : 0.75);
        kvl_widget::mr->active_widget.release();
        frame(); // lets the window go inactive
    }
}

TEST_F(ScenePass, WithoutAnImGuiFrameTheSceneStillRuns)
{
    probe& b = add(kvl_wt::button, BBOX(10, 10, 60, 40));
    draw_all();
    b.value_at_press = 0.25;
    b.value = 0.75;
    kvl_widget::mr->active_widget = kvl_wptr<kvl_widget>(&b);
    kvl_widget::mouse_down[0] = kvl_widget::mouse_down[1] = 100;
    kvl_widget::mouse_now[0] = 120;
    kvl_widget::invalidate_widget_glu_pickList();
    // The pass is called directly instead of through frame(), which works within an ImGui frame.
    // The value must go back even though no window can be shown.
    kvl_widget::render_scene();
    EXPECT_EQ(kvl_widget::w_extents.size(), 1u);
    EXPECT_DOUBLE_EQ(b.value, 0.25);
}

TEST_F(ScenePass, FrameRateSettlesAtTwoSecondsOfHistory)
{
    kvl_widget::millis_double = 0;
    frame();
    EXPECT_FLOAT_EQ(kvl_widget::getFPS(), 0);
    EXPECT_FLOAT_EQ(kvl_widget::getLastFrameMillis(), 0);
    // 120 frames at 30 per second are 4 seconds, twice the history kept: 60 entries of 33.333 ms
    // cover 2 seconds, and older ones have to be dropped.
    for (int i = 0; i < 120; ++i) {
        kvl_widget::millis_double += 1000.0 / 30.0;
        ++kvl_widget::framecounter;
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_widget::render_scene();
    }
    EXPECT_EQ(kvl_widget::frameperformance.size(), 60u);
    EXPECT_NEAR(kvl_widget::getFPS(), 30.0, 0.01);
    EXPECT_NEAR(kvl_widget::getLastFrameMillis(), 33.333, 0.01);
}

TEST_F(ScenePass, FrameRateOfAHistoryWithoutTimeSpanIsZero)
{
    for (int i = 0; i < 3; ++i) {
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_widget::render_scene(); // millis_double stays put
    }
    // Three entries at the same time span 0 ms, and the rate must come out as 0 and not as a
    // division by that span.
    EXPECT_FLOAT_EQ(kvl_widget::getFPS(), 0);
}

TEST_F(ScenePass, ActiveWidgetSetDropsOldEntriesOnlyAwayFromThePointer)
{
    probe& w = add(kvl_wt::panel, BBOX(100, 100, 200, 150));
    draw_all();
    glcolor(0, 0, 0, 0).set_color();
    frame();
    w.go_active_bbox();
    ASSERT_EQ(kvl_widget::pushedwidgets.count(w.runtime_id), 1u);

    // Young: stays wherever the pointer is.
    point(350, 280);
    // 3000 ms are not enough to age the entry; the 1001 ms below bring it to 4001, after which it
    // counts as old and stays just as long as the pointer is near.
    frame(3000);
    EXPECT_EQ(kvl_widget::pushedwidgets.count(w.runtime_id), 1u);
    // Old, but the pointer is inside, then near (15 pixels off).
    point(150, 120);
    frame(1001);
    EXPECT_EQ(kvl_widget::pushedwidgets.count(w.runtime_id), 1u);
    point(215, 120);
    frame();
    EXPECT_EQ(kvl_widget::pushedwidgets.count(w.runtime_id), 1u);
    EXPECT_EQ(w.leaves, 0);
    // Old and away: dropped once, with the widget told.
    point(300, 250);
    frame();
    EXPECT_EQ(kvl_widget::pushedwidgets.count(w.runtime_id), 0u);
    EXPECT_EQ(w.leaves, 1);
    frame();
    EXPECT_EQ(w.leaves, 1);

    // Entering again refreshes the time.
    w.go_active_bbox();
    EXPECT_EQ(kvl_widget::pushedwidgets[w.runtime_id], kvl_widget::millis.load());
}

TEST_F(ScenePass, ActiveWidgetSetForgetsDeletedWidgets)
{
    auto gone = std::make_unique<probe>(kvl_wt::panel, BBOX(0, 0, 10, 10));
    const uint32_t id = gone->runtime_id;
    gone->go_active_bbox();
    gone.reset();
    // The id is reused by the next widget; it must not inherit the entry.
    probe& next = add(kvl_wt::panel, BBOX(0, 0, 10, 10));
    // Without the reused id the test would prove nothing, hence the assertion.
    ASSERT_EQ(next.runtime_id, id);
    point(300, 250);
    // After 5000 ms with the pointer far off, an inherited entry would be dropped and the new
    // widget told of a leave it never had coming.
    frame(5000);
    EXPECT_EQ(kvl_widget::pushedwidgets.count(id), 0u);
    EXPECT_EQ(next.leaves, 0);
}
