// Pivots on a real canvas: an owner draws them at 100 pixels per unit, the
// pointer reaches them through kvl_widget::mouse, each event inside an undo
// group as the canvas delivers it. The Ctrl key is a plugged-in query.
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/kvl_test_log.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_undo.h"
#include "widgets/osc_wire.h"
#include "widgets/scene_fixture.h"

namespace {

// Read by the key query that SetUp installs. Tests that set it need not clear it, since SetUp
// does.
bool g_ctrl = false;

// The pivots' owner: draws them in its own units and records their notices.
class owner_widget : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void render() override
    {
        // The owner is in the render list before a test gives it something to draw, and calling an
        // empty std::function throws.
        if (draw)
            draw();
    }
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }

    // The kinds of all notices with this id, in the order they came. Id and kind are cut to whole
    // numbers before they are compared or listed.
    std::vector<int> kinds_of(int id) const
    {
        std::vector<int> k;
        for (const auto& c : calls)
            if (int(c.id) == id)
                k.push_back(int(c.kind));
        return k;
    }
    int count(int id, int kind) const
    {
        int n = 0;
        for (const auto& c : calls)
            n += int(c.id) == id && int(c.kind) == kind;
        return n;
    }

    std::function<void()> draw;
    std::vector<KVL_CALLBACK> calls;
};

class Pivot : public kvl_scenetest::scene {
protected:
    // Pixels per owner unit: the point (1, 1) is drawn at pixel (100, 100), and 10 pixels of
    // pointer travel are 0.1 units.
    static constexpr float unit_px = 100;

    void SetUp() override
    {
        scene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_ctrl = false;
        // Answers for the Ctrl key alone; any other key reads as not pressed, whatever the real
        // keyboard does.
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_CONTROL && g_ctrl; };
        // The moveset is static and shared by all pivots, so members left in it would move along
        // in the next test.
        kvl_pivot::reset_moveset();
        forget_undo();
        owner = std::make_unique<owner_widget>();
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(owner.get()));
    }

    void TearDown() override
    {
        // The owner goes first and takes its draw function with it, which may still hold pointers
        // to pivots that ended with the test body. The key query is global and is removed so that
        // it does not outlast the test.
        owner.reset();
        kvl_key_state_query = nullptr;
        kvl_pivot::reset_moveset();
        forget_undo();
        scene::TearDown();
    }

    static void forget_undo()
    {
        undomanager_global_clear();
        // Checkpoints that wait in an open group are not on the undo stack yet and are cleared
        // separately here.
        kvl_undo_state::pending_group.clear();
    }

    // A pivot with a 20 x 20 pixel box centred on its position, bound to the owner.
    void prepare(kvl_pivot& p, float x, float y, int id)
    {
        p.box = BBOX(-0.1f, -0.1f, 0.1f, 0.1f);
        p.set_translation_xy(x, y);
        p.set_callback(kvl_wptr<kvl_widget>(owner.get()), id);
    }

    // The owner draws these pivots at their positions every frame.
    void show(std::vector<kvl_pivot*> ps)
    {
        // The list is copied into the closure because it is needed in later frames, but the pivots
        // are plain pointers. A pivot that dies while frames are still to come needs draw set to
        // nullptr first.
        owner->draw = [ps] {
            set_modelview_matrix();
            kvl_glPushMatrix();
            kvl_glScaled(unit_px, unit_px, 1);
            glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
            for (kvl_pivot* p : ps)
                p->render_base_translated(1);
            kvl_glPopMatrix();
        };
        // Draws at once, so that the pivots have their pixel extents and can be picked by the next
        // press.
        frame();
    }

    // One pointer event each, inside an undo group as the canvas sends it.
    void press_at(int x, int y)
    {
        // A group per event, so the press, each motion and the release are separate groups; the
        // checkpoints of one release belong together.
        undomanager_undo_group_scope group;
        press(x, y);
    }
    void drag_to(int x, int y)
    {
        undomanager_undo_group_scope group;
        drag(x, y);
    }
    void release_here()
    {
        undomanager_undo_group_scope group;
        release();
    }
    // Press, move and release, each motion followed by a frame.
    void drag_path(int x0, int y0, std::vector<std::pair<int, int>> path)
    {
        // An empty path gives a plain click. The frame after each motion draws the pivots at their
        // new positions, so the next motion meets fresh extents.
        press_at(x0, y0);
        for (auto [x, y] : path) {
            drag_to(x, y);
            frame();
        }
        release_here();
        frame();
    }

    std::unique_ptr<owner_widget> owner;
};

