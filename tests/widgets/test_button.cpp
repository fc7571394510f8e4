// Push buttons on a real canvas: pointer states arrive through
// kvl_widget::mouse, notices go to a probe bound as the callback target.
#include <tinyxml.h>

#include <algorithm>

#include "widgets/kvl_button.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Pointer and canvas helpers such as add, show, hover, press and release come from the scene
// fixture. Tests that hand states straight to pointer_callback need none of them.
class Button : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        // Set-up that needs the canvas has to come after this check, because a false result leaves
        // SetUp at once.
        if (!scene_ready())
            return;
    }
};

} // namespace

TEST_F(Button, SetValueStoresClampedValueAndSendsPressedOrReleased)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_button b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 77);
    struct row {
        float in, stored;
        int kind;
    };
    // The border between the two notices lies just above 0.001, which still counts as release,
    // while 0.0011 is press. Values are clamped to 0..1 first, so 2 is stored and reported as 1,
    // and -1 as 0.
    const row rows[] = {{0.001f, 0.001f, kvl_zs::release}, {0.0011f, 0.0011f, kvl_zs::press},
                        {2.0f, 1.0f, kvl_zs::press},       {-1.0f, 0.0f, kvl_zs::release},
                        {0.5f, 0.5f, kvl_zs::press},       {0.0f, 0.0f, kvl_zs::release}};
    for (const row& r : rows) {
        owner.calls.clear();
        b.setValue(r.in);
        EXPECT_FLOAT_EQ(b.getValue(), r.stored) << r.in;
        // Fatal on purpose: the checks below index calls[0], which must not be read from an empty
        // list.
        ASSERT_EQ(owner.calls.size(), 1u) << r.in;
        EXPECT_EQ(owner.calls[0].id, 77.0f);
        EXPECT_FLOAT_EQ(owner.calls[0].value, r.stored);
        EXPECT_EQ(int(owner.calls[0].kind), r.kind) << r.in;
    }
    owner.calls.clear();
    b.setValue(1);
    b.setValue(1);
    EXPECT_EQ(owner.calls.size(), 2u) << "an unchanged value is reported again";
}

TEST_F(Button, SetValueWithoutTargetSendsNothingAndDoesNotThrow)
{
    kvl_button b;
    // The missing target skips the notice alone; the value is stored just the same.
    EXPECT_NO_THROW(b.setValue(1));
    EXPECT_FLOAT_EQ(b.getValue(), 1.0f);
}

TEST_F(Button, ClickIsForwardedStateByStateAndFlagsFollow)
{
    // The probe's box lies well away from the button's, so the pointer at (100, 75) is over the
    // button and the probe hears of it through its role as callback target.
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_button b;
    b.box = BBOX(50, 50, 150, 100);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    show(b);

    hover(100, 75);
    ASSERT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::hover}));
    EXPECT_EQ(b.hovered, 1);
    // Kept for the second hover below: hover_since marks when hovering began, so a further hover
    // state must not move it on to the current clock.
    const int64_t since = b.hover_since;
    EXPECT_EQ(since, kvl_widget::millis.load());

    show(b);
    hover(101, 75);
    EXPECT_EQ(b.hover_since, since) << "a hover while hovered keeps its start";

    press(101, 75);
    EXPECT_EQ(b.pressed, 1);
    release();
    EXPECT_EQ(owner.kinds(),
              (std::vector<int>{kvl_zs::hover, kvl_zs::hover, kvl_zs::press, kvl_zs::release}));
    EXPECT_EQ(owner.calls.back().id, 3.0f);
    EXPECT_EQ(b.pressed, 0);
    // Release drops hovered too, although the pointer still stands at (101, 75) inside the box; it
    // takes another hover state to set it again.
    EXPECT_EQ(b.hovered, 0);
    EXPECT_FLOAT_EQ(b.getValue(), 0.0f) << "the pointer never changes the value";
}

TEST_F(Button, RightPressIsForwardedButDoesNotPress)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_button b;
    b.box = BBOX(50, 50, 150, 100);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    show(b);
    press(100, 75, 2);
    // The last notice alone is compared, so hover notices sent before the press do not matter.
    EXPECT_EQ(owner.kinds().back(), kvl_zs::right_press);
    EXPECT_EQ(b.pressed, 0);
    release(2);
}

