// Sliders on a real canvas: values from every route in (setValue, remote OSC
// messages over loopback, pointer, wheel, keys, files), the records their
// owner receives, the active box, drops onto facets and sliders, and drawing.
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>
#include <tinyxml.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "support/kvl_test_log.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/input_events.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_slider.h"
#include "widgets/osc_wire.h"
#include "widgets/scene_fixture.h"

using kvl_scenetest::probe;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using kvl_oscwire::osc_wire;
using kvl_scenetest::key;
using kvl_scenetest::wheel;

// Adds a pretend Shift key and pixel units to the scene, so slider boxes, pointer positions and
// the pixels read back share one scale.
class Slider : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        // The lambda captures nothing; it can read shift only because that member is static. For
        // the same reason shift is reset here, or the value would carry over from the previous
        // test.
        kvl_key_state_query = [](wxKeyCode k) { return k == WXK_SHIFT && shift; };
        shift = false;
        interface_projection(units::pixels);
    }
    void TearDown() override
    {
        kvl_key_state_query = nullptr;
        scene::TearDown();
    }

    // Values of the kind-4 records among the owner's calls.
    static std::vector<float> set_values(const probe& owner)
    {
        std::vector<float> v;
        // Pointer notices arrive at the same owner, so they are filtered out here. The kind is
        // cast to int before it is compared with the callback constant.
        for (const auto& c : owner.calls)
            if (int(c.kind) == kvl_cb::value_changed)
                v.push_back(c.value);
        return v;
    }

    static inline bool shift = false;
};

} // namespace

TEST_F(Slider, NewSliderHoldsHalfAndEverySetValueIsReported)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider s;
    EXPECT_FLOAT_EQ(s.getValue(), 0.5f);
    EXPECT_EQ(s.getType(), kvl_wt::slider);
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 12);

    struct row {
        float in, stored;
    };
    // 0.7 comes twice on purpose: the second call changes nothing and must still send its record.
    // 1.5 and -0.2 are reported as the clamped 1 and 0, not as they came in.
    for (const row r : {row{1.5f, 1.0f}, row{-0.2f, 0.0f}, row{0.7f, 0.7f}, row{0.7f, 0.7f}}) {
        owner.calls.clear();
        s.setValue(r.in);
        EXPECT_FLOAT_EQ(s.getValue(), r.stored) << r.in;
        ASSERT_EQ(owner.calls.size(), 1u) << "one record per call, changed or not: " << r.in;
        EXPECT_EQ(owner.calls[0].id, 12.0f);
        EXPECT_FLOAT_EQ(owner.calls[0].value, r.stored);
        EXPECT_EQ(owner.calls[0].spare, 0.0f);
        EXPECT_EQ(int(owner.calls[0].kind), kvl_cb::value_changed);
    }
}

TEST_F(Slider, NonFiniteValuesAreRefusedOnEveryPath)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider s, linked;
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    s.transformwidgets_add(kvl_wptr<kvl_widget_transformset_member>(&linked));
    // The order matters: s already has linked as a member, so setting s moves linked by the same
    // difference. linked therefore gets its own start value afterwards, and that does not move s
    // back.
    s.setValue(0.3f);
    linked.setValue(0.6f);
    owner.calls.clear();

    // Infinity is refused and not clamped to an end of the range, although a finite value outside
    // the range is. NaN passes no comparison, so a plain clamp could not be relied on to catch it.
    for (float bad : {kNaN, kInf, -kInf}) {
        s.setValue(bad);
        // The same bad number goes in a second time as an event, since setValue has one overload
        // for a float and one for an event.
        t_event e;
        e.value = bad;
        e.raw = bad;
        e.kind = t_event::kind_set;
        e.source = t_event::source_midi;
        s.setValue(e);
        EXPECT_FLOAT_EQ(s.getValue(), 0.3f) << bad;
        EXPECT_FLOAT_EQ(linked.getValue(), 0.6f) << "a refused value moves no linked member: " << bad;
    }
    EXPECT_TRUE(owner.calls.empty()) << "nothing is reported for a refused value";

    // The step from 0.3 to 0.4 moves the linked slider from 0.6 to 0.7. A NaN that had slipped
    // into either stored value would spoil this difference.
    s.setValue(0.4f);
    EXPECT_NEAR(linked.getValue(), 0.7f, 1e-6) << "linking still works afterwards";
}

