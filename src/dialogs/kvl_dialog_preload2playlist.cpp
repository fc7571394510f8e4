/*
 * Collects the settings for making a playlist either from preloads or from lines of text. The
 * radio box picks the mode, and OnTypeChanged() enables the controls that mode uses, including the
 * drop target. A text file arrives through the browse button or a drop; both end in
 * read_txt_file(), which replaces the content of the text field. The field is the only source of
 * the slides: read_textlines() must be called to split its present content into textlines.
 * Creating the playlist itself is left to the caller.
 */
#include "dialogs/kvl_dialog_preload2playlist.h"

#include <vector>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "dialogs/kvl_run_chooser.h"
#include "dialogs/kvl_text_file_lines.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_log.h"
#include "widgets/kvl_question.h"

namespace {

// Upper limit of the delay and of both fade times: 1000000 ms is 1000 seconds.
constexpr int max_ms = 1000000;
constexpr int max_column = 100;
// Serves as the highest start preload and as both the limit and the start value of the amount.
constexpr int default_places = 20;
constexpr int default_fade_ms = 1000;
// Index into the fades array of the constructor, where 2 is "Manual Crossfade"; reordering that
// array changes the preset.
constexpr int fade_mode_manual = 2;
constexpr int grid_rows = 13;
constexpr int gap = 5;
constexpr int label_border = 2;

} // namespace

wxBEGIN_EVENT_TABLE(kvl_dialog_preload2playlist, wxDialog)
    EVT_RADIOBOX(kvl_dialog_preload2playlist::id_wizard_type, kvl_dialog_preload2playlist::OnTypeChanged)
    EVT_BUTTON(kvl_dialog_preload2playlist::id_open_txt, kvl_dialog_preload2playlist::OnOpenTXTFile)
    EVT_COMMAND(wxID_ANY, wxEVT_FILEDROPPED, kvl_dialog_preload2playlist::OnFileDroppedToTextCtrl)
wxEND_EVENT_TABLE()

kvl_dialog_preload2playlist::kvl_dialog_preload2playlist(wxWindow* parent, int id, const wxString& title,
                                                         const wxPoint& pos, const wxSize& size, long /*style*/)
    : wxDialog(parent, id, title, pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // The positions must agree with type_preload and type_text, which are set and compared as
    // selection indexes.
    const wxString types[] = {_("Preload to Playlist"), _("Text to Playlist")};
    label_type = new wxStaticText(this, wxID_ANY, _("Wizard type"));
    radio_box_wizard_type = new wxRadioBox(this, id_wizard_type, wxEmptyString, wxDefaultPosition, wxDefaultSize, 2,
                                           types, 1, wxRA_SPECIFY_COLS);
    label_heading = new wxStaticText(this, wxID_ANY, wxEmptyString);
    // The prompt is ordinary field content, which a loaded file replaces as a whole. With wrapping
    // off, one line on screen is one line of the text.
    text_ctrl_lines = new wxTextCtrl(this, wxID_ANY,
                                     _("Drop .txt file here. Every line will be on slide.") + "\n" +
                                         _("Use Semicolon ';' for multiline - slides."),
                                     wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxHSCROLL | wxTE_DONTWRAP);
    button_open_txt = new wxButton(this, id_open_txt, "...");
    label_clear = new wxStaticText(this, wxID_ANY, _("Clear Playlist"));
    checkbox_clear_playlist = new wxCheckBox(this, wxID_ANY, wxEmptyString);
    // Makes a label and its spin together. The label is handed back through the reference to its
    // member pointer, the spin as the result. The label is created first, so it comes directly
    // before its spin among the dialog's children.
    const auto spin = [this](wxStaticText*& label, const wxString& text, int lo, int hi, int value) {
        label = new wxStaticText(this, wxID_ANY, text);
        return new wxSpinCtrl(this, wxID_ANY, wxString::Format("%d", value), wxDefaultPosition, wxDefaultSize,
                              wxSP_ARROW_KEYS, lo, hi, value);
    };
    spin_playlist_column = spin(label_column, _("Playlist column"), 1, max_column, 1);
    spin_start_preload = spin(label_start, _("Start at preload"), 1, default_places, 1);
    spin_amount = spin(label_amount, _("Amount"), 0, default_places, default_places);
    spin_start_delay = spin(label_delay, _("Start delay (ms)"), 0, max_ms, 0);
    spin_fade_in = spin(label_fade_in, _("Fade In Time (ms)"), 0, max_ms, default_fade_ms);
    spin_fade_out = spin(label_fade_out, _("Fade Out Time (ms)"), 0, max_ms, default_fade_ms);
    label_loop = new wxStaticText(this, wxID_ANY, _("Loop Mode"));
    const wxString loops[] = {_("Onestop"), _("Loop")};
    choice_loop_mode = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, loops);
    const wxString fades[] = {_("No Fade"), _("Auto Crossfade"), _("Manual Crossfade"),
                              _("Manual Crossfade, End loop")};
    radio_box_fade_mode = new wxRadioBox(this, wxID_ANY, _("Fade Mode"), wxDefaultPosition, wxDefaultSize, 4, fades,
                                         1, wxRA_SPECIFY_COLS);
    button_create = new wxButton(this, wxID_OK, _("Create"));
    button_cancel = new wxButton(this, wxID_CANCEL, _("Cancel"));

    set_properties();
    do_layout();
    button_create->SetDefault();
    // Return creates: the text field would take it as a line end.
    button_create->SetFocus();

    // Owned by the field from here on; only switched, never detached.
    droptarget = new kvl_filedroptarget(this);
    text_ctrl_lines->SetDropTarget(droptarget);
    wxCommandEvent none;
    // Selecting the mode in set_properties() sends no event, so the handler is called by hand to
    // bring the controls in line with it. It has to come after the drop target exists, which it
    // switches too. The preset mode is not the text mode, so the focus stays on the create button.
    OnTypeChanged(none);
}

