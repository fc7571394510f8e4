// Conditional callbacks: conditions on a widget's value or the frame clock that
// call a target back from the widget's per-frame step.
#include "frame_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using kvl_frametest::FrameTest;
using kvl_frametest::probe;

namespace {

// Error text the tests count in the log: 0 hits for the whole table of readable and malformed
// conditions, one hit a frame for an unknown name.
const char* const parse_error = "error in kvl_widget::evaluate_conditional_callback: ";

// Tests of conditions set on one probe that call back another. `holds` turns a condition into a
// yes or no by looking only at whether the target was reached.
class Conditions : public FrameTest {
protected:
    // Whether the condition holds for this value and frame time, by what reaches
    // the target in one frame.
    bool holds(const wxString& condition, float value, double ms)
    {
        // New widgets for each call: `t->calls` starts empty and only this condition has `t` as
        // its target, so conditions left on the widgets of earlier calls cannot change the result.
        probe* w = make();
        probe* t = make();
        w->set_conditional_callback(condition, kvl_wptr<kvl_widget>(t), 4, 0);
        // The qualified name calls the base class's `setValue` directly, without going through an
        // override in the probe.
        w->kvl_widget::setValue(value);
        // Value and clock must both be set before `frame()`, since the condition is tested during
        // the frame and not when it is registered.
        set_clock(ms);
        frame();
        return !t->calls.empty();
    }
};

} // namespace

TEST_F(Conditions, FirstConditionJoinsTheFrameWork)
{
    probe* w = make();
    EXPECT_FALSE(in_before_render_set(w));
    EXPECT_FALSE(w->has_conditional_callbacks());
    w->set_conditional_callback("value > 0.5", {}, 1, 0);
    EXPECT_TRUE(in_before_render_set(w));
    EXPECT_TRUE(w->has_conditional_callbacks());
    // The parser exists as soon as the first condition is set, before any frame has run, although
    // a simple comparison like this one is answered without it.
    EXPECT_TRUE(w->condition_parser);

    // Clearing drops list and parser; the widget stays in the set.
    w->clear_conditional_callbacks();
    EXPECT_FALSE(w->has_conditional_callbacks());
    EXPECT_FALSE(w->condition_parser);
    EXPECT_TRUE(in_before_render_set(w));
    frame(); // nothing left to test, nothing to fail

    // And a new first condition builds them again.
    probe* t = make();
    // No value is set here, so the single call below also relies on the widget's starting value
    // being under 0.5.
    w->set_conditional_callback("value < 0.5", kvl_wptr<kvl_widget>(t), 2, 0);
    frame();
    EXPECT_EQ(t->calls.size(), 1u);
}

