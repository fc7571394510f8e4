// The zoom and pan control: its percent field, the zoom and pan drags on the
// handle, double-click resets, the view it applies and what its owner hears.
#include "widgets/kvl_zoompanctrl.h"

#include "scene_fixture.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/gl_target.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The widget that owns a control: hears its callbacks and, when drawn, draws
// the control at (50, 100) with 40 pixels per unit (scene coordinates are
// pixels), so the field covers x 50..170 and the handle 170..250, y 100..140.
class owner_widget : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }
    // Draws the control `draws` times in one frame, each under its own pushed matrix so the
    // offsets do not add up. Dividing by px_per_unit keeps the control on the same pixels under
    // another projection: at 20 pixels per unit it would move by 2.5 units, which is 50 pixels
    // again.
    void render() override
    {
        for (int i = 0; i < draws; ++i) {
            glmodelmatrixpusher push;
            kvl_glTranslated(50 / px_per_unit, 100 / px_per_unit, 0);
            kvl_glScaled(40 / px_per_unit, 40 / px_per_unit, 1);
            control->render();
        }
    }
    std::vector<int> kinds() const
    {
        std::vector<int> k;
        for (const auto& c : calls)
            k.push_back(int(c.kind));
        return k;
    }
    int count(int kind) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += int(c.kind) == kind;
        return n;
    }

    // Not owned. It must be set before render() runs; the tests without drawing leave it null and
    // never render the owner.
    kvl_zoompanctrl* control = nullptr;
    int draws = 1;
    float px_per_unit = 1; // of the projection in force
    // Forwarded pointer events and the control's own changes land in this one list in order of
    // arrival, and they pile up over frames until a test clears it.
    std::vector<KVL_CALLBACK> calls;
};

constexpr int kOwnerId = 7;
// The middle is (170 + 250) / 2 = 210, the column where the pan half ends and the zoom half
// begins.
constexpr int kHandleLeft = 170, kHandleRight = 250, kHandleMiddle = 210;
constexpr int kHandleBottom = 100, kHandleTop = 140, kHandleY = 120;

// ---------------------------------------------------------------- no drawing

class ZoomPanModel : public ::testing::Test {
protected:
    // The registry is in place before the control and its owner are built, and TearDown destroys
    // both before deleting it, so neither widget outlives it.
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
        zp = std::make_unique<kvl_zoompanctrl>();
        owner = std::make_unique<owner_widget>();
        zp->set_callback(kvl_wptr<kvl_widget>(owner.get()), kOwnerId);
        // The handle as if drawn by the scene: x 170..250, y 100..140.
        zp->extents = BBOX(kHandleLeft, kHandleBottom, kHandleRight, kHandleTop);
    }
    void TearDown() override
    {
        zp.reset();
        owner.reset();
        delete reg;
        services.restore();
    }

    kvl_test::temp_home home;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::unique_ptr<kvl_zoompanctrl> zp;
    std::unique_ptr<owner_widget> owner;
};

TEST_F(ZoomPanModel, NewControl)
{
    EXPECT_EQ(zp->getType(), kvl_wt::zoompanctrl);
    EXPECT_EQ(zp->box, BBOX(0, 0, 2, 1));
    EXPECT_FLOAT_EQ(zp->get_w(), 5.0f); // the handle's 2 and the field's 3
    EXPECT_EQ(zp->zoom_percent.getIntValue(), 100);
    EXPECT_EQ(zp->zoom_percent.int_min, 50);
    EXPECT_EQ(zp->zoom_percent.int_max, 1000);
    EXPECT_EQ(zp->zoom_percent.int_step, 5);
    EXPECT_EQ(zp->zoom_percent.plusminus_visible, 0);
    EXPECT_EQ(zp->zoom_percent.caption_text, wxString("%"));
    EXPECT_EQ(zp->zoom_percent.callback_target.get(), zp.get());
    EXPECT_EQ(zp->zoom_percent.callback_id, 0);
    EXPECT_DOUBLE_EQ(zp->zoom_x, 1);
    EXPECT_DOUBLE_EQ(zp->zoom_y, 1);
    EXPECT_DOUBLE_EQ(zp->pan_x, 0);
    EXPECT_DOUBLE_EQ(zp->pan_y, 0);

    // Shown buttons count in the width.
    zp->zoom_percent.plusminus_visible = 1;
    EXPECT_FLOAT_EQ(zp->get_w(), 7.0f);
}

