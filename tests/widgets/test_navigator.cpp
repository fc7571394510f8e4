// The navigator on a real canvas: its map is drawn into a pixel rectangle by a
// small owner, the pointer goes through kvl_widget::mouse, wheel events
// through the mouse receivers, as the canvas delivers them.
#include <cmath>
#include <optional>

#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_navigator.h"
#include "widgets/kvl_undo.h"
#include "widgets/scene_fixture.h"

namespace {

// Draws a navigator's map into a rectangle of canvas pixels, as the work
// area does with its own corner.
class map_owner : public kvl_widget {
public:
    map_owner(kvl_navigator& n, BBOX r) : nav(n), rect(r) {}
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        // The navigator draws its map in unit coordinates, so the translation and then the scale
        // put the unit square onto rect. With the fixture's rectangle, unit point (0.5, 0.5) lands
        // on pixel (200, 130). The matrix is pushed and popped so that the owner leaves the stack
        // as it found it.
        set_modelview_matrix();
        kvl_glPushMatrix();
        kvl_glTranslated(rect.x1, rect.y1, 0);
        kvl_glScaled(rect.x2 - rect.x1, rect.y2 - rect.y1, 1);
        nav.render();
        kvl_glPopMatrix();
    }
    // Held by reference: the navigator has to outlive its owner, which is why TearDown and the
    // local pair further down destroy the owner first.
    kvl_navigator& nav;
    BBOX rect;
};

using kvl_scenetest::wheel;

// Compares edge by edge with a tolerance, for sections that went through float steps or whole
// pixels. Where a state must come back unchanged, the tests use EXPECT_EQ on the box instead.
void expect_box(const BBOX& got, const BBOX& want, float tol = 1e-5f)
{
    EXPECT_NEAR(got.x1, want.x1, tol);
    EXPECT_NEAR(got.y1, want.y1, tol);
    EXPECT_NEAR(got.x2, want.x2, tol);
    EXPECT_NEAR(got.y2, want.y2, tol);
}

class Navigator : public kvl_scenetest::scene {
protected:
    // The map: 200 x 60 pixels with its lower left corner at (100, 100).
    static constexpr float mx = 100, my = 100, mw = 200, mh = 60;

    void SetUp() override
    {
        // The base SetUp can skip or fail, and that does not stop this function by itself. Without
        // the check below, the rest would build widgets on a scene that was never set up.
        scene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        conf.emplace();
        interface_projection(units::pixels);
        // This view is static and shared by all navigators. A value left by an earlier test could
        // equal the section of a release here, and that release would then store no checkpoint.
        kvl_navigator::last_stored_view = t_kvl_navigator_undo_struct();
        undomanager_global_clear();
        nav.emplace();
        owner.emplace(*nav, BBOX(mx, my, mx + mw, my + mh));
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&*owner));
        // Draws the map once, so that the pointer can find it and section_px has a pixel rectangle
        // to refer to.
        frame();
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the owner refers to the navigator, and the configuration stays
        // until the scene is gone. After a skipped SetUp the optionals are empty and reset does
        // nothing.
        owner.reset();
        nav.reset();
        scene::TearDown();
        conf.reset();
    }

    // Canvas pixel of a point of the map in unit coordinates.
    static wxPoint at(float ux, float uy) { return wxPoint(int(mx + ux * mw), int(my + uy * mh)); }

    // Hover and frame come before the undo group opens, so the group holds just what the click
    // itself stores.
    void click(wxPoint p)
    {
        hover(p.x, p.y);
        frame();
        undomanager_undo_group_scope group;
        scene::click(p.x, p.y);
    }

    // The whole gesture shares one undo group. The stop halfway matters: a move that added the
    // offset from the press point at each motion would end at 0.05 + 0.1 = 0.15 for a travel of
    // 0.1.
    void drag_map(wxPoint from, wxPoint to)
    {
        hover(from.x, from.y);
        undomanager_undo_group_scope group;
        press(from.x, from.y);
        drag((from.x + to.x) / 2, (from.y + to.y) / 2);
        drag(to.x, to.y);
        release();
    }

    // Button centres along the top edge, flush right: left, right, up, down, +, -.
    static wxPoint button(int index)
    {
        // Button size in whole pixels. If gcs() is 1, bp is 10: index 0 is centred at x = 300 - 60
        // + 5 = 245 and index 5 at 295, both at y = 155.
        const int bp = int(10 * gcs());
        return wxPoint(int(mx + mw) - (6 - index) * bp + bp / 2, int(my + mh) - bp / 2);
    }

    // Optionals, so that SetUp and TearDown decide when each object is built and destroyed.
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    std::optional<kvl_navigator> nav;
    std::optional<map_owner> owner;
};

} // namespace

