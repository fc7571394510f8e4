// Scrollbars on a real canvas: the visible share, the thumb's place and length
// in pixels, drags relative to the press, wheel steps, and remote values.
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_scrollbar.h"
#include "widgets/kvl_skin.h"
#include "widgets/osc_wire.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

using kvl_scenetest::leftover_mouse;
using kvl_scenetest::wheel;

class Scrollbar : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        scene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // One unit is one pixel from here on, so box edges, pointer positions and read_pixel
        // coordinates share one scale.
        interface_projection(units::pixels);
        glcolor(0, 0, 0, 0).set_color();
    }

    // A vertical bar whose origin is the right edge x of the scrolled area,
    // spanning y1..y2 pixels; it is drawn 17 pixels wide left of that edge.
    void place_vertical(kvl_scrollbar& b, int right, int y1, int y2)
    {
        // The x range 0 to 1 carries no thickness in pixels, since the bar sets its own 17; y
        // counts directly because origin_y is 0.
        b.set_box(BBOX(0, float(y1), 1, float(y2)));
        origin_x = right;
        origin_y = 0;
    }

    void draw(kvl_scrollbar& b)
    {
        // The grey ground is neither thumb nor track to is_thumb and is_track, so places the bar
        // does not cover match neither.
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        kvl_glPushMatrix();
        kvl_glTranslated(float(origin_x), float(origin_y), 0);
        b.render();
        kvl_glPopMatrix();
    }

    // One frame of the scene with the bar at its place, for the pointer.
    void show(kvl_scrollbar& b)
    {
        // The bar draws around the current origin, but the scene pass draws from the render list.
        // This widget stands on the list and moves the origin before it draws the bar. It holds a
        // plain pointer, so the bar must live as long as frames are drawn.
        struct placed : kvl_widget {
            kvl_scrollbar* bar;
            int x, y;
            kvl_wtype getType() override { return kvl_wt::panel; }
            void render() override
            {
                kvl_glPushMatrix();
                kvl_glTranslated(float(x), float(y), 0);
                bar->render();
                kvl_glPopMatrix();
            }
        };
        if (!holder) {
            holder = std::make_unique<placed>();
            holder->box = BBOX();
        }
        auto* h = static_cast<placed*>(holder.get());
        h->bar = &b;
        h->x = origin_x;
        h->y = origin_y;
        kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(holder.get()));
        draw_all();
        frame();
    }

    void TearDown() override
    {
        holder.reset();
        scene::TearDown();
    }

    // Alpha is left out, as the thumb's alpha changes with dragging while its colour stays black.
    static bool is_thumb(const kvl_test::rgba& p) { return p.r == 0 && p.g == 0 && p.b == 0; }
    static bool is_track(const kvl_test::rgba& p) { return p.r == 255 && p.g == 255 && p.b == 255; }

    int origin_x = 0, origin_y = 0;
    std::unique_ptr<kvl_widget> holder;
};

} // namespace

TEST_F(Scrollbar, VisibleShareIsKeptBetweenATenthAndAll)
{
    kvl_scrollbar b;
    EXPECT_EQ(b.getType(), kvl_wt::scrollbar);
    EXPECT_FLOAT_EQ(b.getValue(), 0.5f);
    EXPECT_FLOAT_EQ(b.visible_share, 1.0f);
    struct row {
        float in, expect;
    };
    for (const row r :
         {row{0.05f, 0.1f}, row{3.0f, 1.0f}, row{0.5f, 0.5f}, row{1.0f, 1.0f}, row{-2.0f, 0.1f}}) {
        EXPECT_FLOAT_EQ(b.set_percentage_of_visible_area(r.in), r.expect) << r.in;
        EXPECT_FLOAT_EQ(b.visible_share, r.expect) << r.in;
    }
    b.set_percentage_of_visible_area(0.4f);
    // A NaN is refused and the share of 0.4 stays; a clamp by comparisons could let it through.
    EXPECT_FLOAT_EQ(b.set_percentage_of_visible_area(std::numeric_limits<float>::quiet_NaN()), 0.4f);

    struct counts {
        int visible, total;
        float expect;
    };
    // The rows build on one another: 0 visible, a total of 0 and a negative count are refused and
    // leave the 0.2 from the first row. 1 of 1000 is raised to 0.1 and 300 of 100 cut to 1.
    for (const counts c : {counts{20, 100, 0.2f}, counts{0, 100, 0.2f}, counts{5, 0, 0.2f},
                           counts{-5, 10, 0.2f}, counts{1, 1000, 0.1f}, counts{300, 100, 1.0f}}) {
        // Starts from another share, so that the 0.2 must come from the counts.
        if (c.visible == 20)
            b.set_percentage_of_visible_area(0.9f);
        b.set_percentage_of_visible_area(c.visible, c.total);
        EXPECT_FLOAT_EQ(b.visible_share, c.expect) << c.visible << "/" << c.total;
    }
}

