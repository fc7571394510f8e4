/*
 * Forwards pointer states and stored values to the button's target and keeps the hover and press
 * flags that drawing reads. A pointer event goes through the base widget first, then to the
 * target, then to the facet mapping and last to the flags, so the target is told while the flags
 * still show the previous state. Saving nests the base widget's data inside the button's own
 * element, and loading reads the two back separately.
 */
#include "widgets/kvl_button.h"

#include <tinyxml.h>

#include <exception>
#include <string>

#include "utils/kvl_geometry.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_widgetregistry.h"

kvl_button::kvl_button()
{
    signal_do_render_during_drag(0);
}

kvl_button::~kvl_button() = default;

void kvl_button::setValue(float v)
{
    kvl_widget::setValue(v);
    // Read back instead of using v, so the target hears what the base class really stored.
    const float stored = getValue();
    // Compared in float: a value of 0.001 counts as released.
    tell_target(stored, stored <= 0.001f ? kvl_zs::release : kvl_zs::press);
}

void kvl_button::update_flags(const ZEIGERSTATUS& zs)
{
    switch (zs.state) {
    case kvl_zs::hover:
        if (!hovered) {
            hovered = 1;
            hover_since = millis;
        }
        break;
    case kvl_zs::press:
        pressed = 1;
        break;
    case kvl_zs::release:
    case kvl_zs::drag_outside:
        hovered = 0;
        pressed = 0;
        break;
    // Leaving ends only the hover; pressed stays set until a release or a drag outside.
    case kvl_zs::leave:
        hovered = 0;
        break;
    default:
        break;
    }
}

void kvl_button::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    tell_target(getValue(), float(zs.state));
    map_onto_facet_under_pointer(zs);
    update_flags(zs);
}

void kvl_button::map_onto_facet_under_pointer(const ZEIGERSTATUS& zs)
{
    if (zs.state != kvl_zs::release)
        return;
    try {
        map_facet_input_to_this(dropped_on());
    } catch (const std::exception& e) {
        // The address walk may meet a widget that is gone; the release itself
        // must still end normally.
        KVL_ERROR((std::string("error in kvl_button::pointer_callback: ") + e.what()).c_str());
    }
}

void kvl_button::brighten(float amount)
{
    glcolor c;
    c.read_current();
    c.r += amount;
    c.g += amount;
    c.b += amount;
    c.set_color();
}

void kvl_button::render()
{
    if (pressed && hover_highlight)
        brighten(-0.15f);
    kvl_widget::render();
    if (edge_flags != 0) {
        glmodelmatrixpusher push;
        kvl_glTranslated(0, 0, 0.0001f);
        glcolor(0, 0, 0, 0.4f).set_color();
        render_edge(1.0f);
    }
}

void kvl_button::save(TiXmlElement& parent)
{
    save_as(parent, "Button");
}

void kvl_button::save_as(TiXmlElement& parent, const char* element)
{
    TiXmlElement e(element);
    e.SetDoubleAttribute("value", double(getValue()));
    kvl_widget::save(e);
    parent.InsertEndChild(e);
}

void kvl_button::load(TiXmlElement& e, long offset)
{
    double v = 0;
    // This is the virtual setValue, so a stored value also notifies the target; without the
    // attribute the value stays and nothing is sent.
    if (e.QueryDoubleAttribute("value", &v) == TIXML_SUCCESS)
        setValue(float(v));
    if (TiXmlElement* inner = e.FirstChildElement("InnerWidget"))
        kvl_widget::load(*inner, offset);
}
