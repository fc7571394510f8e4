#pragma once
// The keys of the 3D placement dialogs' number fields, seen by the dialog's
// char hook before the focused field: Return and the keypad's Enter evaluate
// the field as arithmetic, the arrows step the digit at the caret; after
// either, `apply` reads the dialog into the thing it edits. Other keys, and
// keys while the focus is not on one of the dialog's fields, go on. GUI
// thread only.
#include <functional>

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "utils/kvl_convert.h"

inline void kvl_float_field_keys(wxDialog& dialog, wxKeyEvent& event, const std::function<void()>& apply)
{
    auto* t = wxDynamicCast(wxWindow::FindFocus(), wxTextCtrl);
    if (!t || t->GetParent() != &dialog) {
        event.Skip();
        return;
    }
    // Return evaluates as the keypad's Enter does: an expression typed there
    // must not read as "no number".
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
        textctrl_with_float_handle_enter(t);
        apply();
        return;
    }
    if (textctrl_with_float_handle_char(t, event)) {
        apply();
        return;
    }
    event.Skip();
}