TEST_F(Conditions, ConditionsOnValueAndFrameTime)
{
    // Limits such as 0.5 and 0.25 are exact in a float, so the equal rows really test the
    // boundary. In "value * 2 > millis / 1000" the sides are 1.5 and 1. In "(value > 0.5) > 0" the
    // split at the last operator leaves a left side that yields 1, and 1 > 0 holds.
    const struct {
        const char* condition;
        float value;
        double ms;
        bool expected;
    } rows[] = {
        {"value > 0.5", 0.6f, 0, true},
        {"value > 0.5", 0.5f, 0, false},
        {"value < 0.5", 0.4f, 0, true},
        {"value < 0.5", 0.5f, 0, false},
        {"value == 1", 1.0f, 0, true},
        {"value == 1", 0.999f, 0, false},
        {"value==1", 1.0f, 0, true},
        {"value >= 0.25", 0.25f, 0, true},
        {"value >= 0.25", 0.5f, 0, true},
        {"value >= 0.25", 0.2f, 0, false},
        {"value <= 0.25", 0.25f, 0, true},
        {"value <= 0.25", 0.3f, 0, false},
        {"millis >= 10000", 0, 9999, false},
        {"millis >= 10000", 0, 10000, true},
        {"millis>=10000", 0, 10000, true},
        {"millis >= 10000", 0, 10001, true},
        {"millis > 10000", 0, 10001, true},
        {"millis <= 5", 0, 5, true},
        {"millis < 5", 0, 4, true},
        // Plain numbers and the two names are read without the parser; the
        // answers are the parser's.
        {"millis > -5", 0, 0, true},
        {"value > -0.5", 0.0f, 0, true},
        {"value < 1.5", 1.4f, 0, true},
        {"millis >= 007", 0, 7, true},
        {"\tmillis\t>=\t10 ", 0, 10, true},
        {"millis >= 1e3", 0, 999, false},
        {"millis >= 1e3", 0, 1000, true},
        {"millis >= 10 + 5", 0, 14, false},
        {"value * 2 > millis / 1000", 0.75f, 1000, true},
        {"(value > 0.5) > 0", 0.75f, 0, true}, // the last operator splits
        {"value != 1", 0.5f, 0, false},        // no operator of the pattern
        {"value", 1.0f, 0, false},
        {"value =", 1.0f, 0, false},
        {"", 1.0f, 0, false},
        {">", 1.0f, 0, false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(holds(r.condition, r.value, r.ms), r.expected)
            << r.condition << " with value " << r.value << " at " << r.ms;
    // The malformed rows, such as "value =" or the empty string, just do not hold; none of them
    // may log the parse error.
    EXPECT_EQ(log.count(wxLOG_Error, parse_error), 0u);
}

TEST_F(Conditions, OnceFiresInTheFirstFrameThatHoldsAndIsRemoved)
{
    probe* w = make();
    probe* t = make();
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 17, 1);
    // 0.3 is below the limit and 0.5 is equal to it, which the strict comparison rejects, so the
    // entry must outlast both frames.
    for (float v : {0.3f, 0.5f}) {
        w->kvl_widget::setValue(v);
        frame();
    }
    EXPECT_TRUE(t->calls.empty());
    w->kvl_widget::setValue(0.6f);
    frame();
    ASSERT_EQ(t->calls.size(), 1u);
    EXPECT_EQ(t->calls[0].id, 17.0f);
    EXPECT_EQ(t->calls[0].kind, kvl_cb::condition_holds);
    // The callback carries the id and the kind only: the value is 0 although the widget stands at
    // 0.6.
    EXPECT_EQ(t->calls[0].value, 0.0f);
    EXPECT_EQ(t->calls[0].spare, 0.0f);
    EXPECT_FALSE(w->has_conditional_callbacks());
    // The value is still 0.6, so a second call here would mean that the entry had not been
    // removed.
    frame();
    EXPECT_EQ(t->calls.size(), 1u);
}

TEST_F(Conditions, NotOnceCallsBackEveryFrameWhileItHolds)
{
    probe* w = make();
    probe* t = make();
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 3, 0);
    // Three of the four values exceed 0.5. The step from 0.6 to 0.7 shows that the condition need
    // not turn false in between to call back again.
    const float values[] = {0.6f, 0.7f, 0.4f, 0.9f};
    for (float v : values) {
        w->kvl_widget::setValue(v);
        frame();
    }
    EXPECT_EQ(t->calls.size(), 3u);
    EXPECT_TRUE(w->has_conditional_callbacks());
}

TEST_F(Conditions, SeveralOnceEntriesFireInOneFrame)
{
    probe* w = make();
    probe* t = make();
    // Entries 1 and 3 fire and are removed in the same pass, entry 2 does not hold at 0.6, and
    // entry 4 fires but is not a once entry. Removing entry 1 must not make the pass skip a
    // neighbour, and the survivors 2 and 4 keep their order.
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 1, 1);
    w->set_conditional_callback("value > 0.9", kvl_wptr<kvl_widget>(t), 2, 1);
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 3, 1);
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 4, 0);
    w->kvl_widget::setValue(0.6f);
    frame();
    ASSERT_EQ(t->calls.size(), 3u);
    EXPECT_EQ(t->calls[0].id, 1.0f);
    EXPECT_EQ(t->calls[1].id, 3.0f);
    EXPECT_EQ(t->calls[2].id, 4.0f);
    ASSERT_EQ(w->conditional_callbacks->size(), 2u);
    EXPECT_EQ((*w->conditional_callbacks)[0].id, 2);
    EXPECT_EQ((*w->conditional_callbacks)[1].id, 4);
}