TEST_F(Slider, RemoteOscValuesOverLoopback)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider s;
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 5);
    osc_wire wire("/kvl/test/slider");
    using stream = osc::OutboundPacketStream;
    // handled and expect are independent. A number that is not finite is still handled, though it
    // changes nothing, while text or a missing argument is not handled at all.
    struct row {
        const char* what;
        std::function<void(stream&)> args;
        const char* idstring;
        bool handled;
        float expect; // NaN: unchanged (and no record)
    };
    // 1e300 fits no float but is finite, so it clamps to 1, while a true infinity is refused. With
    // the id string "xy" the value is the argument after the string.
    const row rows[] = {
        {"float", [](stream& p) { p << 0.25f; }, "", true, 0.25f},
        {"double", [](stream& p) { p << 0.75; }, "", true, 0.75f},
        {"int32", [](stream& p) { p << osc::int32(1); }, "", true, 1.0f},
        {"int64", [](stream& p) { p << osc::int64(0); }, "", true, 0.0f},
        {"above range", [](stream& p) { p << 3.5f; }, "", true, 1.0f},
        {"huge double", [](stream& p) { p << 1e300; }, "", true, 1.0f},
        {"below range", [](stream& p) { p << -7.0; }, "", true, 0.0f},
        {"after an id string", [](stream& p) { p << "xy" << 0.4f; }, "xy", true, 0.4f},
        {"float NaN", [](stream& p) { p << kNaN; }, "", true, kNaN},
        {"double infinity", [](stream& p) { p << std::numeric_limits<double>::infinity(); }, "", true, kNaN},
        {"float -infinity", [](stream& p) { p << -kInf; }, "", true, kNaN},
        {"NaN after an id string", [](stream& p) { p << "xy" << double(kNaN); }, "xy", true, kNaN},
        {"text", [](stream& p) { p << "loud"; }, "", false, kNaN},
        {"no argument", [](stream&) {}, "", false, kNaN},
    };
    for (const row& r : rows) {
        // No row expects 0.5, so a value still at 0.5 afterwards means untouched. The record this
        // call sends is cleared before the message goes out.
        s.setValue(0.5f);
        owner.calls.clear();
        const osc::ReceivedMessage& m = wire.send(r.args);
        EXPECT_EQ(s.osc_handler(m, wxString::FromUTF8(r.idstring)), r.handled) << r.what;
        // NaN never equals itself, so the marker for an unchanged value has to be asked for with
        // isnan.
        if (std::isnan(r.expect)) {
            EXPECT_FLOAT_EQ(s.getValue(), 0.5f) << r.what;
            EXPECT_TRUE(owner.calls.empty()) << r.what;
        } else {
            EXPECT_FLOAT_EQ(s.getValue(), r.expect) << r.what;
            ASSERT_EQ(owner.calls.size(), 1u) << r.what;
            EXPECT_EQ(int(owner.calls[0].kind), kvl_cb::value_changed) << r.what;
            EXPECT_FLOAT_EQ(owner.calls[0].value, r.expect) << r.what;
        }
    }
}

TEST_F(Slider, InfoQueryRepliesWithTheValue)
{
    // Opened before the query is sent, so the reply has somewhere to arrive, and declared outside
    // the block so that it outlives the slider.
    kvl_oscwire::reply_channel channel;
    {
        kvl_slider s;
        s.setValue(0.625f);
        osc_wire wire("/kvl/test/slider");
        EXPECT_TRUE(s.osc_handler(wire.send_values("info"), wxString()));
        kvl_oscwire::osc_reply reply;
        ASSERT_TRUE(reply.receive(channel.peer)) << "a bundle comes back";
        const osc::ReceivedMessage& m = reply.message();
        EXPECT_STREQ(m.AddressPattern(), "/kvl/reply");
        // The reply may carry other arguments, so the last float in it is taken. The start value
        // -1 lies outside the slider's range and cannot pass for an answer.
        float last = -1;
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it)
            if (it->IsFloat())
                last = it->AsFloat();
        EXPECT_FLOAT_EQ(last, 0.625f);
        EXPECT_FLOAT_EQ(s.getValue(), 0.625f) << "a query changes nothing";
    }
}

