#pragma once
// An input receiver for numbers that are indexes, not levels: the raw value of
// an input event (a DMX byte, a list index, an OSC number) waits for the settle
// delay like the plain receiver's, then reaches the owner unchanged, not
// clamped, as the value of a kind 4 notice; owners read it there. The widget's
// own value takes it clamped like any widget value, and getValue always
// answers -33, so that scripts see no index. Main thread only, like every
// widget.
#include <cstdint>

#include "widgets/kvl_event.h"
#include "widgets/kvl_ioreceiver_widget.h"

class alignas(64) kvl_ioreceiver_widget_indexed : public kvl_ioreceiver_widget {
public:
    static constexpr float no_value = -33;

    explicit kvl_ioreceiver_widget_indexed(long settle_ms);
    ~kvl_ioreceiver_widget_indexed() override;

    // The event's raw number, pending like any value.
    void setValue(const t_event& e) override;
    using kvl_ioreceiver_widget::setValue;
    // The pending value is applied by the plain receiver's frame step, which
    // passes it to the owner as it came: an index of 250 stays 250.
    // Always -33: the raw number goes to the owner only.
    float getValue() const override;

    t_event last_event{};
};