TEST_F(Navigator, SectionGivesViewScaleAndTranslation)
{
    struct row {
        BBOX section;
        float scale;
        double tx, ty;
    };
    // The scale is 1 / larger side, held between 0.1 and 100, and the translation is (0.5 -
    // section centre) * scale. For (0, 0, 4, 1) that gives 1 / 4 = 0.25 and (0.5 - 2) * 0.25 =
    // -0.375. A side of 0.005 would ask for 200 and gets 100; a side of 12 would ask for 0.083 and
    // gets 0.1. The empty section ends at 100 too, without a division by zero showing in the
    // result.
    const row rows[] = {
        {BBOX(0, 0, 1, 1), 1, 0, 0},
        {BBOX(0.25f, 0.25f, 0.75f, 0.75f), 2, 0, 0},
        {BBOX(0, 0, 0.5f, 0.5f), 2, 0.5, 0.5},
        {BBOX(0, 0, 4, 1), 0.25f, -0.375, 0}, // the larger side fills the area
        {BBOX(0.5f, 0.5f, 0.5f, 0.5f), 100, 0, 0},
        {BBOX(0, 0, 0.005f, 0.005f), 100, 49.75, 49.75},
        {BBOX(-6, -6, 6, 6), 0.1f, 0.05, 0.05},
    };
    for (const row& r : rows) {
        nav->section = r.section;
        nav->calculate_transformations();
        EXPECT_FLOAT_EQ(nav->view_scale, r.scale) << r.section.x2;
        EXPECT_NEAR(nav->view_translation_x, r.tx, 1e-5) << r.section.x2;
        EXPECT_NEAR(nav->view_translation_y, r.ty, 1e-5) << r.section.x2;
    }
    // The section reaches past the map on three sides. Clamping cuts it to the unit square, and
    // its lower edge 0.5 becomes pixel 100 + 0.5 * 60 = 130.
    nav->section = BBOX(-6, 0.5f, 6, 2);
    nav->calculate_transformations();
    EXPECT_EQ(nav->section_clamped, BBOX(0, 0.5f, 1, 1));
    // The map was drawn at (100, 100) - (300, 160): the clamped section in its pixels.
    expect_box(nav->section_px, BBOX(100, 130, 300, 160), 1e-3f);
}

TEST_F(Navigator, ZoomStepsAboutTheCentreAndStopAtTheirLimits)
{
    // Zooming in keeps 0.8 of the width about the centre, so the scale becomes 1 / 0.8 = 1.25.
    // Zooming out makes the width 1.2 times as large.
    nav->zoom(1);
    expect_box(nav->section, BBOX(0.1f, 0.1f, 0.9f, 0.9f));
    EXPECT_FLOAT_EQ(nav->view_scale, 1.25f);
    nav->reset_translation();
    nav->zoom(0);
    expect_box(nav->section, BBOX(-0.1f, -0.1f, 1.1f, 1.1f));
    EXPECT_NEAR(nav->view_scale, 1 / 1.2f, 1e-6);

    nav->reset_translation();
    // Far more steps than needed. The width is 0.8^13 = 0.055 after 13 steps and 0.044 after 14;
    // from there on further calls change nothing. The factor 0.99 below leaves room for float
    // rounding.
    for (int i = 0; i < 100; ++i)
        nav->zoom(1);
    const BBOX in = nav->section;
    EXPECT_LT(in.x2 - in.x1, 0.05f);
    EXPECT_GE(in.x2 - in.x1, 0.05f * 0.8f * 0.99f) << "stops at the first width below the limit";
    EXPECT_FLOAT_EQ(nav->view_scale, 1 / (in.x2 - in.x1));
    EXPECT_NEAR((in.x1 + in.x2) / 2, 0.5f, 1e-5) << "the centre stays";

    nav->reset_translation();
    // The width passes 20 at the 17th step, 1.2^17 = 22.2. The section may grow that far although
    // the scale has long stopped at 0.1, since 1 / 22.2 would be 0.045.
    for (int i = 0; i < 100; ++i)
        nav->zoom(0);
    const BBOX out = nav->section;
    EXPECT_GT(out.x2 - out.x1, 20);
    EXPECT_LE(out.x2 - out.x1, 20 * 1.2f * 1.01f);
    EXPECT_FLOAT_EQ(nav->view_scale, 0.1f);
}

