// Controls dropped onto other widgets with the real routes and map facets of
// the input mapping: a Shift-drop onto a slider makes an expression route that
// carries the value, a drop onto a facet makes its mapping line.
#include <tinyxml.h>

#include <vector>

#include "io/kvl_mapfacet.h"
#include "io/io_table_handler.h"
#include "io/kvl_route.h"
#include "utils/kvl_desktop.h"
#include "widgets/kvl_beatcircle.h"
#include "widgets/kvl_button.h"
#include "widgets/kvl_routebase.h"
#include "widgets/kvl_slider.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

// Routes are made as the application makes them; the Shift key is the test's.
class drops : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The maker is a static shared by all route-making widgets, so the old one is kept for
        // TearDown to put back.
        saved_maker = kvl_routebase::maker;
        kvl_routebase::maker = kvl_route::maker();
        // Answers for Shift from the test's flag and reports other keys as up, so the real
        // keyboard has no say.
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift; };
        shift = false;
        glcolor(0, 0, 0, 0).set_color();
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too. Clearing the hook is harmless then, whereas
        // saved_maker was not filled in that case.
        kvl_key_state_query = nullptr;
        if (!IsSkipped())
            kvl_routebase::maker = saved_maker;
        scene::TearDown();
    }

    // Static so that the key lambda can read it without a capture; its value therefore outlives a
    // test, and SetUp resets it.
    static inline bool shift = false;
    kvl_route_maker saved_maker;
};

class SliderDrop : public drops {
protected:
    void SetUp() override
    {
        drops::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Boxes and mouse positions in these tests are both given in pixels, so a press at 100,110
        // lands in a box from 50,100 to 150,120.
        interface_projection(units::pixels);
    }

    // Values of the kind-4 records among the owner's calls.
    static std::vector<float> set_values(const probe& owner)
    {
        std::vector<float> v;
        for (const auto& c : owner.calls)
            if (int(c.kind) == kvl_cb::value_changed)
                v.push_back(c.value);
        return v;
    }
};

class BeatCircleDrop : public drops {
protected:
    void SetUp() override
    {
        drops::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kvl_beatcircle::circle_vao = 0; // a fresh context has none
        kvl_beatcircle::circle_vbo = 0;
    }
    void TearDown() override
    {
        // The GL objects have to go while their context still exists, so this comes before the
        // base TearDown. Without a context there is nothing to release.
        if (ctx)
            kvl_beatcircle::release_gl_resources();
        drops::TearDown();
    }
};

using ButtonDrop = drops;

} // namespace

TEST_F(SliderDrop, ShiftDropOnSliderOrScrollbarAddsOneRoute)
{
    kvl_slider a, b;
    a.set_box(BBOX(50, 100, 150, 120));
    b.set_box(BBOX(250, 100, 350, 120));
    probe& bar = add(kvl_wt::scrollbar, BBOX(200, 200, 220, 280));
    probe& other = add(kvl_wt::panel, BBOX(200, 20, 240, 60));

    auto drop_on = [&](int x, int y, bool with_shift) {
        show({&a, &b});
        press(100, 110);
        drag(x, y);
        // Shift goes down after the drag and just before the release, so it is its state at the
        // drop that decides about the route.
        shift = with_shift;
        release();
        shift = false;
    };
    // The route list may not exist before the first route, so a null pointer counts as none.
    auto routes = [&] { return a.routes_out ? a.routes_out->size() : 0u; };

    drop_on(300, 110, false);
    EXPECT_EQ(routes(), 0u) << "without Shift a drop makes no route";
    drop_on(300, 110, true);
    EXPECT_EQ(routes(), 1u);
    EXPECT_TRUE(b.has_routes());
    drop_on(300, 110, true);
    EXPECT_EQ(routes(), 1u) << "the same route is not added twice";
    drop_on(210, 240, true);
    EXPECT_EQ(routes(), 2u) << "scrollbars take routes too";
    drop_on(220, 40, true);
    EXPECT_EQ(routes(), 2u) << "other widgets take none";
    EXPECT_FALSE(other.has_routes());
    // The press at x = 100 is midway between 50 and 150, which is 0.5. The drops end at x = 210 or
    // beyond, past the right edge, so a value taken from there would differ.
    EXPECT_FLOAT_EQ(a.getValue(), 0.5f) << "a drop elsewhere does not set the value";
    (void)bar;
}

TEST_F(SliderDrop, DropOnFacetMapsItsInputToTheSlider)
{
    kvl_test::table_handler table;
    // The last two arguments, 3 and 70, are what the mapping line must carry as keyA and keyB.
    kvl_mapfacet facet(&table, kvl_mapfacet::io_midi, kvl_mapfacet::fc_knob, nullptr, 3, 70);
    facet.box = BBOX(250, 100, 300, 150);
    kvl_slider s;
    s.set_box(BBOX(50, 100, 150, 120));
    s.setStatic("/kvl/test/slider");

    show({&s, &facet});
    press(100, 110);
    drag(275, 125);
    release();
    ASSERT_EQ(table.line_count(), 1u);
    // Attribute() returns a pointer into the element, so the element is kept in a named object
    // while it is read.
    const TiXmlElement stored = table.line(0);
    const TiXmlElement* line = &stored;
    EXPECT_STREQ(line->Attribute("receiver"), "/kvl/test/slider");
    // QueryIntAttribute leaves its target alone when the attribute is missing, so -1 would show up
    // as a failure.
    int a = -1, b = -1;
    line->QueryIntAttribute("keyA", &a);
    line->QueryIntAttribute("keyB", &b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 70);
}

