// Receiver widgets that hand remote values to their owner after a settle
// delay, and map facets that turn a drop into a mapping line.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/kvl_event.h"
#include "io/kvl_ioreceiver_widget.h"
#include "io/kvl_mapfacet.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Stands in for the widget at the other end of a callback or a mapping. It keeps the callbacks in
// order of arrival, and its type can be chosen because the defaults of a mapping line depend on
// the target's type.
class owner_probe : public kvl_widget {
public:
    explicit owner_probe(kvl_wtype t = 22) : type(t) {}
    kvl_wtype getType() override { return type; }
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }
    kvl_wtype type;
    std::vector<KVL_CALLBACK> calls;
};

// Gives each test a registry and a clock that moves just when advance() is called, so delays can
// be checked to the millisecond.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvl_widget::mr = new kvl_widgetregistry();
        // Starting above zero lets a time stamp taken from the clock be told from one that was
        // left at 0.
        kvl_widget::millis = 5000;
        kvl_widget::millis_double = 5000;
    }
    void TearDown() override
    {
        // The widgets go before the registry, so that their destructors still find kvl_widget::mr
        // in place.
        widgets.clear();
        delete kvl_widget::mr;
        kvl_widget::mr = nullptr;
        kvl_widget::millis = 0;
        kvl_widget::millis_double = 0;
    }
    // Moves both forms of the clock together, since code may read either of them and must not see
    // two different times.
    static void advance(int64_t ms)
    {
        kvl_widget::millis = kvl_widget::millis + ms;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
    }
    // The fixture owns the widget and the caller gets a plain reference. It stays valid as more
    // widgets are made, because a growing vector moves the pointers and not the widgets.
    template <class T, class... A> T& make(A&&... a)
    {
        auto w = std::make_unique<T>(std::forward<A>(a)...);
        T& ref = *w;
        widgets.push_back(std::move(w));
        return ref;
    }
    std::vector<std::unique_ptr<kvl_widget>> widgets;
};

using IoReceiver = Registry;
using MapFacet = Registry;

} // namespace

TEST_F(IoReceiver, ValueWaitsForTheSettleDelayThenReachesOwnerOnceUnclamped)
{
    owner_probe& owner = make<owner_probe>();
    kvl_ioreceiver_widget& r = make<kvl_ioreceiver_widget>(10);
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 40);
    EXPECT_EQ(r.getType(), 37);

    r.setValue(1.5f);
    EXPECT_FLOAT_EQ(r.getValue(), 0.0f) << "nothing is applied on arrival";
    // The comparison is strict: with a delay of 10 a frame at 10 ms does nothing and the one at 11
    // ms delivers.
    advance(10);
    r.before_render_frame();
    EXPECT_TRUE(owner.calls.empty()) << "exactly the delay is not yet more than it";
    advance(1);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 40.0f);
    EXPECT_FLOAT_EQ(owner.calls[0].value, 1.5f) << "the owner gets the value as received";
    EXPECT_EQ(owner.calls[0].kind, 4.0f);
    // The two results differ on purpose: the owner receives 1.5 while the widget stores 1.0, so
    // clamping before the callback would break the check above.
    EXPECT_FLOAT_EQ(r.getValue(), 1.0f) << "the widget's own value is clamped";

    advance(100);
    r.before_render_frame();
    EXPECT_EQ(owner.calls.size(), 1u) << "a value is applied once";
}

TEST_F(IoReceiver, NewerValueRestartsTheWaitAndOnlyTheLastIsApplied)
{
    owner_probe& owner = make<owner_probe>();
    kvl_ioreceiver_widget& r = make<kvl_ioreceiver_widget>(100);
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 1);
    r.setValue(0.2f);
    advance(80);
    r.before_render_frame();
    // The second value comes at 80 ms. At 160 ms the first would be overdue but the second is 80
    // ms old, so nothing goes out; at 190 ms it is 110 ms old and passes the delay of 100.
    r.setValue(0.7f);
    advance(80);
    r.before_render_frame();
    EXPECT_TRUE(owner.calls.empty());
    advance(30);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_FLOAT_EQ(owner.calls[0].value, 0.7f);
}