void expect_at(const kvl_pivot& p, float x, float y, const std::string& what = "")
{
    // The tolerance of 1e-4 units is a hundredth of a pixel here, far below any real pointer step.
    EXPECT_NEAR(p.translation_x, x, 1e-4) << what;
    EXPECT_NEAR(p.translation_y, y, 1e-4) << what;
}

} // namespace

TEST_F(Pivot, DragMovesByPointerMotionInOwnerUnitsWhateverTheScale)
{
    for (float s : {1.0f, 2.0f, 0.5f}) {
        owner->calls.clear();
        kvl_pivot a;
        prepare(a, 1, 1, 7);
        a.scale = s;
        show({&a});
        press_at(100, 100);
        EXPECT_EQ(kvl_pivot::moveset, std::set<kvl_pivot*>{&a}) << "a press makes it the only member";
        drag_to(150, 130);
        frame();
        // The second motion goes further in x but back in y. From the press at (100, 100) the
        // total is (60, 20) pixels, so the pivot ends at (1.6, 1.2). Its own scale changes its
        // drawn size but must not enter this.
        drag_to(160, 120);
        expect_at(a, 1.6f, 1.2f, "scale " + std::to_string(s));
        release_here();
        // Hover and leave come and go with the pick list; the rest is fixed.
        std::vector<int> kinds = owner->kinds_of(7);
        std::erase_if(kinds, [](int k) { return k == kvl_zs::hover || k == kvl_zs::leave; });
        // Each motion reports the button's drag first and pivot_moving after it. The release
        // brings no pivot_moved.
        EXPECT_EQ(kinds, (std::vector<int>{kvl_zs::press, kvl_zs::drag, kvl_cb::pivot_moving, kvl_zs::drag,
                                           kvl_cb::pivot_moving, kvl_zs::release}))
            << s;
        // The pivot ends with this pass, and the owner must not draw it afterwards.
        owner->draw = nullptr;
    }
}

TEST_F(Pivot, PressOutsideTheSetReplacesItAndPressOnAMemberMovesTheGroup)
{
    kvl_pivot a, b, c;
    prepare(a, 1, 1, 1);
    prepare(b, 2, 1, 2);
    prepare(c, 3, 1, 3);
    show({&a, &b, &c});
    // A nonzero argument adds the pivot to the set; the drawing test below passes false to take it
    // out again.
    a.insert_in_moveset(1);
    b.insert_in_moveset(1);

    // A click without motion on c, which is not in the set: the press alone replaces a and b.
    drag_path(300, 100, {});
    EXPECT_EQ(kvl_pivot::moveset, std::set<kvl_pivot*>{&c});

    std::set<kvl_pivot*> group{&a, &b};
    kvl_pivot::set_moveset(group);
    owner->calls.clear();
    drag_path(100, 100, {{120, 90}});
    EXPECT_EQ(kvl_pivot::moveset, group) << "pressing a member keeps the group";
    // The pointer moves by (20, -10) pixels, so both members shift by (0.2, -0.1) and keep their
    // distance, while c stays.
    expect_at(a, 1.2f, 0.9f);
    expect_at(b, 2.2f, 0.9f);
    expect_at(c, 3, 1);
    EXPECT_EQ(owner->count(2, kvl_cb::pivot_moving), 1) << "the member that was not pressed is told too";

    // The argument is the set itself. Clearing the set before reading the argument would leave it
    // empty.
    kvl_pivot::set_moveset(kvl_pivot::moveset);
    EXPECT_EQ(kvl_pivot::moveset, group) << "setting the set to itself changes nothing";
    {
        // The set holds plain pointers. Without removal on destruction, the next group move would
        // go through a dead one.
        kvl_pivot gone;
        gone.insert_in_moveset(1);
    }
    EXPECT_EQ(kvl_pivot::moveset, group) << "a destroyed pivot leaves the set";
}