TEST_F(Scrollbar, ThumbLiesBetweenTheCapsOfALongBar)
{
    kvl_scrollbar b;
    place_vertical(b, 300, 10, 290); // 280 pixels: caps of 32 at both ends
    b.set_percentage_of_visible_area(0.25f);

    b.setValue(0);
    draw(b);
    EXPECT_TRUE(b.is_large_enough_for_skin());
    EXPECT_DOUBLE_EQ(b.get_skin_margin(), 32.0);
    EXPECT_NEAR(b.getExtents().x2 - b.getExtents().x1, 17.0f, 0.01f) << "17 pixels thick";
    EXPECT_NEAR(b.getExtents().x2, 300.0f, 0.01f) << "left of the origin";
    // Travel 280 - 64 = 216, thumb 0.25 x 216 = 54 pixels from 10 + 32.
    EXPECT_TRUE(is_track(kvl_test::read_pixel(290, 40)));
    // The thumb covers 42 to 96, so 43 and 94 hit it just inside its ends, and 40 and 97 miss it.
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 43)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 94)));
    EXPECT_TRUE(is_track(kvl_test::read_pixel(290, 97)));
    // 300 - 17 = 283 is the bar's left edge, so column 281 lies beside it.
    EXPECT_FALSE(is_thumb(kvl_test::read_pixel(281, 60))) << "nothing drawn right of 17 pixels";

    b.setValue(1);
    draw(b);
    // Ends 32 pixels below the top: 204 .. 258.
    EXPECT_TRUE(is_track(kvl_test::read_pixel(290, 202)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 205)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 256)));
    EXPECT_TRUE(is_track(kvl_test::read_pixel(290, 260)));
}

TEST_F(Scrollbar, CapsEndTheLongBarAndTheThumbDarkensWhileDragged)
{
    // A skin without its atlas draws each cell as an opaque white quad: the
    // caps then differ from the translucent track by their alpha alone.
    kvl_test::temp_dir empty;
    kvl_test::log_capture log;
    std::unique_ptr<kvl_skin> skin;
    {
        kvl_singleton_ref<kvl_config> conf;
        // The config is shared, so the level is read first and put back once the skin has been
        // built.
        const long level = conf->getLong("/stability/", "loglevel", 1);
        conf->setLong("/stability/", "loglevel", 0); // no dialog for the missing atlas
        kvl_test::log_capture::scope quiet(log);
        skin = std::make_unique<kvl_skin>(wxString::FromUTF8(empty.path().string()));
        conf->setLong("/stability/", "loglevel", level);
    }
    kvl_test::services s;
    // s is declared after skin and thus destroyed before it, while the pointer it was given still
    // leads to a live skin.
    s.set(kvl_widget::sk, skin.get());

    kvl_scrollbar b;
    place_vertical(b, 300, 10, 290);
    b.set_percentage_of_visible_area(0.25f);
    // The 81 is half of the thumb's free travel, 216 - 54 = 162.
    b.setValue(0.5f); // thumb at 42 + 81 = 123 .. 177
    draw(b);
    // The caps reach from 10 to 42 and from 258 to 290; alpha 204 is 0.8 x 255, so samples on
    // either side of 42 and 258 tell cap from track.
    EXPECT_EQ(kvl_test::read_pixel(290, 12).a, 255) << "bottom cap";
    EXPECT_EQ(kvl_test::read_pixel(290, 40).a, 255);
    EXPECT_NEAR(kvl_test::read_pixel(290, 44).a, 204, 1) << "track, (1, 1, 1, 0.8)";
    EXPECT_NEAR(kvl_test::read_pixel(290, 256).a, 204, 1);
    EXPECT_EQ(kvl_test::read_pixel(290, 260).a, 255) << "top cap";
    EXPECT_EQ(kvl_test::read_pixel(290, 288).a, 255);
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 150)));
    EXPECT_NEAR(kvl_test::read_pixel(290, 150).a, 77, 1) << "(0, 0, 0, 0.3)";

    b.dragging = 1;
    draw(b);
    EXPECT_NEAR(kvl_test::read_pixel(290, 150).a, 128, 1) << "(0, 0, 0, 0.5) while dragged";

    place_vertical(b, 300, 10, 130); // too short for caps
    draw(b);
    // At 120 pixels the margin is 0, so the row where the cap was now shows the track.
    EXPECT_NE(kvl_test::read_pixel(290, 12).a, 255);
}

