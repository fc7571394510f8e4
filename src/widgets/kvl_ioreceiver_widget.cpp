#include "widgets/kvl_ioreceiver_widget.h"
#include "utils/kvl_log.h"

#include <cmath>

#include <wx/log.h>

#include "widgets/kvl_widgetregistry.h"

kvl_ioreceiver_widget::kvl_ioreceiver_widget(long settle_ms) : settle_delay_ms(settle_ms)
{
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
}

kvl_ioreceiver_widget::~kvl_ioreceiver_widget() = default;

void kvl_ioreceiver_widget::setValue(float v)
{
    if (!std::isfinite(v)) {
        static bool told = false;
        if (!told && wxLog::IsLevelEnabled(wxLOG_Debug, "kvl_ioreceiver_widget")) {
            told = true;
            KVL_DEBUG("kvl_ioreceiver_widget", "non-finite value dropped by kvl_ioreceiver_widget");
        }
        return;
    }
    pending = 1;
    pending_value = v;
    pending_since = millis;
}

void kvl_ioreceiver_widget::before_render_frame()
{
    kvl_widget::before_render_frame();
    if (!pending || int64_t(millis) - pending_since <= settle_delay_ms)
        return;
    pending = 0;
    const float v = pending_value;
    kvl_widget::setValue(v);
    tell_target(v, kvl_cb::value_changed);
}
