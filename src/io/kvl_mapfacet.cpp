#include "io/kvl_mapfacet.h"

#include <algorithm>
#include <vector>

#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_widgetresolver.h"

kvl_iomaptable::kvl_iomaptable() = default;
kvl_iomaptable::~kvl_iomaptable() = default;

TiXmlElement kvl_iomaptable::getMap() const
{
    return table;
}

namespace {

bool same_line(const TiXmlElement& a, const TiXmlElement& b)
{
    int aa = 0, ab = 0, ba = 0, bb = 0;
    a.QueryIntAttribute("keyA", &aa);
    a.QueryIntAttribute("keyB", &ab);
    b.QueryIntAttribute("keyA", &ba);
    b.QueryIntAttribute("keyB", &bb);
    const char* ra = a.Attribute("receiver");
    const char* rb = b.Attribute("receiver");
    return aa == ba && ab == bb && std::string(ra ? ra : "") == std::string(rb ? rb : "");
}

} // namespace

void kvl_iomaptable::reload(const TiXmlElement& new_table)
{
    // Walk backwards so that the last of equal lines is the one kept.
    std::vector<const TiXmlElement*> kept;
    std::vector<const TiXmlElement*> lines;
    for (const TiXmlElement* l = new_table.FirstChildElement("iomapline"); l;
         l = l->NextSiblingElement("iomapline"))
        lines.push_back(l);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const bool dup =
            std::any_of(kept.begin(), kept.end(), [&](const TiXmlElement* k) { return same_line(*k, **it); });
        if (!dup)
            kept.push_back(*it);
    }
    TiXmlElement fresh(new_table.Value());
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        fresh.InsertEndChild(**it);
    table = fresh;
}

size_t kvl_iomaptable::line_count() const
{
    size_t n = 0;
    for (const TiXmlElement* l = table.FirstChildElement("iomapline"); l;
         l = l->NextSiblingElement("iomapline"))
        ++n;
    return n;
}

const TiXmlElement* kvl_iomaptable::line(size_t n) const
{
    const TiXmlElement* l = table.FirstChildElement("iomapline");
    for (; l && n > 0; --n)
        l = l->NextSiblingElement("iomapline");
    return l;
}

kvl_mapfacet::kvl_mapfacet(kvl_iomaptable* h, iotype io, fc_controltype ct, int32_t key_a, int32_t key_b)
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
