// The IO dialog's script editor (completion, indentation, folding, Escape),
// its close request and the console check box.
#include "dialogs/kvl_IOdialog.h"

#include <exception>

#include <wx/stc/stc.h>

#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"

namespace {

constexpr int fold_margin = 1;
constexpr int least_typed = 2;

const char* const javascript_words =
    "abstract arguments boolean break byte case catch char const continue debugger default delete do double else "
    "eval false final finally float for function goto if implements in instanceof int interface let long native new "
    "null package private protected public return short static switch synchronized this throw throws transient true "
    "try typeof var void volatile while with yield";

// Called from the catch blocks, so that a fault in the editor ends as a log line instead of
// leaving an event handler as an exception.
void report_editor_fault()
{
    KVL_INFO("%s", kvl_IOdialog::editor_fault_text);
}

} // namespace

wxString kvl_IOdialog::completion_text(const wxString& word)
{
    // Only the word's beginning is compared, so "print" gets the same samples as "pr". A word that
    // fits none of the prefixes gets the JavaScript keywords.
    if (word.StartsWith("pr"))
        return "print_console(\"hello\"); print_statusline(triggervalue); ";
    if (word.StartsWith("on")) {
        wxString out;
        for (const char* f : {"on_trigger", "on_repeat", "on_always"})
            out << f << "(triggervalue)\n{\n} ";
        return out;
    }
    if (word.StartsWith("kvl"))
        // The sample names no real projector and no real password.
        return "kvl.widget(\"/kvl/render\"); kvl.grabber(\"grabbername\"); "
               "kvl.pjlink(\"on\",\"127.0.0.1\",\"password\"); ";
    return javascript_words;
}

void kvl_IOdialog::put_script(const wxString& script)
{
    try {
        // The probe runs inside the try, so an exception from it takes the same path as one from
        // the editor.
        if (editor_access_probe)
            editor_access_probe();
        if (script.empty())
            script_editor->ClearAll();
        else
            script_editor->SetText(script);
    } catch (const std::exception&) {
        report_editor_fault();
    } catch (...) {
        report_editor_fault();
    }
}

// On false the caller's string is left as it was, which lets On_IO_EventTraitsChanged keep the
// row's script.
bool kvl_IOdialog::take_script(wxString& script)
{
    try {
        if (editor_access_probe)
            editor_access_probe();
        script = script_editor->GetText();
        return true;
    } catch (...) {
        report_editor_fault();
        return false;
    }
}

void kvl_IOdialog::OnCharAdded(wxStyledTextEvent& event)
{
    wxStyledTextCtrl* e = script_editor;
    const int caret = e->GetCurrentPos();
    const int line = e->LineFromPosition(caret);
    const int word_start = e->WordStartPosition(caret, true);
    const int word_end = e->WordEndPosition(caret, true);
    // With CRLF line ends the editor reports '\r' and then '\n'. Waiting for the second makes the
    // indentation run once, after the line break is complete.
    const int line_break = e->GetEOLMode() == wxSTC_EOL_CR ? '\r' : '\n';
    if (event.GetKey() != line_break) {
        // The length of the part before the caret, which AutoCompShow needs to know what is
        // already typed. After "p" it is 1 and no list opens; after "pr" it is 2 and one does.
        const int typed = caret - word_start;
        if (typed >= least_typed)
            e->AutoCompShow(typed, completion_text(e->GetTextRange(word_start, word_end)));
        event.Skip();
        return;
    }
    if (line <= 0)
        return;
    const wxString previous = e->GetLine(line - 1);
    // Counts the leading blanks and tabs of the line just left. Each is one byte, so n is also a
    // distance in editor positions. Text inserted at the caret does not move it, hence the
    // GotoPos.
    size_t n = 0;
    while (n < previous.length() && (previous[n] == ' ' || previous[n] == '\t'))
        ++n;
    if (n > 0) {
        e->InsertText(caret, previous.Left(n));
        e->GotoPos(caret + int(n));
    }
}

void kvl_IOdialog::OnMarginClick(wxStyledTextEvent& event)
{
    if (event.GetMargin() != fold_margin)
        return;
    try {
        const int line = script_editor->LineFromPosition(event.GetPosition());
        // Only a line that heads a fold can be toggled; a click beside another line does nothing.
        if (script_editor->GetFoldLevel(line) & wxSTC_FOLDLEVELHEADERFLAG)
            script_editor->ToggleFold(line);
    } catch (...) {
        report_editor_fault();
    }
}

void kvl_IOdialog::OnJSTextCtrlSetFocus(wxFocusEvent& event)
{
    // Escape belongs to the editor (a completion list) while it has the keys.
    SetEscapeId(wxID_NONE);
    event.Skip();
}

void kvl_IOdialog::OnJSTextCtrlKillFocus(wxFocusEvent& event)
{
    // Gives Escape back to the dialog as cancel once the editor has lost the keys.
    SetEscapeId(wxID_CANCEL);
    event.Skip();
}

void kvl_IOdialog::OnClose(wxCloseEvent& event)
{
    // The standard handling keeps the dialog open while the escape id is
    // none: a close request ends it as cancelled in every case.
    if (GetEscapeId() == wxID_NONE && IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    event.Skip();
}

void kvl_IOdialog::On_IO_ShowJSConsole(wxCommandEvent&)
{
    const bool show = checkbox_show_console->GetValue();
    js_checkconsole(true);
    js_showconsole(show);
}