kvl_dialog_preload2playlist::~kvl_dialog_preload2playlist() = default;

void kvl_dialog_preload2playlist::set_properties()
{
    SetTitle(_("Playlist Creation Wizard"));
    // Must come before the constructor's OnTypeChanged() call, which reads this selection.
    radio_box_wizard_type->SetSelection(type_preload);
    text_ctrl_lines->SetToolTip(_("Drop text file here. One slide per line.") + "\n" +
                                _("More text settings in 'media'"));
    checkbox_clear_playlist->SetValue(true);
    choice_loop_mode->SetSelection(0);
    radio_box_fade_mode->SetSelection(fade_mode_manual);
}

void kvl_dialog_preload2playlist::do_layout()
{
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, _("Create Playlist from Preload or Textfile"));
    auto* grid = new wxFlexGridSizer(grid_rows, 2, gap, gap);
    grid->Add(label_type, 0, wxALL, label_border);
    grid->Add(radio_box_wizard_type, 0, wxALL | wxEXPAND, label_border);
    grid->Add(label_heading, 0, wxALL, label_border);
    grid->Add(text_ctrl_lines, 0, wxALL | wxEXPAND, label_border);
    // Takes the label cell of this row, which puts the browse button under the text field.
    grid->Add(10, 10, 0, 0, 0);
    grid->Add(button_open_txt, 0, 0, 0);
    grid->Add(label_clear, 0, wxALL, label_border);
    grid->Add(checkbox_clear_playlist, 0, wxALL | wxALIGN_RIGHT, label_border);
    // The pointers are copied here, so all these controls must have been created before the layout
    // runs.
    const std::pair<wxStaticText*, wxWindow*> rows[] = {
        {label_column, spin_playlist_column}, {label_start, spin_start_preload}, {label_amount, spin_amount},
        {label_delay, spin_start_delay},      {label_fade_in, spin_fade_in},     {label_fade_out, spin_fade_out},
        {label_loop, choice_loop_mode}};
    for (const auto& [label, control] : rows) {
        grid->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, label_border);
        grid->Add(control, 0, wxALL | wxEXPAND, label_border);
    }
    grid->Add(radio_box_fade_mode, 0, wxEXPAND, 0);
    // Pairs with the fade box to complete the row, and its width of 300 keeps the second column at
    // least that wide.
    grid->Add(300, 20, 0, 0, 0);
    // Rows count from 0, so this is the heading and text field row: it alone takes the spare
    // height when the dialog is larger than needed.
    grid->AddGrowableRow(1);
    grid->AddGrowableCol(1);
    // The grid gets 17 parts of spare height to 1 part for the button row.
    frame->Add(grid, 17, wxALL | wxEXPAND, 10);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_create, 0, wxALL, label_border);
    buttons->Add(button_cancel, 0, wxALL, label_border);
    frame->Add(buttons, 1, wxALL | wxALIGN_CENTER_HORIZONTAL, gap);
    SetSizer(frame);
    frame->Fit(this);
    Layout();
    Centre();
}

