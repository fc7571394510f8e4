// The indexed input receiver: raw numbers (a DMX byte, a list index) reach the
// owner unchanged once they settled, and to the owner only: its own value is
// clamped like any widget's and getValue answers -33.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/kvl_test_services.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_ioreceiver_widget_indexed.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

class owner_probe : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::panel; }
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }
    std::vector<KVL_CALLBACK> calls;
};

class IndexedReceiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.set(kvl_widget::mr, registry.get());
        set_clock(5000);
    }
    void TearDown() override { set_clock(0); }
    static void set_clock(int64_t ms)
    {
        kvl_widget::millis = ms;
        kvl_widget::millis_double = double(ms);
    }
    static void later(int64_t ms) { set_clock(kvl_widget::millis.load() + ms); }

    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

TEST_F(IndexedReceiver, RawValuesArriveUnchangedAfterTheSettleTime)
{
    owner_probe owner;
    kvl_ioreceiver_widget_indexed r(100);
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 44);
    EXPECT_EQ(r.getValue(), -33.0f);

    t_event e;
    e.value = 0.98f; // normalised: not what an index receiver passes on
    e.raw = 250;
    r.setValue(e);
    later(100);
    r.before_render_frame();
    EXPECT_TRUE(owner.calls.empty()) << "not yet more than the settle time";
    EXPECT_EQ(r.getValue(), -33.0f);
    later(1);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 44);
    EXPECT_EQ(owner.calls[0].value, 250);
    EXPECT_EQ(owner.calls[0].kind, kvl_cb::value_changed);
    EXPECT_EQ(r.getValue(), -33.0f);
    EXPECT_EQ(r.kvl_widget::getValue(), 1.0f) << "its own value is clamped";
    EXPECT_EQ(r.last_event.raw, 250);

    // A burst reaches the owner once, with its last value; NaN is dropped.
    for (const float v : {3.0f, 7.0f, std::nanf("")}) {
        r.setValue(v);
        later(30);
        r.before_render_frame();
    }
    later(200);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 2u);
    EXPECT_EQ(owner.calls[1].value, 7);
    EXPECT_EQ(r.getValue(), -33.0f);
}

TEST_F(IndexedReceiver, ASmallLevelWithAnIndexReachesTheOwnerAsTheIndex)
{
    owner_probe owner;
    kvl_ioreceiver_widget_indexed r(10);
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    t_event e;
    e.value = 0.02f;
    e.raw = 5;
    e.kind = t_event::kind_set;
    r.setValue(e);
    later(11);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].value, 5);
    EXPECT_EQ(r.kvl_widget::getValue(), 1.0f);
    EXPECT_EQ(r.getValue(), -33.0f);
}

} // namespace