TEST_F(Slider, ClickAndDragFollowTheLongerSideOnScreen)
{
    // Projected extents may land a hair off whole pixels, and the value is cut
    // (not rounded) to three decimals: one step of 0.001 is allowed.
    constexpr float cut = 0.0011f;
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider s;
    s.set_box(BBOX(50, 100, 250, 120)); // 200 x 20 pixels, horizontal flag clear
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 8);
    show({&s});

    // The press alone sets nothing: the first value record comes with the first drag, where (150 -
    // 50) / 200 gives 0.5.
    press(100, 110);
    drag(150, 110);
    EXPECT_NEAR(s.getValue(), 0.5f, cut) << "x counts: the box is wider than high";
    drag(60, 115);
    EXPECT_NEAR(s.getValue(), 0.05f, cut);
    // 15 pixels left of the edge at 50 is within the margin, so the raw -0.075 is used and clamped
    // to 0.
    drag(35, 110); // left of the box, still near it
    EXPECT_FLOAT_EQ(s.getValue(), 0.0f);
    // 50 pixels past the right edge at 250. A clamp would have given 1, so the 0 that stays shows
    // that the event is ignored for the value.
    drag(300, 110); // beyond the 20 pixels around it
    EXPECT_FLOAT_EQ(s.getValue(), 0.0f) << "a drag far away leaves the value";
    drag(250, 110);
    EXPECT_NEAR(s.getValue(), 1.0f, cut);
    drag(200, 110);
    release();
    EXPECT_NEAR(s.getValue(), 0.75f, cut) << "the release sets the value too";
    // The pointer left the slider's box at x 35 (kind 3) while the slider kept
    // the drag.
    EXPECT_EQ(owner.kinds(),
              (std::vector<int>{kvl_zs::press, kvl_cb::value_changed, kvl_zs::drag, kvl_cb::value_changed,
                                kvl_zs::drag, kvl_zs::leave, kvl_cb::value_changed, kvl_zs::drag,
                                kvl_zs::drag, kvl_cb::value_changed, kvl_zs::drag, kvl_cb::value_changed,
                                kvl_zs::drag, kvl_cb::value_changed, kvl_zs::release}));
    // Six drags and a release make six values: the drag to 300 adds none, and 0.75 comes once from
    // the last drag and once from the release. Each value record goes out before the pointer
    // notice that caused it.
    const std::vector<float> values = set_values(owner);
    const std::vector<float> expect{0.5f, 0.05f, 0.0f, 1.0f, 0.75f, 0.75f};
    ASSERT_EQ(values.size(), expect.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expect[i], cut) << i;

    kvl_slider tall;
    tall.set_box(BBOX(300, 50, 320, 250)); // 20 x 200 pixels
    // The flag is set against the shape on purpose. The result is (100 - 50) / 200 = 0.25 along y.
    tall.horizontal = 1;
    show({&tall});
    click(310, 100);
    EXPECT_NEAR(tall.getValue(), 0.25f, cut) << "y counts, whatever the flag says";
}

TEST_F(Slider, PointerValueIsCutToThreeDecimals)
{
    kvl_slider s;
    // The extents are set by hand, so no drawing is needed. At 2500 pixels one pixel is 0.0004,
    // finer than the three decimals that are kept.
    s.extents = BBOX(0, 0, 2500, 10);
    struct row {
        int x;
        float expect;
    };
    // 2499 / 2500 is 0.9996 and must give 0.999, where rounding would give 1. 626 / 2500 is 0.2504
    // and is cut to 0.25, and a single pixel is cut to 0. Positions beyond either end are clamped
    // by update_value itself.
    for (const row r : {row{626, 0.25f}, row{2499, 0.999f}, row{2500, 1.0f}, row{-3, 0.0f}, row{2600, 1.0f},
                        row{1, 0.0f}}) {
        ZEIGERSTATUS zs{r.x, 5, kvl_zs::drag, 0};
        s.update_value(zs);
        EXPECT_FLOAT_EQ(s.getValue(), r.expect) << r.x;
    }
    s.setValue(0.4f);
    // With empty extents the length is zero, and dividing by it could give no usable value.
    s.extents = BBOX();
    ZEIGERSTATUS zs{10, 10, kvl_zs::drag, 0};
    s.update_value(zs);
    EXPECT_FLOAT_EQ(s.getValue(), 0.4f) << "never drawn: no length to measure, no value";
}

