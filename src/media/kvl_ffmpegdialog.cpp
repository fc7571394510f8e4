/*
 * Builds a window with two answer buttons and a remember box, and runs it through a function that
 * can be replaced. The constructor makes the controls before set_properties and do_layout, which
 * both use them. The answer is the id the dialog ends with: wxID_CANCEL stands for the external
 * codec, wxID_OK for the internal one. The installed runner is shared by the whole process.
 */
#include "media/kvl_ffmpegdialog.h"

#include <wx/font.h>
#include <wx/intl.h>
#include <wx/sizer.h>

namespace {

// Each description column is at least this wide, in pixels.
constexpr int description_min_width = 180;

// The runner is built empty on the first call; run takes an empty one as the request for
// ShowModal.
kvl_ffmpegdialog::t_runner& runner_slot()
{
    static kvl_ffmpegdialog::t_runner runner;
    return runner;
}

} // namespace

wxBEGIN_EVENT_TABLE(kvl_ffmpegdialog, wxDialog) EVT_BUTTON(wxID_CANCEL, kvl_ffmpegdialog::OnLoadUncached)
    wxEND_EVENT_TABLE()

        kvl_ffmpegdialog::kvl_ffmpegdialog(wxWindow* parent, int id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    // The controls have the dialog as parent, so wxWidgets deletes them with it and nothing here
    // frees them.
    label_heading = new wxStaticText(this, wxID_ANY, _("Choose Internal vs. External Codec"),
                                     wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    line_top = new wxStaticLine(this, wxID_ANY);
    label_external =
        new wxStaticText(this, wxID_ANY, _("External Codec:\n  - No capture process\n  - Audio\n"));
    label_internal = new wxStaticText(
        this, wxID_ANY,
        _("Internal Codec:\n  - Full Performance\n  - Full Speed Control incl. Slomo\n  - Capture process "
          "needed\n  - No Audio\n"));
    line_middle = new wxStaticLine(this, wxID_ANY);
    label_advice = new wxStaticText(this, wxID_ANY, _("In Doubt, Choose 'External'"));
    line_bottom = new wxStaticLine(this, wxID_ANY);
    // Escape and the window's close box also end a dialog with wxID_CANCEL, so dismissing it
    // counts as external.
    button_external = new wxButton(this, wxID_CANCEL, _("External Codec"));
    button_internal = new wxButton(this, wxID_OK, _("Internal Codec"));
    checkbox_remember = new wxCheckBox(this, wxID_ANY, _("Remember for this file"));
    set_properties();
    do_layout();
}

void kvl_ffmpegdialog::set_properties()
{
    SetTitle(_("Load Cached or Uncached"));
    SetFocus();
    label_heading->SetFont(wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
    checkbox_remember->SetValue(true);
}

void kvl_ffmpegdialog::do_layout()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(label_heading, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
    top->Add(line_top, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    auto* columns = new wxBoxSizer(wxHORIZONTAL);
    // The -1 leaves the height to the text.
    label_external->SetMinSize(wxSize(description_min_width, -1));
    label_internal->SetMinSize(wxSize(description_min_width, -1));
    columns->Add(label_external, 1, wxALL, 8);
    columns->Add(label_internal, 1, wxALL, 8);
    top->Add(columns, 0, wxEXPAND);
    top->Add(line_middle, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    top->Add(label_advice, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 8);
    top->Add(line_bottom, 0, wxEXPAND | wxLEFT | wxRIGHT, 4);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_external, 1, wxALL, 4);
    buttons->Add(button_internal, 1, wxALL, 4);
    top->Add(buttons, 0, wxEXPAND);
    top->Add(checkbox_remember, 0, wxALL, 8);
    SetSizer(top);
    // Fit needs the sizer set above, and centring comes last because it needs the final size.
    top->Fit(this);
    Layout();
    Centre(wxBOTH);
}

void kvl_ffmpegdialog::OnLoadUncached(wxCommandEvent& event)
{
    // Without Skip the event would stop here and wxDialog's own cancel handling would not close
    // the dialog.
    event.Skip();
}

void kvl_ffmpegdialog::set_runner(t_runner runner)
{
    runner_slot() = std::move(runner);
}

int kvl_ffmpegdialog::run(kvl_ffmpegdialog& dialog)
{
    if (runner_slot())
        return runner_slot()(dialog);
    return dialog.ShowModal();
}
