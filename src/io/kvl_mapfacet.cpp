#include "io/kvl_mapfacet.h"

#include <tinyxml.h>

#include <algorithm>
#include <vector>

#include "io/kvl_iobase.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_widgetresolver.h"

kvl_mapfacet::kvl_mapfacet(kvl_iobase* h, iotype io, fc_controltype ct, int32_t key_a, int32_t key_b)
    : io_type(io), control_type(ct), handler(h), keyA(key_a), keyB(key_b)
{
}

kvl_mapfacet::~kvl_mapfacet() = default;

void kvl_mapfacet::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    tell_target(getValue(), float(zs.state));
    if (zs.state == kvl_zs::hover) {
        last_event_time = millis;
        hover_start_time = millis;
    }
}

void kvl_mapfacet::render()
{
    kvl_widget::render();
    float f = float(std::max<int64_t>(0, last_event_time + 1000 - int64_t(millis))) / 1000.0f;
    if (f <= 0)
        return;
    if (control_type == fc_knob)
        f *= 0.16f;
    else if (control_type != fc_button)
        f *= 0.4f;
    zorderhelper z;
    z.lift();
    glcolor(0.8f * f, 0, 0, f).set_color();
    box.do_gl_rect();
}

bool kvl_mapfacet::map_input_to(kvl_wptr<kvl_widget> control)
{
    createEntry(control);
    return true;
}

void kvl_mapfacet::eventhappened(float v)
{
    last_value = v;
    last_event_time = millis;
}

kvl_mapfacet::t_line_defaults kvl_mapfacet::line_defaults(iotype io, kvl_wtype target_type)
{
    if (io == io_keyboard && (target_type == kvl_wt::slider || target_type == kvl_wt::track))
        return {8, 0.1, 100};
    if (io == io_midi && target_type == kvl_wt::choice)
        return {3, 0, 100};
    return {};
}

void kvl_mapfacet::createEntry(kvl_wptr<kvl_widget> target)
{
    kvl_widget& t = *target; // an empty handle throws "Null pointer" here
    wxString address;
    if (t.isStatic())
        address = t.getStaticname();
    else if (resolv)
        address = resolv->lookup(target);
    if (address.empty() || !handler)
        return;

    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", keyA);
    line.SetAttribute("keyB", keyB);
    line.SetAttribute("receiver", address.utf8_str().data());
    const t_line_defaults d = line_defaults(io_type, t.getType());
    line.SetDoubleAttribute("delta", d.delta);
    line.SetDoubleAttribute("time", d.time);
    line.SetAttribute("type", d.type);

    TiXmlElement map = handler->getMap();
    map.InsertEndChild(line);
    handler->reload(map);
}
