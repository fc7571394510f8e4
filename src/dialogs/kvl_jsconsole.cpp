/*
 * Collects script output in one shared console: a window when the process has a GUI, a plain
 * string otherwise. Adding or showing text makes the window on demand through make_console(),
 * while moving, reading and asking only look at the weak reference and accept that it may be
 * empty. In both forms a line counter runs beside the text and says how many characters to cut
 * from its front, so text and counter must change together.
 */
#include "dialogs/kvl_jsconsole.h"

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

// Without a display there is no window: the text is kept here instead, its
// dropped lines cut off in one go once they are half of it.
struct headless_console {
    wxString text;
    // Characters before this index count as dropped though they are still stored, so readers must
    // begin here.
    size_t start = 0;
    kvl_console_lines lines{kvl_IOdialog::max_console_lines};
};

headless_console& headless()
{
    static headless_console kept;
    return kept;
}

bool have_gui()
{
    // The instance is null while no application object exists; that counts as having no GUI.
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
    // The constructor gives the focus to the Close button, so it is handed back to the main frame
    // here.
    main_frame_takes_focus();
    return c;
}

} // namespace

wxBEGIN_EVENT_TABLE(kvl_jsconsole, wxDialog)
    EVT_BUTTON(kvl_IOdialog::id_console_clear, kvl_jsconsole::OnClearJSConsole)
wxEND_EVENT_TABLE()

kvl_jsconsole::kvl_jsconsole(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style),
      lines(kvl_IOdialog::max_console_lines, kvl_IOdialog::console_drop_block)
{
    SetSize(ConvertDialogToPixels(wxSize(500, 300)));
    SetTitle(_("Javascript Console"));
    auto* column = new wxBoxSizer(wxVERTICAL);
    text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
    column->Add(text, 1, wxEXPAND | wxALL, 2);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // wxDialog handles wxID_OK itself and, as the console is not modal, only hides it; that is why
    // the event table names the Clear button alone.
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
    const wxTextPos before = text->GetLastPosition();
    text->AppendText(more);
    size_t drop = 0;
    // The counter's offsets fit the field only if it grew by exactly the length given. From
    // position 100, 12 added characters must end at 112; at 111 the whole field is counted again.
    if (text->GetLastPosition() - before == wxTextPos(more.length())) {
        drop = lines.add(more);
    } else {
        // The field took the text otherwise than it came (a character it
        // cannot hold): its own text is counted anew.
        lines.clear();
        drop = lines.add(text->GetValue());
    }
    if (drop > 0)
        text->Remove(0, wxTextPos(drop));
}

void kvl_jsconsole::OnClearJSConsole(wxCommandEvent&)
{
    text->Clear();
    lines.clear();
}

void kvl_IOdialog::js_addconsole(const wxString& more)
{
    if (kvl_jsconsole* c = make_console()) {
        c->append(more);
        return;
    }
    headless_console& kept = headless();
    kept.text += more;
    kept.start += kept.lines.add(more);
    // Erasing moves the text that is kept, so it waits until that is the smaller part: of 1000
    // characters, a start of 500 stays and a start of 501 erases, leaving 499 and a start of 0.
    if (kept.start > kept.text.length() / 2) {
        kept.text.erase(0, kept.start);
        kept.start = 0;
    }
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
        // Destroy() may delete the window only later, so the reference is emptied first; otherwise
        // make_console() could hand out the dying window.
        console() = nullptr;
        c->Destroy();
    }
}

void kvl_IOdialog::js_collectconsole(const wxPoint& where)
{
    kvl_jsconsole* c = console().get();
    if (!c)
        return;
    // A hidden console is moved too and so opens at the new place; only a visible one is raised.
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
    return c ? c->text->GetValue() : headless().text.Mid(headless().start);
}

bool kvl_IOdialog::js_console_shown()
{
    const kvl_jsconsole* c = console().get();
    return c && c->IsShown();
}