TEST_F(Scrollbar, ShortBarHasNoCapsAndUsesItsFullLength)
{
    kvl_scrollbar b;
    place_vertical(b, 300, 10, 130); // 120 pixels
    b.set_percentage_of_visible_area(0.5f);
    // Without caps the whole 120 pixels count: the thumb is 60 long and lies at 70 to 130 for
    // value 1, at 10 to 70 for value 0.
    b.setValue(1);
    draw(b);
    EXPECT_FALSE(b.is_large_enough_for_skin());
    EXPECT_DOUBLE_EQ(b.get_skin_margin(), 0.0);
    EXPECT_TRUE(is_track(kvl_test::read_pixel(290, 68)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 72)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 128)));
    b.setValue(0);
    draw(b);
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 11)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(290, 68)));
    EXPECT_TRUE(is_track(kvl_test::read_pixel(290, 72)));
}

TEST_F(Scrollbar, HorizontalBarLaysTheThumbAlongX)
{
    kvl_scrollbar b;
    b.horizontal = 1;
    b.set_box(BBOX(10, 0, 290, 1));
    // The bar grows from the origin towards higher y, so y 58 lies within 50 to 67. Along x the
    // numbers are those of the vertical bar: thumb from 42 to 96.
    origin_x = 0;
    origin_y = 50;
    b.set_percentage_of_visible_area(0.25f);
    b.setValue(0);
    draw(b);
    EXPECT_NEAR(b.getExtents().y2 - b.getExtents().y1, 17.0f, 0.01f);
    EXPECT_TRUE(is_track(kvl_test::read_pixel(40, 58)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(43, 58)));
    EXPECT_TRUE(is_thumb(kvl_test::read_pixel(94, 58)));
    EXPECT_TRUE(is_track(kvl_test::read_pixel(97, 58)));
}

TEST_F(Scrollbar, DragMovesByThePointerTravelSinceThePress)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_scrollbar b;
    place_vertical(b, 300, 10, 290);
    b.set_percentage_of_visible_area(0.25f);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 7);
    b.setValue(0.1f);
    show(b);
    owner.calls.clear();

    hover(290, 150);
    // At 0.1 the thumb covers about 58 to 112, so 150 is track. The press just fixes the point and
    // value that later drags are measured from.
    press(290, 150); // on the track above the thumb: no jump
    EXPECT_FLOAT_EQ(b.getValue(), 0.1f);
    drag(290, 258); // 108 pixels up
    EXPECT_EQ(b.dragging, 1);
    // Travel 0.75 x (280 - 64) = 162 pixels for the whole range.
    EXPECT_NEAR(b.getValue(), 0.1f + 108.0f / 162.0f, 1e-3);
    // Measured from the press at 150, not from the last drag: 110 pixels down would be 0.1 - 0.68,
    // which is cut off at 0.
    drag(290, 40); // down past the start
    EXPECT_FLOAT_EQ(b.getValue(), 0.0f);
    release();
    EXPECT_FLOAT_EQ(b.getValue(), 0.0f) << "a release sets nothing";
    EXPECT_EQ(b.dragging, 1) << "until the next hover";
    // The owner hears value_changed before the drag that caused it, so the bar's value is already
    // new when the drag arrives.
    EXPECT_EQ(owner.kinds(),
              (std::vector<int>{kvl_zs::hover, kvl_zs::press, kvl_cb::value_changed, kvl_zs::drag,
                                kvl_cb::value_changed, kvl_zs::drag, kvl_zs::release}));
    show(b);
    hover(290, 150);
    EXPECT_EQ(b.dragging, 0);

    // With everything visible there is no travel: drags keep the press value.
    b.set_percentage_of_visible_area(1.0f);
    b.setValue(0.3f);
    // With a travel of 0 pixels there is nothing to divide by, so the press value 0.3 must come
    // back unchanged whatever the distance.
    ZEIGERSTATUS zs{290, 100, kvl_zs::press, 0};
    b.pointer_callback(zs);
    zs = ZEIGERSTATUS{290, 250, kvl_zs::drag, 0};
    EXPECT_FLOAT_EQ(b.translateToScrollbarPosition(zs), 0.3f);
    b.pointer_callback(zs);
    EXPECT_FLOAT_EQ(b.getValue(), 0.3f);
}

