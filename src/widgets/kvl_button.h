#pragma once
// The base of everything the operator presses in the GL interface. A button has
// no colour of its own: it fills its box with the colour its owner made current
// and darkens it while pressed. It reports every pointer state and every
// setValue to its owner; the owner decides what a press means. The value
// changes only through setValue, never through the pointer.
#include <cstdint>

#include "widgets/kvl_widget.h"

// Aligned like the widget so that, reached as a virtual base, its subobject
// still sits where its own type says (the sanitizer checks each constructor).
class alignas(64) kvl_button : public virtual kvl_widget {
public:
    kvl_button();
    ~kvl_button() override;

    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    kvl_wtype getType() override { return kvl_wt::button; }
    // A "Button" element with the value and the widget's "InnerWidget" data.
    void save(TiXmlElement& parent) override;
    // e is the "Button" element itself.
    void load(TiXmlElement& e, long load_offset) override;
    // The button's element body under another element name (kinds of buttons).
    void save_as(TiXmlElement& parent, const char* element);
    // Stores the value and always tells the target: kind 1 (released) when the
    // stored value is at most 0.001, else kind 0 (pressed).
    void setValue(float v) override;
    using kvl_widget::setValue;

    // Raises red, green and blue of the current colour by the amount (alpha
    // unchanged) and makes the result current.
    void brighten(float amount);

    int64_t hover_since = 0;     // millis when the current hover began
    uint8_t hover_highlight = 1; // draw pressed darker (and, in text buttons, hover effects)
    uint8_t hovered = 0;
    uint8_t pressed = 0;

protected:
    // The button's own flag handling after the state was forwarded.
    void update_flags(const ZEIGERSTATUS& zs);
    // A release over an IO map facet maps the facet's input to this button.
    void map_onto_facet_under_pointer(const ZEIGERSTATUS& zs);
};
