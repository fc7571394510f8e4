// Linked widget sets: setting one member moves the linked others by the same
// difference, one level deep.
#include "widgets/kvl_widget_transformset_member.h"

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A member that notes every value reaching it, whether a test set it or another member forwarded
// it, so the size of received tells how often it was moved. The tests use on_set to disturb a set
// while it is being walked: by deleting a member, by clearing the set or by throwing.
class linked_slider : public kvl_widget_transformset_member {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
    using kvl_widget_transformset_member::setValue;
    void setValue(float v) override
    {
        // The note and the hook come before the base call. A hook that throws therefore leaves
        // this widget's own value unchanged, though the value is already in received.
        received.push_back(v);
        if (on_set)
            on_set(v);
        kvl_widget_transformset_member::setValue(v);
    }
    std::vector<float> received;
    std::function<void(float)> on_set;
};

class LinkedSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
        // One static switch serves all members, so it is set at both ends of a test; a test that
        // fails with forwarding off cannot spoil the next one.
        kvl_widget_transformset_member::global_do_forward = true;
    }
    void TearDown() override
    {
        // The widgets must go while the registry still exists, and deletions still pending in it
        // are finished before it is deleted itself.
        widgets.clear();
        reg->clear_widgets_marked_for_deletion();
        delete reg;
        services.restore();
        kvl_widget_transformset_member::global_do_forward = true;
    }

    linked_slider& make(float v)
    {
        widgets.push_back(std::make_unique<linked_slider>());
        // The start value is set before any link exists, so it moves no other widget. Clearing
        // received afterwards lets a test count from zero.
        widgets.back()->setValue(v);
        widgets.back()->received.clear();
        return *widgets.back();
    }
    static kvl_wptr<kvl_widget_transformset_member> h(linked_slider& w)
    {
        return kvl_wptr<kvl_widget_transformset_member>(&w);
    }
    // Deleted through the registry, as the framework deletes widgets.
    void destroy(linked_slider& w)
    {
        for (auto it = widgets.begin(); it != widgets.end(); ++it) {
            if (it->get() == &w) {
                // The unique_ptr lets go before the registry deletes the widget, otherwise it
                // would be deleted twice. Pending deletions are cleared at once, so the widget is
                // gone when this returns. The loop ends here because erase has made its iterator
                // invalid.
                linked_slider* raw = it->release();
                widgets.erase(it);
                reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(raw));
                reg->clear_widgets_marked_for_deletion();
                return;
            }
        }
    }

    kvl_test::temp_home home;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::vector<std::unique_ptr<linked_slider>> widgets;
};

// Differences such as 0.4 - 0.2 are not exact in float, so moved members are compared with a small
// tolerance.
constexpr float kTol = 1e-5f;

// Two sliders A and B with start values, linked one way or both, then a series
// of values set on A (or on B), with the values both must show after each.
struct link_case {
    const char* name;
    float a0, b0;
    // a_to_b puts B into A's set, so that setting A moves B; b_to_a is the reverse.
    bool a_to_b, b_to_a;
    // The state of global_do_forward while the steps run.
    bool forward;
    struct step {
        char on; // 'A' or 'B'
        float v;
        float a, b;
    };
    std::vector<step> steps;
};

// clang-format off
const link_case kCases[] = {
    // name                                                           a0    b0   a>b    b>a   fwd
    {"both ways: B follows and does not forward back",               0.2f, 0.5f, true, true,  true,
     {{'A', 0.4f, 0.4f, 0.7f}}},
    {"difference against the clamped value, relative to the request", 0.9f, 0.5f, true, true,  true,
     {{'A', 1.2f, 1.0f, 0.8f}, {'A', 0.9f, 0.9f, 0.7f}}},
    {"a member's requested value may lie outside 0..1",               0.5f, 0.9f, true, true,  true,
     {{'A', 0.8f, 0.8f, 1.0f}, {'A', 0.6f, 0.6f, 1.0f}, {'A', 0.4f, 0.4f, 0.8f}}},
    {"forwarding off changes the set widget only",                    0.2f, 0.5f, true, true,  false,
     {{'A', 0.4f, 0.4f, 0.5f}}},
    {"a one-way link moves nothing the other way",                    0.2f, 0.5f, true, false, true,
     {{'B', 0.1f, 0.2f, 0.1f}, {'A', 0.3f, 0.3f, 0.2f}}},
    {"moving down below 0 clamps the member",                         0.5f, 0.2f, true, true,  true,
     {{'A', 0.1f, 0.1f, 0.0f}}},
};
// clang-format on