TEST_F(ZoomPanModel, FieldSetsZoomWithinItsRangeAndTellsTheOwner)
{
    struct c {
        int set, percent;
    };
    // The allowed range is 50 to 1000, so 20 and -3 end at 50 (zoom 0.5) and 5000 at 1000 (zoom
    // 10). Each result differs from the one before it, so the loop says nothing about setting a
    // percent the field already has.
    const c cases[] = {{200, 200}, {20, 50}, {5000, 1000}, {-3, 50}, {137, 137}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.set);
        owner->calls.clear();
        zp->zoom_percent.setIntValue(k.set);
        EXPECT_EQ(zp->zoom_percent.getIntValue(), k.percent);
        EXPECT_DOUBLE_EQ(zp->zoom_x, k.percent * 0.01);
        EXPECT_DOUBLE_EQ(zp->zoom_y, k.percent * 0.01);
        // An assertion that stops the test, because the lines below index the first call.
        ASSERT_EQ(owner->calls.size(), 1u);
        EXPECT_EQ(int(owner->calls[0].id), kOwnerId);
        EXPECT_EQ(int(owner->calls[0].kind), kvl_cb::zoom_changed);
    }

    // Only the field's change (kind 23, id 0) counts.
    owner->calls.clear();
    // The first call has the right kind but id 1, the second the right id but another kind; each
    // must be ignored on its own account.
    zp->callback(KVL_CALLBACK{1, 0, 0, kvl_cb::number_set});
    zp->callback(KVL_CALLBACK{0, 0, 0, kvl_cb::number_dragging});
    EXPECT_TRUE(owner->calls.empty());
}

TEST_F(ZoomPanModel, ResetByType)
{
    struct c {
        int type;
        bool pan_reset, zoom_reset;
    };
    // Type 0 resets both, 1 the pan alone and 2 the zoom alone. 3 and -1 match no reset and must
    // leave the view as it was.
    const c cases[] = {
        {0, true, true}, {1, true, false}, {2, false, true}, {3, false, false}, {-1, false, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.type);
        // 1.5 rather than the usual 1, so that a zoom reset must read the stored reset values: it
        // has to give 150 percent, not 100.
        zp->reset_zoom_x = zp->reset_zoom_y = 1.5;
        zp->zoom_percent.setIntValue(300);
        zp->pan_x = 0.25;
        zp->pan_y = -0.5;
        // Setting 300 above has already announced a zoom change; without this the counts below
        // would include it.
        owner->calls.clear();

        zp->reset(kvl_zoompanctrl::t_zoompan_reset_type(k.type));
        EXPECT_DOUBLE_EQ(zp->pan_x, k.pan_reset ? 0 : 0.25);
        EXPECT_DOUBLE_EQ(zp->pan_y, k.pan_reset ? 0 : -0.5);
        EXPECT_EQ(zp->zoom_percent.getIntValue(), k.zoom_reset ? 150 : 300);
        EXPECT_DOUBLE_EQ(zp->zoom_x, k.zoom_reset ? 1.5 : 3.0);
        // Only a zoom reset is announced, through the field.
        EXPECT_EQ(owner->count(kvl_cb::zoom_changed), k.zoom_reset ? 1 : 0);
        EXPECT_EQ(owner->count(kvl_cb::translation_changed), 0);
    }
}

