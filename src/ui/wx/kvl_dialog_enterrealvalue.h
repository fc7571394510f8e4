#pragma once
// A small modal dialog in which the operator types a pair of real numbers. The
// caller fills the labels and fields, runs it and, on OK, reads and converts
// the two texts itself: the dialog takes any text as typed.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class kvl_dialog_enterrealvalue : public wxDialog {
public:
    // The style argument is not used: the dialog always has a caption, a system
    // menu and a close box. The title is replaced by "Enter values".
    kvl_dialog_enterrealvalue(wxWindow* parent, int id, const wxString& title,
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_DIALOG_STYLE);

    // Every text change passes through here and goes on to the control.
    virtual void OnText(wxCommandEvent& event);

    // Child windows of the dialog, reached directly by the caller.
    wxStaticText* label_x = nullptr;
    wxTextCtrl* text_x = nullptr;
    wxStaticText* label_y = nullptr;
    wxTextCtrl* text_y = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void set_properties();
    void do_layout();

    wxDECLARE_EVENT_TABLE();
};
