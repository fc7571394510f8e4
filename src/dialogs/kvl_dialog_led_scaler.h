#pragma once
// The "LED Scaler" form: the real size of a scene and of a fixture against
// the render size and position in pixels, and the fixture's pixel pitch. A
// plain form: the caller fills it, runs it and reads it back; it reads and
// writes no configuration. Main thread only.
#include <wx/dialog.h>
#include <wx/spinctrl.h>

class kvl_dialog_led_scaler : public wxDialog {
public:
    kvl_dialog_led_scaler(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                          const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_led_scaler(const kvl_dialog_led_scaler&) = delete;
    kvl_dialog_led_scaler& operator=(const kvl_dialog_led_scaler&) = delete;

    void set_properties();
    void do_layout();

    wxSpinCtrl* spin_real_scene_width = nullptr;
    wxSpinCtrl* spin_real_scene_height = nullptr;
    wxSpinCtrl* spin_render_scene_width = nullptr;
    wxSpinCtrl* spin_render_scene_height = nullptr;
    wxSpinCtrl* spin_output_left = nullptr;
    wxSpinCtrl* spin_output_top = nullptr;
    wxSpinCtrl* spin_fixture_width = nullptr;
    wxSpinCtrl* spin_fixture_height = nullptr;
    wxSpinCtrl* spin_fixture_left = nullptr;
    wxSpinCtrl* spin_fixture_top = nullptr;
    wxSpinCtrl* spin_pixel_pitch = nullptr;
};
