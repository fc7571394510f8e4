#pragma once
// A small control with which an owner widget zooms and pans its own view: a
// zoom percentage field followed by a horizontal handle from the skin. Pressing
// the handle's left half and dragging pans, pressing its right half and
// dragging up or down zooms, a double-click resets. The owner applies the view
// with do_translations while it draws and hears of every change through its
// callback (the control's callback target and id). Main thread only.
#include <cstdint>

#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_widget.h"

// The kind of the callback sent to the owner.
enum t_zoompanctrl_cb : int32_t {
    zoompan_cb_zoom = kvl_cb::zoom_changed,               // the zoom changed
    zoompan_cb_translation = kvl_cb::translation_changed, // the translation changed
};

class kvl_zoompanctrl : public kvl_widget {
public:
    enum t_zoompan_reset_type : int32_t {
        reset_all = 0,         // translation and zoom
        reset_translation = 1, // translation only
        reset_zoom = 2,        // zoom only
    };

    kvl_zoompanctrl();
    ~kvl_zoompanctrl() override;

    kvl_wtype getType() override { return kvl_wt::zoompanctrl; }
    // The handle's box width plus the percent field's width.
    float get_w() override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Draws the field and the handle and, while the handle has the focus, zooms
    // or pans once per frame. Leaves the caller's matrix moved right by the
    // field's width, as the owners lay out what follows.
    void render() override;
    // The percent field's change (kind 23 from id 0) sets both zoom factors.
    void callback(KVL_CALLBACK cb) override;

    // Applies the view to the current matrix: with `centred` the zoom works
    // around the middle of the unit square; then the scale, then the pan.
    void do_translations(uint8_t centred);
    // Any other type than the three changes nothing. A zoom reset reaches the
    // owner through the field (kind 45); a translation reset is not announced.
    void reset(t_zoompan_reset_type type);
    // Tells the owner (callback id, 0, 0, kind), when there is one.
    void updateCommand(t_zoompanctrl_cb kind);

    double pan_x = 0, pan_y = 0;   // applied after the zoom
    double zoom_x = 1, zoom_y = 1; // scale factors
    double reset_zoom_x = 1, reset_zoom_y = 1;
    int32_t press_x = 0, press_y = 0; // GL pixels at the last press
    uint8_t zoom_drag = 0;            // the last press was on the right half
    // 50 to 1000 in steps of 5; its callback target is this control, id 0.
    kvl_intcontrol zoom_percent{intctrl_plain};

private:
    void drag_step();
    int64_t last_drag_frame = -1;
};
