#pragma once
// The integer field the settings forms make by the dozen: a plain spin
// control with arrow keys over [lo, hi], showing `value`. Owned by its parent
// window; main thread only.
#include <wx/spinctrl.h>
#include <wx/string.h>

inline wxSpinCtrl* kvl_spin(wxWindow* parent, int lo, int hi, int value, int id = wxID_ANY)
{
    return new wxSpinCtrl(parent, id, wxString::Format("%d", value), wxDefaultPosition, wxDefaultSize,
                          wxSP_ARROW_KEYS, lo, hi, value);
}
