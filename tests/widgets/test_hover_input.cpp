// Hovering hands the wheel and the keys to the control under the pointer;
// leaving takes them back; other pointer states leave that alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_hover_input.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_spinctrl.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// The least a control needs for kvl_hover_takes_input: it writes down each switch of its
// receiving, 1 for on and 0 for off, in order.
struct journal_control {
    void register_for_receiving(unsigned char on) { calls.push_back(on); }
    std::vector<int> calls;
};

TEST(HoverInput, OnlyHoverAndLeaveAreTaken)
{
    struct row {
        int32_t state;
        bool taken;
        std::vector<int> calls;
    };
    const row rows[] = {
        {kvl_zs::hover, true, {1}},
        {kvl_zs::leave, true, {0}},
        {kvl_zs::drag, false, {}},
        {kvl_zs::press, false, {}},
        {kvl_zs::release, false, {}},
        {kvl_zs::double_click, false, {}},
        {kvl_zs::pressed_elsewhere, false, {}},
        {kvl_zs::right_press, false, {}},
        {kvl_zs::drag_outside, false, {}},
    };
    for (const row& r : rows) {
        // A new journal for each row, so calls made for one state are not counted for the next.
        journal_control c;
        EXPECT_EQ(kvl_hover_takes_input(c, r.state), r.taken) << "state " << r.state;
        EXPECT_EQ(c.calls, r.calls) << "state " << r.state;
    }
}

// Both receiver lists of a real control follow hover and leave; a press or a
// drag in between changes neither.
template <class Control> void expect_follows_the_pointer(const char* what)
{
    using mouse = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;
    using keys = kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>;
    // Names the control type in failure messages, since both types run through the same lines.
    SCOPED_TRACE(what);
    Control c;
    auto receiving = [&] {
        return std::vector<bool>{c.mouse::mutual_receiver_is_receiving(),
                                 c.keys::mutual_receiver_is_receiving()};
    };
    // One control goes through all the steps, so the order counts: press and drag must keep what
    // hover switched on, and the release after the leave must not switch it on again.
    const struct {
        int32_t state;
        std::vector<bool> after;
    } steps[] = {
        {kvl_zs::hover, {true, true}},   {kvl_zs::press, {true, true}},     {kvl_zs::drag, {true, true}},
        {kvl_zs::leave, {false, false}}, {kvl_zs::release, {false, false}},
    };
    for (const auto& s : steps) {
        // Hover and drag carry -1 as the button, the other states carry button 0.
        ZEIGERSTATUS zs{10, 10, s.state, s.state == kvl_zs::drag || s.state == kvl_zs::hover ? -1 : 0};
        c.pointer_callback(zs);
        EXPECT_EQ(receiving(), s.after) << "after state " << s.state;
    }
}

TEST(HoverInput, NumberFieldAndSpinControlTakeTheInputWhileHovered)
{
    kvl_test::temp_home home;
    kvl_test::services s;
    kvl_widgetregistry reg;
    // The controls are built inside the helper below, so the registry is put in place first.
    s.set(kvl_widget::mr, &reg);
    expect_follows_the_pointer<kvl_intcontrol>("number field");
    expect_follows_the_pointer<kvl_spinctrl>("spin control");
}

} // namespace
