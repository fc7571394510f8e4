// Panels on a real canvas: the grip is dragged through kvl_widget::mouse,
// clipping is read back from the scissor state and from pixels, and the
// animated scroll runs through the registry's frames.
#include <algorithm>
#include <cmath>

#include "utils/kvl_glstate.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_undo.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

class Panel : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        interface_projection(units::pixels);
        glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
    }

    void show(kvl_widget& w)
    {
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&w));
        frame();
    }

    // The scissor box in force as (x, y, width, height).
    static void expect_scissor(float x, float y, float w, float h)
    {
        ASSERT_TRUE(is_scissor_enabled());
        const BBOX s = get_scissor_box_xywh();
        EXPECT_FLOAT_EQ(s.x1, x);
        EXPECT_FLOAT_EQ(s.y1, y);
        EXPECT_FLOAT_EQ(s.x2, w);
        EXPECT_FLOAT_EQ(s.y2, h);
    }
};

// Grip at the lower right corner (x2, y1); its 15 pixel box lies left of and
// above that corner.
wxPoint grip_of(const kvl_panel& p)
{
    return wxPoint(int(p.box.x2) - 7, int(p.box.y1) + 7);
}

} // namespace

TEST_F(Panel, DraggingTheGripResizesBetweenClosedAndMaximumBox)
{
    probe& owner = add(kvl_wt::panel, BBOX(0, 0, 0, 0));
    kvl_panel panel;
    panel.set_callback(kvl_wptr<kvl_widget>(&owner), 12);
    panel.set_box(BBOX(50, 100, 150, 250));
    panel.max_box = BBOX(50, 20, 300, 250);
    show(panel);

    const wxPoint g = grip_of(panel);
    hover(g.x, g.y);
    press(g.x, g.y);
    ASSERT_EQ(kvl_widget::mr->active_widget.get(), static_cast<kvl_widget*>(&panel.resizer))
        << "the press lands on the grip, not on the panel";

    drag(g.x + 57, g.y - 47);
    EXPECT_FLOAT_EQ(panel.box.x2, 207);
    EXPECT_FLOAT_EQ(panel.box.y1, 53);
    EXPECT_FLOAT_EQ(panel.box.x1, 50) << "the left and upper edges stay";
    EXPECT_FLOAT_EQ(panel.box.y2, 250);

    // Beyond the maximum box the edges stop at it ...
    drag(390, 5);
    EXPECT_FLOAT_EQ(panel.box.x2, 300);
    EXPECT_FLOAT_EQ(panel.box.y1, 20);
    EXPECT_FLOAT_EQ(panel.resizer.translation_x, 300) << "the grip stays with the corner";
    EXPECT_FLOAT_EQ(panel.resizer.translation_y, 20);

    // ... and inside the closed box they stop at the closed size.
    drag(60, 240);
    EXPECT_FLOAT_EQ(panel.box.x2, 150);
    EXPECT_FLOAT_EQ(panel.box.y1, 100);
    drag(g.x + 20, g.y - 30);
    release();
    EXPECT_FLOAT_EQ(panel.box.x2, 170);
    EXPECT_FLOAT_EQ(panel.box.y1, 70);
    EXPECT_FALSE(panel.is_minimized_horizontal());
    EXPECT_FALSE(panel.is_minimized_vertical());

    // Every grip record reaches the owner with the panel's id; each motion
    // twice (the button's report, then the grip's own with the new position).
    ASSERT_FALSE(owner.calls.empty());
    for (const KVL_CALLBACK& c : owner.calls)
        EXPECT_EQ(int(c.id), 12);
    const std::vector<int> k = owner.kinds();
    EXPECT_EQ(std::count(k.begin(), k.end(), kvl_zs::drag), 8);
    EXPECT_EQ(std::count(k.begin(), k.end(), kvl_zs::press), 1);
    EXPECT_EQ(k.back(), kvl_zs::release);

    // The next frame draws the grip at the new corner, where it is picked again.
    show(panel);
    const wxPoint g2 = grip_of(panel);
    press(g2.x, g2.y);
    EXPECT_EQ(kvl_widget::mr->active_widget.get(), static_cast<kvl_widget*>(&panel.resizer));
    release();
}

