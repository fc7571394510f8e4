/*
 * Builds the compression dialog and turns the slider position into a quality label and a time
 * estimate. OnScroll reads the slider and the public media size and frame count, so these must be
 * filled in before the labels mean anything. The way the dialog is run goes through one shared
 * runner slot: set_runner fills it, and run consults it before falling back to a modal show.
 */
#include "media/kvl_dialog_compressionsettings.h"

#include <algorithm>
#include <cmath>

#include <wx/datetime.h>
#include <wx/sizer.h>

namespace {
// A function-local static is built on first use, so a runner can be installed however early,
// without depending on the order of static initialisation.
kvl_dialog_compressionsettings::t_runner& runner_slot()
{
    static kvl_dialog_compressionsettings::t_runner runner;
    return runner;
}
} // namespace

kvl_dialog_compressionsettings::kvl_dialog_compressionsettings(wxWindow* parent, int id,
                                                               const wxString& title, const wxPoint& pos,
                                                               const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    line_1 = new wxStaticLine(this, wxID_ANY);
    // The label texts set here are placeholders that hold until OnScroll first writes them.
    label_name = new wxStaticText(this, wxID_ANY, "langerdateinamenmitextr", wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
    label_time = new wxStaticText(this, wxID_ANY, "00:00:00", wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
    line_2 = new wxStaticLine(this, wxID_ANY);
    slider_quality = new wxSlider(this, id_quality_slider, 0, 0, quality_lossless);
    label_quality = new wxStaticText(this, wxID_ANY, "label_1");
    line_3 = new wxStaticLine(this, wxID_ANY);
    wxArrayString rates;
    // The entries follow the order of frame_rates, so the selected index is also the index into
    // that array.
    for (int r : frame_rates)
        rates.Add(wxString::Format("%d", r));
    radiobox_fps =
        new wxRadioBox(this, wxID_ANY, "FPS", wxDefaultPosition, wxDefaultSize, rates, 1, wxRA_SPECIFY_ROWS);
    // The stock ids let wxDialog end the modal loop by itself, so run gives back wxID_OK or
    // wxID_CANCEL without a handler here.
    button_import = new wxButton(this, wxID_OK, "Import");
    button_cancel = new wxButton(this, wxID_CANCEL, "Do not import");
    set_properties();
    do_layout();
}

void kvl_dialog_compressionsettings::set_properties()
{
    SetTitle("dialog_1");
    wxFont bold(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD);
    label_name->SetMinSize(wxSize(164, 16));
    label_name->SetFont(bold);
    label_time->SetMinSize(wxSize(80, -1));
    label_time->SetFont(bold);
    slider_quality->SetMinSize(wxSize(200, -1));
    label_quality->SetMinSize(wxSize(80, -1));
    radiobox_fps->SetSelection(0);
}

void kvl_dialog_compressionsettings::do_layout()
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(line_1, 0, wxEXPAND);
    auto* names = new wxBoxSizer(wxHORIZONTAL);
    names->Add(label_name, 1, wxALL, 2);
    names->Add(label_time, 0, wxALL, 2);
    column->Add(names, 0, wxEXPAND);
    column->Add(line_2, 0, wxEXPAND);
    auto* quality = new wxBoxSizer(wxHORIZONTAL);
    quality->Add(slider_quality, 1, wxALL, 2);
    quality->Add(label_quality, 0, wxALL, 2);
    column->Add(quality, 0, wxEXPAND);
    column->Add(line_3, 0, wxEXPAND);
    column->Add(radiobox_fps, 0, wxEXPAND);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_import, 0, wxALL, 2);
    buttons->Add(button_cancel, 0, wxALL, 2);
    // Fit below sizes the dialog from the minimum sizes given in set_properties, which therefore
    // has to run before do_layout.
    column->Add(buttons, 0, wxALIGN_CENTRE);
    SetSizer(column);
    column->Fit(this);
    Layout();
}

// An out-of-range q takes the nearest step. With q = 1, 1920 x 1080 and 100 frames: 2073600 * 1000
// / 1920000 = 1080 ms a frame, so 108000 ms in all. The sum is done in floating point, so large
// sizes don't overflow an int; the last product is a float and very long estimates are rounded.
int64_t kvl_dialog_compressionsettings::estimate_ms(int q, int w, int h, int64_t n)
{
    const int step = std::clamp(q, 0, quality_lossless);
    const double per_frame = double(w) * 1000.0 * double(h) / quality_steps[size_t(step)].pixels_per_second;
    return int64_t(std::trunc(float(per_frame) * float(n)));
}

// The event is not looked at, so the result depends on the slider and media fields alone. An
// estimate of 108000 ms reads 00:01:48.
void kvl_dialog_compressionsettings::OnScroll(wxScrollEvent&)
{
    const int q = std::clamp(slider_quality->GetValue(), 0, quality_lossless);
    label_time->SetLabel(
        wxTimeSpan::Milliseconds(estimate_ms(q, media_width, media_height, media_frames)).Format());
    label_quality->SetLabel(quality_steps[size_t(q)].label);
}

void kvl_dialog_compressionsettings::set_runner(t_runner runner)
{
    runner_slot() = std::move(runner);
}

int kvl_dialog_compressionsettings::run(kvl_dialog_compressionsettings& dialog)
{
    if (runner_slot())
        return runner_slot()(dialog);
    return dialog.ShowModal();
}

// The formatter cannot read the table macros; it stays as written, last in
// the file.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_compressionsettings, wxDialog)
    EVT_COMMAND_SCROLL(kvl_dialog_compressionsettings::id_quality_slider, kvl_dialog_compressionsettings::OnScroll)
wxEND_EVENT_TABLE()
