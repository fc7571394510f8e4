#include "io/kvl_mapfacet.h"

#include <GL/glew.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>

#include "utils/kvl_desktop.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_widgetregistry.h"
#include "widgets/kvl_widgetresolver.h"

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr float knob_flash = 0.16f;
constexpr float dimmed_flash = 0.4f;
constexpr float thick = 3.0f;

void draw_vertices(GLenum mode, const float* xyz, int count)
{
    glVertexPointer(3, GL_FLOAT, 0, xyz);
    glDrawArrays(mode, 0, count);
}

bool is_key_or_button(kvl_mapfacet::fc_controltype c)
{
    return c == kvl_mapfacet::fc_button || c == kvl_mapfacet::fc_whitekey || c == kvl_mapfacet::fc_blackkey;
}

// The controls a facet maps to when it is dropped on them.
bool takes_facet_drops(kvl_wtype t)
{
    return t == kvl_wt::button || t == kvl_wt::slider || t == kvl_wt::beatcircle || t == kvl_wt::patch ||
           t == kvl_wt::track;
}

} // namespace

kvl_mapfacet::kvl_mapfacet(kvl_iobase* h, iotype io, fc_controltype ct, kvl_programmablemapface* f, int32_t key_a,
                           int32_t key_b)
    : io_type(io), control_type(ct), handler(h), keyA(key_a), keyB(key_b), face(f)
{
    if (handler)
        handler->registerfacet(this, keyA, keyB);
}

kvl_mapfacet::~kvl_mapfacet()
{
    // A handler that is gone already has let go of its facets.
    const std::vector<kvl_iobase*>& live = kvl_iobase::handlers();
    if (handler && std::find(live.begin(), live.end(), handler) != live.end())
        handler->unregisterfacet(this, keyA, keyB);
    carriers.clear();
}

void kvl_mapfacet::eventhappened(float v)
{
    last_value = v;
    last_event_time = millis;
}

bool kvl_mapfacet::map_input_to(kvl_wptr<kvl_widget> control)
{
    createEntry(control);
    return true;
}

// ------------------------------------------------------------------ pointer

void kvl_mapfacet::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    tell_target(getValue(), float(zs.state));
    if (kvl_key_held(WXK_SHIFT)) {
        kvl_widget* source = mr ? mr->active_widget.get() : nullptr;
        if (zs.state == kvl_zs::release && source && source->getType() == kvl_wt::linksunten && handler)
            handler->erase_events(keyA, keyB);
        return;
    }
    // A facet dragged onto a control maps its pair to it, as a control
    // dragged onto the facet does.
    if (zs.state == kvl_zs::release)
        if (kvl_widget* target = dropped_on(); target && takes_facet_drops(target->getType()))
            createEntry(kvl_wptr<kvl_widget>(target));
    t_event e;
    e.kind = t_event::kind_set;
    e.source = t_event::source_iomap;
    switch (zs.state) {
    case kvl_zs::press:
    case kvl_zs::release:
        if (!is_key_or_button(control_type) || !handler)
            return;
        e.value = e.raw = zs.state == kvl_zs::press ? 1.0f : 0.0f;
        handler->batchevent(keyA, keyB, e);
        return;
    case kvl_zs::drag: {
        if (!handler)
            return;
        const BBOX x = getExtents();
        const float h = x.y2 - x.y1;
        const float v = h > 0 ? std::clamp((float(zs.y) - x.y1) / h, 0.0f, 1.0f) : 0.0f;
        e.value = e.raw = v;
        handler->batchevent(keyA, keyB, e);
        return;
    }
    case kvl_zs::hover:
        last_event_time = millis;
        hover_start_time = millis;
        return;
    default:
        return;
    }
}

// ------------------------------------------------------------------ drawing

float kvl_mapfacet::flash_strength() const
{
    const float f = float(std::max<int64_t>(0, last_event_time + flash_ms - int64_t(millis))) / float(flash_ms);
    if (control_type == fc_knob)
        return f * knob_flash;
    if (control_type != fc_button)
        return f * dimmed_flash;
    return f;
}

void kvl_mapfacet::render()
{
    zorderhelper z;
    if (control_type == fc_blackkey)
        z.lift(); // over the white keys
    kvl_widget::render();
    z.lift();
    if (handler && handler->should_mark_event(this, keyA, keyB)) {
        mark_colour.set_color();
        const float tri[9] = {box.x1, box.y1, 0, box.x2, box.y2, 0, box.x2, box.y1, 0};
        draw_vertices(GL_TRIANGLES, tri, 3);
    }
    z.lift();
    const float f = flash_strength();
    if (f > 0) {
        glcolor(0.8f * f, 0, 0, f).set_color();
        box.do_gl_rect();
    }
    z.lift();
    switch (control_type) {
    case fc_knob:
        render_knob();
        break;
    case fc_fader:
        render_fader();
        break;
    case fc_dmxchannel:
        render_channel();
        break;
    default:
        render_pictures();
        break;
    }
}