TEST_F(LinkedSet, ExamplesTable)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        linked_slider& a = make(c.a0);
        linked_slider& b = make(c.b0);
        if (c.a_to_b)
            a.transformwidgets_add(h(b));
        if (c.b_to_a)
            b.transformwidgets_add(h(a));
        kvl_widget_transformset_member::global_do_forward = c.forward;
        // Second row: A at 0.9 is asked for 1.2, a difference of 0.3, so A shows 1.0 and B 0.8.
        // Going back to 0.9 counts from the shown 1.0, not from the 1.2, so B loses 0.1 and shows
        // 0.7. Third row: B is asked for 1.2 and shows 1.0; two steps of -0.2 bring the request to
        // 1.0 and then 0.8, which is why B seems to stand still at first.
        for (const auto& s : c.steps) {
            (s.on == 'A' ? a : b).setValue(s.v);
            EXPECT_NEAR(a.getValue(), s.a, kTol) << "after setting " << s.on << " to " << s.v;
            EXPECT_NEAR(b.getValue(), s.b, kTol) << "after setting " << s.on << " to " << s.v;
        }
        kvl_widget_transformset_member::global_do_forward = true;
        widgets.clear();
    }
}

TEST_F(LinkedSet, ForwardedChangeIsNotForwardedAgain)
{
    // A group of three, each linked with the others: every member moves once.
    linked_slider& a = make(0.1f);
    linked_slider& b = make(0.2f);
    linked_slider& c = make(0.3f);
    a.transformwidgets_set({h(b), h(c)});
    b.transformwidgets_set({h(a), h(c)});
    c.transformwidgets_set({h(a), h(b)});

    // The difference is 0.2 for both others. Since b and c are linked to a and to each other, a
    // second forwarding would show as extra entries in received.
    a.setValue(0.3f);
    EXPECT_NEAR(a.getValue(), 0.3f, kTol);
    EXPECT_NEAR(b.getValue(), 0.4f, kTol);
    EXPECT_NEAR(c.getValue(), 0.5f, kTol);
    EXPECT_EQ(a.received.size(), 1u);
    EXPECT_EQ(b.received.size(), 1u);
    EXPECT_EQ(c.received.size(), 1u);

    // A chain A -> B -> C acts one level deep: C stays.
    linked_slider& x = make(0.1f);
    linked_slider& y = make(0.1f);
    linked_slider& z = make(0.1f);
    x.transformwidgets_add(h(y));
    y.transformwidgets_add(h(z));
    x.setValue(0.6f);
    EXPECT_NEAR(y.getValue(), 0.6f, kTol);
    EXPECT_NEAR(z.getValue(), 0.1f, kTol);
    // Setting y itself forwards again.
    y.setValue(0.7f);
    EXPECT_NEAR(z.getValue(), 0.2f, kTol);
}

TEST_F(LinkedSet, EmptySetBehavesAsTheBaseApartFromTheRequestedValue)
{
    const float values[] = {0.25f, 1.5f, -0.5f, 0.0f, 1.0f};
    linked_slider& a = make(0.0f);
    for (float v : values) {
        a.setValue(v);
        EXPECT_FLOAT_EQ(a.getValue(), std::clamp(v, 0.0f, 1.0f));
        // The request is kept unclamped, 1.5 beside a shown 1.0, because later differences are
        // added to the request.
        EXPECT_FLOAT_EQ(a.requested_value, v);
    }
}

TEST_F(LinkedSet, NeverHoldsItself)
{
    linked_slider& a = make(0.2f);
    linked_slider& b = make(0.5f);

    a.transformwidgets_set({h(a), h(b)});
    ASSERT_EQ(a.transformwidgets.size(), 1u);
    EXPECT_EQ(a.transformwidgets.begin()->second.get(), &b);

    a.transformwidgets_add(h(a));
    a.transformwidgets_add(h(b)); // already there: no second entry
    a.transformwidgets_add({});   // an empty handle is not a member
    ASSERT_EQ(a.transformwidgets.size(), 1u);

    a.setValue(0.3f); // d = 0.1, once
    EXPECT_NEAR(b.getValue(), 0.6f, kTol);
    EXPECT_EQ(a.received.size(), 1u);

    a.transformwidgets_remove(h(b));
    EXPECT_TRUE(a.transformwidgets.empty());
    // Filled again first, so that the clear below has something to take out.
    a.transformwidgets_set({h(b)});
    a.transformwidgets_clear();
    EXPECT_TRUE(a.transformwidgets.empty());
}

TEST_F(LinkedSet, UnregisteredWidgetCannotBeChecked)
{
    linked_slider& a = make(0.2f);
    // The fixture still owns the widget; it has merely left the registry, so the check finds no
    // strong pointer for it. The message is compared word for word, so rewording it breaks this
    // test.
    reg->unregister_widget(kvl_wptr<kvl_widget>(&a));
    try {
        a.check_transformset();
        FAIL() << "no error for a widget the registry does not hold";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No strong pointer yet");
    }
}