TEST_F(ZoomPanModel, DoubleClickResetsByHalf)
{
    struct c {
        const char* where;
        int x, y;
        bool pan_reset, zoom_reset;
    };
    // With the handle at x 170..250, y 100..140, x 180 and 210 fall in the left half and 240 in
    // the right. The last case is at y 160, above the top edge, so it belongs to neither half and
    // resets both pan and zoom.
    const c cases[] = {
        {"left half", 180, kHandleY, true, false},
        {"middle column counts as left", kHandleMiddle, kHandleY, true, false},
        {"right half", 240, kHandleY, false, true},
        {"neither half", 240, kHandleTop + 20, true, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.where);
        zp->zoom_percent.setIntValue(250);
        zp->pan_x = 0.5;
        zp->pan_y = 0.75;
        owner->calls.clear();

        ZEIGERSTATUS zs{k.x, k.y, kvl_zs::double_click, 0};
        zp->pointer_callback(zs);
        EXPECT_DOUBLE_EQ(zp->pan_x, k.pan_reset ? 0 : 0.5);
        EXPECT_DOUBLE_EQ(zp->pan_y, k.pan_reset ? 0 : 0.75);
        EXPECT_EQ(zp->zoom_percent.getIntValue(), k.zoom_reset ? 100 : 250);
        EXPECT_DOUBLE_EQ(zp->zoom_x, k.zoom_reset ? 1.0 : 2.5);
        // The event itself first, then the zoom change when there was one.
        ASSERT_FALSE(owner->calls.empty());
        EXPECT_EQ(int(owner->calls[0].kind), kvl_zs::double_click);
        EXPECT_EQ(owner->count(kvl_cb::zoom_changed), k.zoom_reset ? 1 : 0);
    }
}

TEST_F(ZoomPanModel, PressPicksZoomOrPanByHalfAndOwnerHearsEveryEvent)
{
    // A value that is easy to recognise, to show that the forwarded events carry the control's own
    // value.
    zp->setValue(0.25f);
    const int states[] = {kvl_zs::hover,   kvl_zs::press, kvl_zs::drag,
                          kvl_zs::release, kvl_zs::leave, kvl_zs::pressed_elsewhere};
    for (int s : states) {
        ZEIGERSTATUS zs{240, kHandleY, s, 0};
        zp->pointer_callback(zs);
    }
    EXPECT_EQ(owner->kinds(), std::vector<int>({kvl_zs::hover, kvl_zs::press, kvl_zs::drag, kvl_zs::release,
                                                kvl_zs::leave, kvl_zs::pressed_elsewhere}));
    for (const auto& c : owner->calls) {
        EXPECT_EQ(int(c.id), kOwnerId);
        EXPECT_FLOAT_EQ(c.value, 0.25f);
    }

    // Column 211 is the first of the right half. It is pressed before the middle column so that
    // zoom_drag is already 1 and the second press has to clear it.
    ZEIGERSTATUS right{kHandleMiddle + 1, kHandleY, kvl_zs::press, 0};
    zp->pointer_callback(right);
    EXPECT_EQ(zp->zoom_drag, 1);
    EXPECT_EQ(zp->press_x, kHandleMiddle + 1);
    EXPECT_EQ(zp->press_y, kHandleY);
    ZEIGERSTATUS middle{kHandleMiddle, kHandleY, kvl_zs::press, 0};
    zp->pointer_callback(middle);
    EXPECT_EQ(zp->zoom_drag, 0);

    // Without an owner nothing is sent and nothing fails.
    zp->set_callback({}, kOwnerId);
    owner->calls.clear();
    zp->pointer_callback(right);
    zp->updateCommand(zoompan_cb_translation);
    EXPECT_TRUE(owner->calls.empty());
}

// ------------------------------------------------------------ on a canvas

class ZoomPanScene : public kvl_scenetest::scene {
protected:
    // When the scene is not ready this returns with the control and owner still null, so TearDown
    // has to cope with that.
    void SetUp() override
    {
        if (!scene_ready())
            return;
        zp = std::make_unique<kvl_zoompanctrl>();
        owner = std::make_unique<owner_widget>();
        owner->control = zp.get();
        zp->set_callback(kvl_wptr<kvl_widget>(owner.get()), kOwnerId);
        // Makes frame() draw the owner, whose render() in turn draws the control.
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(owner.get()));
        frame(); // the handle's extents come from drawing it
    }
    // The order matters. The active widget is let go while the control still exists, the skin
    // pointer is put back before the skin it points to is destroyed, and the target goes while the
    // context is still there. The base class tears down last.
    void TearDown() override
    {
        if (kvl_widget::mr)
            kvl_widget::mr->active_widget.release();
        skinning.restore();
        skin.reset();
        target.reset();
        if (ctx)
            FramebufferObject::Disable();
        // glGetError hands out one recorded error per call, so the loop runs until none is left
        // and later tests start with no stale error. Without a context it is not called.
        while (ctx && glGetError() != GL_NO_ERROR) {
        }
        zp.reset();
        owner.reset();
        scene::TearDown();
    }

    // Goes through the library's mouse entry instead of calling pointer_callback directly, so the
    // control has to be found under the pointer first. The pointer must be moved before the press.
    void press_at(int x, int y)
    {
        point(x, y);
        kvl_widget::mouse(0, kvl_zs::press);
    }
    void release() { kvl_widget::mouse(0, kvl_zs::release); }

    std::unique_ptr<kvl_zoompanctrl> zp;
    std::unique_ptr<owner_widget> owner;
    std::unique_ptr<kvl_gltest::colour_target> target;
    std::unique_ptr<kvl_skin> skin; // of a test that draws with a skin
    kvl_test::services skinning;
};