TEST_F(IoReceiver, EventsArriveThroughTheValuePathAndNonFiniteValuesAreDropped)
{
    owner_probe& owner = make<owner_probe>();
    kvl_ioreceiver_widget& r = make<kvl_ioreceiver_widget>(0);
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 2);

    // The event's raw number and increment kind have no effect here: the owner gets 0.25 as an
    // absolute value, not a step added to the current one.
    t_event e;
    e.value = 0.25f;
    e.raw = 99;
    e.kind = t_event::kind_increment;
    r.setValue(e);
    r.setValue(std::numeric_limits<float>::quiet_NaN());
    r.setValue(std::numeric_limits<float>::infinity());
    // One frame after all three calls is enough, since a dropped value neither replaces 0.25 nor
    // cancels its wait.
    advance(1);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_FLOAT_EQ(owner.calls[0].value, 0.25f) << "NaN and infinity never replace a value";

    // The earlier value has been applied by now, so this checks that an infinity with nothing
    // pending does not start a delivery of its own.
    r.setValue(-std::numeric_limits<float>::infinity());
    advance(1);
    r.before_render_frame();
    EXPECT_EQ(owner.calls.size(), 1u);
}

TEST_F(IoReceiver, WithoutTargetTheValueIsStillApplied)
{
    // No set_callback here: the missing target must not stop the widget from taking the value
    // itself.
    kvl_ioreceiver_widget& r = make<kvl_ioreceiver_widget>(5);
    r.setValue(0.6f);
    advance(6);
    EXPECT_NO_THROW(r.before_render_frame());
    EXPECT_FLOAT_EQ(r.getValue(), 0.6f);
}

TEST_F(IoReceiver, RegistryFramePassDeliversWithoutOwnerHelp)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("the frame pass needs a GL context");
    kvl_test::gl_context gl(32, 32);
    ASSERT_TRUE(gl.ok());
    kvl_glstate_forget_all();
    owner_probe& owner = make<owner_probe>();
    kvl_ioreceiver_widget& r = make<kvl_ioreceiver_widget>(10);
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 10000);
    r.setValue(0.5f);
    advance(11);
    // No before_render_frame call in this test: the registry's own pass has to reach the receiver,
    // or remote values would stay pending in the running program.
    kvl_widget::mr->render();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 10000.0f);
}

// ---------------------------------------------------------------- facets

namespace {

// The defaults of -1 mark an attribute that the line does not have, which matters because 0 is a
// valid value for keyA, delta and time.
struct line_attrs {
    int keyA = -1, keyB = -1, type = -1;
    std::string receiver;
    double delta = -1, time = -1;
};

// TinyXML's query calls leave their target alone when the attribute is absent, so the defaults
// survive. A null line gives all defaults instead of a crash.
line_attrs read_line(const TiXmlElement* l)
{
    line_attrs a;
    if (!l)
        return a;
    l->QueryIntAttribute("keyA", &a.keyA);
    l->QueryIntAttribute("keyB", &a.keyB);
    l->QueryIntAttribute("type", &a.type);
    l->QueryDoubleAttribute("delta", &a.delta);
    l->QueryDoubleAttribute("time", &a.time);
    // Attribute() returns null for a missing name, and a std::string must not be assigned from
    // null.
    if (const char* r = l->Attribute("receiver"))
        a.receiver = r;
    return a;
}

} // namespace

TEST_F(MapFacet, EntryGetsKeysAddressAndDefaultsByInputAndWidgetKind)
{
    // Input and target decide together. A keyboard on a slider or track gets type 8 with a step of
    // 0.1, MIDI on a choice gets type 3, and the remaining rows fall to type 1 with both numbers
    // at 0, a keyboard on a choice among them.
    const struct {
        kvl_mapfacet::iotype io;
        kvl_wtype target;
        int type;
        double delta, time;
    } rows[] = {
        {kvl_mapfacet::io_keyboard, kvl_wt::slider, 8, 0.1, 100},
        {kvl_mapfacet::io_keyboard, 10 /* track */, 8, 0.1, 100},
        {kvl_mapfacet::io_midi, kvl_wt::choice, 3, 0, 100},
        {kvl_mapfacet::io_dmx, kvl_wt::button, 1, 0, 0},
        {kvl_mapfacet::io_midi, kvl_wt::slider, 1, 0, 0},
        {kvl_mapfacet::io_keyboard, kvl_wt::choice, 1, 0, 0},
    };
    for (const auto& r : rows) {
        kvl_iomaptable table;
        kvl_mapfacet& f = make<kvl_mapfacet>(&table, r.io, kvl_mapfacet::fc_button, 0, 65);
        owner_probe& target = make<owner_probe>(r.target);
        // The static name is what ends up as the line's receiver.
        target.setStatic("/kvl/track/1/fader");
        f.createEntry(kvl_wptr<kvl_widget>(&target));
        ASSERT_EQ(table.line_count(), 1u) << r.io << "/" << r.target;
        const line_attrs a = read_line(table.line(0));
        EXPECT_EQ(a.keyA, 0);
        EXPECT_EQ(a.keyB, 65);
        EXPECT_EQ(a.receiver, "/kvl/track/1/fader");
        EXPECT_EQ(a.type, r.type) << r.io << "/" << r.target;
        EXPECT_DOUBLE_EQ(a.delta, r.delta) << r.io << "/" << r.target;
        EXPECT_DOUBLE_EQ(a.time, r.time) << r.io << "/" << r.target;
    }
}

