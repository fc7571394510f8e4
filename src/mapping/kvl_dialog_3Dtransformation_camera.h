#pragma once
// The modeless dialog in which the operator types the projector camera's
// body position, roll (radians), target and field of view (degrees). Either
// Enter evaluates the field as arithmetic and applies all eight; the arrow
// keys step the digit at the caret and apply at once; a field that holds no
// number keeps the camera's value. The close box hides it. Shows only in the
// editor's keystone tab (through kvl_keystone_tab_dialog_hook). Owned by its
// camera, which outlives it; GUI thread only.
#include <array>

#include <wx/dialog.h>

class wxTextCtrl;
class wxStaticText;
class kvl_widget3D_camera;

class kvl_dialog_3Dtransformation_camera : public wxDialog {
public:
    enum t_field : int {
        body_x = 0,
        body_y,
        body_z,
        body_roll,
        target_x,
        target_y,
        target_z,
        field_of_view,
        field_count,
    };

    kvl_dialog_3Dtransformation_camera(kvl_widget3D_camera* camera, wxWindow* parent, int id, const wxString& title,
                                       const wxPoint& position = wxDefaultPosition,
                                       const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_3Dtransformation_camera() override;
    kvl_dialog_3Dtransformation_camera(const kvl_dialog_3Dtransformation_camera&) = delete;
    kvl_dialog_3Dtransformation_camera& operator=(const kvl_dialog_3Dtransformation_camera&) = delete;

    wxTextCtrl* field(int i) const { return fields[size_t(i)]; }

    virtual void OnValueEntered(wxCommandEvent& event);
    virtual void OnDialogClosed(wxCloseEvent& event);
    virtual void OnChar(wxKeyEvent& event);

private:
    void set_properties();
    void do_layout();

    kvl_widget3D_camera* camera;
    std::array<wxStaticText*, field_count> labels{};
    std::array<wxTextCtrl*, field_count> fields{};
};
