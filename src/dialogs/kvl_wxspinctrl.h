#pragma once
// The integer field of the output windows form: a spin control on which
// leaving the field or pressing Enter does nothing beyond the control's own
// behaviour, so a half-typed number is neither evaluated nor passed on to the
// form. Owned by its parent window; main thread only.
#include <wx/spinctrl.h>

class kvl_wxspinctrl : public wxSpinCtrl {
public:
    kvl_wxspinctrl(wxWindow* parent, wxWindowID id, int min, int max, int initial = 0);
    kvl_wxspinctrl(const kvl_wxspinctrl&) = delete;
    kvl_wxspinctrl& operator=(const kvl_wxspinctrl&) = delete;

    void OnChangeFocus(wxFocusEvent& event);
    void OnEnter(wxCommandEvent& event);
    void evaluate() {}

private:
    wxDECLARE_EVENT_TABLE();
};
