#pragma once
// An invisible widget that takes remote values for its owner. A value waits
// until no newer one has come for the settle delay, then becomes the widget's
// value and reaches the owner as a kind 4 notice carrying the value as
// received. Owners add it as a named child so that remote addresses reach it.
#include <cstdint>

#include "widgets/kvl_widget.h"

// Aligned like the widget: it is reached as a virtual base.
class alignas(64) kvl_ioreceiver_widget : public virtual kvl_widget {
public:
    // Registers for the per-frame call before drawing.
    explicit kvl_ioreceiver_widget(long settle_ms);
    ~kvl_ioreceiver_widget() override;

    kvl_wtype getType() override { return kvl_wt::ioreceiver_widget; }
    void render() override {}
    // Records the value as pending with the frame time. A NaN or infinite
    // value is dropped: it would become a position or a level downstream.
    void setValue(float v) override;
    using kvl_widget::setValue;
    // Applies a pending value once more than the delay has passed since it came.
    void before_render_frame() override;

    long settle_delay_ms;
    uint8_t pending = 0;
    float pending_value = 0;
    int64_t pending_since = 0;
};
