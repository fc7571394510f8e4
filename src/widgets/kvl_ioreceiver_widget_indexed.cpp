/*
 * Keeps the latest input event and feeds its raw number into the plain receiver's settle delay,
 * while value reads get a constant.
 */
#include "widgets/kvl_ioreceiver_widget_indexed.h"

#include "widgets/kvl_event.h"

kvl_ioreceiver_widget_indexed::kvl_ioreceiver_widget_indexed(long settle_ms)
    : kvl_ioreceiver_widget(settle_ms)
{
}

kvl_ioreceiver_widget_indexed::~kvl_ioreceiver_widget_indexed() = default;

void kvl_ioreceiver_widget_indexed::setValue(const t_event& e)
{
    // Kept even when the number is then dropped as non-finite.
    last_event = e;
    // The plain receiver's entry drops NaN and infinity.
    kvl_ioreceiver_widget::setValue(e.raw);
}

float kvl_ioreceiver_widget_indexed::getValue() const
{
    return no_value;
}
