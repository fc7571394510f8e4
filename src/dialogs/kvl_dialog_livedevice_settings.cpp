/*
 * Edits the state and capture format of one device, with the states held as untranslated keys and
 * shown translated. The index in the choice links the two: state() maps it to a key and
 * select_state() maps a key back. A user's pick goes through OnStateChanged(), which may correct
 * it at once, while selections made by code do not. run() shows the form, or hands it to the
 * run_modal hook when one is set.
 */
#include "dialogs/kvl_dialog_livedevice_settings.h"

#include <wx/intl.h>

#include "widgets/kvl_question.h"

namespace {

// In the order of the choice.
const char* const states[] = {kvl_dialog_livedevice_settings::state_known,
                              kvl_dialog_livedevice_settings::state_unknown,
                              kvl_dialog_livedevice_settings::state_fail};
// Must equal the number of entries in states, as it bounds each loop and index check over that
// array.
constexpr int state_count = 3;
constexpr int cell_border = 10;
// Compared with the text of label_name, so the device name has to be put there for
// OnStateChanged() to recognise it.
const char* const own_camera = "Korvalith_01";

} // namespace

// wxID_ANY takes choice events from any child; choice_state is the only choice on the form.
wxBEGIN_EVENT_TABLE(kvl_dialog_livedevice_settings, wxDialog)
    EVT_CHOICE(wxID_ANY, kvl_dialog_livedevice_settings::OnStateChanged)
wxEND_EVENT_TABLE()

kvl_dialog_livedevice_settings::kvl_dialog_livedevice_settings(wxWindow* parent, int id, const wxString&,
                                                               const wxPoint& pos, const wxSize& size, long)
    : wxDialog(parent, id, wxGetTranslation("Live Devices"), pos, size, wxDEFAULT_DIALOG_STYLE)
{
    // The dialog is fitted while this long text is in place, so it reserves the width for the
    // first column.
    label_name = new wxStaticText(this, wxID_ANY, "Device name placeholder for a long live device name");
    wxString choices[state_count];
    for (int i = 0; i < state_count; ++i)
        choices[i] = wxGetTranslation(states[i]);
    choice_state = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, state_count, choices);
    choice_state->SetSelection(0);
    label_width = new wxStaticText(this, wxID_ANY, wxGetTranslation("Capture Width"));
    spin_width = new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, 0, 0, most_size, 0);
    label_height = new wxStaticText(this, wxID_ANY, wxGetTranslation("Capture Height"));
    spin_height = new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, 0, 0, most_size, 0);
    label_fps = new wxStaticText(this, wxID_ANY, wxGetTranslation("Capture Frames per Second"));
    spin_fps = new wxSpinCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxDefaultSize, 0, 0, most_fps, 0);
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);
    do_layout();
}

kvl_dialog_livedevice_settings::~kvl_dialog_livedevice_settings() = default;

void kvl_dialog_livedevice_settings::do_layout()
{
    grid = new wxFlexGridSizer(5, 2, 0, 0);
    const int label_flags = wxALL | wxALIGN_CENTER_VERTICAL;
    grid->Add(label_name, 0, label_flags, cell_border);
    grid->Add(choice_state, 0, wxALL | wxEXPAND, cell_border);
    grid->Add(label_width, 0, label_flags, cell_border);
    grid->Add(spin_width, 0, wxALL | wxEXPAND, cell_border);
    grid->Add(label_height, 0, label_flags, cell_border);
    grid->Add(spin_height, 0, wxALL | wxEXPAND, cell_border);
    grid->Add(label_fps, 0, label_flags, cell_border);
    grid->Add(spin_fps, 0, wxALL | wxEXPAND, cell_border);
    grid->Add(button_ok, 0, wxALL | wxALIGN_CENTER, cell_border);
    grid->Add(button_cancel, 0, wxALL | wxALIGN_CENTER, cell_border);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    SetSizer(grid);
    grid->Fit(this);
    Layout();
    Centre(wxBOTH);
}

wxString kvl_dialog_livedevice_settings::state() const
{
    const int chosen = choice_state->GetSelection();
    // No selection is wxNOT_FOUND (-1), which fails the range test and gives the empty string.
    return chosen >= 0 && chosen < state_count ? wxString(states[chosen]) : wxString();
}

void kvl_dialog_livedevice_settings::select_state(const wxString& state)
{
    // Cleared first, so a text that matches no key ends with no selection instead of keeping the
    // previous one.
    choice_state->SetSelection(wxNOT_FOUND);
    for (int i = 0; i < state_count; ++i)
        if (state == states[i])
            choice_state->SetSelection(i);
}

void kvl_dialog_livedevice_settings::hide_sizes()
{
    // The spins keep their values while hidden, and the sizer skips hidden windows when it next
    // lays out. The casts give the mixed pointer types one common type for the list.
    for (wxWindow* w : {static_cast<wxWindow*>(label_width), static_cast<wxWindow*>(label_height),
                        static_cast<wxWindow*>(label_fps), static_cast<wxWindow*>(spin_width),
                        static_cast<wxWindow*>(spin_height), static_cast<wxWindow*>(spin_fps)})
        w->Hide();
}

void kvl_dialog_livedevice_settings::OnStateChanged(wxCommandEvent& event)
{
    // The order of the two checks matters: picking "fail" on the own camera first becomes
    // "unknown", then "known". SetSelection() sends no event, so these corrections do not call
    // this handler again.
    if (state() == state_fail)
        select_state(state_unknown);
    if (label_name->GetLabel() == own_camera) {
        select_state(state_known);
        // The state is corrected before this modal question opens, so the form already shows
        // "known" behind it.
        kvl_ask_question_modal(wxGetTranslation("Disable Feedback in 'Streaming' Tab"),
                               wxGetTranslation("Disable Feedback"), wxOK | wxCENTRE);
    }
    event.Skip();
}

int kvl_dialog_livedevice_settings::run()
{
    // The hook is static and so applies to every form of this class; its return value stands in
    // for the ShowModal() result.
    return run_modal ? run_modal(*this) : ShowModal();
}