TEST_F(Pivot, CtrlAtPressKeepsTheSetWithoutThePressedPivot)
{
    kvl_pivot a, b;
    prepare(a, 1, 1, 1);
    prepare(b, 2, 1, 2);
    show({&a, &b});
    a.insert_in_moveset(1);
    g_ctrl = true;
    // The press is on b, which is not in the set. With Ctrl held it neither replaces the set nor
    // joins it, so the drag moves a by 0.5 and leaves b. The motion is purely horizontal because
    // Ctrl also ties a drag to one axis.
    press_at(200, 100);
    drag_to(250, 100);
    frame();
    release_here();
    EXPECT_EQ(kvl_pivot::moveset, std::set<kvl_pivot*>{&a});
    expect_at(a, 1.5f, 1);
    expect_at(b, 2, 1);
    EXPECT_TRUE(a.history.empty() && b.history.empty()) << "a release outside the set stores nothing";
}

TEST_F(Pivot, CtrlDuringADragKeepsTheLongerAxisAndTiesGoVertical)
{
    struct row {
        int dx, dy;
        float ex, ey;
    };
    // The lengths are compared without their sign: (-50, -30) keeps x and (20, -40) keeps y. In
    // the tie (40, 40) the x motion is dropped.
    const row rows[] = {
        {50, 30, 1.5f, 1}, {30, 50, 1, 1.5f}, {40, 40, 1, 1.4f}, {-50, -30, 0.5f, 1}, {20, -40, 1, 0.6f}};
    kvl_pivot a;
    prepare(a, 1, 1, 1);
    g_ctrl = true;
    for (const row& r : rows) {
        a.set_translation_xy(1, 1);
        // A press with Ctrl held does not add the pivot to the set, so it has to be a member
        // beforehand for the drag to move it.
        a.insert_in_moveset(1);
        show({&a});
        drag_path(100, 100, {{100 + r.dx, 100 + r.dy}});
        expect_at(a, r.ex, r.ey, std::to_string(r.dx) + "," + std::to_string(r.dy));
    }
}

TEST_F(Pivot, MotionOutsideTheCanvasDoesNotMove)
{
    kvl_pivot a;
    prepare(a, 1, 1, 1);
    show({&a});
    press_at(100, 100);
    drag_to(W + 50, 100); // the canvas turns it into a drag that left the canvas
    expect_at(a, 1, 1);
    release_here();

    // A motion state that reaches the pivot while the pointer is outside.
    point(W + 50, 120);
    ZEIGERSTATUS zs{W, 120, kvl_zs::drag, -1};
    a.pointer_callback(zs);
    expect_at(a, 1, 1);
}

TEST_F(Pivot, DragOnAPivotWithoutPixelSizeIsIgnored)
{
    // Both lack a usable pixel size: one has no extents as it was never drawn, the other has a box
    // of zero width. Pointer motion is turned into owner units by way of that size, and 50 / 0
    // would give an infinite position.
    kvl_pivot never_drawn, flat;
    prepare(never_drawn, 1, 1, 1);
    prepare(flat, 2, 1, 2);
    flat.box = BBOX(0, -0.1f, 0, 0.1f);
    show({&flat});
    // Keeps the pointer on the canvas, so that the rule for motion outside it is not what stops
    // the move.
    point(150, 150);
    for (kvl_pivot* p : {&never_drawn, &flat}) {
        const wxRealPoint before = p->get_translation_xy();
        ZEIGERSTATUS zs{100, 100, kvl_zs::press, 0};
        // The state is handed over directly, since a pivot without area cannot be hit by the
        // pointer.
        p->pointer_callback(zs);
        zs = ZEIGERSTATUS{150, 150, kvl_zs::drag, -1};
        p->pointer_callback(zs);
        EXPECT_TRUE(std::isfinite(p->translation_x) && std::isfinite(p->translation_y));
        expect_at(*p, float(before.x), float(before.y));
        // Ends the gesture before the next pivot gets its press.
        zs.state = kvl_zs::release;
        p->pointer_callback(zs);
    }
}

TEST_F(Pivot, IndependentPivotMovesAloneSilentlyAndStoresNoUndo)
{
    // The constructor argument 1 makes the pivot independent: it does not take part in the
    // moveset.
    kvl_pivot grip(1), member;
    prepare(grip, 1, 1, 1);
    prepare(member, 2, 1, 2);
    show({&grip, &member});
    member.insert_in_moveset(1);
    // Taken before the drag; set against the size afterwards, it shows that no undo step was
    // added.
    const size_t steps = kvl_undo_state::undo_stack.size();
    drag_path(100, 100, {{130, 120}});
    expect_at(grip, 1.3f, 1.2f);
    expect_at(member, 2, 1);
    // Pressing a normal pivot outside the set would have replaced it. Here the member stays in the
    // set and does not move with the grip.
    EXPECT_EQ(kvl_pivot::moveset, std::set<kvl_pivot*>{&member});
    EXPECT_EQ(owner->count(1, kvl_cb::pivot_moving), 0);
    EXPECT_EQ(owner->count(1, kvl_cb::pivot_moved), 0);
    EXPECT_TRUE(grip.history.empty());
    EXPECT_EQ(kvl_undo_state::undo_stack.size(), steps);
}

