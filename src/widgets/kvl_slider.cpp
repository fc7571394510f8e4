/*
 * Turns pointer, wheel, key, OSC and file input into one normalised value and draws it as a filled
 * bar with a marker. The input handlers here meet in setValue, which refuses non-finite numbers,
 * stores through the linked-member base and then reports the stored value. Hovering claims the
 * mouse and key receivers and leaving gives them up. The box being drawn switches between a normal
 * and an active one: a release on an inactive slider just activates it, a release on an active one
 * sets the value. Pointer positions are measured against the extents of the last drawing, so
 * rendering has to come first.
 */
#include "widgets/kvl_slider.h"
#include "utils/kvl_log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include <tinyxml.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_xml.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_oscreply.h"
#include "widgets/kvl_widgetregistry.h"

const glcolor kvl_slider::slider_track_colour(0.45f, 0.45f, 0.45f, 1.0f);
const glcolor kvl_slider::slider_bar_colour(1.0f, 161.0f / 255.0f, 0.0f, 1.0f);
const glcolor kvl_slider::slider_text_colour(1.0f, 1.0f, 1.0f, 1.0f);
const glcolor kvl_slider::slider_none_colour(0.0f, 0.0f, 0.0f, 0.0f);

namespace {

void log_refused(const char* what)
{
    KVL_DEBUG("kvl_slider", "kvl_slider: %s value refused", what);
}

glcolor brightened(glcolor c, bool active)
{
    if (active) {
        c.r *= 1.1f;
        c.g *= 1.1f;
        c.b *= 1.1f;
        c.a *= 1.1f;
    }
    return c;
}

} // namespace

bool kvl_slider::is_shift_held()
{
    return kvl_key_held(WXK_SHIFT);
}

kvl_slider::kvl_slider()
{
    // Goes to the base directly, so the starting value is stored without the notice that this
    // class's own setValue adds.
    kvl_widget_transformset_member::setValue(0.5f);
}

// The receiver bases take the slider out of both lists.
kvl_slider::~kvl_slider() = default;

// Writes the right edge, not a width; the two agree while x1 is 0. All three boxes get it, so
// switching between normal and active keeps the same right edge.
void kvl_slider::set_w(float w)
{
    box.x2 = w;
    normal_box.x2 = w;
    active_box.x2 = w;
}

void kvl_slider::set_h(float h)
{
    box.y2 = h;
    normal_box.y2 = h;
    active_box.y2 = h;
}

void kvl_slider::set_box(BBOX b)
{
    normal_box = b;
    active_box = b;
    box = b;
}

void kvl_slider::go_active_bbox()
{
    kvl_widget::go_active_bbox();
    // Remembered only when it differs from the active box. Otherwise a second call in a row would
    // record the active box as the normal one, and leave_active_bbox would have nothing to go back
    // to.
    if (box != active_box)
        normal_box = box;
    box = active_box;
}

void kvl_slider::leave_active_bbox()
{
    // normal_box starts without size; until it has been filled in there is nothing to return to
    // and the current box stays.
    if (normal_box.x2 - normal_box.x1 > 0 && normal_box.y2 - normal_box.y1 > 0)
        box = normal_box;
}

bool kvl_slider::is_active_bbox()
{
    // Compared by value, so a slider whose normal and active boxes are equal counts as active all
    // the time and takes its value from the first click.
    return box == active_box;
}

void kvl_slider::register_for_receiving(unsigned char on)
{
    kvl_receive_mouse_and_keys(*this, *this, on != 0);
}

float kvl_slider::get_increment(unsigned char coarse) const
{
    return coarse ? 0.1f : 0.01f;
}

void kvl_slider::notify(float kind)
{
    tell_target(getValue(), kind);
}

void kvl_slider::store_and_notify(float v)
{
    // Stored before the notice, because notify reads the value back: for v = 1.2 the target is
    // told 1, not 1.2.
    kvl_widget_transformset_member::setValue(v);
    notify(kvl_cb::value_changed);
}