TEST_F(Slider, HoverGivesWheelAndKeysUntilThePointerLeaves)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    // Counts the key and mouse events that no hovered widget consumed, so the test can tell an
    // event that was swallowed from one that passed by.
    kvl_scenetest::leftover_input rest;
    kvl_slider s;
    s.set_box(BBOX(50, 100, 250, 120));
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 2);
    show({&s});

    hover(100, 110);
    EXPECT_TRUE(s.kvl_slider::key_receiver::mutual_receiver_is_receiving());
    EXPECT_TRUE(s.kvl_slider::mouse_receiver::mutual_receiver_is_receiving());
    // One wheel notch of 120 adds 0.01, and the left arrow takes the same 0.01 away again.
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(wheel(120));
    EXPECT_FLOAT_EQ(s.getValue(), 0.51f);
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(key(WXK_LEFT));
    EXPECT_FLOAT_EQ(s.getValue(), 0.5f);
    // Neither this key nor the mouse motion below means anything to the slider, yet both must stop
    // there and not reach the leftover counters.
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(key('a'));
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(wxMouseEvent(wxEVT_MOTION));
    EXPECT_EQ(rest.keys.seen, 0) << "every key is consumed while hovered";
    EXPECT_EQ(rest.mice.seen, 0) << "every mouse event is consumed while hovered";

    hover(350, 250); // onto the owner probe: the slider is left
    EXPECT_FALSE(s.kvl_slider::key_receiver::mutual_receiver_is_receiving());
    // The same kinds of event now pass the slider by: the value stays and each leftover counter
    // rises to 1.
    kvl_mutual_exclusive_eventreceiver<wxMouseEvent>::forward_event(wheel(120));
    kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(key(WXK_RIGHT));
    EXPECT_FLOAT_EQ(s.getValue(), 0.5f);
    EXPECT_EQ(rest.keys.seen, 1);
    EXPECT_EQ(rest.mice.seen, 1);
}

TEST_F(Slider, WheelStepsShiftAndReversedDirection)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider s;
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    // The configuration is shared through the singleton, so the reversed wheel setting would reach
    // later tests if it were not switched back after the loop.
    kvl_singleton_ref<kvl_config> conf;
    struct row {
        const char* what;
        float start;
        int rotation;
        bool shift, reversed;
        float expect;
    };
    // A step is 0.01, or 0.1 with Shift: 0.95 + 0.1 is clamped to 1, and reversed it gives 0.85. A
    // rotation of -240 still makes one step, so only the sign of the rotation counts, not its
    // size.
    const row rows[] = {
        {"up", 0.5f, 120, false, false, 0.51f},
        {"down", 0.5f, -120, false, false, 0.49f},
        {"shift up clamps", 0.95f, 120, true, false, 1.0f},
        {"reversed shift up", 0.95f, 120, true, true, 0.85f},
        {"reversed down", 0.5f, -240, false, true, 0.51f},
        {"down at the end", 0.0f, -120, false, false, 0.0f},
    };
    for (const row& r : rows) {
        conf->setBool("/windows/misc/", "reverse_mousewheel", r.reversed);
        s.setValue(r.start);
        owner.calls.clear();
        EXPECT_EQ(s.event_happened(wheel(r.rotation, r.shift)), consumed) << r.what;
        EXPECT_FLOAT_EQ(s.getValue(), r.expect) << r.what;
        // The value record comes first and a drag notice with the same value follows, even in the
        // row at the lower end where the value cannot move.
        ASSERT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::value_changed, kvl_zs::drag})) << r.what;
        EXPECT_FLOAT_EQ(owner.calls[0].value, r.expect) << r.what;
        EXPECT_FLOAT_EQ(owner.calls[1].value, r.expect) << r.what;
    }
    conf->setBool("/windows/misc/", "reverse_mousewheel", false);
    owner.calls.clear();
    EXPECT_EQ(s.event_happened(wxMouseEvent(wxEVT_MOTION)), consumed);
    EXPECT_TRUE(owner.calls.empty()) << "no rotation, no step";
}