TEST_F(MapFacet, MappingTheSameWidgetTwiceLeavesOneLineAndKeepsOthers)
{
    kvl_iomaptable table;
    kvl_mapfacet& f = make<kvl_mapfacet>(&table, kvl_mapfacet::io_midi, kvl_mapfacet::fc_fader, 1, 7);
    kvl_mapfacet& g = make<kvl_mapfacet>(&table, kvl_mapfacet::io_midi, kvl_mapfacet::fc_fader, 1, 8);
    owner_probe& a = make<owner_probe>(kvl_wt::slider);
    owner_probe& b = make<owner_probe>(kvl_wt::slider);
    a.setStatic("/kvl/a");
    b.setStatic("/kvl/b");
    f.createEntry(kvl_wptr<kvl_widget>(&a));
    f.createEntry(kvl_wptr<kvl_widget>(&b));
    g.createEntry(kvl_wptr<kvl_widget>(&a));
    // Repeats the first mapping. The table held a on 7, b on 7 and a on 8; the first of these goes
    // and the new one is appended, which leaves b on 7, a on 8 and a on 7. Key and receiver must
    // both match for a line to be replaced.
    f.createEntry(kvl_wptr<kvl_widget>(&a));
    ASSERT_EQ(table.line_count(), 3u);
    EXPECT_EQ(read_line(table.line(0)).receiver, "/kvl/b");
    EXPECT_EQ(read_line(table.line(1)).keyB, 8);
    const line_attrs last = read_line(table.line(2));
    EXPECT_EQ(last.keyB, 7);
    EXPECT_EQ(last.receiver, "/kvl/a") << "the newest line replaces the older equal one";
}

TEST_F(MapFacet, NoAddressNoHandlerOrGoneTargetAddsNothing)
{
    kvl_iomaptable table;
    kvl_mapfacet& f = make<kvl_mapfacet>(&table, kvl_mapfacet::io_keyboard, kvl_mapfacet::fc_button, 0, 1);
    owner_probe& nameless = make<owner_probe>(kvl_wt::button);
    f.createEntry(kvl_wptr<kvl_widget>(&nameless)); // no static name, no resolver
    EXPECT_EQ(table.line_count(), 0u);

    // This facet has no table to write to, so the call must end quietly even though the target has
    // an address.
    kvl_mapfacet& loose =
        make<kvl_mapfacet>(nullptr, kvl_mapfacet::io_keyboard, kvl_mapfacet::fc_button, 0, 1);
    owner_probe& named = make<owner_probe>(kvl_wt::button);
    named.setStatic("/kvl/named");
    EXPECT_NO_THROW(loose.createEntry(kvl_wptr<kvl_widget>(&named)));

    kvl_wptr<kvl_widget> gone;
    {
        // Made on the stack and not through make(), so that it is destroyed at the end of the
        // block while the weak pointer lives on.
        owner_probe temp;
        gone = kvl_wptr<kvl_widget>(&temp);
    }
    // A vanished target throws, unlike a nameless one, which is passed over in silence. The table
    // must be unchanged after the throw.
    EXPECT_THROW(f.createEntry(gone), std::runtime_error);
    EXPECT_EQ(table.line_count(), 0u);
}

TEST_F(MapFacet, EventsAndHoversRestartTheFlash)
{
    kvl_mapfacet& f = make<kvl_mapfacet>(nullptr, kvl_mapfacet::io_dmx, kvl_mapfacet::fc_dmxchannel, 0, 3);
    owner_probe& owner = make<owner_probe>();
    f.set_callback(kvl_wptr<kvl_widget>(&owner), 5);
    f.eventhappened(0.75f);
    EXPECT_FLOAT_EQ(f.last_value, 0.75f);
    EXPECT_EQ(f.last_event_time, 5000);
    advance(200);
    ZEIGERSTATUS zs{1, 1, -2, -1};
    // The hover stamps both times with the current clock, 5000 + 200. The owner has one call after
    // the event and the hover together, with the -2 of the pointer status as its kind.
    f.pointer_callback(zs);
    EXPECT_EQ(f.last_event_time, 5200);
    EXPECT_EQ(f.hover_start_time, 5200);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].kind, -2.0f);
}
