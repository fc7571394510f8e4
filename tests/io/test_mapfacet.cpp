// Map facets: a drop onto a facet becomes a mapping line from the facet's key
// pair to the dropped control, with the defaults of its input and widget kind.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/kvl_mapfacet.h"
#include "io/io_table_handler.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_widget.h"

namespace {

// A widget of any type code that records its callbacks.
class owner_probe : public kvl_frametest::probe {
public:
    explicit owner_probe(kvl_wtype t = kvl_wt::panel) : type(t) {}
    kvl_wtype getType() override { return type; }
    kvl_wtype type;
};

class MapFacet : public kvl_frametest::FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        set_clock(5000);
    }
    template <class T, class... A> T& add(A&&... a) { return *make<T>(std::forward<A>(a)...); }
    static void advance(int64_t ms) { set_clock(double(kvl_widget::millis.load() + ms)); }
};

struct line_attrs {
    int keyA = -1, keyB = -1, type = -1;
    std::string receiver;
    double delta = -1, time = -1;
};

line_attrs read_line(const TiXmlElement& e)
{
    line_attrs a;
    const TiXmlElement* l = &e;
    l->QueryIntAttribute("keyA", &a.keyA);
    l->QueryIntAttribute("keyB", &a.keyB);
    l->QueryIntAttribute("type", &a.type);
    l->QueryDoubleAttribute("delta", &a.delta);
    l->QueryDoubleAttribute("time", &a.time);
    if (const char* r = l->Attribute("receiver"))
        a.receiver = r;
    return a;
}

} // namespace

TEST_F(MapFacet, EntryGetsKeysAddressAndDefaultsByInputAndWidgetKind)
{
    const struct {
        kvl_mapfacet::iotype io;
        kvl_wtype target;
        int type;
        double delta, time;
    } rows[] = {
        {kvl_mapfacet::io_keyboard, kvl_wt::slider, 8, 0.1, 100},
        {kvl_mapfacet::io_keyboard, kvl_wt::track, 8, 0.1, 100},
        {kvl_mapfacet::io_midi, kvl_wt::choice, 3, 0, 100},
        {kvl_mapfacet::io_dmx, kvl_wt::button, 1, 0, 0},
        {kvl_mapfacet::io_midi, kvl_wt::slider, 1, 0, 0},
        {kvl_mapfacet::io_keyboard, kvl_wt::choice, 1, 0, 0},
    };
    for (const auto& r : rows) {
        kvl_test::table_handler table;
        kvl_mapfacet& f = add<kvl_mapfacet>(&table, r.io, kvl_mapfacet::fc_button, nullptr, 0, 65);
        owner_probe& target = add<owner_probe>(r.target);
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
    kvl_test::table_handler table;
    kvl_mapfacet& f = add<kvl_mapfacet>(&table, kvl_mapfacet::io_midi, kvl_mapfacet::fc_fader, nullptr, 1, 7);
    kvl_mapfacet& g = add<kvl_mapfacet>(&table, kvl_mapfacet::io_midi, kvl_mapfacet::fc_fader, nullptr, 1, 8);
    owner_probe& a = add<owner_probe>(kvl_wt::slider);
    owner_probe& b = add<owner_probe>(kvl_wt::slider);
    a.setStatic("/kvl/a");
    b.setStatic("/kvl/b");
    f.createEntry(kvl_wptr<kvl_widget>(&a));
    f.createEntry(kvl_wptr<kvl_widget>(&b));
    g.createEntry(kvl_wptr<kvl_widget>(&a));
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
    kvl_test::table_handler table;
    kvl_mapfacet& f = add<kvl_mapfacet>(&table, kvl_mapfacet::io_keyboard, kvl_mapfacet::fc_button, nullptr, 0, 1);
    owner_probe& nameless = add<owner_probe>(kvl_wt::button);
    f.createEntry(kvl_wptr<kvl_widget>(&nameless)); // no static name, no resolver
    EXPECT_EQ(table.line_count(), 0u);

    kvl_mapfacet& loose =
        add<kvl_mapfacet>(nullptr, kvl_mapfacet::io_keyboard, kvl_mapfacet::fc_button, nullptr, 0, 1);
    owner_probe& named = add<owner_probe>(kvl_wt::button);
    named.setStatic("/kvl/named");
    EXPECT_NO_THROW(loose.createEntry(kvl_wptr<kvl_widget>(&named)));

    kvl_wptr<kvl_widget> gone;
    {
        owner_probe temp;
        gone = kvl_wptr<kvl_widget>(&temp);
    }
    EXPECT_THROW(f.createEntry(gone), std::runtime_error);
    EXPECT_EQ(table.line_count(), 0u);
}

TEST_F(MapFacet, EventsAndHoversRestartTheFlash)
{
    kvl_mapfacet& f = add<kvl_mapfacet>(nullptr, kvl_mapfacet::io_dmx, kvl_mapfacet::fc_dmxchannel, nullptr, 0, 3);
    owner_probe& owner = add<owner_probe>();
    f.set_callback(kvl_wptr<kvl_widget>(&owner), 5);
    f.eventhappened(0.75f);
    EXPECT_FLOAT_EQ(f.last_value, 0.75f);
    EXPECT_EQ(f.last_event_time, 5000);
    advance(200);
    ZEIGERSTATUS zs{1, 1, kvl_zs::hover, -1};
    f.pointer_callback(zs);
    EXPECT_EQ(f.last_event_time, 5200);
    EXPECT_EQ(f.hover_start_time, 5200);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].kind, kvl_zs::hover);
}

