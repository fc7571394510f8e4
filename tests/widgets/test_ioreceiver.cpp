// Receiver widgets that hand remote values to their owner after a settle
// delay.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_event.h"
#include "widgets/kvl_ioreceiver_widget.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// Stands in for the owner of a receiver. callback() merely stores what it is handed, so a test can
// run some frames first and afterwards count the deliveries and read their id, value and kind.
class owner_probe : public kvl_widget {
public:
    explicit owner_probe(kvl_wtype t = kvl_wt::panel) : type(t) {}
    kvl_wtype getType() override { return type; }
    void callback(KVL_CALLBACK cb) override { calls.push_back(cb); }
    kvl_wtype type;
    std::vector<KVL_CALLBACK> calls;
};

class Registry : public ::testing::Test {
protected:
    // The clock is set by hand to 5000 in its integer and its double form, so whether a value has
    // settled depends on advance() alone and not on how fast the test runs.
    void SetUp() override
    {
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        kvl_widget::millis = 5000;
        kvl_widget::millis_double = 5000;
    }
    // The widgets go first, so that their destructors still run with the registry alive. The clock
    // returns to 0 so that a later test does not start from this one's time.
    void TearDown() override
    {
        widgets.clear();
        registry.reset();
        services.restore();
        kvl_widget::millis = 0;
        kvl_widget::millis_double = 0;
    }
    // Derives the double clock from the integer just written, so the two cannot drift apart. It
    // runs no frame: a test must still call before_render_frame() or render() for a receiver to
    // notice the time.
    static void advance(int64_t ms)
    {
        kvl_widget::millis = kvl_widget::millis + ms;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
    }
    template <class T, class... A> T& make(A&&... a)
    {
        // The fixture owns the widget until TearDown. The reference stays good when the vector
        // grows, because growing moves the pointers and not the widgets.
        auto w = std::make_unique<T>(std::forward<A>(a)...);
        T& ref = *w;
        widgets.push_back(std::move(w));
        return ref;
    }
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::vector<std::unique_ptr<kvl_widget>> widgets;
};

using IoReceiver = Registry;

} // namespace

TEST_F(IoReceiver, ValueWaitsForTheSettleDelayThenReachesOwnerOnceUnclamped)
{
    owner_probe& owner = make<owner_probe>();
    kvl_ioreceiver_widget& r = make<kvl_ioreceiver_widget>(10);
    // The 40 given here comes back as the id of the callback, which is how an owner can tell
    // several receivers apart.
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 40);
    EXPECT_EQ(r.getType(), kvl_wt::ioreceiver_widget);

    r.setValue(1.5f);
    EXPECT_FLOAT_EQ(r.getValue(), 0.0f) << "nothing is applied on arrival";
    advance(10);
    r.before_render_frame();
    EXPECT_TRUE(owner.calls.empty()) << "exactly the delay is not yet more than it";
    advance(1);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 40.0f);
    EXPECT_FLOAT_EQ(owner.calls[0].value, 1.5f) << "the owner gets the value as received";
    EXPECT_EQ(owner.calls[0].kind, kvl_cb::value_changed);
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
    r.setValue(0.7f);
    // The clock started at 5000 and the second value came at 5080. At 5160 the first would be 160
    // old, well past the delay of 100, but the wait counts from the second, now 80 old. At 5190
    // that one is 110 old and goes out.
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

    t_event e;
    e.value = 0.25f;
    // This receiver hands on value; the 99 in raw must not reach the owner.
    e.raw = 99;
    e.kind = t_event::kind_increment;
    r.setValue(e);
    r.setValue(std::numeric_limits<float>::quiet_NaN());
    r.setValue(std::numeric_limits<float>::infinity());
    advance(1);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_FLOAT_EQ(owner.calls[0].value, 0.25f) << "NaN and infinity never replace a value";

    // Nothing is waiting now, so this checks the other case: a dropped value must not start a
    // delivery of its own either.
    r.setValue(-std::numeric_limits<float>::infinity());
    advance(1);
    r.before_render_frame();
    EXPECT_EQ(owner.calls.size(), 1u);
}

TEST_F(IoReceiver, WithoutTargetTheValueIsStillApplied)
{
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
    // Nobody calls before_render_frame() on the receiver here; the registry has to find it by
    // itself during its frame.
    kvl_widget::mr->render();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].id, 10000.0f);
}

// Idle receivers cost the frame nothing: a mapping holds thousands.
TEST_F(IoReceiver, IsCalledEachFrameOnlyWhileAValueWaitsOrItsOwnFrameStepHasWork)
{
    owner_probe& owner = make<owner_probe>();
    kvl_ioreceiver_widget& r = make<kvl_ioreceiver_widget>(10);
    r.set_callback(kvl_wptr<kvl_widget>(&owner), 3);
    // Looks the receiver up anew at each call, so the checks below see the registry's list as it
    // is at that moment.
    const auto called = [&] { return registry->before_render_set.count(r.runtime_id) == 1; };
    EXPECT_FALSE(called()) << "listed while idle";

    r.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(called()) << "a dropped value lists it";
    r.setValue(0.5f);
    EXPECT_TRUE(called());
    advance(5);
    r.before_render_frame();
    EXPECT_TRUE(called()) << "left the list with its value still waiting";
    advance(6);
    r.before_render_frame();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_FALSE(called()) << "still listed after its value was applied";

    // A condition needs the frame step of its own: the receiver stays on.
    r.set_conditional_callback("value>2", kvl_wptr<kvl_widget>(&owner), 4, 1);
    EXPECT_TRUE(called());
    // 0.25 does not meet the condition, so the one call added here is the plain delivery.
    r.setValue(0.25f);
    advance(11);
    r.before_render_frame();
    EXPECT_EQ(owner.calls.size(), 2u);
    EXPECT_TRUE(called()) << "taken off while its condition waits";
}