TEST_F(Pivot, ReleaseStoresOneCheckpointPerMemberUndoneAsOneStep)
{
    kvl_pivot a, b;
    prepare(a, 0, 0, 1);
    prepare(b, 0, 0, 2);
    {
        undomanager_undo_group_scope group;
        // Stores the first checkpoint. The view before the first checkpoint is not kept, so
        // without this there would be no state for the undo below to return to.
        a.set_initial_translation_xy(1, 1);
        b.set_initial_translation_xy(wxRealPoint(2, 1));
    }
    ASSERT_EQ(a.history.size(), 1u);
    show({&a, &b});
    std::set<kvl_pivot*> group{&a, &b};
    kvl_pivot::set_moveset(group);
    // Moves both members by (0.5, 0.5). The single release stores a checkpoint for each of them in
    // the same group.
    drag_path(100, 100, {{150, 150}});
    EXPECT_EQ(a.history.size(), 2u);
    EXPECT_EQ(b.history.size(), 2u);
    const size_t steps = kvl_undo_state::undo_stack.size();

    // Changed after the last checkpoint, so an undo that also restored depth or scale would show.
    a.translation_z = 0.7f;
    a.scale = 1.5f;
    owner->calls.clear();
    undomanager_global_undo();
    expect_at(a, 1, 1);
    expect_at(b, 2, 1);
    EXPECT_FLOAT_EQ(a.translation_z, 0.7f) << "depth is not part of the history";
    EXPECT_FLOAT_EQ(a.scale, 1.5f) << "nor is the scale";
    // The owner is told of each member put back, here with pivot_moved and not with pivot_moving.
    EXPECT_EQ(owner->count(1, kvl_cb::pivot_moved), 1);
    EXPECT_EQ(owner->count(2, kvl_cb::pivot_moved), 1);
    EXPECT_EQ(kvl_undo_state::undo_stack.size(), steps - 1) << "both came back in one step";

    undomanager_global_redo();
    expect_at(a, 1.5f, 1.5f);
    expect_at(b, 2.5f, 1.5f);
    EXPECT_EQ(a.history.size(), 2u) << "putting a state back stores none";
}

TEST_F(Pivot, RightButtonDragMovesButItsReleaseStoresNothing)
{
    kvl_pivot a;
    prepare(a, 1, 1, 1);
    show({&a});
    {
        undomanager_undo_group_scope group;
        // Button 2 selects and moves as button 0 does; the difference shows at the release, which
        // leaves the history empty.
        press(100, 100, 2);
    }
    EXPECT_EQ(kvl_pivot::moveset, std::set<kvl_pivot*>{&a});
    drag_to(140, 100);
    {
        undomanager_undo_group_scope group;
        release(2);
    }
    expect_at(a, 1.4f, 1);
    EXPECT_TRUE(a.history.empty());
}

TEST_F(Pivot, GroupMoveClampsOnlyClampedMembersAndAFinalMoveStoresAndNotifies)
{
    kvl_pivot a, b;
    prepare(a, 0.5f, 0.5f, 1);
    prepare(b, 0.5f, 0.5f, 2);
    a.clamp_to_unit = 1;
    kvl_pivot::doTempMove(1, 1, kvl_pivot::movement_temporary);
    expect_at(a, 0.5f, 0.5f, "an empty set moves nothing");

    std::set<kvl_pivot*> group{&a, &b};
    kvl_pivot::set_moveset(group);
    // Notes the start positions. The moves that follow are offsets from there and not from the
    // previous move.
    kvl_pivot::goTempMove();
    kvl_pivot::doTempMove(0.8f, -0.9f, kvl_pivot::movement_temporary);
    // For a, 0.5 + 0.8 = 1.3 is cut to 1 and 0.5 - 0.9 = -0.4 to 0, while b keeps both values.
    expect_at(a, 1, 0);
    expect_at(b, 1.3f, -0.4f);
    EXPECT_EQ(owner->kinds_of(1), (std::vector<int>{kvl_cb::pivot_moving}));

    kvl_pivot::doTempMove(-0.7f, 0.2f, kvl_pivot::movement_final);
    // Measured from the start again: 0.5 - 0.7 = -0.2 is cut to 0. Had the move gone on from the
    // clamped 1, a would stand at 0.3.
    expect_at(a, 0, 0.7f);
    expect_at(b, -0.2f, 0.7f);
    // A temporary move sends pivot_moving; the final one sends pivot_moved in its place.
    EXPECT_EQ(owner->kinds_of(2), (std::vector<int>{kvl_cb::pivot_moving, kvl_cb::pivot_moved}));
    EXPECT_EQ(a.history.size(), 1u);
    {
        kvl_undo_store_lock locked;
        kvl_pivot::doTempMove(0, 0, kvl_pivot::movement_final);
    }
    EXPECT_EQ(a.history.size(), 1u) << "a final move while the store lock is held stores nothing";
}