TEST_F(Panel, UndoAndRedoNeverChangeTheSize)
{
    kvl_panel panel;
    panel.set_box(BBOX(50, 100, 150, 250));
    show(panel);
    const wxPoint g = grip_of(panel);
    {
        undomanager_undo_group_scope group;
        press(g.x, g.y);
    }
    {
        undomanager_undo_group_scope group;
        drag(g.x + 40, g.y - 40);
    }
    {
        undomanager_undo_group_scope group;
        release();
    }
    ASSERT_FLOAT_EQ(panel.box.x2, 190);
    EXPECT_TRUE(panel.resizer.history.empty()) << "the grip stores no checkpoint";
    undomanager_global_undo();
    panel.resizer.widget_undo();
    panel.widget_undo();
    undomanager_global_redo();
    panel.resizer.widget_redo();
    EXPECT_FLOAT_EQ(panel.box.x2, 190);
    EXPECT_FLOAT_EQ(panel.box.y1, 60);
}

TEST_F(Panel, LocksKeepTheirEdgeAndBothLocksRemoveTheGrip)
{
    struct row {
        bool lock_w, lock_h;
        float x2, y1; // after dragging the grip by (+40, -40)
    };
    const row rows[] = {{true, false, 150, 60}, {false, true, 190, 100}};
    for (const row& r : rows) {
        kvl_panel panel;
        panel.set_box(BBOX(50, 100, 150, 250));
        panel.lock_width = r.lock_w;
        panel.lock_height = r.lock_h;
        show(panel);
        const wxPoint g = grip_of(panel);
        press(g.x, g.y);
        drag(g.x + 40, g.y - 40);
        release();
        EXPECT_FLOAT_EQ(panel.box.x2, r.x2) << r.lock_w << r.lock_h;
        EXPECT_FLOAT_EQ(panel.box.y1, r.y1) << r.lock_w << r.lock_h;
        EXPECT_FLOAT_EQ(panel.resizer.translation_x, panel.box.x2);
        EXPECT_FLOAT_EQ(panel.resizer.translation_y, panel.box.y1);
        kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(&panel));
    }

    kvl_panel panel;
    panel.set_box(BBOX(50, 100, 150, 250));
    panel.lock_width = panel.lock_height = true;
    EXPECT_FALSE(panel.should_render_resizer());
    show(panel);
    const wxPoint g = grip_of(panel);
    press(g.x, g.y);
    EXPECT_NE(kvl_widget::mr->active_widget.get(), static_cast<kvl_widget*>(&panel.resizer));
    for (const auto& e : kvl_widget::w_extents)
        EXPECT_NE(e.id, panel.resizer.runtime_id) << "the grip is not drawn, so it cannot be picked";
    drag(g.x + 40, g.y - 40);
    release();
    EXPECT_FLOAT_EQ(panel.box.x2, 150);
    EXPECT_FLOAT_EQ(panel.box.y1, 100);
}

TEST_F(Panel, BoxSettersDefineTheClosedBoxAndFullOpenTakesTheMaximumSize)
{
    kvl_panel panel;
    panel.set_box(BBOX(10, 20, 110, 220));
    EXPECT_TRUE(panel.is_minimized_horizontal());
    EXPECT_TRUE(panel.is_minimized_vertical());
    EXPECT_FLOAT_EQ(panel.resizer.translation_y, 20);

    panel.max_box = BBOX(0, 0, 300, 400);
    panel.setFullOpen();
    EXPECT_FLOAT_EQ(panel.box.x1, 10);
    EXPECT_FLOAT_EQ(panel.box.y2, 220);
    EXPECT_FLOAT_EQ(panel.box.x2 - panel.box.x1, 300);
    EXPECT_FLOAT_EQ(panel.box.y2 - panel.box.y1, 400);
    EXPECT_FLOAT_EQ(panel.resizer.translation_x, 310);
    EXPECT_FLOAT_EQ(panel.resizer.translation_y, -180);
    EXPECT_FALSE(panel.is_minimized_horizontal());
    EXPECT_FALSE(panel.is_minimized_vertical());

    panel.go_minimized_horizontal();
    panel.go_minimized_vertical();
    EXPECT_EQ(panel.box, BBOX(10, 20, 110, 220));

    // The edge setters move the closed box with them.
    panel.set_w(130);
    panel.set_h(240);
    EXPECT_EQ(panel.closed_box, BBOX(10, 20, 130, 240));
    EXPECT_TRUE(panel.is_minimized_horizontal());
    EXPECT_EQ(panel.getType(), kvl_wt::panel);
}

