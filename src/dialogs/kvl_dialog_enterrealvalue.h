#pragma once
// A small modal dialog in which the operator types a pair of real numbers. The
// caller fills the labels and fields, runs it and, on OK, reads and converts
// the two texts itself: the dialog takes any text as typed. The curve editor
// hands its pair over as t_realvalue_pair through run_for_pair, which the
// application installs as the editor's value dialog. Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

struct t_realvalue_pair;

class kvl_dialog_enterrealvalue : public wxDialog {
public:
    // The style argument is not used: the dialog always has a caption, a system
    // menu and a close box. The title is replaced by "Enter values".
    kvl_dialog_enterrealvalue(wxWindow* parent, int id, const wxString& title,
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_DIALOG_STYLE);

    // Every text change passes through here and goes on to the control.
    virtual void OnText(wxCommandEvent& event);

    // The curve editor's value dialog: built on the main frame with the title
    // "Enter new value pair", the texts and labels filled from the pair, run
    // modally, and on OK the two texts read back as typed; true on OK.
    static bool run_for_pair(t_realvalue_pair& pair);
    // Runs the filled dialog; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_enterrealvalue& dialog)> run_modal;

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