void kvl_mapfacet::render_knob()
{
    const float v = handler ? std::clamp(handler->get_last_value(keyA, keyB), 0.0f, 1.0f) : 0.0f;
    const double angle = (0.95 - 0.9 * double(v)) * two_pi - two_pi / 4;
    const float cx = (box.x1 + box.x2) / 2, cy = (box.y1 + box.y2) / 2;
    const float tx = cx + knob_reach * (box.x2 - box.x1) * float(std::cos(angle));
    const float ty = cy + knob_reach * (box.y2 - box.y1) * float(std::sin(angle));
    const float line[6] = {cx, cy, 0, tx, ty, 0};
    const float tip[3] = {tx, ty, 0};
    glLineWidth(thick);
    knob_colour.set_color();
    draw_vertices(GL_LINES, line, 2);
    glPointSize(thick);
    knob_tip_colour.set_color();
    draw_vertices(GL_POINTS, tip, 1);
    glLineWidth(1);
    glPointSize(1);
}

void kvl_mapfacet::render_fader()
{
    fader_colour.set_color();
    box.do_gl_rect();
    const float v = handler ? std::clamp(handler->get_last_value(keyA, keyB), 0.0f, 1.0f) : 0.0f;
    const float y = std::min(box.y1, box.y2) + v * std::fabs(box.y2 - box.y1);
    const float line[6] = {box.x1, y, 0, box.x2, y, 0};
    zorderhelper z;
    z.lift();
    value_colour.set_color();
    draw_vertices(GL_LINES, line, 2);
}

void kvl_mapfacet::render_channel()
{
    if (last_value <= 0)
        return;
    const float w = std::min(last_value, 1.0f) * (box.x2 - box.x1);
    const float cx = (box.x1 + box.x2) / 2;
    value_colour.set_color();
    BBOX(cx - w / 2, box.y1, cx + w / 2, box.y2).do_gl_rect();
}

void kvl_mapfacet::render_pictures()
{
    if (handler && framecounter % carrier_refresh_frames == 0)
        carriers = handler->getTexCarriers(this, keyA, keyB);
    if (carriers.empty())
        return;
    size_t pick = carriers.size() - 1;
    if (pointer_inside())
        pick = size_t(std::max<int64_t>(0, int64_t(millis) - hover_start_time) / carrier_cycle_ms) % carriers.size();
    BBOX b = box;
    if (control_type != fc_button)
        b.y2 = b.y1 + key_picture_share * (box.y2 - box.y1);
    draw_textured_rect(b, BBOX(0, 0, 1, 1), carriers[pick].texture);
}

// ------------------------------------------------------------------ entries

kvl_mapfacet::t_line_defaults kvl_mapfacet::line_defaults(kvl_wtype target_type, int patch_position) const
{
    if (io_type == io_keyboard && (target_type == kvl_wt::slider || target_type == kvl_wt::track))
        return {8, 0.1, 100};
    if (io_type == io_midi && target_type == kvl_wt::choice)
        return {3, 0, 100};
    if (target_type == kvl_wt::patch &&
        (io_type == io_keyboard || io_type == io_dmx || (io_type == io_midi && is_key_or_button(control_type))))
        return {3, double(patch_position), 0};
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
    const kvl_wtype type = t.getType();
    int position = 0;
    if (type == kvl_wt::patch) {
        address = "/kvl/set";
        if (kvl_iobase::services.patch_position_in_set)
            position = kvl_iobase::services.patch_position_in_set(t);
    }
    if (address.empty() || !handler)
        return;

    const wxScopedCharBuffer receiver = address.utf8_str();
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", keyA);
    line.SetAttribute("keyB", keyB);
    line.SetAttribute("receiver", receiver.data());
    const t_line_defaults d = line_defaults(type, position);
    line.SetDoubleAttribute("delta", d.delta);
    line.SetDoubleAttribute("time", d.time);
    line.SetAttribute("type", d.type);

    TiXmlElement map = handler->getMap();
    // The line it replaces keeps its script.
    for (const TiXmlElement* old = map.FirstChildElement("iomapline"); old; old = old->NextSiblingElement("iomapline")) {
        int a = 0, b = 0;
        const char* r = old->Attribute("receiver");
        const char* script = old->Attribute("script");
        if (old->QueryIntAttribute("keyA", &a) == TIXML_SUCCESS && old->QueryIntAttribute("keyB", &b) == TIXML_SUCCESS &&
            a == keyA && b == keyB && r && script && *script && std::string(r) == receiver.data())
            line.SetAttribute("script", script);
    }
    map.InsertEndChild(line);
    handler->reload(map);
}