TEST_F(Button, DragOutOfCanvasClearsFlagsAndLaterReleaseIsStillForwarded)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_button b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    // States are passed in by hand, so the button needs neither a box nor a drawn frame. The same
    // struct is reused and its state field alone changes.
    ZEIGERSTATUS zs{10, 10, kvl_zs::hover, -1};
    b.pointer_callback(zs);
    zs.state = kvl_zs::press;
    b.pointer_callback(zs);
    // Both flags must be set here, or finding them 0 after the drag would prove nothing.
    ASSERT_TRUE(b.pressed && b.hovered);
    zs.state = kvl_zs::drag_outside;
    b.pointer_callback(zs);
    EXPECT_EQ(b.pressed, 0);
    EXPECT_EQ(b.hovered, 0);
    zs.state = kvl_zs::release;
    b.pointer_callback(zs);
    EXPECT_EQ(owner.kinds(),
              (std::vector<int>{kvl_zs::hover, kvl_zs::press, kvl_zs::drag_outside, kvl_zs::release}));
}

TEST_F(Button, PressElsewhereReachesTargetAsKind5AndKeepsFlags)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    // This second panel is what the press at (225, 75) lands on; the button ends at x = 150.
    add(kvl_wt::panel, BBOX(200, 50, 250, 100));
    kvl_button b;
    b.box = BBOX(50, 50, 150, 100);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    show(b);
    hover(100, 75);
    ASSERT_EQ(b.hovered, 1);
    show(b);
    owner.calls.clear();
    press(225, 75);
    const std::vector<int> kinds = owner.kinds();
    // Searched for anywhere in the list, since other notices may come with it.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kvl_zs::pressed_elsewhere), kinds.end());
    release();

    // Pressed elsewhere changes neither flag of the button itself.
    b.hovered = 1;
    b.pressed = 1;
    // Both flags were set by hand just above, so a handler that cleared either one would be
    // caught.
    ZEIGERSTATUS zs{0, 0, kvl_zs::pressed_elsewhere, 0};
    b.pointer_callback(zs);
    EXPECT_EQ(b.hovered, 1);
    EXPECT_EQ(b.pressed, 1);
}

TEST_F(Button, PressedButtonIsDrawnDarkerUnlessHighlightIsOff)
{
    kvl_button b;
    b.box = BBOX(20, 20, 80, 80);
    for (uint8_t highlight : {1, 0}) {
        b.hover_highlight = highlight;
        b.pressed = 1;
        // The button is drawn in the current colour, so that is set afresh before each pass.
        glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
        b.render();
        // The middle of the 20..80 box, far from its edges.
        const auto px = kvl_test::read_pixel(50, 50);
        const int expect = highlight ? 89 : 128; // 0.35 or 0.5 of 255
        EXPECT_NEAR(px.r, expect, 1) << int(highlight);
        EXPECT_NEAR(px.g, expect, 1) << int(highlight);
        EXPECT_NEAR(glcolor::lastcolor.a, 1.0f, 1e-6);
    }
}

TEST_F(Button, HighlightedEdgesLeaveTheirColourCurrent)
{
    kvl_button b;
    b.box = BBOX(20, 20, 80, 80);
    // All four edge bits are set. Afterwards the current colour is black with alpha 0.4 instead of
    // the opaque grey, so whoever draws next has to set a colour again.
    b.edge_flags = 1 | 2 | 4 | 8;
    glcolor(0.5f, 0.5f, 0.5f, 1).set_color();
    b.render();
    EXPECT_NEAR(glcolor::lastcolor.r, 0.0f, 1e-6);
    EXPECT_NEAR(glcolor::lastcolor.a, 0.4f, 1e-6);
}

TEST_F(Button, SavesAndLoadsButtonElement)
{
    probe& owner = add(kvl_wt::panel, BBOX(300, 250, 310, 260));
    kvl_button a;
    a.box = BBOX(1, 2, 3, 4);
    a.setValue(0.25f);
    TiXmlElement parent("Parent");
    a.save(parent);
    TiXmlElement* e = parent.FirstChildElement("Button");
    ASSERT_NE(e, nullptr);
    double v = -1;
    ASSERT_EQ(e->QueryDoubleAttribute("value", &v), TIXML_SUCCESS);
    EXPECT_NEAR(v, 0.25, 1e-6);
    ASSERT_NE(e->FirstChildElement("InnerWidget"), nullptr);

    kvl_button b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 9);
    // Loading a value acts like setValue: the target gets one notice, and 0.25 lies above the
    // release limit, so its kind is press.
    b.load(*e, 0);
    EXPECT_FLOAT_EQ(b.getValue(), 0.25f);
    EXPECT_FLOAT_EQ(b.box.x2, 3.0f);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(int(owner.calls[0].kind), kvl_zs::press);

    owner.calls.clear();
    // Without the attribute the earlier 0.25 stays, rather than falling back to 0.
    TiXmlElement bare("Button");
    b.load(bare, 0);
    EXPECT_TRUE(owner.calls.empty()) << "no value, no notice";
    EXPECT_FLOAT_EQ(b.getValue(), 0.25f);
}
