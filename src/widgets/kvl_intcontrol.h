#pragma once
// A number field drawn in the GL canvas: a label followed by an integer with a
// minimum, a maximum and a step, and a "-" and a "+" button to its right. For
// now this is the part its owners set and read and the drawing of the field;
// pointer, wheel and key editing, the settings dialog and number pools come
// with the UI controls. Main thread only.
#include <cstdint>

#include <wx/string.h>

#include "widgets/kvl_widget.h"

enum t_intctrltype : int32_t {
    intctrl_plain = 0, // a plain integer
    intctrl_pool = 1,  // may hold a number pool
    intctrl_time = 2,  // milliseconds shown as a time
};

// The kind sent to the callback target.
enum t_intctrlcallback : int32_t {
    intctrl_cb_drag = 22, // changes during a drag
    intctrl_cb_set = 23,  // the value was set
};

class kvl_intcontrol : public virtual kvl_widget {
public:
    explicit kvl_intcontrol(t_intctrltype kind = intctrl_plain);
    ~kvl_intcontrol() override;

    kvl_wtype getType() override { return 27; }
    // The box width, plus both buttons while they are shown.
    float get_w() override;
    // The field, then the minus and plus buttons to its right when shown.
    void render() override;

    // Stores the three and clamps the value into the new range; a value that
    // had to move is announced (kind 23).
    void setRange(int min, int max, int step);
    // The label shown in front of the value.
    void setText(wxString text);
    // Clamps (maximum tested first), stores and, while the field is enabled,
    // tells the callback target at once (kind 23).
    void setIntValue(int v);
    int getIntValue() const { return int_value; }
    // The label and the value as the field shows them.
    wxString get_caption() const;

    // Sends the callback target (callback id, 0, 0, kind); nothing while disabled.
    void updateCommand(t_intctrlcallback kind);

    uint8_t plusminus_visible = 1; // the buttons are drawn and counted in the width
    wxString caption_text;
    int32_t int_value = 0;
    int32_t int_min = 0;
    int32_t int_max = 100;
    int32_t int_step = 1;
    t_intctrltype kind;
    // The boxes of the two one-character buttons, in the field's frame after
    // moving right by the field's (then the minus button's) width.
    BBOX minus_button_box{0, 0, 1, 1};
    BBOX plus_button_box{0, 0, 1, 1};

private:
    void clamp_value();
};
