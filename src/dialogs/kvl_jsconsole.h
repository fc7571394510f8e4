#pragma once
// The one JavaScript console of the process: a small window, a child of the
// main frame made on first use and kept while the program runs, in which
// every script prints (kvl_IOdialog::js_addconsole). "Close" hides it, the
// text stays; "Clear" empties it. It keeps the newest
// kvl_IOdialog::max_console_lines lines, and up to
// kvl_IOdialog::console_drop_block more before it drops the oldest. Main
// thread only.
#include <cstddef>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "dialogs/kvl_console_lines.h"

class kvl_jsconsole : public wxDialog {
public:
    kvl_jsconsole(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_jsconsole(const kvl_jsconsole&) = delete;
    kvl_jsconsole& operator=(const kvl_jsconsole&) = delete;

    // Appends the text as it is, then, a block past the bound, removes the
    // oldest lines past it: a cost that follows the text added and removed,
    // not the text held.
    void append(const wxString& text);
    void OnClearJSConsole(wxCommandEvent& event);

    wxTextCtrl* text = nullptr;
    wxButton* button_close = nullptr;
    wxButton* button_clear = nullptr;

private:
    // The lines the text field holds, so that only the oldest are removed
    // once the bound is passed.
    kvl_console_lines lines;

    wxDECLARE_EVENT_TABLE();
};