TEST_F(ZoomPanScene, HandleExtentsFollowTheField)
{
    // At 40 pixels per unit the field's 3 units run from 50 to 50 + 120 = 170, and the handle's 2
    // units from there to 170 + 80 = 250.
    EXPECT_NEAR(zp->extents.x1, kHandleLeft, 1e-3);
    EXPECT_NEAR(zp->extents.x2, kHandleRight, 1e-3);
    EXPECT_NEAR(zp->extents.y1, kHandleBottom, 1e-3);
    EXPECT_NEAR(zp->extents.y2, kHandleTop, 1e-3);
    EXPECT_NEAR(zp->zoom_percent.extents.x1, 50, 1e-3);
    EXPECT_NEAR(zp->zoom_percent.extents.x2, 170, 1e-3);
}

struct zoom_drag_case {
    const char* name;
    int start_percent;
    int dy;                    // pointer above (+) or below (-) the press point
    // Its length also sets how many frames the test runs.
    std::vector<int> percents; // after each frame
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const zoom_drag_case& c, std::ostream* os)
{
    *os << c.name;
}

class ZoomPanZoomDrag : public ZoomPanScene, public ::testing::WithParamInterface<zoom_drag_case> {};

TEST_P(ZoomPanZoomDrag, PercentPerFrame)
{
    const auto& c = GetParam();
    zp->zoom_percent.setIntValue(c.start_percent);
    press_at(240, kHandleY);
    ASSERT_EQ(kvl_widget::mr->active_widget.get(), zp.get());
    ASSERT_EQ(zp->zoom_drag, 1);
    // The pointer moves once and then stays. The zoom still changes on each following frame,
    // because the step comes from the distance to the press point and not from movement.
    point(240, kHandleY + c.dy);
    for (size_t i = 0; i < c.percents.size(); ++i) {
        owner->calls.clear();
        frame();
        EXPECT_EQ(zp->zoom_percent.getIntValue(), c.percents[i]) << "frame " << i + 1;
        EXPECT_DOUBLE_EQ(zp->zoom_x, c.percents[i] * 0.01);
        EXPECT_DOUBLE_EQ(zp->zoom_y, zp->zoom_x);
        // Once through the field and once more by the control, or not at all.
        const bool moved = c.dy > 3 || c.dy < -3;
        // Three pixels either way is the dead zone, so 3 and -3 announce nothing. A drag held
        // against a limit still announces: from 52 down, the second frame stays at 50 and both
        // calls are expected again.
        EXPECT_EQ(owner->count(kvl_cb::zoom_changed), moved ? 2 : 0);
    }
    EXPECT_DOUBLE_EQ(zp->pan_x, 0);
    EXPECT_DOUBLE_EQ(zp->pan_y, 0);

    // After the release the view holds.
    release();
    const int kept = zp->zoom_percent.getIntValue();
    frame();
    EXPECT_EQ(zp->zoom_percent.getIntValue(), kept);
}