TEST_F(Scrollbar, WheelStepsWithTheHiddenShareWhileInside)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_scrollbar b;
    place_vertical(b, 300, 10, 290);
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 7);
    show(b);
    point(290, 150);
    kvl_singleton_ref<kvl_config> conf;
    struct row {
        const char* what;
        float share;
        int rotation;
        bool reversed;
        float delta;
    };
    // The step is 0.1 times the hidden share: half visible gives 0.05, a tenth visible 0.09, all
    // visible 0. The owner is still told of a change in the last case, although the value stays.
    const row rows[] = {
        {"up, half visible", 0.5f, 120, false, 0.05f}, {"down, half visible", 0.5f, -120, false, -0.05f},
        {"reversed up", 0.5f, 120, true, -0.05f},      {"reversed down", 0.5f, -120, true, 0.05f},
        {"a tenth visible", 0.1f, 120, false, 0.09f},  {"all visible", 1.0f, 120, false, 0.0f},
    };
    for (const row& r : rows) {
        conf->setBool("/windows/misc/", "reverse_mousewheel", r.reversed);
        b.set_percentage_of_visible_area(r.share);
        b.setValue(0.5f);
        owner.calls.clear();
        EXPECT_EQ(b.event_happened(wheel(r.rotation)), consumed) << r.what;
        EXPECT_NEAR(b.getValue(), 0.5f + r.delta, 1e-6) << r.what;
        EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::value_changed}))
            << "no wheel record of its own: " << r.what;
    }
    conf->setBool("/windows/misc/", "reverse_mousewheel", false);

    b.set_percentage_of_visible_area(0.5f);
    b.setValue(0.5f);
    point(100, 150); // outside the bar
    // The frame after moving the pointer lets the bar find out that it is no longer under it; the
    // event is still answered with consumed.
    show(b);
    EXPECT_EQ(b.event_happened(wheel(120)), consumed);
    EXPECT_FLOAT_EQ(b.getValue(), 0.5f) << "wheel turns outside the bar are ignored";
}

TEST_F(Scrollbar, HoveredBarConsumesEveryMouseEventUntilLeft)
{
    leftover_mouse rest;
    kvl_scrollbar b;
    place_vertical(b, 300, 10, 290);
    b.set_percentage_of_visible_area(0.5f);
    show(b);
    hover(290, 150);
    // Events are sent through the shared receiver, not to the bar itself, so rest.seen counts what
    // the bar lets pass.
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(wheel(120));
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(wxMouseEvent(wxEVT_LEFT_DOWN));
    EXPECT_FLOAT_EQ(b.getValue(), 0.55f);
    EXPECT_EQ(rest.seen, 0);

    wxKeyEvent up(wxEVT_CHAR);
    // From 0.55 one arrow step adds 0.01.
    up.m_keyCode = WXK_UP;
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(
        kvl_wxkeyevent(up, kvl_wxkeyevent::character));
    EXPECT_FLOAT_EQ(b.getValue(), 0.56f) << "arrow keys step like a slider's";

    // Hovering outside makes the bar give up the events, so the same wheel turn now reaches rest
    // and the value stays.
    hover(100, 150);
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(wheel(120));
    EXPECT_EQ(rest.seen, 1);
    EXPECT_FLOAT_EQ(b.getValue(), 0.56f);
}

TEST_F(Scrollbar, RemoteValuesArriveOverLoopbackAndBadOnesAreRefused)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_scrollbar b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 7);
    kvl_oscwire::osc_wire wire("/kvl/test/scroll");
    auto send = [&](float v) { return b.osc_handler(wire.send_values(v), wxString()); };
    EXPECT_TRUE(send(0.3f));
    EXPECT_FLOAT_EQ(b.getValue(), 0.3f);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::value_changed}));
    owner.calls.clear();
    // A refused value still returns true, so the message counts as handled, but the bar's value
    // stays and the owner is not called.
    EXPECT_TRUE(send(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(send(-std::numeric_limits<float>::infinity()));
    EXPECT_FLOAT_EQ(b.getValue(), 0.3f);
    EXPECT_TRUE(owner.calls.empty());
}