TEST_F(Panel, SetVerticalScrollRampsTheScrollbarOverOneHundredMilliseconds)
{
    kvl_panel panel;
    panel.set_box(BBOX(50, 50, 150, 250));
    EXPECT_FLOAT_EQ(panel.getVerticalScroll(), 0) << "a new panel shows the top";

    show(panel);
    panel.setVerticalScroll(2); // the ramp starts at the clock of this frame
    frame(50);
    EXPECT_NEAR(panel.scrollbar.getValue(), 0.5f, 0.05f);
    frame(60);
    EXPECT_FLOAT_EQ(panel.scrollbar.getValue(), 0);
    EXPECT_FLOAT_EQ(panel.getVerticalScroll(), 1);

    panel.setVerticalScroll(-1);
    frame(120);
    EXPECT_FLOAT_EQ(panel.scrollbar.getValue(), 1);

    panel.setVerticalScroll(NAN);
    frame(120);
    EXPECT_FLOAT_EQ(panel.scrollbar.getValue(), 1) << "a NaN is no scroll position";
}

TEST_F(Panel, ScrollbarShowsOnlyAboveOneHundredPixels)
{
    struct row {
        float height;
        bool shown;
    };
    for (const row r : {row{150, true}, row{100, false}}) {
        kvl_panel panel;
        panel.set_box(BBOX(50, 50, 150, 50 + r.height));
        show(panel);
        const BBOX e = panel.scrollbar.getExtents();
        EXPECT_EQ(!e.is_empty(), r.shown) << r.height;
        kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(&panel));
    }
}

TEST_F(Panel, EnableClipsToThePanelAndDisableRestoresWhatWasInForce)
{
    kvl_panel panel;
    panel.set_box(BBOX(50, 50, 150, 130)); // 80 pixels: no scrollbar drawn
    show(panel);

    // The scrollbar's width is kept free whether or not it is drawn.
    disable_scissor();
    panel.enable();
    expect_scissor(51, 51, 100 - 1 - 17 * gcs(), 78);
    panel.disable();
    EXPECT_FALSE(is_scissor_enabled());

    panel.scrollbar_enabled = false;
    panel.enable();
    expect_scissor(51, 51, 99, 78);

    // Drawing between enable and disable lands inside the clip only.
    glcolor(1, 0, 0, 1).set_color();
    BBOX(0, 0, 400, 300).do_gl_rect();
    panel.disable();
    EXPECT_EQ(kvl_test::read_pixel(100, 90).r, 255);
    EXPECT_NE(kvl_test::read_pixel(45, 90).r, 255);
    EXPECT_NE(kvl_test::read_pixel(100, 135).r, 255);

    // Inside another clip the panel's box replaces it, and disable brings it back.
    enable_scissor();
    set_scissor_box_xywh(BBOX(0, 0, 60, 60));
    panel.enable();
    expect_scissor(51, 51, 99, 78);
    panel.disable();
    expect_scissor(0, 0, 60, 60);
    disable_scissor();

    // A panel too flat for its border clips everything.
    panel.set_box(BBOX(50, 50, 150, 51));
    show(panel);
    panel.enable();
    expect_scissor(51, 51, 99, 0);
    panel.disable();
}
