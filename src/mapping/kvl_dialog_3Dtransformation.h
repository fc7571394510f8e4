#pragma once
// The modeless dialog in which the operator types the transform of a
// translation handle: nine number fields (translation, rotation in degrees,
// scale). Enter (Return or the keypad's) evaluates the field as arithmetic
// and applies all nine; the arrow keys step the digit at the caret. Shows
// only in the editor's keystone tab (through kvl_keystone_tab_dialog_hook).
// Owned by its handle, which outlives it; GUI thread only.
#include <array>

#include <wx/dialog.h>

class wxTextCtrl;
class wxStaticText;
class kvl_widget3D_translation_handle;

class kvl_dialog_3Dtransformation : public wxDialog {
public:
    enum t_field : int {
        translation_x = 0,
        translation_y,
        translation_z,
        rotation_x,
        rotation_y,
        rotation_z,
        scale_x,
        scale_y,
        scale_z,
        field_count,
    };

    kvl_dialog_3Dtransformation(kvl_widget3D_translation_handle* handle, wxWindow* parent, int id,
                                const wxString& title, const wxPoint& position = wxDefaultPosition,
                                const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_3Dtransformation() override;
    kvl_dialog_3Dtransformation(const kvl_dialog_3Dtransformation&) = delete;
    kvl_dialog_3Dtransformation& operator=(const kvl_dialog_3Dtransformation&) = delete;

    wxTextCtrl* field(int i) const { return fields[size_t(i)]; }

    virtual void OnValueEntered(wxCommandEvent& event);
    virtual void OnDialogClosed(wxCloseEvent& event);
    virtual void OnChar(wxKeyEvent& event);
    virtual void OnFocus(wxChildFocusEvent& event);

private:
    kvl_widget3D_translation_handle* handle;
    std::array<wxStaticText*, field_count> labels{};
    std::array<wxTextCtrl*, field_count> fields{};
};