TEST_F(MapFacet, APatchIsReachedThroughTheSetAtItsPlaceByButtonsAndKeysOnly)
{
    kvl_iobase::services.patch_position_in_set = [](kvl_widget&) { return 4; };
    const struct {
        kvl_mapfacet::iotype io;
        kvl_mapfacet::fc_controltype ct;
        int type;
        double delta;
    } rows[] = {
        {kvl_mapfacet::io_midi, kvl_mapfacet::fc_fader, 1, 0},
        {kvl_mapfacet::io_midi, kvl_mapfacet::fc_knob, 1, 0},
        {kvl_mapfacet::io_midi, kvl_mapfacet::fc_button, 3, 4},
        {kvl_mapfacet::io_midi, kvl_mapfacet::fc_blackkey, 3, 4},
        {kvl_mapfacet::io_keyboard, kvl_mapfacet::fc_button, 3, 4},
        {kvl_mapfacet::io_dmx, kvl_mapfacet::fc_dmxchannel, 3, 4},
    };
    for (const auto& r : rows) {
        kvl_test::table_handler table;
        kvl_mapfacet& f = add<kvl_mapfacet>(&table, r.io, r.ct, nullptr, 2, 9);
        owner_probe& patch = add<owner_probe>(kvl_wt::patch);
        f.createEntry(kvl_wptr<kvl_widget>(&patch)); // no static name: the set's address all the same
        ASSERT_EQ(table.line_count(), 1u);
        const line_attrs a = read_line(table.line(0));
        EXPECT_EQ(a.receiver, "/kvl/set");
        EXPECT_EQ(a.type, r.type) << r.io << "/" << r.ct;
        EXPECT_DOUBLE_EQ(a.delta, r.delta) << r.io << "/" << r.ct;
        EXPECT_DOUBLE_EQ(a.time, 0);
    }
    kvl_iobase::services.patch_position_in_set = nullptr;
}

TEST_F(MapFacet, DraggingOntoAWidgetAgainKeepsItsLinesScript)
{
    kvl_test::table_handler table;
    table.add_line(0, 65, "/kvl/a", "function on_trigger(v) {}");
    kvl_mapfacet& f = add<kvl_mapfacet>(&table, kvl_mapfacet::io_keyboard, kvl_mapfacet::fc_button, nullptr, 0, 65);
    owner_probe& a = add<owner_probe>(kvl_wt::slider);
    a.setStatic("/kvl/a");
    f.createEntry(kvl_wptr<kvl_widget>(&a));
    ASSERT_EQ(table.line_count(), 1u);
    const TiXmlElement l = table.line(0);
    EXPECT_EQ(read_line(l).type, 8) << "the defaults are new";
    ASSERT_NE(l.Attribute("script"), nullptr);
    EXPECT_EQ(kvl_iobase::xmlentry2script(l.Attribute("script")), "function on_trigger(v) {}");
}
