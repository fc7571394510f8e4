#pragma once
// The "Art-Net Grab Size" form: grab size, universe, offset inside it and the
// output type. A plain form with one OK button: the caller fills it, runs it
// and reads it back; it reads and writes no configuration. Closing it any
// other way than by OK (the close box, Escape) ends it with Cancel. Main
// thread only.
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/spinctrl.h>

class kvl_dialog_grabber : public wxDialog {
public:
    kvl_dialog_grabber(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_grabber(const kvl_dialog_grabber&) = delete;
    kvl_dialog_grabber& operator=(const kvl_dialog_grabber&) = delete;

    void set_properties();
    void do_layout();

    wxSpinCtrl* spin_grab_width = nullptr;
    wxSpinCtrl* spin_grab_height = nullptr;
    wxSpinCtrl* spin_universe = nullptr;
    wxSpinCtrl* spin_universe_offset = nullptr;
    wxChoice* choice_output_type = nullptr;

private:
    void cancel();
};
