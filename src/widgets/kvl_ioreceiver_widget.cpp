#include "widgets/kvl_ioreceiver_widget.h"
#include "utils/kvl_log.h"

#include <cmath>

#include <wx/log.h>

#include "widgets/kvl_widgetregistry.h"

kvl_ioreceiver_widget::kvl_ioreceiver_widget(long settle_ms) : settle_delay_ms(settle_ms) {}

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
    if (mr)
        mr->insert_into_call_before_render_frame(kvl_wptr<kvl_widget>(this));
}

bool kvl_ioreceiver_widget::needs_frame_step() const
{
    // The lists count while they exist at all: the base registers again only
    // when it makes one, not when it adds to one.
    return pending || routes_out || conditional_callbacks || value_generator;
}

void kvl_ioreceiver_widget::before_render_frame()
{
    kvl_widget::before_render_frame();
    if (pending && int64_t(millis) - pending_since > settle_delay_ms) {
        pending = 0;
        const float v = pending_value;
        kvl_widget::setValue(v);
        // The owner may take a new value here, which keeps the receiver listed.
        tell_target(v, kvl_cb::value_changed);
    }
    if (!needs_frame_step() && mr)
        mr->remove_from_call_before_render_frame(this);
}