void kvl_slider::setValue(float v)
{
    // NaN or infinity from a remote source, a script or a file is no
    // position: it would land as 0 or an end and move linked members with it.
    if (!std::isfinite(v)) {
        log_refused(std::isnan(v) ? "NaN" : "infinite");
        return;
    }
    store_and_notify(v);
}

bool kvl_slider::osccallback(const osc::ReceivedMessage& m, wxString idstring)
{
    // The base would turn an infinite double into the largest float and so
    // into an end of the range.
    if (osc_value_is_nonfinite(m, idstring)) {
        log_refused("non-finite OSC");
        return true;
    }
    return kvl_widget_transformset_member::osccallback(m, idstring);
}

void kvl_slider::update_value(ZEIGERSTATUS& zs)
{
    const BBOX e = getExtents().ordered();
    const double w = double(e.x2) - e.x1;
    const double h = double(e.y2) - e.y1;
    // One side with a length is enough: the division below uses the longer side, so it cannot
    // divide by zero.
    if (!(w > 0) && !(h > 0))
        return; // not drawn yet: no length to measure against
    // The longer side on screen, whatever `horizontal` says.
    const double a = w > h ? (zs.x - double(e.x1)) / w : (zs.y - double(e.y1)) / h;
    double v;
    if (a > 1)
        v = 1;
    else if (a < 0)
        v = 0;
    else
        v = std::floor(a * 1000.0) / 1000.0;
    setValue(float(v));
}

void kvl_slider::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget_transformset_member::pointer_callback(zs);
    switch (zs.state) {
    case kvl_zs::hover:
        register_for_receiving(1);
        break;
    case kvl_zs::drag:
        if (is_active_bbox() && pointer_near())
            update_value(zs);
        break;
    case kvl_zs::release: {
        // A drop on another widget comes first, so it does not also move this slider. The mapping
        // is tried before the route, and Shift matters only when the mapping was not taken and the
        // other widget is a slider or scrollbar.
        if (kvl_widget* p = dropped_on()) {
            const kvl_wtype t = p->getType();
            if (!map_facet_input_to_this(p) && (t == kvl_wt::slider || t == kvl_wt::scrollbar) &&
                is_shift_held())
                store_w(kvl_wptr<kvl_widget>(p));
        } else if (is_active_bbox()) {
            update_value(zs);
        } else {
            go_active_bbox();
        }
        break;
    }
    case kvl_zs::double_click:
        resetToBaseValue();
        break;
    case kvl_zs::leave:
        register_for_receiving(0);
        break;
    case kvl_zs::pressed_elsewhere:
        leave_active_bbox();
        break;
    default:
        break;
    }
    // Sent after the state's own work, so the target sees the new value. A release that sets the
    // value therefore gives two notices: the value change, then the release.
    notify(float(zs.state));
}

t_eventreceiver_event_result kvl_slider::event_happened(wxMouseEvent event)
{
    const int rotation = event.GetWheelRotation();
    if (rotation == 0)
        return consumed;
    // The size of the rotation is ignored, so each event is one step: 0.5 goes to 0.51, or to 0.6
    // with Shift.
    double step = double(get_increment(event.ShiftDown() ? 1 : 0));
    if (mousewheel_reversed())
        step = -step;
    setValue(float(rotation > 0 ? value + step : value - step));
    // On top of the value notice the wheel reports a drag, as if the bar had been pulled; the
    // arrow keys send the value notice alone.
    notify(kvl_zs::drag);
    return consumed;
}

t_eventreceiver_event_result kvl_slider::event_happened(kvl_wxkeyevent event)
{
    if (event.kind != kvl_wxkeyevent::character)
        return consumed;
    const double step = double(get_increment(event.ShiftDown() ? 1 : 0));
    switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_DOWN:
        setValue(float(value - step));
        break;
    case WXK_UP:
    case WXK_RIGHT:
        setValue(float(value + step));
        break;
    default:
        break;
    }
    return consumed;
}