TEST_F(Navigator, MapButtonsPanAndZoomAndStoreACheckpointEach)
{
    struct row {
        int button;
        BBOX section;
    };
    const row rows[] = {
        {0, BBOX(-0.1f, 0, 0.9f, 1)},        // left
        {1, BBOX(0.1f, 0, 1.1f, 1)},         // right
        {2, BBOX(0, -0.1f, 1, 0.9f)},        // up: the section moves down in the map
        {3, BBOX(0, 0.1f, 1, 1.1f)},         // down
        {4, BBOX(0.1f, 0.1f, 0.9f, 0.9f)},   // zoom in
        {5, BBOX(-0.1f, -0.1f, 1.1f, 1.1f)}, // zoom out
    };
    // Counts the checkpoints expected so far. As it grows by one per button, it also shows that
    // reset_translation at the start of each pass stores nothing.
    size_t stored = 0;
    for (const row& r : rows) {
        nav->reset_translation();
        frame();
        const wxPoint b = button(r.button);
        hover(b.x, b.y);
        frame();
        undomanager_undo_group_scope group;
        press(b.x, b.y);
        EXPECT_EQ(nav->section, BBOX(0, 0, 1, 1)) << "a press alone does nothing, button " << r.button;
        release();
        expect_box(nav->section, r.section);
        EXPECT_EQ(nav->history.size(), ++stored) << r.button;
        // The newest checkpoint sits at the front of the history.
        EXPECT_EQ(nav->history.front().section, nav->section) << "the checkpoint holds the new view";
    }

    // Records other than a release, and any while the store lock is held,
    // store nothing.
    nav->callback(KVL_CALLBACK{kvl_navigator::id_zoom_in, 0, 0, kvl_zs::press});
    nav->callback(KVL_CALLBACK{kvl_navigator::id_zoom_in, 0, 0, kvl_zs::hover});
    EXPECT_EQ(nav->history.size(), stored);
    {
        // The lock lasts to the end of this block. The record is a release, which would otherwise
        // store a checkpoint.
        kvl_undo_store_lock lock;
        nav->callback(KVL_CALLBACK{kvl_navigator::id_right, 0, 0, kvl_zs::release});
    }
    EXPECT_EQ(nav->history.size(), stored);
}

TEST_F(Navigator, UndoStepsBackToTheFirstStoredViewAndRedoForward)
{
    click(button(4)); // zoom in
    const BBOX first = nav->section;
    click(button(1)); // right
    const BBOX second = nav->section;
    // If both clicks gave the same section, the undo and redo checks below would pass without
    // proving anything.
    ASSERT_NE(first, second);

    // Each click was one pointer event group of the undo manager.
    undomanager_global_undo();
    EXPECT_EQ(nav->section, first);
    EXPECT_FLOAT_EQ(nav->view_scale, 1.25f) << "the whole state comes back";
    // Called on the navigator itself, past the undo manager. The history is already at its oldest
    // entry, so the view stays.
    nav->widget_undo();
    EXPECT_EQ(nav->section, first) << "the view before the first change is not in the history";
    nav->widget_redo();
    EXPECT_EQ(nav->section, second);
    EXPECT_EQ(nav->history.size(), 2u) << "putting a state back stores nothing";
}