TEST_F(Slider, ArrowKeysStepOnCharacterEventsOnly)
{
    kvl_slider s;
    struct row {
        const char* what;
        int code, kind;
        bool shift;
        float expect;
    };
    // Right and up add, left and down subtract. The key down and key up rows are consumed without
    // a step; otherwise one press of an arrow would move the value more than once.
    const row rows[] = {
        {"right", WXK_RIGHT, kvl_wxkeyevent::character, false, 0.51f},
        {"up", WXK_UP, kvl_wxkeyevent::character, false, 0.51f},
        {"down", WXK_DOWN, kvl_wxkeyevent::character, false, 0.49f},
        {"shift left", WXK_LEFT, kvl_wxkeyevent::character, true, 0.4f},
        {"shift up", WXK_UP, kvl_wxkeyevent::character, true, 0.6f},
        {"key down of right", WXK_RIGHT, kvl_wxkeyevent::key_down, false, 0.5f},
        {"key up of right", WXK_RIGHT, kvl_wxkeyevent::key_up, false, 0.5f},
        {"another key", 'x', kvl_wxkeyevent::character, false, 0.5f},
    };
    for (const row& r : rows) {
        s.setValue(0.5f);
        EXPECT_EQ(s.event_happened(key(r.code, r.kind, r.shift)), consumed) << r.what;
        EXPECT_FLOAT_EQ(s.getValue(), r.expect) << r.what;
    }
}

TEST_F(Slider, DoubleClickResetsThenForwardsTheClick)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider s;
    // 0.2 differs from the 0.5 a new slider holds, so the reset can be seen.
    s.setResetValue(0.2f);
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 4);
    ZEIGERSTATUS zs{0, 0, kvl_zs::double_click, 0};
    s.pointer_callback(zs);
    EXPECT_FLOAT_EQ(s.getValue(), 0.2f);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::value_changed, kvl_zs::double_click}));
    // The forwarded double click already carries the reset value, because the reset runs before
    // the notice goes out.
    EXPECT_FLOAT_EQ(owner.calls[1].value, 0.2f);
}

TEST_F(Slider, SmallSliderGrowsIntoItsActiveBoxAndReturns)
{
    kvl_slider s;
    // The boxes are assigned directly because set_box would make all three alike and leave the
    // slider active from the start, as the end of this test shows.
    s.box = BBOX(50, 100, 250, 110);
    s.active_box = BBOX(50, 100, 250, 140);
    show({&s});
    EXPECT_FALSE(s.is_active_bbox());

    click(100, 105);
    EXPECT_TRUE(s.is_active_bbox()) << "a release on an inactive slider activates it";
    EXPECT_FLOAT_EQ(s.getValue(), 0.5f) << "and does not set the value";
    EXPECT_EQ(s.normal_box, BBOX(50, 100, 250, 110));
    EXPECT_EQ(s.box, BBOX(50, 100, 250, 140));

    // Drawn again so that the pointer is measured against the enlarged box. y 130 lies outside the
    // old box, which ended at 110, and (200 - 50) / 200 gives 0.75.
    show({&s});
    click(200, 130);
    EXPECT_FLOAT_EQ(s.getValue(), 0.75f) << "active: a click sets the value";

    // A press on something else is what ends the active state; the box goes back to the normal one
    // saved on activation.
    ZEIGERSTATUS elsewhere{0, 0, kvl_zs::pressed_elsewhere, 0};
    s.pointer_callback(elsewhere);
    EXPECT_EQ(s.box, BBOX(50, 100, 250, 110));

    s.normal_box = BBOX(0, 0, 0, 5);
    s.go_active_bbox();
    s.normal_box = BBOX(0, 0, 0, 5); // no width: nothing to return to
    s.leave_active_bbox();
    EXPECT_EQ(s.box, BBOX(50, 100, 250, 140));

    kvl_slider placed;
    placed.set_box(BBOX(1, 2, 3, 4));
    EXPECT_TRUE(placed.is_active_bbox());
    // set_w and set_h move the far edges to the given numbers: x2 becomes 7, not 1 + 7. All three
    // boxes follow, so the slider remains active.
    placed.set_w(7);
    placed.set_h(9);
    EXPECT_EQ(placed.box, BBOX(1, 2, 7, 9));
    EXPECT_EQ(placed.normal_box, placed.box);
    EXPECT_EQ(placed.active_box, placed.box);
}

