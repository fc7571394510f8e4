#include "dialogs/kvl_wxspinctrl.h"

#include <wx/textctrl.h>

kvl_wxspinctrl::kvl_wxspinctrl(wxWindow* parent, wxWindowID id, int min, int max, int initial)
    : wxSpinCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxSP_ARROW_KEYS | wxTE_PROCESS_ENTER, min, max, initial)
{
}

// Swallowed on purpose: the field keeps what the spin control made of it.
void kvl_wxspinctrl::OnChangeFocus(wxFocusEvent&) {}

void kvl_wxspinctrl::OnEnter(wxCommandEvent&) {}

// clang-format off
wxBEGIN_EVENT_TABLE(kvl_wxspinctrl, wxSpinCtrl)
    EVT_KILL_FOCUS(kvl_wxspinctrl::OnChangeFocus)
    EVT_TEXT_ENTER(wxID_ANY, kvl_wxspinctrl::OnEnter)
wxEND_EVENT_TABLE()
