#pragma once
// Turns an incoming beat phase (a value in 0..1 that wraps at 1 each beat)
// into a moving control value at a quarter, half, normal or double speed, as a
// rising ramp ("Slope"), a ramp that turns at every wrap ("Bounce") or not at
// all ("Stop"), and shows it as a filled circle sector. Other controls follow
// it through routes. Main thread only.
#include <cstdint>

#include <wx/event.h>
#include <wx/menu.h>

#include "utils/kvl_geometry.h"
#include "widgets/kvl_widget.h"

class kvl_beatcircle : public wxEvtHandler, public kvl_widget {
public:
    enum { motion_bounce = 0, motion_slope = 1, motion_stop = 2 };
    enum { speed_quarter = 0, speed_half = 1, speed_normal = 2, speed_double = 3 };
    enum {
        id_bounce = 5999,
        id_slope = 6000,
        id_stop = 6001,
        id_speed_quarter = 6002,
        id_speed_half = 6003,
        id_speed_normal = 6004,
        id_speed_double = 6005,
    };

    static const glcolor background_colour;
    static const glcolor sector_colour;
    // The circle's vertex array, shared by every beat circle; 0 until built.
    static inline unsigned int circle_vao = 0;
    static inline unsigned int circle_vbo = 0;

    kvl_beatcircle();
    ~kvl_beatcircle() override;

    // One phase step: the input is read as a beat phase, not as the value.
    // Inputs that are not finite numbers are refused.
    void setValue(float v) override;
    using kvl_widget::setValue;
    void render() override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    kvl_wtype getType() override { return kvl_wt::beatcircle; }
    // A numeric argument that is not finite is dropped while it is a double.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;

    // Checks the menu items of the current motion and speed (done before the
    // menu is shown).
    void check_menu_items();

    // The motion item's offset from id_bounce is the motion, the speed
    // item's offset from id_speed_quarter the speed.
    void OnMotion(wxCommandEvent& e);
    void OnSpeed(wxCommandEvent& e);

    // Frees the shared circle; call with the GL context that built it
    // current (at shut-down). The next render builds it anew.
    static void release_gl_resources();

    wxMenu menu;
    // Fractional phase after the speed factor, reduced to 0..1 at every step;
    // whole beats are not kept, only their parity in `rising`.
    double accumulated_phase = 0;
    float last_input = 0;
    uint8_t rising = 1;
    int32_t motion = motion_bounce;
    int32_t speed = speed_normal;

private:
    wxDECLARE_EVENT_TABLE();
};