TEST_F(Slider, SavesAndLoadsSliderElement)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider a;
    a.set_box(BBOX(1, 2, 3, 4));
    a.setValue(0.3f);
    TiXmlElement parent("Parent");
    a.save(parent);
    TiXmlElement* e = parent.FirstChildElement("Slider");
    ASSERT_NE(e, nullptr);
    double v = -1;
    ASSERT_EQ(e->QueryDoubleAttribute("value", &v), TIXML_SUCCESS);
    EXPECT_NEAR(v, 0.3, 1e-6);
    EXPECT_EQ(e->Attribute("loval"), nullptr) << "the range is never written";
    ASSERT_NE(e->FirstChildElement("InnerWidget"), nullptr);

    // save leaves the range out, so it is added by hand to show that load accepts one when it is
    // there.
    e->SetAttribute("loval", "0");
    e->SetAttribute("hival", "100");
    kvl_slider b;
    b.set_callback(kvl_wptr<kvl_widget>(&owner), 6);
    b.load(*e, 0);
    EXPECT_FLOAT_EQ(b.getValue(), 0.3f);
    EXPECT_EQ(b.getLimit(), wxRealPoint(0, 100));
    EXPECT_FLOAT_EQ(b.box.x2, 3.0f);
    EXPECT_EQ(owner.kinds(), (std::vector<int>{kvl_cb::value_changed}));

    struct row {
        const char* what;
        const char* xml;
        float value;
        wxRealPoint range;
    };
    // All rows load into the same slider, so each one starts from what the row before left and
    // their order matters. A range is taken only when both ends are present and finite, and a
    // reversed one is put in order. A value of nan is skipped, while 1e300 is clamped to 1.
    const row rows[] = {
        {"no value", "<Slider/>", 0.3f, wxRealPoint(0, 100)},
        {"only loval", "<Slider value=\"0.6\" loval=\"-5\"/>", 0.6f, wxRealPoint(0, 100)},
        {"only hival", "<Slider hival=\"9\"/>", 0.6f, wxRealPoint(0, 100)},
        {"value not a number", "<Slider value=\"nan\"/>", 0.6f, wxRealPoint(0, 100)},
        {"value beyond float", "<Slider value=\"1e300\"/>", 1.0f, wxRealPoint(0, 100)},
        {"range not finite", "<Slider loval=\"-inf\" hival=\"inf\"/>", 1.0f, wxRealPoint(0, 100)},
        {"reversed range", "<Slider value=\"0\" loval=\"10\" hival=\"-10\"/>", 0.0f, wxRealPoint(-10, 10)},
    };
    for (const row& r : rows) {
        TiXmlDocument doc;
        doc.Parse(r.xml);
        ASSERT_NE(doc.RootElement(), nullptr) << r.what;
        b.load(*doc.RootElement(), 0);
        EXPECT_FLOAT_EQ(b.getValue(), r.value) << r.what;
        EXPECT_EQ(b.getLimit(), r.range) << r.what;
        // Also holds after the infinite range, which would have made the real value infinite or
        // NaN had it been stored.
        EXPECT_TRUE(std::isfinite(b.getRealValue())) << r.what;
    }
}

