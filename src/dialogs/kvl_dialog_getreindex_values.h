#pragma once
// The small question of "Re-Index" in the IO dialog: two numbers, labelled and
// ranged by the input handler (for DMX a universe and a first channel).
// Main thread only.
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

class kvl_dialog_getreindex_values : public wxDialog {
public:
    kvl_dialog_getreindex_values(wxWindow* parent, int id, const wxString& title,
                                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                 long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_getreindex_values(const kvl_dialog_getreindex_values&) = delete;
    kvl_dialog_getreindex_values& operator=(const kvl_dialog_getreindex_values&) = delete;

    void OnCtrlA(wxSpinEvent& event);

    wxStaticText* label_a = nullptr;
    wxSpinCtrl* spin_a = nullptr;
    wxStaticText* label_b = nullptr;
    wxSpinCtrl* spin_b = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    wxDECLARE_EVENT_TABLE();
};