void kvl_slider::render()
{
    glmodelmatrixpusher push;
    {
        zorderhelper z;
        const float v = getValue();
        const bool active = key_receiver::mutual_receiver_is_receiving();

        brightened(slider_track_colour, active).set_color();
        kvl_widget::render();

        BBOX bar = box;
        if (horizontal)
            bar.x2 = box.x1 + (box.x2 - box.x1) * v;
        else
            bar.y2 = box.y1 + (box.y2 - box.y1) * v;
        z.lift();
        brightened(slider_bar_colour, active).set_color();
        bar.do_gl_rect();

        // Read after the base has drawn, since that call records the extents.
        const BBOX e = extents.ordered();
        const float pw = e.x2 - e.x1;
        const float ph = e.y2 - e.y1;
        const float bw = box.x2 - box.x1;
        const float bh = box.y2 - box.y1;
        // Placed in pixels from the box's own edge; a box without width or
        // height has no pixel scale to place it by.
        if (!fp_eq(bw, 0.0f) && !fp_eq(bh, 0.0f) && pw > 0 && ph > 0) {
            z.lift();
            glmodelmatrixpusher marker;
            const float ox = pw / bw * box.x1;
            const float oy = ph / bh * box.y1;
            if (horizontal) {
                // The marker ends where the bar ends. On 200 by 20 pixels it is 10 wide, and at
                // value 0.5 it runs from 90 to 100; on 200 by 8 it is 8 wide, and it never gets
                // narrower than 3 when the height decides. Near 0 its start is held at the box's
                // edge.
                const float m = ph > pw / 20 ? pw / 20 : std::max(ph, 3.0f);
                translate_scale_pixelsize(wxRealPoint(ox + std::max(0.0f, pw * v - m), oy),
                                          wxRealPoint(m, ph), BBOX(0, 0, 1, 1));
            } else {
                translate_scale_pixelsize(wxRealPoint(ox, oy + std::max(0.0f, ph * v - 3.0f)),
                                          wxRealPoint(pw, 3), BBOX(0, 0, 1, 1));
            }
            glcolor(1, 1, 1, 0.6f).set_color();
            BBOX(0, 0, 1, 1).do_gl_rect();
        }

        if (edge_flags != 0) {
            z.lift();
            glcolor(0, 0, 0, 0.4f).set_color();
            render_edge(1.0f);
        }
    }
}

void kvl_slider::save(TiXmlElement& parent)
{
    TiXmlElement e("Slider");
    e.SetDoubleAttribute("value", value);
    kvl_widget_transformset_member::save(e);
    // TinyXML inserts a copy, so the element has to be complete before this call.
    parent.InsertEndChild(e);
}

void kvl_slider::load(TiXmlElement& e, long load_offset)
{
    // Without the attribute the current value stays. A finite number too large for a float, such
    // as 1e300, is first cut to the float range and then ends at 1 like any value above the range.
    if (e.Attribute("value")) {
        // Narrowed only once it is known to fit a float.
        if (const std::optional<double> v = tixml_finite_double(e, "value"))
            setValue(float(std::clamp(*v, -double(FLT_MAX), double(FLT_MAX))));
        else
            log_refused("non-finite file");
    }
    // The range is taken as a pair; one limit without the other is ignored.
    if (e.Attribute("loval") && e.Attribute("hival")) {
        // A range that is not made of finite numbers would make every real
        // value NaN.
        const std::optional<double> lo = tixml_finite_double(e, "loval");
        const std::optional<double> hi = tixml_finite_double(e, "hival");
        if (lo && hi)
            setLimit(wxRealPoint(*lo, *hi));
        else
            log_refused("non-finite range");
    }
    if (TiXmlElement* inner = e.FirstChildElement("InnerWidget"))
        kvl_widget_transformset_member::load(*inner, load_offset);
}
