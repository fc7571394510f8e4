#include "widgets/kvl_ioreceiver_widget_indexed.h"

#include "widgets/kvl_event.h"

kvl_ioreceiver_widget_indexed::kvl_ioreceiver_widget_indexed(long settle_ms)
    : kvl_ioreceiver_widget(settle_ms)
{
}

kvl_ioreceiver_widget_indexed::~kvl_ioreceiver_widget_indexed() = default;

void kvl_ioreceiver_widget_indexed::setValue(const t_event& e)
{
    last_event = e;
    // The plain receiver's entry drops NaN and infinity.
    kvl_ioreceiver_widget::setValue(e.raw);
}

void kvl_ioreceiver_widget_indexed::before_render_frame()
{
    kvl_widget::before_render_frame();
    if (!pending || int64_t(millis) - pending_since <= settle_delay_ms)
        return;
    pending = 0;
    const float v = pending_value;
    kvl_widget::setValue(v);
    // The owner gets it as it came: an index of 250 must stay 250.
    tell_target(v, kvl_cb::value_changed);
}

float kvl_ioreceiver_widget_indexed::getValue() const
{
    return no_value;
}
