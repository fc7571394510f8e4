#pragma once
// An input receiver for numbers that are indexes, not levels: the raw value of
// an input event (a DMX byte, a list index, an OSC number) waits for the settle
// delay like the plain receiver's, then becomes the widget's value unchanged,
// not clamped to 0..1, and reaches the owner as a kind 4 notice. Until a value
// has arrived its value reads -33. Main thread only, like every widget.
#include <cstdint>

#include "widgets/kvl_ioreceiver_widget.h"

class alignas(64) kvl_ioreceiver_widget_indexed : public kvl_ioreceiver_widget {
public:
    static constexpr float no_value = -33;

    explicit kvl_ioreceiver_widget_indexed(long settle_ms);
    ~kvl_ioreceiver_widget_indexed() override;

    // The event's raw number, pending like any value.
    void setValue(const t_event& e) override;
    using kvl_ioreceiver_widget::setValue;
    // Applies a pending value once more than the delay has passed since it came.
    void before_render_frame() override;
    // The last applied raw value; -33 before the first.
    float getValue() const override;

    uint8_t has_value = 0;
};