TEST_F(LinkedSet, DeletedMemberIsPassedOverAndItsIdIsNotInherited)
{
    linked_slider& a = make(0.2f);
    linked_slider& b = make(0.5f);
    linked_slider& c = make(0.5f);
    a.transformwidgets_set({h(b), h(c)});
    // Copied now, because b is a dangling reference after destroy().
    const uint32_t b_id = b.runtime_id;

    destroy(b);
    a.setValue(0.3f);
    EXPECT_NEAR(a.getValue(), 0.3f, kTol);
    EXPECT_NEAR(c.getValue(), 0.6f, kTol);

    // The registry hands b's id out again; the newcomer is not linked by it.
    linked_slider& d = make(0.5f);
    // The check on d below means something only if the id really is the same, hence a fatal
    // assertion.
    ASSERT_EQ(d.runtime_id, b_id);
    a.setValue(0.4f);
    EXPECT_NEAR(d.getValue(), 0.5f, kTol);
    EXPECT_NEAR(c.getValue(), 0.7f, kTol);

    // Linked on purpose, it takes the dead entry's place and moves.
    a.transformwidgets_add(h(d));
    // The set is keyed by runtime id, so d replaces the dead entry under the shared id: c and d
    // make two.
    EXPECT_EQ(a.transformwidgets.size(), 2u);
    a.setValue(0.5f);
    EXPECT_NEAR(d.getValue(), 0.6f, kTol);
    EXPECT_NEAR(c.getValue(), 0.8f, kTol);

    // The set stays usable when members go while it is walked.
    linked_slider& e = make(0.1f);
    a.transformwidgets_add(h(e));
    // No order of the walk is assumed. Whether e is reached before or after d, the walk has to
    // survive its deletion and still take c from 0.8 to 0.9.
    d.on_set = [&](float) { destroy(e); };
    a.setValue(0.6f);
    // The hook refers to e, which no longer exists, so it must not run again.
    d.on_set = nullptr;
    EXPECT_NEAR(c.getValue(), 0.9f, kTol);
}

TEST_F(LinkedSet, MemberRegroupingDuringForwarding)
{
    linked_slider& a = make(0.2f);
    linked_slider& b = make(0.2f);
    linked_slider& c = make(0.2f);
    a.transformwidgets_set({h(b), h(c)});
    // The first member reached rebuilds the group that is being walked.
    b.on_set = [&](float) { a.transformwidgets_clear(); };
    // Either of the two may be reached first, so both clear the set. The other must still get its
    // 0.3, which means the walk cannot depend on the live set.
    c.on_set = [&](float) { a.transformwidgets_clear(); };
    a.setValue(0.3f);
    EXPECT_TRUE(a.transformwidgets.empty());
    EXPECT_NEAR(b.getValue(), 0.3f, kTol);
    EXPECT_NEAR(c.getValue(), 0.3f, kTol);
}

TEST_F(LinkedSet, ThrowingMemberDoesNotStopLaterForwarding)
{
    linked_slider& a = make(0.2f);
    linked_slider& b = make(0.2f);
    a.transformwidgets_add(h(b));
    b.on_set = [](float) { throw std::runtime_error("member failed"); };
    EXPECT_THROW(a.setValue(0.3f), std::runtime_error);

    b.on_set = nullptr;
    a.setValue(0.4f);
    // 0.4 is b's 0.2 plus the whole way from a's first 0.2 to 0.4: the step that broke off is made
    // up for, not lost.
    EXPECT_NEAR(b.getValue(), 0.4f, kTol) << "the in-progress mark stayed set";
}

TEST_F(LinkedSet, NonFiniteValueIsNotForwarded)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float v : bad) {
        SCOPED_TRACE(v);
        linked_slider& a = make(0.4f);
        linked_slider& b = make(0.5f);
        a.transformwidgets_add(h(b));
        b.transformwidgets_add(h(a));
        a.setValue(v);
        EXPECT_NEAR(b.getValue(), 0.5f, kTol);
        EXPECT_TRUE(std::isfinite(a.requested_value));
        EXPECT_FLOAT_EQ(a.requested_value, a.getValue());
        // The group still moves together afterwards.
        const float before = a.getValue();
        // What a shows after a bad value is left open, so it is read here. From there it must
        // follow b's step of 0.1, clamped if a already stands at 1.
        b.setValue(0.6f);
        EXPECT_NEAR(a.getValue(), std::clamp(before + 0.1f, 0.0f, 1.0f), kTol);
        widgets.clear();
    }
}

} // namespace
