#pragma once
// Buttons drawn from the skin atlas, and the on/off choices built on them: a
// choice flips on every release and shows its cell only while on; the
// open-panel choice draws a fold triangle instead; the toggleable text button
// is a labelled on/off switch, tinted while on.
#include <cstdint>

#include <wx/gdicmn.h>

#include "widgets/kvl_button.h"
#include "widgets/kvl_textbutton.h"

// One atlas cell over the box, optionally fading out within a second of the
// last hover (and invisible before the first one).
class kvl_skinnedbutton : public kvl_button {
public:
    // The cell as left x, right x, lower y, upper y in atlas pixels.
    kvl_skinnedbutton(int x1, int x2, int y1, int y2, unsigned char fade_out);
    // The same four numbers carried in x, y, width and height, in that order.
    kvl_skinnedbutton(wxRect cell, unsigned char fade_out);
    ~kvl_skinnedbutton() override;

    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;

    // Alpha of the cell at this frame: 1 unless fading.
    float cell_alpha() const;

    int32_t atlas_cell[4]; // left x, right x, lower y, upper y
    double last_hover_ms = 0;
    uint8_t fade_out;

protected:
    // Restarts the fade on a hover.
    void fade_bookkeeping(const ZEIGERSTATUS& zs);
};

// On above 0.5, off otherwise; flips on every release, and every set of its
// value reaches the owner as a release with the new value.
// Aligned like the widget: the toggleable text button reaches it as a virtual base.
class alignas(64) kvl_choice : public kvl_skinnedbutton {
public:
    // The atlas cell of the plain on/off choice.
    static inline const wxRect default_cell{308, 371, 0, 64};

    // The cell; off, not fading.
    explicit kvl_choice(wxRect cell);
    ~kvl_choice() override;

    void pointer_callback(ZEIGERSTATUS& zs) override;
    // A set is a state, not a press: stores the value and tells the owner a
    // release carrying it, the notice a click ends with, whatever the value.
    // So a remote set (OSC, MIDI, a route) acts at once, to the state it gave.
    void setValue(float v) override;
    using kvl_skinnedbutton::setValue;
    // The cell while on, a plain button box while off.
    void render() override;
    kvl_wtype getType() override { return kvl_wt::choice; }
    // A "Choice" element with the value and the widget's "InnerWidget" data;
    // it loads as a button's (a missing "value" keeps the value).
    void save(TiXmlElement& parent) override;

    // The value a release gives: 0 when on, else 1.
    float flipped() const { return getValue() > 0.5f ? 0.0f : 1.0f; }
};

// A fold triangle: pointing right while closed, down while open.
class kvl_openpanelchoice : public kvl_choice {
public:
    kvl_openpanelchoice();
    ~kvl_openpanelchoice() override;
    void render() override;
};

// A text button that is also a choice: one value, one box, one target, two
// button parts. Each pointer state reaches the target once, and the widget's
// own pointer handling (drop notices, mapping) runs once per state too.
// The two button parts are meant: each is reached through its own side.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winaccessible-base"
class kvl_toggleabletextbutton : public virtual kvl_textbutton, public virtual kvl_choice {
public:
    kvl_toggleabletextbutton();
    ~kvl_toggleabletextbutton() override;

    kvl_wtype getType() override { return kvl_wt::choice; }
    // While on, the owner's colour loses its green and blue; then the text.
    void render() override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void save(TiXmlElement& parent) override { kvl_choice::save(parent); }
    void load(TiXmlElement& e, long load_offset) override { kvl_choice::load(e, load_offset); }
    // Stores the value and sends the release notice, as a choice does.
    void setValue(float v) override { kvl_choice::setValue(v); }
    using kvl_widget::setValue;
};
#pragma GCC diagnostic pop
