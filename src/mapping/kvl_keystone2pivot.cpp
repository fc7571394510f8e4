/*
 * Keeps a control point's position, texture coordinate and colour, and has the element rebuild its
 * mesh when they change. Setters write the value and call notify_changed(), which marks the mesh
 * and then passes the notice to the base class; a live no_notification_scope stops both. The UV
 * twin reports back through callback(), where its moves become moves of this pivot. Undo, loading
 * and animation write several values and notify after the last one.
 */
#include "mapping/kvl_keystone2pivot.h"

#include <algorithm>
#include <cmath>

#include <tinyxml.h>

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_no_notification_scope.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_xml.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_oscreply.h"

namespace {

const glcolor pivot_grey{0.45f, 0.45f, 0.45f, 1};
const glcolor uv_green{0, 1, 0, 1};
constexpr float handle_pixels = 9;

// Maps 0..1 to 0..255, so 0.5 gives 127. Values outside are caught before the cast, since
// converting an out-of-range float to an unsigned integer is undefined.
uint32_t channel_byte(float v)
{
    // NaN counts as 0; truncation as the reply has always done.
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<uint32_t>(v * 255.0f);
}

} // namespace

kvl_keystone2pivot* kvl_keystone2pivot::create(kvl_keystone2element* element, int index)
{
    // The constructor is private, which rules out std::make_shared. The set must hold the pointer
    // before the function returns, or the pivot would be freed with p and the caller left with a
    // dangling pointer.
    std::shared_ptr<kvl_keystone2pivot> p(new kvl_keystone2pivot(element, index));
    kvl_keystone2element::created_keystone_element_pivots.insert(p);
    return p.get();
}

kvl_keystone2pivot::kvl_keystone2pivot(kvl_keystone2element* owner_element, int index)
    : element(owner_element)
{
    // The twin's notify_changing() throws without an owner, so the link is made before anything
    // can drag it.
    uv_pivot.owner = kvl_wptr<kvl_keystone2pivot>(this);
    uv_pivot.set_callback(kvl_wptr<kvl_widget>(this), kvl_keystone2pivot_uv::uv_report_id);
    set_tooltip(wxString::Format("%d", index));
    ++live_count;
}

kvl_keystone2pivot::~kvl_keystone2pivot()
{
    ensure_be_deselected();
    moveset.erase(this);
    --live_count;
}

// ---------------------------------------------------------------- identity

bool kvl_keystone2pivot::get_can_be_selected() const
{
    return element && element->construction_mode == kvl_keystone2element::mode_pivot;
}

void kvl_keystone2pivot::trigger_parent_element_mesh_vao_update()
{
    if (element)
        element->trigger_mesh_vao_update();
}

// ---------------------------------------------------------------- position

wxRealPoint kvl_keystone2pivot::get_absolute_position() const
{
    const double ex = element ? element->translation_x : 0;
    const double ey = element ? element->translation_y : 0;
    return wxRealPoint(double(translation_x) + ex, double(translation_y) + ey);
}

double kvl_keystone2pivot::get_absolute_position_x() const
{
    return get_absolute_position().x;
}

double kvl_keystone2pivot::get_absolute_position_y() const
{
    return get_absolute_position().y;
}

void kvl_keystone2pivot::set_absolute_position(wxRealPoint p)
{
    // Inverse of get_absolute_position(): with the element at x 0.2, an absolute 0.5 is stored as
    // 0.3. Without an element the two are equal.
    const double ex = element ? element->translation_x : 0;
    const double ey = element ? element->translation_y : 0;
    set_translation_xy(float(p.x - ex), float(p.y - ey));
    notify_changed();
}

wxRealPoint kvl_keystone2pivot::get_uv() const
{
    return wxRealPoint(uv_pivot.translation_x, uv_pivot.translation_y);
}

double kvl_keystone2pivot::get_uv_u() const
{
    return uv_pivot.translation_x;
}

double kvl_keystone2pivot::get_uv_v() const
{
    return uv_pivot.translation_y;
}

void kvl_keystone2pivot::set_u(double u)
{
    uv_pivot.set_translation_x(float(u));
    notify_changed();
}

void kvl_keystone2pivot::set_v(double v)
{
    uv_pivot.set_translation_y(float(v));
    notify_changed();
}

