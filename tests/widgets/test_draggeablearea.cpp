// The draggeable area on a real canvas: an owner draws it over a region of the
// canvas, the pointer drags boxes through kvl_widget::mouse, a probe bound as
// the callback target sees every state.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "utils/kvl_glstate.h"
#include "widgets/kvl_draggeablearea.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Draws whatever the test asks for, once per frame.
class stage : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        // The owner is in the traversal from `SetUp` on, before a test has assigned `draw`, and
        // calling an empty `std::function` would throw.
        if (draw)
            draw();
    }
    std::function<void()> draw;
};

// Sees which render_full the framework's render reaches.
class counting_area : public kvl_draggeablearea {
public:
    void render_full(unsigned char with_dragbox) override
    {
        // Records the argument the framework passed, then hands 0 to the base, so the two effects
        // can be told apart: the call arrives with 1, yet no box is drawn.
        seen.push_back(with_dragbox);
        kvl_draggeablearea::render_full(0);
    }
    std::vector<int> seen;
};

// Compares corner by corner within a tolerance, because the unit boxes come out of float
// divisions. Tests that go through a scaled matrix pass a wider one.
void expect_box(const BBOX& got, const BBOX& want, const std::string& what, float tol = 1e-4f)
{
    EXPECT_NEAR(got.x1, want.x1, tol) << what;
    EXPECT_NEAR(got.y1, want.y1, tol) << what;
    EXPECT_NEAR(got.x2, want.x2, tol) << what;
    EXPECT_NEAR(got.y2, want.y2, tol) << what;
}

class DraggeableArea : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        // A skip or fatal failure inside the base `SetUp` only returns from that function, so it
        // has to be checked here before anything uses the canvas.
        if (IsSkipped() || HasFatalFailure())
            return;
        owner = std::make_unique<stage>();
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(owner.get()));
        target = &add(kvl_wt::panel, BBOX(0, 0, 0, 0));
    }
    void TearDown() override
    {
        // `draw` holds references to areas that were locals of the finished test body, so the
        // owner goes before the base fixture is torn down.
        owner.reset();
        scene::TearDown();
    }

    // The area's box is shown over the pixel region (x, y, w, h) on a black
    // canvas; the area itself fills nothing (the current colour is clear).
    void show(kvl_draggeablearea& a, float x, float y, float w, float h)
    {
        a.set_callback(kvl_wptr<kvl_widget>(target), 12);
        owner->draw = [&a, x, y, w, h] {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            set_modelview_matrix();
            kvl_glPushMatrix();
            // Scale and offset map the area's box onto the region. For box (1, 2, 3, 6) shown at
            // (50, 40) with size 200 x 200, sx is 100 and sy is 50, the offset is (-50, -60), and
            // x 1..3 lands on 50..250, y 2..6 on 40..240.
            const float sx = w / (a.box.x2 - a.box.x1);
            const float sy = h / (a.box.y2 - a.box.y1);
            // The translation comes before the scaling, so its offset is in pixels and is not
            // scaled itself.
            kvl_glTranslated(x - a.box.x1 * sx, y - a.box.y1 * sy, 0);
            kvl_glScaled(sx, sy, 1);
            glcolor(0, 0, 0, 0).set_color();
            a.render();
            kvl_glPopMatrix();
        };
        // One frame is drawn before the test moves the pointer, because an area that has not been
        // drawn has no place on the canvas to convert pixels with.
        frame();
    }

    std::unique_ptr<stage> owner;
    probe* target = nullptr;
};

} // namespace

TEST_F(DraggeableArea, ClickWithoutMotionLeavesAOnePixelBox)
{
    kvl_draggeablearea a;
    EXPECT_EQ(a.getType(), kvl_wt::draggeablearea);
    show(a, 0, 0, W, H);
    press(120, 90);
    frame();
    release();
    // A press alone makes the box one pixel wide and high. In units the press is 120 / 400 = 0.3
    // and 90 / 300 = 0.3, and the far corner lies one pixel further on.
    expect_box(a.dragbox_px, BBOX(120, 90, 121, 91), "pixels");
    expect_box(a.dragbox, BBOX(0.3f, 0.3f, 121.0f / 400, 91.0f / 300), "units");
    EXPECT_EQ(target->kinds(), (std::vector<int>{kvl_zs::press, kvl_zs::release}));
    EXPECT_EQ(target->calls.back().id, 12.0f);
}