TEST_F(SliderDrop, RouteMadeByADropCarriesTheValueEveryFrame)
{
    kvl_slider a, b;
    a.set_box(BBOX(50, 100, 150, 120));
    b.set_box(BBOX(250, 100, 350, 120));
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 8);

    show({&a, &b});
    press(100, 110);
    drag(300, 110);
    shift = true;
    release();
    shift = false;
    ASSERT_TRUE(a.routes_out && a.routes_out->size() == 1u);

    // The value is set by code and not by the mouse, so what reaches b must have come through the
    // route.
    a.setValue(0.2f);
    // Records from before this point are dropped, so a value found later belongs to the frame
    // drawn next.
    owner.calls.clear();
    show({&a, &b});
    EXPECT_NEAR(b.getValue(), 0.2f, 1e-6) << "the target follows within one frame";
    const std::vector<float> got = set_values(owner);
    ASSERT_FALSE(got.empty());
    EXPECT_NEAR(got.back(), 0.2f, 1e-6);
}

TEST_F(BeatCircleDrop, ForwardsEveryPointerStateAndDropsMakeRoutesOrMappings)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    probe& bar = add(kvl_wt::scrollbar, BBOX(200, 200, 240, 240));
    kvl_test::table_handler table;
    kvl_mapfacet facet(&table, kvl_mapfacet::io_keyboard, kvl_mapfacet::fc_button, nullptr, 65, 0);
    facet.box = BBOX(300, 20, 340, 60);
    kvl_beatcircle c;
    c.box = BBOX(50, 100, 90, 140);
    c.setStatic("/kvl/beatcircle");
    c.set_callback(kvl_wptr<kvl_widget>(&owner), 31);
    kvl_slider s;
    s.set_box(BBOX(200, 100, 300, 120));

    // Each drop starts at the circle's centre, 70,120. The targets are the slider at 250,110, the
    // scrollbar at 220,220 and the facet at 320,40.
    auto drop_on = [&](int x, int y, bool with_shift) {
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&c));
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&s));
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&facet));
        draw_all();
        frame();
        press(70, 120);
        drag(x, y);
        shift = with_shift;
        release();
        shift = false;
    };
    auto routes = [&] { return c.routes_out ? c.routes_out->size() : 0u; };

    drop_on(250, 110, false);
    EXPECT_EQ(routes(), 0u);
    // The pointer left the circle (3) while the drag went on.
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_zs::press, kvl_zs::leave, kvl_zs::drag, kvl_zs::release}));
    EXPECT_EQ(owner.calls[0].id, 31.0f);
    drop_on(250, 110, true);
    EXPECT_EQ(routes(), 1u);
    drop_on(250, 110, true);
    EXPECT_EQ(routes(), 1u) << "no second route to the same slider";
    drop_on(220, 220, true);
    EXPECT_EQ(routes(), 1u) << "a scrollbar takes no route from the circle";
    EXPECT_EQ(table.line_count(), 0u);
    // A facet needs no Shift, and the empty table just before shows that the earlier drops on
    // slider and scrollbar made no line.
    drop_on(320, 40, false);
    ASSERT_EQ(table.line_count(), 1u);
    EXPECT_STREQ(table.line(0).Attribute("receiver"), "/kvl/beatcircle");
    (void)bar;
}

TEST_F(ButtonDrop, DraggedOntoMapFacetMapsTheFacetsInputToTheButton)
{
    kvl_test::table_handler table;
    kvl_mapfacet facet(&table, kvl_mapfacet::io_dmx, kvl_mapfacet::fc_dmxchannel, nullptr, 2, 17);
    facet.box = BBOX(200, 50, 300, 100);
    probe& other = add(kvl_wt::panel, BBOX(200, 150, 300, 200));
    kvl_button b;
    b.box = BBOX(50, 50, 150, 100);
    b.setStatic("/kvl/test/go");
    probe& owner = add(kvl_wt::panel, BBOX(380, 280, 390, 290));
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(&facet));

    // Released over itself and over a widget of another kind: no line.
    show(b);
    click(100, 75);
    show(b);
    press(100, 75);
    drag(250, 175);
    release();
    EXPECT_EQ(table.line_count(), 0u);
    // Shows that the drop did reach the panel, so the empty table is not the result of a missed
    // target.
    ASSERT_FALSE(other.got.empty());

    show(b);
    press(100, 75);
    drag(250, 75);
    release();
    ASSERT_EQ(table.line_count(), 1u);
    const TiXmlElement stored = table.line(0);
    const TiXmlElement* line = &stored;
    int a = -1, k = -1;
    line->QueryIntAttribute("keyA", &a);
    line->QueryIntAttribute("keyB", &k);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(k, 17);
    EXPECT_STREQ(line->Attribute("receiver"), "/kvl/test/go");
    // The release happened away from the button, which must still drop both its pressed and its
    // hovered state.
    EXPECT_EQ(b.pressed, 0);
    EXPECT_EQ(b.hovered, 0);
    EXPECT_EQ(owner.kinds().back(), kvl_zs::release) << "the release is still forwarded";
}