void kvl_keystone2pivot::set_uv(wxRealPoint uv)
{
    uv_pivot.set_translation_xy(float(uv.x), float(uv.y));
    notify_changed();
}

void kvl_keystone2pivot::set_initial_uv(wxRealPoint uv)
{
    uv_pivot.set_initial_translation_xy(uv);
}

void kvl_keystone2pivot::set_color(glcolor c)
{
    color = c;
    notify_changed();
}

uint32_t kvl_keystone2pivot::pack_rgba(const glcolor& c)
{
    // Full red, half green, no blue and full alpha pack to 0xFF7F00FF.
    return channel_byte(c.r) << 24 | channel_byte(c.g) << 16 | channel_byte(c.b) << 8 | channel_byte(c.a);
}

// ---------------------------------------------------------------- notices

void kvl_keystone2pivot::notify_changed()
{
    // A live scope holds back the mesh update too, not just the report, so code that writes under
    // one must trigger the mesh itself afterwards.
    if (no_notification_scope::skip_notification > 0)
        return;
    trigger_parent_element_mesh_vao_update();
    kvl_pivot::notify_changed();
}

void kvl_keystone2pivot::notify_changing()
{
    // The scope is not consulted here: the mesh is marked during a move even while change notices
    // are held back.
    trigger_parent_element_mesh_vao_update();
    kvl_pivot::notify_changing();
}

// ---------------------------------------------------------------- input

void kvl_keystone2pivot::pointer_callback(ZEIGERSTATUS& zs)
{
    if (zs.state == kvl_zs::press || zs.state == kvl_zs::release)
        ensure_be_selected(1);
    kvl_pivot::pointer_callback(zs);
    if (zs.state == kvl_zs::drag)
        notify_changed();
}

void kvl_keystone2pivot::callback(KVL_CALLBACK cb)
{
    const int kind = cb.kind_number();
    if (kind == kvl_cb::value_changed) {
        kvl_pivot::callback(cb);
        return;
    }
    // The twin's clicks, drags and moves all leave here as one kind, pivot_moved, with the mesh
    // marked first. What is neither such a report nor value_changed is dropped.
    const bool twin_report = kind == kvl_cb::chosen || kind == kvl_zs::drag || kind == kvl_cb::pivot_moved;
    if (twin_report && cb.id_number() == kvl_keystone2pivot_uv::uv_report_id) {
        trigger_parent_element_mesh_vao_update();
        tell_target(0, kvl_cb::pivot_moved);
    }
}

// ---------------------------------------------------------------- undo

std::shared_ptr<void> kvl_keystone2pivot::get_state()
{
    auto s = std::make_shared<t_keystone_pivot_undoable>();
    s->uv = get_uv();
    // The translation relative to the element is stored, so undoing a pivot after its element has
    // moved restores its place within the element and not its absolute place.
    s->position = wxRealPoint(translation_x, translation_y);
    s->color = color;
    return s;
}

void kvl_keystone2pivot::put_state(std::shared_ptr<void> state)
{
    if (!state)
        return;
    // The void pointer carries no type: only a state made by this class's get_state() may come in.
    const auto& s = *static_cast<const t_keystone_pivot_undoable*>(state.get());
    {
        // The scope ends with this block. Were it still alive at the end, notify_changed() would
        // return at once and the change would go unreported.
        no_notification_scope quiet;
        set_translation_xy(float(s.position.x), float(s.position.y));
        color = s.color;
        uv_pivot.set_translation_xy(float(s.uv.x), float(s.uv.y));
    }
    // Also when the report itself is suppressed, the mesh follows.
    trigger_parent_element_mesh_vao_update();
    notify_changed();
}

// ---------------------------------------------------------------- remote query

void kvl_keystone2pivot::osc_handle_query_info(ostreampacket_ready_for_reply& reply)
{
    // Receivers tell the values apart by position: x, y, z, u, v, normalized u and v, then the
    // colour.
    reply << translation_x << translation_y << translation_z;
    reply << float(get_uv_u()) << float(get_uv_v());
    reply << float(uv_normalized.x) << float(uv_normalized.y);
    reply << osc::RgbaColor(pack_rgba(color));
}

// ---------------------------------------------------------------- drawing

void kvl_keystone2pivot::render()
{
    zorderhelper z;
    z.lift();
    pivot_grey.set_color();
    render_fixed_size_with_outline(handle_pixels, handle_pixels, 1);
}