TEST_F(Pivot, CenterToCursorPutsTheCentreUnderThePointer)
{
    for (bool centred : {false, true}) {
        kvl_pivot a;
        prepare(a, 1, 1, 1);
        show({&a});
        // Inside the box but 6 and 4 pixels off its centre. Without centring, the motion of (44,
        // 46) pixels is added to (1, 1) and the offset stays; with it, the centre lands on the
        // pointer at (1.5, 1.5).
        press_at(106, 104);
        if (centred)
            a.center_to_cursor();
        drag_to(150, 150);
        release_here();
        if (centred)
            expect_at(a, 1.5f, 1.5f, "centred");
        else
            expect_at(a, 1.44f, 1.46f, "keeps the grip offset");
        owner->draw = nullptr;
    }
}

TEST_F(Pivot, FixedSizeDrawingColoursByMembershipAndDragsInOwnerUnits)
{
    // Pixel sizes are measured against the interface projection: the canvas
    // is 17 units wide.
    interface_projection();
    // One interface unit is W / 17 pixels wide, so 100 * 17 / W of them make 100 pixels. Pointer
    // positions then match those of the other tests.
    const float owner_scale = unit_px * 17 / W; // still 100 pixels per owner unit

    kvl_pivot a, grip(1);
    prepare(a, 1, 1, 1);
    prepare(grip, 3, 1, 2);
    // A box of one owner unit, 100 pixels. Drawing it 20 x 10 pixels large needs the factors 0.2
    // and 0.1, which are checked below.
    a.box = grip.box = BBOX(-0.5f, -0.5f, 0.5f, 0.5f);
    owner->draw = [&] {
        set_modelview_matrix();
        kvl_glPushMatrix();
        kvl_glScaled(owner_scale, owner_scale, 1);
        glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
        a.render_fixed_size_with_outline(20, 10, 1);
        // Set again because drawing a may have changed the current colour, and the grip is
        // expected to show the caller's grey.
        glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
        grip.render_fixed_size_with_outline(wxRealPoint(20, 10), 0);
        kvl_glPopMatrix();
    };
    struct row {
        bool member;
        kvl_test::rgba at_a;
    };
    // The caller's grey of 128 is lightened to 191 for a pivot outside the set; a member is yellow
    // whatever the caller set.
    for (const row& r : {row{false, {191, 191, 191, 255}}, row{true, {255, 255, 0, 255}}}) {
        a.insert_in_moveset(r.member);
        owner->render();
        const kvl_test::rgba px = kvl_test::read_pixel(100, 100);
        EXPECT_NEAR(px.r, r.at_a.r, 1) << r.member;
        EXPECT_NEAR(px.g, r.at_a.g, 1) << r.member;
        EXPECT_NEAR(px.b, r.at_a.b, 1) << r.member;
        EXPECT_NEAR(kvl_test::read_pixel(300, 100).r, 128, 1)
            << "an independent pivot keeps the caller's colour";
    }
    const BBOX e = a.getExtents();
    EXPECT_NEAR(e.x2 - e.x1, 20, 0.01);
    EXPECT_NEAR(e.y2 - e.y1, 10, 0.01);
    EXPECT_NEAR(a.pixel_scale_x, 0.2, 1e-6);
    EXPECT_NEAR(a.pixel_scale_y, 0.1, 1e-6);

    // A full frame after the direct render calls, so that the pivots can be picked at their
    // current extents.
    frame();
    drag_path(100, 100, {{130, 120}});
    // The 30 pixels count as 0.3 owner units. The shrink factor of 0.2 must not enter the motion.
    expect_at(a, 1.3f, 1.2f);
}