TEST_F(Conditions, WithoutTargetAOnceEntryIsStillUsedUp)
{
    probe* w = make();
    // The target is empty. The condition holds at exactly 100 ms and the once entry is removed
    // although there is nobody to call.
    w->set_conditional_callback("millis >= 100", {}, 1, 1);
    set_clock(100);
    frame();
    EXPECT_FALSE(w->has_conditional_callbacks());
}

TEST_F(Conditions, UnknownNameNeverHoldsAndIsReportedEveryFrame)
{
    probe* w = make();
    probe* t = make();
    // A once entry is used up only by a condition that holds. This one cannot be evaluated, so it
    // stays and logs one error in each of the three frames.
    w->set_conditional_callback("speed > 0.5", kvl_wptr<kvl_widget>(t), 1, 1);
    w->kvl_widget::setValue(1.0f);
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(t->calls.empty());
    EXPECT_TRUE(w->has_conditional_callbacks()); // the entry stays
    EXPECT_EQ(log.count(wxLOG_Error, parse_error), 3u);
}

TEST_F(Conditions, CallbackMayClearTheListDuringThePass)
{
    probe* w = make();
    probe* t = make();
    // The list is destroyed while the pass is still going through it. Entry 2 would hold as well,
    // so the single call shows that the pass ends there.
    t->on_callback = [w](const KVL_CALLBACK&) { w->clear_conditional_callbacks(); };
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 1, 1);
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 2, 0);
    w->kvl_widget::setValue(1.0f);
    frame();
    EXPECT_EQ(t->calls.size(), 1u);
    // Tests the list pointer itself: clearing releases the list rather than leaving an empty one.
    EXPECT_FALSE(w->conditional_callbacks);
    frame();
    EXPECT_EQ(t->calls.size(), 1u);
}

TEST_F(Conditions, CallbackThatAddsConditionsCannotHoldTheFrame)
{
    probe* w = make();
    probe* t = make();
    kvl_wptr<kvl_widget> th(t);
    t->on_callback = [w, th](const KVL_CALLBACK& cb) {
        // The new condition already holds when it is added. If the pass also visited entries added
        // during it, each call would add another and the frame would not end. Instead frame one
        // calls id 1 and adds 2, frame two calls id 2 and adds 3.
        w->set_conditional_callback("value > 0.5", th, static_cast<int>(cb.id) + 1, 1);
    };
    w->set_conditional_callback("value > 0.5", th, 1, 1);
    w->kvl_widget::setValue(1.0f);
    frame();
    ASSERT_EQ(t->calls.size(), 1u);
    frame();
    ASSERT_EQ(t->calls.size(), 2u);
    EXPECT_EQ(t->calls[1].id, 2.0f);
}

TEST_F(Conditions, TargetGoneMeanwhileIsNotCalled)
{
    probe* w = make();
    probe* t = make();
    w->set_conditional_callback("value > 0.5", kvl_wptr<kvl_widget>(t), 1, 0);
    // `t` leaves the fixture's `owned` before the registry is asked to delete it. It is still
    // alive at this point, so a pointer to it can be made for the request.
    owned.erase(t);
    reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(t));
    w->kvl_widget::setValue(1.0f);
    frame(); // deletes t first, then tests the condition
    // The entry is not a once entry, so it stays in the list even though its target no longer
    // exists.
    EXPECT_TRUE(w->has_conditional_callbacks());
}