// The percents are exact: 10 up gives steps of 4, 5 and 5, and 10 down gives 6, 5 and 5, so a
// change in the step or its rounding shows up here. The row from 990 takes the pointer to y 160,
// above the handle's top at 140, so the drag must go on outside it.
INSTANTIATE_TEST_SUITE_P(ZoomPan, ZoomPanZoomDrag,
                         ::testing::Values(zoom_drag_case{"up from 100", 100, 10, {104, 109, 114}},
                                           zoom_drag_case{"down from 100", 100, -10, {94, 89, 84}},
                                           zoom_drag_case{"down from 52 clamps to 50", 52, -10, {50, 50}},
                                           zoom_drag_case{
                                               "up from 990 clamps to 1000", 990, 40, {1000, 1000}},
                                           zoom_drag_case{"inside the dead zone", 100, 3, {100, 100}},
                                           zoom_drag_case{"inside the dead zone below", 100, -3, {100}}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique: "up from 100" becomes
                             // "up_from_100". The cast is needed because isalnum is undefined for
                             // negative char values.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST_F(ZoomPanScene, ZoomMovesOncePerFrameHoweverOftenItIsDrawn)
{
    // Three draws in one frame must still give a single step, 100 to 104 as in the table above; a
    // step per draw would end at 114.
    owner->draws = 3;
    press_at(240, kHandleY);
    point(240, kHandleY + 10);
    frame();
    EXPECT_EQ(zp->zoom_percent.getIntValue(), 104);
}

TEST_F(ZoomPanScene, PanDragMovesTheAxisOfTheLargerDistance)
{
    press_at(180, kHandleY);
    ASSERT_EQ(zp->zoom_drag, 0);

    // 12 right and 5 up: distance 13, step 13 / 6 / 100; only x moves.
    point(192, kHandleY + 5);
    frame();
    // 0.01 * 13 / 6 is about 0.0217, so the first frame pans by 0.26 and the second brings it to
    // 0.52.
    const double step1 = (1.0 / 100) * 13.0 / 6.0;
    EXPECT_NEAR(zp->pan_x, step1 * 12, 1e-9);
    EXPECT_DOUBLE_EQ(zp->pan_y, 0);
    EXPECT_EQ(owner->count(kvl_cb::translation_changed), 1);

    // Held there, the pan goes on every frame.
    frame();
    EXPECT_NEAR(zp->pan_x, step1 * 24, 1e-9);

    // 6 left and 8 down: distance 10, y moves, by a step that counts the zoom.
    zp->zoom_percent.setIntValue(200);
    // Distances are still taken from the press point at (180, 120), not from the last position.
    // The step is 10 / 6 / 200, about 0.0083, and y moves by about -0.067 while x keeps its 0.52.
    point(174, kHandleY - 8);
    frame();
    const double step2 = (1.0 / 200) * 10.0 / 6.0;
    EXPECT_NEAR(zp->pan_x, step1 * 24, 1e-9);
    EXPECT_NEAR(zp->pan_y, step2 * -8, 1e-9);

    // Equal distances move y; none at all moves nothing.
    point(180 + 4, kHandleY + 4);
    frame();
    EXPECT_NEAR(zp->pan_y, step2 * -8 + (1.0 / 200) * std::sqrt(32.0) / 6.0 * 4, 1e-9);
    owner->calls.clear();
    const double x = zp->pan_x, y = zp->pan_y;
    point(180, kHandleY);
    frame();
    EXPECT_DOUBLE_EQ(zp->pan_x, x);
    EXPECT_DOUBLE_EQ(zp->pan_y, y);
    EXPECT_EQ(owner->count(kvl_cb::translation_changed), 0);
    release();
}

TEST_F(ZoomPanScene, DoTranslationsAppliesZoomThenPan)
{
    struct c {
        bool centred;
        double zoom, pan_x, pan_y;
        glm::vec2 in, out;
    };
    // Uncentred, a point goes to zoom * (in + pan); centred, to 0.5 + zoom * (in + pan - 0.5). In
    // the last row x is 0.5 + 0.5 * 0.75 = 0.875 and y is 0.5 + 0.5 * 0.5 = 0.75.
    const c cases[] = {
        {false, 2, 0, 0, {0.5f, 0.5f}, {1, 1}},
        {true, 2, 0, 0, {0.5f, 0.5f}, {0.5f, 0.5f}}, // the centre stays
        {true, 2, 0, 0, {0, 0}, {-0.5f, -0.5f}},
        {false, 2, 0.25, -0.5, {0, 0}, {0.5f, -1}}, // the pan is scaled too
        {true, 0.5, 0.25, 0, {1, 1}, {0.875f, 0.75f}},
    };
    for (const auto& k : cases) {
        // Written directly, so the field's percent does not follow; the transform is expected to
        // use these members.
        zp->zoom_x = zp->zoom_y = k.zoom;
        zp->pan_x = k.pan_x;
        zp->pan_y = k.pan_y;
        set_modelview_matrix();
        // Starts from identity, so the matrix read back holds only what do_translations added. The
        // push ends with each pass of the loop, which keeps the cases apart.
        glmodelmatrixpusher push(t_matrixpushertype::identity);
        zp->do_translations(k.centred ? 1 : 0);
        const glm::mat4 m = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
        const glm::vec4 p = m * glm::vec4(k.in, 0, 1);
        EXPECT_NEAR(p.x, k.out.x, 1e-6) << k.centred << " " << k.zoom;
        EXPECT_NEAR(p.y, k.out.y, 1e-6) << k.centred << " " << k.zoom;
    }
}

TEST_F(ZoomPanScene, DrawsTheFieldAndTheSkinCellOnTheHandle)
{
    // An atlas that is red everywhere but green in the control's cell.
    std::vector<uint8_t> atlas(512 * 512 * 4);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* p = &atlas[size_t(y * 512 + x) * 4];
            // The cell is 30 by 15 texels, the same 2 to 1 shape as the handle. Sampling beyond it
            // would bring in red.
            const bool cell = x >= 84 && x < 114 && y < 15;
            p[0] = cell ? 0 : 255;
            p[1] = cell ? 255 : 0;
            p[2] = 0;
            p[3] = 255;
        }
    skin = std::make_unique<kvl_skin>();
    skinning.set(kvl_widget::sk, skin.get());
    kvl_widget::sk->texture = kvl_gltest::make_texture(512, 512, atlas.data());
    kvl_widget::sk->atlas_size = 512;

    target = std::make_unique<kvl_gltest::colour_target>(W, H);
    target->fbo.Bind();
    kvl_gltest::clear_to(0, 0, 0);
    // The field takes this blue, but the handle must show the texture's plain green; multiplied by
    // blue it would come out black.
    glcolor(0, 0, 1, 1).set_color();
    frame();

    const auto blue = kvl_test::rgba{0, 0, 255, 255};
    const auto green = kvl_test::rgba{0, 255, 0, 255};
    const auto black = kvl_test::rgba{0, 0, 0, 255};
    EXPECT_EQ(kvl_test::read_pixel(60, 105), blue);   // the field
    EXPECT_EQ(kvl_test::read_pixel(160, 135), blue);  // the field's far end
    // This point and the next lie 5 pixels in from opposite corners of the handle, so the cell has
    // to fill it and not just its middle.
    EXPECT_EQ(kvl_test::read_pixel(175, 105), green); // the handle
    EXPECT_EQ(kvl_test::read_pixel(245, 135), green);
    EXPECT_EQ(kvl_test::read_pixel(255, 120), black); // past the handle
    EXPECT_EQ(kvl_test::read_pixel(100, 145), black); // above both

    // The test made this texture and deletes it while the context is still up. The skin object
    // itself lives until TearDown.
    GLuint t = kvl_widget::sk->texture;
    glDeleteTextures(1, &t);
}

TEST_F(ZoomPanScene, FieldShowsItsCaptionWithTheTextCache)
{
    // A fatal failure inside a helper returns only from that helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(use_interface_text());

    // The text cache places text in the interface's units, 17 across the
    // canvas; the control lands on the same pixels as in the other tests.
    interface_projection();
    // Must match the projection just set and come before frame(), or the control would land on
    // other pixels than the ones counted below.
    owner->px_per_unit = W / 17.0f;

    target = std::make_unique<kvl_gltest::colour_target>(W, H);
    target->fbo.Bind();
    kvl_gltest::clear_to(0, 0, 0);
    glcolor(0, 0, 1, 1).set_color();
    frame();

    // White text on the blue field, nothing lit outside it.
    const auto n = count_lit([](const uint8_t* p) { return p[0] >= 128 && p[1] >= 128; }, 50, 100, 170, 140);
    EXPECT_GT(n.inside, 20);
    EXPECT_EQ(n.outside, 0);
}

} // namespace