void kvl_keystone2pivot::render_uv()
{
    zorderhelper z;
    z.lift();
    uv_green.set_color();
    uv_pivot.box = box;
    uv_pivot.render_fixed_size_with_outline(handle_pixels, handle_pixels, 1);
}

// ---------------------------------------------------------------- animation

t_keystone_pivot_animateable kvl_keystone2pivot::animatable_get_current_state()
{
    return {translation_x, translation_y, color};
}

void kvl_keystone2pivot::animateable_go(float t)
{
    // Written as a negation so that NaN is refused along with negative times.
    if (!(t >= 0) || states.empty())
        return;
    const int n = static_cast<int>(states.size());
    const int lower = static_cast<int>(std::floor(t));
    // t counts in states: 1.25 blends states 1 and 2 with weight 0.25, so a value going from 0 to
    // 1 becomes 0.25.
    const float f = t - float(lower);
    int upper = static_cast<int>(std::ceil(t));
    // Just past the last state its own values are held: with three states, 2.5 blends state 2 with
    // itself, while 3 gives a lower index of 3 and returns below without a change.
    if (upper > n - 1)
        upper = n - 1;
    if (std::max(lower, upper) >= n)
        return;
    const t_keystone_pivot_animateable& lo = states[size_t(lower)];
    const t_keystone_pivot_animateable& up = states[size_t(upper)];
    color.r = (up.color.r - lo.color.r) * f + lo.color.r;
    color.g = (up.color.g - lo.color.g) * f + lo.color.g;
    color.b = (up.color.b - lo.color.b) * f + lo.color.b;
    color.a = (up.color.a - lo.color.a) * f + lo.color.a;
    translation_x = (float(up.trans_x) - float(lo.trans_x)) * f + float(lo.trans_x);
    translation_y = (float(up.trans_y) - float(lo.trans_y)) * f + float(lo.trans_y);
    notify_changed();
}

void kvl_keystone2pivot::animateable_save(TiXmlElement& parent)
{
    TiXmlElement a("Animateable");
    for (t_keystone_pivot_animateable s : states) {
        TiXmlElement e("AnimateableState");
        txml(e) << tf("transX", s.trans_x) << tf("transY", s.trans_y);
        s.color.save(e);
        a.InsertEndChild(e);
    }
    parent.InsertEndChild(a);
}

void kvl_keystone2pivot::animateable_load(TiXmlElement& node, long offset)
{
    (void)offset;
    TiXmlElement* a = node.FirstChildElement("Animateable");
    if (!a)
        return;
    for (TiXmlElement* e = a->FirstChildElement("AnimateableState"); e;
         e = e->NextSiblingElement("AnimateableState")) {
        t_keystone_pivot_animateable s;
        if (TiXmlElement* c = e->FirstChildElement("color"))
            s.color.load(*c);
        txml(*e) >> tf("transX", s.trans_x) >> tf("transY", s.trans_y);
        // One non-finite coordinate drops the whole state; blended in animateable_go() it would
        // spoil the pivot's position. The states after it move up by one index.
        if (!std::isfinite(s.trans_x) || !std::isfinite(s.trans_y))
            continue;
        states.push_back(s);
    }
}

// ---------------------------------------------------------------- XML

void kvl_keystone2pivot::save(TiXmlElement& parent)
{
    TiXmlElement e("Keystone2Pivot");
    double u = uv_pivot.translation_x, v = uv_pivot.translation_y;
    txml(e) << tf("u_coord", u) << tf("v_coord", v);
    color.save(e);
    kvl_pivot::save(e);
    animateable_save(e);
    parent.InsertEndChild(e);
}

void kvl_keystone2pivot::load(TiXmlElement& node, long offset)
{
    double u = 0, v = 0;
    txml(node) >> tf("u_coord", u) >> tf("v_coord", v);
    // A non-finite coordinate becomes 0 on its own; the other one and the rest of the pivot still
    // load.
    if (!std::isfinite(u))
        u = 0;
    if (!std::isfinite(v))
        v = 0;
    uv_pivot.set_translation_xy(float(u), float(v));
    if (TiXmlElement* c = node.FirstChildElement("color"))
        color.load(*c);
    if (TiXmlElement* p = node.FirstChildElement("Pivot"))
        kvl_pivot::load(*p, offset);
    animateable_load(node, offset);
    notify_changed();
}