TEST_F(Pivot, RemotePositionArrivesThroughTheNamedChildrenAfterTheSettleDelay)
{
    kvl_pivot a;
    prepare(a, 1, 1, 4);
    ASSERT_EQ(a.getChild("xposition").get(), &a.xposition_receiver);
    ASSERT_EQ(a.getChild("yposition").get(), &a.yposition_receiver);
    EXPECT_EQ(a.getType(), kvl_wt::pivot);

    kvl_oscwire::osc_wire wire;
    // Generic in the value, so a float goes out as an OSC float and a double as an OSC double;
    // both types have to be understood.
    auto send = [&](const char* child, auto value) {
        wire.address = std::string("/kvl/test/pivot/") + child;
        a.getChild(child)->osc_handler(wire.send_values(value), "");
    };

    send("xposition", 1.5f);
    frame(5);
    expect_at(a, 1, 1, "still settling");
    // 5 + 6 = 11 milliseconds after the message the value is applied. The later waits of 33 leave
    // ample room.
    frame(6);
    expect_at(a, 1.5f, 1, "taken as it came, not clamped");
    EXPECT_EQ(owner->kinds_of(4), (std::vector<int>{kvl_cb::pivot_moved}));
    EXPECT_TRUE(a.history.empty()) << "a remote move stores no checkpoint";

    send("yposition", -2.25);
    frame(33);
    expect_at(a, 1.5f, -2.25f);

    const float inf = std::numeric_limits<float>::infinity();
    struct row {
        const char* child;
        double value;
        bool as_double;
    };
    // 1e300 is a finite double but does not fit a float. It has to be refused like the infinities,
    // because positions are floats.
    const row refused[] = {{"xposition", std::nan(""), false}, {"xposition", std::nan(""), true},
                           {"xposition", inf, false},          {"yposition", -inf, false},
                           {"yposition", inf, true},           {"xposition", 1e300, true}};
    for (const row& r : refused) {
        // Cleared for each row, so that the count below shows a notice caused by this value alone.
        owner->calls.clear();
        if (r.as_double)
            send(r.child, r.value);
        else
            send(r.child, float(r.value));
        frame(33);
        expect_at(a, 1.5f, -2.25f, std::string(r.child) + " " + std::to_string(r.value));
        EXPECT_EQ(owner->count(4, kvl_cb::pivot_moved), 0) << r.child << " " << r.value;
    }
}

TEST_F(Pivot, CallbackTakesOnlyKindFourAndRefusesNonFinitePositions)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope capture(log, wxLOG_Debug);
    kvl_pivot a;
    prepare(a, 1, 1, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        KVL_CALLBACK cb;
        float ex, ey;
        int notices;
    };
    // Id 10000 sets x and 10001 sets y, and each row starts from where the last one ended. The
    // kind is cut to a whole number, so 4.7 counts as 4. An unknown or NaN id of the right kind
    // moves nothing but still notifies. A refused position does not notify, and -FLT_MAX is
    // refused although it is finite.
    const row rows[] = {
        {{10000, 2.5f, 0, kvl_cb::value_changed}, 2.5f, 1, 1},
        {{10001, -1, 0, 4.7f}, 2.5f, -1, 1},
        {{10000, 3, 0, kvl_cb::pivot_moving}, 2.5f, -1, 0},
        {{12345, 9, 0, kvl_cb::value_changed}, 2.5f, -1, 1},
        {{10000, nan, 0, kvl_cb::value_changed}, 2.5f, -1, 0},
        {{10001, -FLT_MAX, 0, kvl_cb::value_changed}, 2.5f, -1, 0},
        {{nan, 5, 0, kvl_cb::value_changed}, 2.5f, -1, 1},
        {{10000, 6, 0, nan}, 2.5f, -1, 0},
        {{10000, nan, 0, kvl_cb::value_changed}, 2.5f, -1, 0},
        {{10001, 0.25f, 0, kvl_cb::value_changed}, 2.5f, 0.25f, 1},
    };
    int n = 0;
    for (const row& r : rows) {
        owner->calls.clear();
        a.callback(r.cb);
        expect_at(a, r.ex, r.ey, "row " + std::to_string(n));
        EXPECT_EQ(owner->count(4, kvl_cb::pivot_moved), r.notices) << "row " << n;
        ++n;
    }
    // Hands over what the logger still holds back before the records are counted.
    wxLog::FlushActive();
    size_t refusals = 0;
    for (const auto& rec : log.records())
        refusals += rec.level == wxLOG_Debug && rec.component == "kvl_pivot";
    // Three rows carry a refused position, two with NaN and one with -FLT_MAX, yet a single debug
    // record is written.
    EXPECT_EQ(refusals, 1u) << "told once, however often it happens";
}