// Derives every state from the radio box and ignores the event, so it can be called at any time
// after construction. Text mode enables the field, the browse button and dropping; preload mode
// enables start and amount instead. The other settings apply to both modes and stay enabled.
void kvl_dialog_preload2playlist::OnTypeChanged(wxCommandEvent&)
{
    const bool text = radio_box_wizard_type->GetSelection() == type_text;
    label_heading->SetLabel(text ? _("Create Playlist from Textfile") : _("Create Playlist from Preload"));
    text_ctrl_lines->Enable(text);
    spin_start_preload->Enable(!text);
    spin_amount->Enable(!text);
    button_open_txt->Enable(text);
    if (droptarget)
        droptarget->set_accepting(text);
    if (text)
        text_ctrl_lines->SetFocus();
}

void kvl_dialog_preload2playlist::OnOpenTXTFile(wxCommandEvent&)
{
    wxFileDialog chooser(this, _("Load txt file"), wxEmptyString, wxEmptyString, "*.txt", wxFD_OPEN);
    wxString chosen;
    const int answer = kvl_run_chooser(chooser, run_file_dialog, chosen);
    // Cancelling or an empty path leaves the text field as it was.
    if (answer == wxID_OK && !chosen.empty())
        read_txt_file(chosen);
}

// Uses only the first of several dropped files. The names are fetched from the drop target, as the
// event itself is not read.
void kvl_dialog_preload2playlist::OnFileDroppedToTextCtrl(wxCommandEvent&)
{
    if (!droptarget)
        return;
    const wxArrayString names = droptarget->get_files();
    if (names.empty())
        return;
    const wxFileName file(names[0]);
    // False for a folder as well, so a dropped folder ends here without the message about the file
    // type.
    if (!file.FileExists())
        return;
    // GetExt() gives the extension without its dot, so "notes.txt" compares as "txt". The
    // comparison is case-sensitive.
    if (file.GetExt() != "txt") {
        kvl_ask_question_modal(_("File must be a text file (*.txt)"), _("Not supported"), wxOK);
        return;
    }
    read_txt_file(file.GetFullPath());
}

// The field is written only after a successful load, so either failure keeps the text that was
// there. A file that can't be opened returns without a message from here; one that is too large is
// logged.
void kvl_dialog_preload2playlist::read_txt_file(const wxString& path)
{
    std::vector<wxString> lines;
    switch (kvl_text_file_lines::load(path, lines)) {
    case kvl_text_file_lines::load_result::cannot_open:
        return;
    case kvl_text_file_lines::load_result::too_large:
        KVL_ERROR(("PL104: Text file not loaded, it is larger than 16 MiB: " + path.utf8_string()).c_str());
        return;
    case kvl_text_file_lines::load_result::ok:
        break;
    }
    // Joins the lines with a break after each, the last included: "a" and "b" become "a\nb\n".
    wxString all;
    for (const wxString& line : lines) {
        all += line;
        all += '\n';
    }
    text_ctrl_lines->SetValue(all);
}

int kvl_dialog_preload2playlist::read_textlines()
{
    // Emptied first, so a second call does not append the same slides again. Later edits of the
    // field do not reach textlines until the next call.
    textlines.Clear();
    const wxString all = text_ctrl_lines->GetValue();
    // Line breaks as a pasted text may bring them; each is one break.
    const std::wstring wide = all.ToStdWstring();
    // Copies character by character into the 32-bit string that split() is given.
    const std::u32string text(wide.begin(), wide.end());
    for (const wxString& line : kvl_text_file_lines::split(text))
        textlines.Add(line);
    // The count always equals the size of textlines, which is filled anew by this call.
    return int(textlines.size());
}
