#pragma once
// What the tests of the 3D placement dialogs do to a field as the operator
// would: give it the keyboard focus (inside the dialog, or the dialog's
// window raised first for real typing), send a key through the dialog's char
// hook, and press the keypad's Enter. Callers hold kvl_test::display_lock
// while a dialog has the focus. GUI thread only.
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <chrono>

#include "support/kvl_test_support.h"

namespace kvl_dialogtest {

// The focus into the field, as a click does; true when it arrived.
inline bool focus(wxTextCtrl* t)
{
    t->SetFocus();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (wxWindow::FindFocus() != t && std::chrono::steady_clock::now() < until)
        kvl_test::pump_events(std::chrono::milliseconds(10));
    // The caret is placed once the toolkit is done with the focus.
    kvl_test::pump_events(std::chrono::milliseconds(50));
    return wxWindow::FindFocus() == t;
}

// The dialog's window takes the display's keyboard, then the field, so that
// keys typed on the display reach it; true when they will.
inline bool focus_for_typing(wxDialog& d, wxTextCtrl* t)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (wxWindow::FindFocus() != t && std::chrono::steady_clock::now() < until) {
        d.Raise();
        if (GdkWindow* g = gtk_widget_get_window(d.GetHandle()))
            gdk_window_focus(g, GDK_CURRENT_TIME);
        t->SetFocus();
        kvl_test::pump_events(std::chrono::milliseconds(20));
    }
    return wxWindow::FindFocus() == t;
}

// A key pressed while the dialog has the focus, as its char hook sees it.
inline void key(wxDialog& d, int code)
{
    wxKeyEvent ev(wxEVT_CHAR_HOOK);
    ev.m_keyCode = code;
    ev.SetEventObject(&d);
    d.ProcessWindowEvent(ev);
}

// The keypad's Enter in the field.
inline void text_enter(wxTextCtrl* t)
{
    wxCommandEvent ev(wxEVT_TEXT_ENTER, t->GetId());
    ev.SetEventObject(t);
    t->ProcessWindowEvent(ev);
}

} // namespace kvl_dialogtest
