#include "dialogs/kvl_jsconsole.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include "dialogs/kvl_IOdialog.h"
#include "utils/kvl_desktop.h"

namespace {

// The console window; weak, as it goes with its parent, the main frame.
wxWeakRef<kvl_jsconsole>& console()
{
    static wxWeakRef<kvl_jsconsole> window;
    return window;
}

// Without a display there is no window: the text is kept here instead.
wxString& headless_text()
{
    static wxString text;
    return text;
}

bool have_gui()
{
    const wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI();
}

void main_frame_takes_focus()
{
    if (wxWindow* frame = kvl_get_main_frame_as_window_ptr())
        frame->SetFocus();
}

kvl_jsconsole* make_console()
{
    if (kvl_jsconsole* c = console().get())
        return c;
    if (!have_gui())
        return nullptr;
    auto* c = new kvl_jsconsole(kvl_get_main_frame_as_window_ptr(), wxID_ANY, _("Javascript Console"));
    console() = c;
    main_frame_takes_focus();
    return c;
}

// Drops the oldest lines of the text so that at most `keep` line breaks stay.
size_t keep_newest_lines(wxString& text, size_t keep)
{
    size_t breaks = size_t(std::count(text.begin(), text.end(), '\n'));
    if (breaks <= keep)
        return breaks;
    size_t drop = breaks - keep;
    size_t at = 0;
    while (drop > 0) {
        at = text.find('\n', at) + 1;
        --drop;
    }
    text.erase(0, at);
    return keep;
}

} // namespace

wxBEGIN_EVENT_TABLE(kvl_jsconsole, wxDialog)
    EVT_BUTTON(kvl_IOdialog::id_console_clear, kvl_jsconsole::OnClearJSConsole)
wxEND_EVENT_TABLE()

kvl_jsconsole::kvl_jsconsole(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    SetSize(ConvertDialogToPixels(wxSize(500, 300)));
    SetTitle(_("Javascript Console"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    column->Add(text, 1, wxEXPAND | wxALL, 2);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    button_close = new wxButton(this, wxID_OK, _("Close"));
    button_clear = new wxButton(this, kvl_IOdialog::id_console_clear, _("Clear"));
    row->Add(button_close, 0, wxALL, 5);
    row->Add(button_clear, 0, wxALL, 5);
    column->Add(row, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(column);
    Layout();
    button_close->SetFocus();
}

void kvl_jsconsole::append(const wxString& more)
{
    text->AppendText(more);
    line_breaks += size_t(std::count(more.begin(), more.end(), '\n'));
    if (line_breaks <= kvl_IOdialog::max_console_lines)
        return;
    wxString all = text->GetValue();
    line_breaks = keep_newest_lines(all, kvl_IOdialog::max_console_lines);
    text->ChangeValue(all);
    text->SetInsertionPointEnd();
}

void kvl_jsconsole::OnClearJSConsole(wxCommandEvent&)
{
    text->Clear();
    line_breaks = 0;
}

void kvl_IOdialog::js_addconsole(const wxString& more)
{
    if (kvl_jsconsole* c = make_console()) {
        c->append(more);
        return;
    }
    wxString& kept = headless_text();
    kept += more;
    keep_newest_lines(kept, max_console_lines);
}

void kvl_IOdialog::js_showconsole(bool show)
{
    kvl_jsconsole* c = make_console();
    if (!c)
        return;
    c->Show(show);
    if (show)
        main_frame_takes_focus();
}

void kvl_IOdialog::js_checkconsole(bool create)
{
    if (create) {
        make_console();
        return;
    }
    if (kvl_jsconsole* c = console().get()) {
        console() = nullptr;
        c->Destroy();
    }
}

void kvl_IOdialog::js_collectconsole(const wxPoint& where)
{
    kvl_jsconsole* c = console().get();
    if (!c)
        return;
    c->Move(where);
    if (c->IsShownOnScreen())
        c->Raise();
}

kvl_jsconsole* kvl_IOdialog::javascript_output_console()
{
    return console().get();
}

wxString kvl_IOdialog::js_console_text()
{
    const kvl_jsconsole* c = console().get();
    return c ? c->text->GetValue() : headless_text();
}

bool kvl_IOdialog::js_console_shown()
{
    const kvl_jsconsole* c = console().get();
    return c && c->IsShown();
}
