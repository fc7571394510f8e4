/*
 * Builds a two-page settings form in its constructor and reacts to two buttons and to toggled
 * check boxes; the values are put in and read out by the caller through the public control
 * pointers. The password button hands over to the change_password function, the minidump button
 * opens a folder, and a toggled check box may pull the look-ahead slider down. The form holds no
 * state beyond its controls and that function, which has to be set before the password button does
 * anything. OK and Cancel have no handler here and get the standard wxDialog treatment.
 */
#include "dialogs/kvl_dialogperfstab.h"

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "utils/kvl_crashhandler.h"
#include "utils/kvl_desktop.h"

namespace {

constexpr int border = 5;
// Five rows of two cells match the five calls of the row helper in the constructor. A sixth option
// needs this raised, since wxFlexGridSizer complains when it gets more items than its fixed rows
// and columns hold.
constexpr int grid_rows = 5;
constexpr int grid_columns = 2;
constexpr int row_gap = 3;
constexpr int column_gap = 5;
constexpr long slider_style = wxSL_HORIZONTAL | wxSL_LABELS | wxSL_MIN_MAX_LABELS | wxSL_VALUE_LABEL;

} // namespace

// The check box entry takes any id because the handler looks at the SSD box itself and not at the
// sender, so a toggle of another box does no harm.
wxBEGIN_EVENT_TABLE(kvl_dialogperfstab, wxDialog)
    EVT_BUTTON(kvl_dialogperfstab::id_set_password, kvl_dialogperfstab::OnSetPassword)
        EVT_BUTTON(kvl_dialogperfstab::id_open_minidump_dir, kvl_dialogperfstab::OnOpenMinidumpDir)
            EVT_CHECKBOX(wxID_ANY, kvl_dialogperfstab::OnCheckOptimizeSSD) wxEND_EVENT_TABLE()

                kvl_dialogperfstab::kvl_dialogperfstab(wxWindow* parent, int id, const wxString& title,
                                                       const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    SetTitle("Stability and Performance");
    notebook = new wxNotebook(this, wxID_ANY);

    wxPanel* stability = new wxPanel(notebook, wxID_ANY);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* logging = new wxStaticBoxSizer(wxHORIZONTAL, stability, "Logging");
    logging->Add(new wxStaticText(logging->GetStaticBox(), wxID_ANY, "Log Level (p)"), 0,
                 wxALL | wxALIGN_CENTER_VERTICAL, border);
    // The position in this array is the selection index the caller reads and sets, so a reordered
    // entry changes the meaning of a stored level. The last index, 3, has to agree with
    // loglevel_highest.
    const wxString levels[] = {"Show nothing", "Show errors", "Show warnings", "Show informations"};
    choice_loglevel = new wxChoice(logging->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   int(std::size(levels)), levels);
    logging->Add(choice_loglevel, 1, wxALL | wxALIGN_CENTER_VERTICAL, border);
    column->Add(logging, 0, wxALL | wxEXPAND, border);
    wxStaticBoxSizer* password =
        new wxStaticBoxSizer(wxHORIZONTAL, stability, "Protect settings with password");
    button_set_password = new wxButton(password->GetStaticBox(), id_set_password, "Set password");
    password->Add(button_set_password, 0, wxALL, border);
    column->Add(password, 0, wxALL | wxEXPAND, border);
    wxStaticBoxSizer* minidumps = new wxStaticBoxSizer(wxHORIZONTAL, stability, "Minidumps");
    button_open_minidump_dir =
        new wxButton(minidumps->GetStaticBox(), id_open_minidump_dir, "Open minidump directory");
    minidumps->Add(button_open_minidump_dir, 0, wxALL, border);
    column->Add(minidumps, 1, wxALL | wxEXPAND, border);
    checkbox_power_management =
        new wxCheckBox(stability, wxID_ANY, "Disable power suspend and screensaver (r)");
    column->Add(checkbox_power_management, 0, wxALL | wxEXPAND, border);
    stability->SetSizer(column);
    notebook->AddPage(stability, "Stability");

    wxPanel* performance = new wxPanel(notebook, wxID_ANY);
    wxFlexGridSizer* grid = new wxFlexGridSizer(grid_rows, grid_columns, row_gap, column_gap);
    grid->AddGrowableCol(1);
    // The label goes in first and the control second, which puts the control in column 1, the one
    // that grows with the window. The control must already be a child of the performance page.
    const auto row = [&](const char* label, wxWindow* control) {
        grid->Add(new wxStaticText(performance, wxID_ANY, label), 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
        grid->Add(control, 1, wxALL | wxEXPAND, border);
    };
    checkbox_vsync =
        new wxCheckBox(performance, id_vsync, "(reduces horizontal tearing in fast moving footage)");
    row("Enable OpenGL VSync", checkbox_vsync);
    slider_framerate = new wxSlider(performance, id_framerate, framerate_default, framerate_min,
                                    framerate_max, wxDefaultPosition, wxDefaultSize, slider_style);
    row("Target Frame Rate(p)", slider_framerate);
    slider_multisampling = new wxSlider(performance, id_multisampling, 0, 0, multisampling_max,
                                        wxDefaultPosition, wxDefaultSize, slider_style);
    row("Output Antialiasing(r)(e)", slider_multisampling);
    slider_loadahead = new wxSlider(performance, id_loadahead, loadahead_default, 0, loadahead_max,
                                    wxDefaultPosition, wxDefaultSize, slider_style);
    row("Video Disk Lookahead(r)(e)", slider_loadahead);
    checkbox_optimize_ssd = new wxCheckBox(performance, wxID_ANY, wxEmptyString);
    row("Optimize for SSD(e)", checkbox_optimize_ssd);
    performance->SetSizer(grid);
    notebook->AddPage(performance, "Performance");

    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    wxButton* ok = new wxButton(this, wxID_OK);
    buttons->Add(ok, 0, wxALL, border);
    buttons->Add(new wxButton(this, wxID_CANCEL), 0, wxALL, border);

    // A new wxChoice has no selection, so index 0 keeps GetSelection from giving wxNOT_FOUND
    // before the caller fills the form.
    choice_loglevel->SetSelection(0);
    checkbox_optimize_ssd->SetToolTip("When checked memory mapping will be used.\nMuch lower overall memory "
                                      "usage,\nbut fast disc access time "
                                      "essential");
    ok->SetDefault();

    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    top->Add(notebook, 1, wxALL | wxEXPAND, border);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    // Fits the window to both pages, so it has to come after they are filled; centring follows
    // once the size is final.
    SetSizerAndFit(top);
    Centre(wxBOTH);
}

void kvl_dialogperfstab::OnSetPassword(wxCommandEvent&)
{
    if (change_password)
        change_password();
}

void kvl_dialogperfstab::OnOpenMinidumpDir(wxCommandEvent&)
{
    open_in_system_filebrowser(get_postmortem_dump_dir());
}

void kvl_dialogperfstab::OnCheckOptimizeSSD(wxCommandEvent&)
{
    // With the box checked, a look-ahead of 8 becomes 2 while 1 stays 1. Unchecking does not bring
    // the 8 back, because the earlier value is not kept.
    if (checkbox_optimize_ssd->GetValue() && slider_loadahead->GetValue() > loadahead_ssd)
        slider_loadahead->SetValue(loadahead_ssd);
}