TEST_F(DraggeableArea, DragIsStoredNormalisedInPixelsAndInBoxUnits)
{
    struct row {
        int x0, y0, x1, y1;
    };
    // Every direction gives the same box; the press pixel is gone once moved.
    const row rows[] = {{100, 75, 300, 225}, {300, 225, 100, 75}, {300, 75, 100, 225}, {100, 225, 300, 75}};
    kvl_draggeablearea a;
    show(a, 0, 0, W, H);
    for (const row& r : rows) {
        const std::string what = std::to_string(r.x0) + "," + std::to_string(r.y0);
        // The same area serves all four rows, so each press also has to replace the box left by
        // the row before.
        target->calls.clear();
        press(r.x0, r.y0);
        frame();
        drag(200, 150);
        frame();
        drag(r.x1, r.y1);
        frame();
        point(20, 20); // the release point itself is not taken
        release();
        frame();
        expect_box(a.dragbox_px, BBOX(100, 75, 300, 225), what);
        expect_box(a.dragbox, BBOX(0.25f, 0.25f, 0.75f, 0.75f), what);
        EXPECT_EQ(target->kinds(),
                  (std::vector<int>{kvl_zs::press, kvl_zs::drag, kvl_zs::drag, kvl_zs::release}))
            << what;
    }
}

TEST_F(DraggeableArea, BoxUnitsFollowTheAreasOwnBoxAndPlace)
{
    kvl_draggeablearea a;
    a.box = BBOX(1, 2, 3, 6);
    show(a, 50, 40, 200, 200);
    // Checks the placement first; otherwise an error in `show` would look like one in the unit
    // conversion below.
    expect_box(a.getExtents(), BBOX(50, 40, 250, 240), "drawn where asked", 0.01f);
    press(100, 90);
    frame();
    drag(200, 190);
    release();
    // With 100 pixels per unit in x and 50 in y: (100 - 50) / 100 + 1 = 1.5 and (90 - 40) / 50 + 2
    // = 3, then (200 - 50) / 100 + 1 = 2.5 and (190 - 40) / 50 + 2 = 5. No frame runs between drag
    // and release, so the box does not depend on being drawn.
    expect_box(a.dragbox, BBOX(1.5f, 3, 2.5f, 5), "units", 1e-3f);
}

TEST_F(DraggeableArea, BoxIsDrawnOnlyWhileThePointerIsHeld)
{
    kvl_draggeablearea a;
    show(a, 0, 0, W, H);
    press(100, 75);
    frame();
    drag(300, 225);
    // The pixels read below come from this frame, which is the first to draw the box at its
    // dragged size.
    frame();
    // Blending is off here: the fill shows its grey at full strength.
    EXPECT_NEAR(kvl_test::read_pixel(200, 150).r, 77, 1) << "fill inside the box";
    // The right edge at x = 300 lights the column on either side of it.
    EXPECT_NEAR(std::max(kvl_test::read_pixel(299, 150).g, kvl_test::read_pixel(300, 150).g), 191, 1)
        << "outline on its edge";
    EXPECT_EQ(kvl_test::read_pixel(350, 150).r, 0) << "nothing outside it";
    EXPECT_FALSE(is_scissor_enabled()) << "the clip to the area is given back";
    release();
    // The canvas keeps the old picture until it is drawn again, so the box can only disappear with
    // a new frame.
    frame();
    EXPECT_EQ(kvl_test::read_pixel(200, 150).r, 0) << "gone after the release";
    expect_box(a.dragbox, BBOX(0.25f, 0.25f, 0.75f, 0.75f), "but kept");
}

