#pragma once
// The one JavaScript console of the process: a small window, a child of the
// main frame made on first use and kept while the program runs, in which
// every script prints (kvl_IOdialog::js_addconsole). "Close" hides it, the
// text stays; "Clear" empties it. It keeps the newest
// kvl_IOdialog::max_console_lines lines. Main thread only.
#include <cstddef>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class kvl_jsconsole : public wxDialog {
public:
    kvl_jsconsole(wxWindow* parent, int id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize, long style = wxDEFAULT_DIALOG_STYLE);
    kvl_jsconsole(const kvl_jsconsole&) = delete;
    kvl_jsconsole& operator=(const kvl_jsconsole&) = delete;

    // Appends the text as it is, then drops the oldest lines past the bound.
    void append(const wxString& text);
    void OnClearJSConsole(wxCommandEvent& event);

    wxTextCtrl* text = nullptr;
    wxButton* button_close = nullptr;
    wxButton* button_clear = nullptr;

private:
    // Line breaks held; counted as text comes, so that the bound costs
    // nothing until it is passed.
    size_t line_breaks = 0;

    wxDECLARE_EVENT_TABLE();
};
