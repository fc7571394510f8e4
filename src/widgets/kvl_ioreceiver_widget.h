#pragma once
// An invisible widget that takes remote values for its owner. A value waits
// until no newer one has come for the settle delay, then becomes the widget's
// value and reaches the owner as a kind 4 notice carrying the value as
// received. Owners add it as a named child so that remote addresses reach it.
// It is on the registry's per-frame list only while a value waits (or while
// routes, conditions or a value generator of its own need the frame step):
// the thousands a large mapping holds, live or kept for undo, cost the frame
// nothing while idle.
#include <cstdint>

#include "widgets/kvl_widget.h"

// Aligned like the widget: it is reached as a virtual base.
class alignas(64) kvl_ioreceiver_widget : public virtual kvl_widget {
public:
    explicit kvl_ioreceiver_widget(long settle_ms);
    ~kvl_ioreceiver_widget() override;

    kvl_wtype getType() override { return kvl_wt::ioreceiver_widget; }
    void render() override {}
    // Records the value as pending with the frame time and joins the
    // per-frame list. A NaN or infinite value is dropped: it would become a
    // position or a level downstream.
    void setValue(float v) override;
    using kvl_widget::setValue;
    // Applies a pending value once more than the delay has passed since it
    // came; then leaves the per-frame list unless the widget's own frame step
    // still has work.
    void before_render_frame() override;
    // Whether the frame step has anything to do: a value waits, or routes,
    // conditions or a value generator are attached.
    bool needs_frame_step() const;

    long settle_delay_ms;
    uint8_t pending = 0;
    float pending_value = 0;
    int64_t pending_since = 0;
};
