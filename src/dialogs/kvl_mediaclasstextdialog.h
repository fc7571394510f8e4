#pragma once
// A plain text form: one multi-line rich text field over an "Update" button
// that does nothing but let its click go on. Nothing in the system opens it.
// Main thread only.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class kvl_mediaclasstextdialog : public wxDialog {
public:
    static constexpr int id_update = 6999;

    // The style and title arguments are not used: the form has the standard
    // dialog style and its own title.
    kvl_mediaclasstextdialog(wxWindow* parent, int id, const wxString& title,
                             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                             long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_mediaclasstextdialog() override;
    kvl_mediaclasstextdialog(const kvl_mediaclasstextdialog&) = delete;
    kvl_mediaclasstextdialog& operator=(const kvl_mediaclasstextdialog&) = delete;

    virtual void OnUpdate(wxCommandEvent& event);

    wxTextCtrl* text_ctrl = nullptr;
    wxButton* button_update = nullptr;

private:
    wxDECLARE_EVENT_TABLE();
};
