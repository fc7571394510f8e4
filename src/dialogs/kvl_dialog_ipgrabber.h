#pragma once
// The "Network Grabber Settings" form: the grab resolution in pixels and the
// grabbing rectangle as four number texts. A plain form: the caller fills it,
// runs it and reads it back; it reads and writes no configuration. Main
// thread only.
#include <wx/dialog.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

class kvl_dialog_ipgrabber : public wxDialog {
public:
    kvl_dialog_ipgrabber(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_ipgrabber(const kvl_dialog_ipgrabber&) = delete;
    kvl_dialog_ipgrabber& operator=(const kvl_dialog_ipgrabber&) = delete;

    void set_properties();
    void do_layout();

    // The field's text as a number in the current locale's notation; 0 when
    // it is empty, not wholly a number, out of a double's range or not finite.
    double get_as_double(wxTextCtrl* field);

    wxSpinCtrl* spin_width_pixels = nullptr;
    wxSpinCtrl* spin_height_pixels = nullptr;
    wxTextCtrl* text_left = nullptr;
    wxTextCtrl* text_bottom = nullptr;
    wxTextCtrl* text_width = nullptr;
    wxTextCtrl* text_height = nullptr;
};