TEST_F(Navigator, WheelOverTheMapZoomsWithoutACheckpointAndIsConsumed)
{
    // Counts the wheel events that the navigator lets through.
    kvl_scenetest::leftover_mouse witness;
    hover(200, 120);
    using mouse = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

    mouse::forward_event(wheel(120));
    expect_box(nav->section, BBOX(0.1f, 0.1f, 0.9f, 0.9f));
    mouse::forward_event(wheel(-120));
    // A step out does not cancel a step in: 0.8 * 1.2 leaves a width of 0.96, not 1.
    EXPECT_NEAR(nav->section.x2 - nav->section.x1, 0.8f * 1.2f, 1e-5);
    // A rotation of zero zooms neither way, yet the event is still taken and does not reach the
    // witness.
    mouse::forward_event(wheel(0));
    EXPECT_NEAR(nav->section.x2 - nav->section.x1, 0.8f * 1.2f, 1e-5);
    EXPECT_EQ(witness.seen, 0) << "every event is consumed";
    EXPECT_TRUE(nav->history.empty());

    nav->reset_translation();
    (*conf)->setLong("/windows/misc/", "reverse_mousewheel", 1);
    // The setting was changed after the navigator was built and applies to the next event: the
    // same rotation that zoomed in above now zooms out.
    mouse::forward_event(wheel(120));
    expect_box(nav->section, BBOX(-0.1f, -0.1f, 1.1f, 1.1f));
    (*conf)->setLong("/windows/misc/", "reverse_mousewheel", 0);

    // Leaving the map hands the wheel back.
    hover(20, 20);
    // Starts from the full view, so that an unwanted zoom would show in the exact comparison
    // below.
    nav->reset_translation();
    mouse::forward_event(wheel(120));
    EXPECT_EQ(nav->section, BBOX(0, 0, 1, 1));
    EXPECT_EQ(witness.seen, 1);
}

TEST_F(Navigator, DraggingInTheMapShowsThatPartAndDraggingTheSectionMovesIt)
{
    // The press is at pixel (150, 115) and the release at (250, 145). Half of the map in each
    // direction gives scale 2.
    drag_map(at(0.25f, 0.25f), at(0.75f, 0.75f));
    expect_box(nav->section, BBOX(0.25f, 0.25f, 0.75f, 0.75f), 1e-3f);
    EXPECT_NEAR(nav->view_scale, 2, 1e-2);
    ASSERT_EQ(nav->history.size(), 1u);
    EXPECT_EQ(kvl_navigator::last_stored_view.section, nav->section);
    EXPECT_FALSE(nav->moving_section);

    frame(); // the section rectangle in this frame's map pixels
    drag_map(at(0.5f, 0.5f), at(0.6f, 0.7f));
    EXPECT_TRUE(nav->moving_section) << "a press inside the section rectangle moves it";
    // The pointer travels 20 and 12 pixels, which is 0.1 of the width and 0.2 of the height. Both
    // edges of each axis shift by that much, so the size stays 0.5.
    expect_box(nav->section, BBOX(0.35f, 0.45f, 0.85f, 0.95f), 1e-3f);
    EXPECT_EQ(nav->history.size(), 2u);

    // Reversed drags are stored normalised.
    drag_map(at(0.9f, 0.1f), at(0.8f, 0.0f));
    // The press at (0.9, 0.1) lies outside the section, so a new box starts there. It runs left
    // and down, and the edges are swapped to keep x1 <= x2 and y1 <= y2.
    expect_box(nav->section, BBOX(0.8f, 0.0f, 0.9f, 0.1f), 1e-3f);
}

TEST_F(Navigator, PressInsideTheFullViewStartsANewDragBox)
{
    // In the full view the section covers the whole map. If a press inside it meant moving, no
    // drag box could be started from here.
    ASSERT_EQ(nav->section, BBOX(0, 0, 1, 1));
    drag_map(at(0.5f, 0.5f), at(0.75f, 1.0f));
    EXPECT_FALSE(nav->moving_section);
    expect_box(nav->section, BBOX(0.5f, 0.5f, 0.75f, 1.0f), 1e-3f);
}

TEST_F(Navigator, ClickWithoutDragZoomsToOnePixelAndDoubleClickResets)
{
    const wxPoint p = at(0.5f, 0.5f);
    click(p);
    // The one-pixel section is 1/200 wide and 1/60 high. The larger side decides, so the scale is
    // 60, the map height. The tolerances below are one map pixel at that scale.
    EXPECT_NEAR(nav->view_scale, mh, 0.01) << "the map's smaller side in pixels";
    EXPECT_NEAR(nav->view_translation_x, 0, nav->view_scale / mw) << "the click point moves to the centre";
    EXPECT_NEAR(nav->view_translation_y, 0, nav->view_scale / mh);
    EXPECT_TRUE(nav->history.empty()) << "a click is no step of its own";

    {
        undomanager_undo_group_scope group;
        point(p.x, p.y);
        kvl_widget::mouse(0, kvl_zs::double_click);
    }
    EXPECT_EQ(nav->section, BBOX(0, 0, 1, 1));
    EXPECT_FLOAT_EQ(nav->view_scale, 1);
    EXPECT_EQ(nav->history.size(), 1u) << "the reset differs from the last stored view";
}