// Track, bar and marker in pixels: blending is off, so the translucent marker
// shows as white.
TEST_F(Slider, DrawsTrackBarAndMarker)
{
    struct row {
        const char* what;
        BBOX box;
        uint8_t horizontal;
        float value;
        // The span is half open: marker_from is the first white pixel and marker_to the first one
        // after it.
        int marker_from, marker_to; // along the value axis, pixels
    };
    // The marker ends where the value lies: 50 + 0.5 x 200 = 150, 50 + 0.5 x 40 = 70, and upwards
    // 50 + 0.25 x 200 = 100. At 0 it would fall before the start, so it is pushed inside to 50 to
    // 60.
    const row rows[] = {
        {"200 x 20", BBOX(50, 100, 250, 120), 1, 0.5f, 140, 150},
        {"200 x 5", BBOX(50, 100, 250, 105), 1, 0.5f, 145, 150},
        {"40 x 1", BBOX(50, 100, 90, 101), 1, 0.5f, 67, 70},
        {"marker stays inside at 0", BBOX(50, 100, 250, 120), 1, 0.0f, 50, 60},
        {"vertical", BBOX(100, 50, 120, 250), 0, 0.25f, 97, 100},
    };
    const kvl_test::rgba white{255, 255, 255, 255};
    const kvl_test::rgba orange{255, 161, 0, 255};
    const kvl_test::rgba grey{115, 115, 115, 255};
    for (const row& r : rows) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        kvl_slider s;
        s.horizontal = r.horizontal;
        s.set_box(r.box);
        s.setValue(r.value);
        s.render();
        // Samples along the value axis. Across it the horizontal case reads at y1, the only row
        // that a box one pixel high has.
        auto at = [&](int along) {
            kvl_test::rgba p = r.horizontal ? kvl_test::read_pixel(along, int(r.box.y1))
                                            : kvl_test::read_pixel(int(r.box.x1) + 2, along);
            p.a = 255; // colour only: the marker's alpha is written as it is
            return p;
        };
        const int start = int(r.horizontal ? r.box.x1 : r.box.y1);
        const int end = int(r.horizontal ? r.box.x2 : r.box.y2);
        EXPECT_EQ(at(r.marker_from), white) << r.what;
        EXPECT_EQ(at(r.marker_to - 1), white) << r.what;
        // With the marker at the very start there is no bar before it, and the pixel there would
        // be background.
        if (r.marker_from > start) {
            EXPECT_EQ(at(r.marker_from - 1), orange) << r.what;
        }
        EXPECT_EQ(at(r.marker_to), grey) << r.what;
        EXPECT_EQ(at(end - 1), grey) << r.what;
        // One pixel past the edge coordinate, so the boundary pixel itself is left out of the
        // check.
        EXPECT_EQ(at(end + 1), (kvl_test::rgba{0, 0, 0, 255})) << r.what;
    }
}

TEST_F(Slider, HoveredSliderIsDrawnBrighter)
{
    kvl_slider s;
    s.set_box(BBOX(50, 100, 250, 120));
    s.horizontal = 1;
    // At 0 the marker stays at the left end, so x 200 lies on the bare track and shows its grey.
    s.setValue(0);
    s.render();
    EXPECT_EQ(kvl_test::read_pixel(200, 110).r, 115);
    // Being registered as the receiver is what the drawing takes for hovered, so no pointer needs
    // to move here.
    s.register_for_receiving(1);
    s.render();
    EXPECT_EQ(kvl_test::read_pixel(200, 110).r, 126) << "0.45 x 1.1 of 255";
    // Gives the reception back before the slider goes out of scope.
    s.register_for_receiving(0);
}

TEST_F(Slider, SetIncrementAndDecrementEventsAllSetTheEventsValue)
{
    probe& owner = add(kvl_wt::panel, BBOX(390, 290, 399, 299));
    kvl_slider s;
    s.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    const struct {
        int32_t kind;
        // The value of an event is the target whatever its kind: 0.75 as an increment on 0.25
        // gives 0.75 and not 1, and the decrement with 0.1 gives 0.1 and not 0.65.
        float value;
    } rows[] = {
        {t_event::kind_set, 0.25f}, {t_event::kind_increment, 0.75f}, {t_event::kind_decrement, 0.1f}};
    for (const auto& r : rows) {
        owner.calls.clear();
        t_event e;
        e.value = r.value;
        // raw holds the same position on the MIDI scale up to 127, for example 31.75 for 0.25. The
        // stored result follows value, not raw.
        e.raw = r.value * 127;
        e.kind = r.kind;
        e.source = t_event::source_midi;
        s.setValue(e);
        EXPECT_FLOAT_EQ(s.getValue(), r.value) << "kind " << r.kind;
        EXPECT_EQ(set_values(owner), std::vector<float>{r.value}) << "kind " << r.kind;
    }
}
