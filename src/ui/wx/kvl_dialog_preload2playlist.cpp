/*
 * Builds the playlist wizard form and turns its text field into a list of lines. The constructor
 * creates the controls with their first ranges and values and hangs a file drop target on the text
 * field, so text arrives by typing or by a dropped file. Neither way touches the line list:
 * read_textlines has to run after the last edit to bring it up to date.
 */
#include "ui/wx/kvl_dialog_preload2playlist.h"

#include <wx/dnd.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

namespace {
constexpr int max_ms = 3600000; // an hour
constexpr int max_count = 100000;
// A dropped text file larger than this is not read into the field.
constexpr wxFileOffset max_text_file = 4 * 1024 * 1024;
} // namespace

// A .txt file dropped on the field replaces its lines.
class kvl_dialog_preload2playlist::text_drop : public wxFileDropTarget {
public:
    explicit text_drop(wxTextCtrl* t) : target(t) {}
    // Takes the first file in the drop that passes all the checks and ignores those after it. With
    // two good files only the first is shown; when none passes, the field keeps its text and the
    // drop is reported as not accepted.
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override
    {
        for (const wxString& f : files) {
            // The comparison ignores case, so "LIST.TXT" passes as well.
            if (!wxFileName(f).GetExt().IsSameAs("txt", false))
                continue;
            wxFFile in(f, "rb");
            if (!in.IsOpened() || in.Length() > max_text_file)
                continue;
            // Read into a local first, so a failed read leaves the field as it was and the next
            // file gets its turn.
            wxString content;
            if (!in.ReadAll(&content, wxConvUTF8))
                continue;
            // SetValue sends a text event, as typing would; the old text is lost.
            target->SetValue(content);
            return true;
        }
        return false;
    }

private:
    // Not owned. The control owns this drop target, so the pointer stays good as long as the
    // target is in use.
    wxTextCtrl* target;
};

kvl_dialog_preload2playlist::kvl_dialog_preload2playlist(wxWindow* parent, int id, const wxString& title,
                                                         const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    SetTitle(_("Playlist Creation Wizard"));
    // The order must match type_preload (0) and type_text (1), since the selection is read as a
    // position.
    const wxString types[] = {_("Preload to Playlist"), _("Text to Playlist")};
    wizard_type = new wxRadioBox(this, wxID_ANY, _("Wizard type"), wxDefaultPosition, wxDefaultSize, 2, types, 1);
    text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, 120), wxTE_MULTILINE);
    // The control takes ownership of the drop target and deletes it.
    text->SetDropTarget(new text_drop(text));
    clear_playlist = new wxCheckBox(this, wxID_ANY, _("Clear Playlist"));
    const auto spin = [this](int lo, int hi, int value) {
        return new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, lo,
                              hi, value);
    };
    playlist_column = spin(1, 1000, 1);
    start_at_preload = spin(1, max_count, 1);
    amount = spin(1, max_count, 1);
    start_delay = spin(0, max_ms, 0);
    fade_in_time = spin(0, max_ms, 0);
    fade_out_time = spin(0, max_ms, 0);
    // The loop and fade selections are read back as positions, so reordering either list changes
    // what a given number selects.
    const wxString loops[] = {_("Onestop"), _("Loop")};
    loop_mode = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, loops);
    loop_mode->SetSelection(0);
    const wxString fades[] = {_("No Fade"), _("Auto Crossfade"), _("Manual Crossfade"),
                              _("Manual Crossfade, End loop")};
    fade_mode = new wxRadioBox(this, wxID_ANY, _("Fade Mode"), wxDefaultPosition, wxDefaultSize, 4, fades, 1);
    button_create = new wxButton(this, wxID_OK, _("&Create"));
    button_cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));

    auto* grid = new wxFlexGridSizer(2, 5, 5);
    const auto row = [&](const wxString& label, wxWindow* control) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, wxEXPAND);
    };
    row(_("Playlist column"), playlist_column);
    row(_("Start at preload"), start_at_preload);
    row(_("Amount"), amount);
    row(_("Start delay (ms)"), start_delay);
    row(_("Fade In Time (ms)"), fade_in_time);
    row(_("Fade Out Time (ms)"), fade_out_time);
    row(_("Loop Mode"), loop_mode);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_create, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(wizard_type, 0, wxALL | wxEXPAND, 5);
    // The text field alone has a proportion of 1 and takes up extra height; the other rows keep
    // theirs.
    top->Add(text, 1, wxALL | wxEXPAND, 5);
    top->Add(clear_playlist, 0, wxALL, 5);
    top->Add(grid, 0, wxALL | wxEXPAND, 5);
    top->Add(fade_mode, 0, wxALL | wxEXPAND, 5);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(top);
    top->Fit(this);
    button_create->SetDefault();
    // Return creates: the text field would take it as a line end.
    button_create->SetFocus();
}

kvl_dialog_preload2playlist::~kvl_dialog_preload2playlist() = default;

// Splits at each "\n" and keeps blank lines, so a line's index matches its place in the field.
// "a\n\nb \n" splits into "a", "", "b " and "", and ends as the three lines "a", "" and "b". A
// field holding just "\n" gives one empty line, and "a\n  " gives two, because its last line has
// no line end of its own.
size_t kvl_dialog_preload2playlist::read_textlines()
{
    // Cleared before the early return, so an emptied field does not leave the lines of an earlier
    // call behind.
    textlines.Clear();
    const wxString all = text->GetValue();
    if (all.empty())
        return 0;
    wxStringTokenizer lines(all, "\n", wxTOKEN_RET_EMPTY_ALL);
    while (lines.HasMoreTokens()) {
        wxString line = lines.GetNextToken();
        line.Trim(true); // trailing blanks (and a CR) go; leading ones stay
        textlines.Add(line);
    }
    // The text's last line end does not start another line.
    if (!textlines.IsEmpty() && textlines.Last().empty() && all.EndsWith("\n"))
        textlines.RemoveAt(textlines.size() - 1);
    return textlines.size();
}
