#pragma once
// Three sliders that keep all of the plain slider's value, pointer, wheel, key
// and file behaviour and differ in what they show around it:
// - the named slider: a label, the slider and a number field in one row, for
//   parameters the operator reads and types exactly;
// - the audio level slider: a vertical level meter with the value drawn over it;
// - the interface zoom slider: a slider with a small reset button to its right.
// All report type 2, like the plain slider. Main thread only.
#include <wx/string.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_ptr.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_spinctrl.h"

class kvl_slider_ext : public kvl_slider {
public:
    // A row 20 units wide: 7.5 label, 7.5 slider, 5 number field.
    kvl_slider_ext();
    ~kvl_slider_ext() override;

    // w is the whole row: 3/8 label, 3/8 slider, 1/4 number field. The row is
    // one unit high again afterwards.
    void set_w(float w) override;
    // The three parts' own widths, for an owner whose labels need more than
    // 3/8 of the row. The row is one unit high again afterwards.
    void set_columns(float label_w, float slider_w, float field_w);
    // The slider and the number field; the label keeps its height.
    void set_h(float h) override;
    // Label, slider and number field together.
    float get_w() override;
    void render() override;
    // The plain slider's load, but the row keeps its layout whatever box the
    // file holds.
    void load(TiXmlElement& e, long load_offset) override;

    void setName(wxString n) { name = std::move(n); }
    // Tab in this slider's number field goes on to the sibling's, and Shift+Tab
    // there comes back. An empty handle changes nothing.
    void set_sibling_slider(kvl_wptr<kvl_slider_ext> sibling);

    kvl_spinctrl spinctrl; // shows and edits this slider's value
    BBOX label_box{0, 0, 7.5f, 1};
    wxString name;
};

class kvl_audioslider : public kvl_slider {
public:
    kvl_audioslider();
    ~kvl_audioslider() override;

    // Vertical: green to yellow to red, opaque up to the level and translucent
    // above it, with the value as a white bar over the left half. Horizontal:
    // a plain slider.
    void render() override;
    // A linked audio slider remembers its clamped value, so a group moved past
    // an end does not keep a distance that the others cannot show.
    void setValue(float v) override;
    using kvl_slider::setValue;

    double level = 0; // 0..1, written by the owner
};

class kvl_slider_ui_zoom : public kvl_slider {
public:
    kvl_slider_ui_zoom();
    ~kvl_slider_ui_zoom() override;

    // The slider, plus the square button and its 2-pixel gap once it has been
    // drawn, in the owner's units.
    float get_w() override;
    void render() override;
    // A release on the reset button (id 0, kind 1) sets the reset value 0.5.
    void callback(KVL_CALLBACK cb) override;

    kvl_skinnedbutton reset_button;
};