TEST_F(Pivot, SavesAndLoadsThePivotElement)
{
    kvl_pivot a;
    a.box = BBOX(0, 0, 0.3f, 0.4f);
    // This value and the translations are exact in binary, so they survive the way through text
    // and can be compared as doubles.
    a.scale = 2;
    a.translation_x = 0.25f;
    a.translation_y = -3.5f;
    a.translation_z = 0.125f;
    a.setValue(0.5f);
    TiXmlElement parent("Clip");
    // An element that is already there, so that LastChild can tell appending from inserting at the
    // front.
    parent.InsertEndChild(TiXmlElement("Other"));
    a.save(parent);
    TiXmlElement* e = parent.LastChild()->ToElement();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->ValueStr(), "Pivot") << "appended as the last child";
    for (auto [name, v] : {std::pair{"scale", 2.0}, {"transX", 0.25}, {"transY", -3.5}, {"transZ", 0.125}}) {
        double got = 0;
        ASSERT_EQ(e->QueryDoubleAttribute(name, &got), TIXML_SUCCESS) << name;
        EXPECT_DOUBLE_EQ(got, v) << name;
    }
    // The button part saves itself as a child element; the value and the box checked after loading
    // are not among the Pivot attributes above.
    ASSERT_NE(e->FirstChildElement("Button"), nullptr);

    kvl_pivot b;
    {
        kvl_undo_store_lock loading; // loaders hold the lock; the first checkpoint is stored anyway
        b.load(*e, 0);
    }
    EXPECT_FLOAT_EQ(b.scale, 2);
    expect_at(b, 0.25f, -3.5f);
    EXPECT_FLOAT_EQ(b.translation_z, 0.125f);
    EXPECT_FLOAT_EQ(b.getValue(), 0.5f);
    EXPECT_FLOAT_EQ(b.box.y2, 0.4f);
    EXPECT_EQ(b.history.size(), 1u);
}

TEST_F(Pivot, LoadingMissingOrUnreadableAttributes)
{
    struct row {
        const char* xml;
        float scale, x, y, z;
    };
    // Before each load: scale 3, position (7, 8, 9), value 0.75.
    const row rows[] = {
        {R"(<Pivot transX="1"/>)", 3, 1, 0, 0},
        {R"(<Pivot scale="0.5" transY="2" transZ="4"/>)", 0.5f, 0, 2, 4},
        {R"(<Pivot scale="nan" transX="nan" transY="inf" transZ="-inf"/>)", 3, 0, 0, 0},
    };
    // A missing or non-finite scale keeps the value from before, 3. A missing or non-finite
    // translation becomes 0 instead of keeping 7, 8 or 9.
    for (const row& r : rows) {
        kvl_pivot p;
        p.scale = 3;
        p.translation_x = 7;
        p.translation_y = 8;
        p.translation_z = 9;
        p.setValue(0.75f);
        TiXmlDocument doc;
        doc.Parse(r.xml);
        ASSERT_NE(doc.RootElement(), nullptr) << r.xml;
        p.load(*doc.RootElement(), 0);
        EXPECT_FLOAT_EQ(p.scale, r.scale) << r.xml;
        expect_at(p, r.x, r.y, r.xml);
        EXPECT_FLOAT_EQ(p.translation_z, r.z) << r.xml;
        EXPECT_FLOAT_EQ(p.getValue(), 0.75f) << "no Button child leaves the button alone";

        // Saves the loaded pivot again: a NaN or infinity that got past the loader would appear as
        // text in the element.
        TiXmlElement again("Parent");
        p.save(again);
        TiXmlPrinter printer;
        again.Accept(&printer);
        EXPECT_EQ(std::string(printer.CStr()).find("nan"), std::string::npos) << printer.CStr();
        EXPECT_EQ(std::string(printer.CStr()).find("inf"), std::string::npos) << printer.CStr();
    }
}