TEST_F(Navigator, ReleaseOnTheLastStoredSectionStoresNothingEvenFromAnotherNavigator)
{
    drag_map(at(0.2f, 0.2f), at(0.6f, 0.7f));
    ASSERT_EQ(nav->history.size(), 1u);

    // A second navigator with its map in the same place (the first one is
    // no longer drawn), so the same drag makes the same section.
    kvl_navigator other;
    map_owner other_owner(other, owner->rect);
    // Both maps share one rectangle. The first has to go, or the pointer could still reach it
    // instead of the second.
    kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(&*owner));
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&other_owner));
    frame();
    drag_map(at(0.2f, 0.2f), at(0.6f, 0.7f));
    EXPECT_EQ(other.section, nav->section);
    // The comparison is made with the shared last stored view and not with the navigator's own
    // history, so this first section of the second navigator counts as stored already.
    EXPECT_TRUE(other.history.empty());
    // The owner is a local and dies at the end of the test, before TearDown runs.
    kvl_widget::mr->render_trav_remove(kvl_wptr<kvl_widget>(&other_owner));
}

TEST_F(Navigator, MovementFollowsThePointerByFactorAndDirection)
{
    struct row {
        float factor;
        glm::vec2 direction;
        float dx; // how far the section moves for a pointer travel of (+20, +10)
    };
    // The shift is travel / extent / factor * direction. With the 200 x 100 extent both axes give
    // 0.1; factor 2 and direction -1 turn that into -0.05.
    const row rows[] = {{1, {1, 1}, 0.1f}, {2, {-1, -1}, -0.05f}};
    const BBOX e(0, 0, 200, 100);
    for (const row& r : rows) {
        nav->reset_translation();
        nav->handle_movement(ZEIGERSTATUS{50, 50, kvl_zs::press, 0}, r.factor, e, r.direction);
        nav->handle_movement(ZEIGERSTATUS{70, 60, kvl_zs::drag, 0}, r.factor, e, r.direction);
        expect_box(nav->section, BBOX(r.dx, r.dx, 1 + r.dx, 1 + r.dx));
        // The press keeps a copy of the section and drags are measured from it, so a drag leaves
        // the copy alone.
        EXPECT_EQ(kvl_navigator::press_section, BBOX(0, 0, 1, 1));
    }
    // Nothing to measure against: the section stays finite and where it was.
    nav->reset_translation();
    // An empty extent and, further down, a factor of 0 would both be divisors of zero.
    nav->handle_movement(ZEIGERSTATUS{50, 50, kvl_zs::press, 0}, 1, BBOX(), glm::vec2(1, 1));
    nav->handle_movement(ZEIGERSTATUS{70, 60, kvl_zs::drag, 0}, 1, BBOX(), glm::vec2(1, 1));
    nav->handle_movement(ZEIGERSTATUS{70, 60, kvl_zs::drag, 0}, 0, e, glm::vec2(1, 1));
    EXPECT_EQ(nav->section, BBOX(0, 0, 1, 1));
}

TEST_F(Navigator, MapShowsTheSectionRectangleOnlyWhenZoomed)
{
    // Without blending a pixel holds the last colour drawn over it, so the values can be compared
    // directly.
    glDisable(GL_BLEND);
    frame();
    const kvl_test::rgba plain = kvl_test::read_pixel(200, 120);
    EXPECT_NEAR(plain.r, 64, 2);
    EXPECT_NEAR(plain.b, 64, 2);

    // The section now covers pixels (120, 106) to (280, 154): the probe at (200, 120) is inside
    // it, the one at (102, 102) outside.
    nav->zoom(1);
    frame();
    const kvl_test::rgba zoomed = kvl_test::read_pixel(200, 120);
    EXPECT_NEAR(zoomed.r, 0, 2) << "the section fill covers the middle of the map";
    EXPECT_NEAR(zoomed.b, 77, 2);
    EXPECT_NEAR(kvl_test::read_pixel(102, 102).r, 64, 2) << "outside the section the map shows";
}