TEST_F(DraggeableArea, RenderGoesThroughTheDerivedRenderFull)
{
    counting_area a;
    show(a, 0, 0, W, H);
    press(100, 75);
    frame();
    drag(300, 225);
    // Drops the calls made by `show` and by the frame after the press, which leaves exactly the
    // one frame with a dragged box to check.
    a.seen.clear();
    frame();
    EXPECT_EQ(a.seen, (std::vector<int>{1}));
    EXPECT_EQ(kvl_test::read_pixel(200, 150).r, 0) << "render_full(0) draws no box";
    release();
}

TEST_F(DraggeableArea, OtherStatesReachTheTargetAndLeaveTheBoxAlone)
{
    kvl_draggeablearea a;
    show(a, 0, 0, W, H);
    press(100, 75);
    drag(300, 225);
    release();
    target->calls.clear();
    for (int state : {kvl_zs::double_click, kvl_zs::hover, kvl_zs::leave, kvl_zs::pressed_elsewhere,
                      kvl_zs::right_press, kvl_zs::right_release, kvl_zs::drag_outside}) {
        // The point (10, 10) lies outside the stored box, so a state that wrongly took the
        // position would change `dragbox_px`.
        ZEIGERSTATUS zs{10, 10, state, 0};
        a.pointer_callback(zs);
    }
    EXPECT_EQ(target->kinds(),
              (std::vector<int>{kvl_zs::double_click, kvl_zs::hover, kvl_zs::leave, kvl_zs::pressed_elsewhere,
                                kvl_zs::right_press, kvl_zs::right_release, kvl_zs::drag_outside}));
    expect_box(a.dragbox_px, BBOX(100, 75, 300, 225), "unchanged");

    kvl_draggeablearea lone;
    ZEIGERSTATUS zs{10, 10, kvl_zs::press, 0};
    EXPECT_NO_THROW(lone.pointer_callback(zs)) << "no target, nothing sent";
}

TEST_F(DraggeableArea, EachPressStartsTheSharedPendingBoxAnew)
{
    kvl_draggeablearea left, right;
    right.box = BBOX(0, 0, 1, 1);
    // Two areas are drawn side by side, which `show` cannot do, so the test sets `draw` itself.
    // Each unit box is scaled to 200 x 300 pixels: the left covers x 0..200, the right 200..400.
    owner->draw = [&] {
        set_modelview_matrix();
        glcolor(0, 0, 0, 0).set_color();
        for (auto [area, x0] : {std::pair{&left, 0.0f}, {&right, 200.0f}}) {
            kvl_glPushMatrix();
            kvl_glTranslated(x0, 0, 0);
            kvl_glScaled(200, 300, 1);
            area->render();
            kvl_glPopMatrix();
        }
    };
    // Both areas need their place on the canvas before the press, which must find the one under
    // the pointer.
    frame();
    press(20, 30);
    drag(150, 250);
    release();
    frame();
    click(250, 60);
    expect_box(left.dragbox_px, BBOX(20, 30, 150, 250), "left keeps its box");
    expect_box(right.dragbox_px, BBOX(250, 60, 251, 61), "right starts from its own press");
    // The right area starts at x = 200 and is 200 wide: (250 - 200) / 200 = 0.25 and 51 / 200 =
    // 0.255; in y, 60 / 300 = 0.2.
    expect_box(right.dragbox, BBOX(0.25f, 0.2f, 0.255f, 61.0f / 300), "in the right area's units");
}

TEST_F(DraggeableArea, AnAreaNeverDrawnMapsToItsBoxEdgeInsteadOfDividingByZero)
{
    kvl_draggeablearea a;
    a.box = BBOX(2, 3, 4, 5);
    // The corners are passed in reverse, so this also covers sorting them. Without a drawn size
    // there is nothing to divide by, and both corners fall on the box's lower edge (2, 3).
    a.sync_bboxes(BBOX(30, 40, 10, 20));
    expect_box(a.dragbox_px, BBOX(10, 20, 30, 40), "pixels, normalised");
    EXPECT_TRUE(std::isfinite(a.dragbox.x1) && std::isfinite(a.dragbox.y2));
    expect_box(a.dragbox, BBOX(2, 3, 2, 3), "units");
}
