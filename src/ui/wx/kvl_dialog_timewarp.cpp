/*
 * Builds the time warp form and converts between its controls and plain values. set_values fills
 * the controls, and the getters hand back selections, texts and the date in seconds. The start
 * choice governs the date and time fields, and one method applies that rule after construction,
 * after filling and after each change by the operator.
 */
#include "ui/wx/kvl_dialog_timewarp.h"

#include <algorithm>
#include <limits>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// Shows the text in the box and makes sure the drop-down offers it. Setting the same text again
// does not add a second entry.
void select_or_add(wxComboBox* box, const wxString& text)
{
    if (box->FindString(text, false) == wxNOT_FOUND)
        box->Append(text);
    box->SetValue(text);
}

} // namespace

kvl_dialog_timewarp::kvl_dialog_timewarp(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                         const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    // Positions match start_now (0) and start_at_date (1).
    const wxString starts[] = {_("Now"), _("Date")};
    starttype = new wxChoice(this, id_starttype, wxDefaultPosition, wxDefaultSize, 2, starts);
    startdate = new wxDatePickerCtrl(this, wxID_ANY);
    starttime = new wxTextCtrl(this, wxID_ANY, "00:00:00");
    // These entries carry an explanation after the number, and get_speed_text returns the text
    // whole: a reader of "60.0 (1sec ~ 1min)" has to stop at the blank.
    const wxString speeds[] = {"10.0", "60.0 (1sec ~ 1min)", "3600.0 (1sec ~ 1hr)", "86400.0 (1sec ~ 1d)"};
    speed =
        new wxComboBox(this, wxID_ANY, "10.0", wxDefaultPosition, wxDefaultSize, 4, speeds, wxCB_DROPDOWN);
    const wxString lengths[] = {"10", "100", "1000", "10000", "100000"};
    stepcount =
        new wxComboBox(this, wxID_ANY, "10", wxDefaultPosition, wxDefaultSize, 5, lengths, wxCB_DROPDOWN);
    // get_steptype returns the position in this list, so the order is part of the form's
    // interface.
    const wxString steps[] = {_("Events triggered"), _("Seconds real"), _("Seconds simulated")};
    steptype = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, steps);
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);

    starttype->SetSelection(start_now);
    steptype->SetSelection(0);
    do_layout();
    update_widgets_after_setting_values();
    button_ok->SetDefault();
    button_ok->SetFocus();
}

kvl_dialog_timewarp::~kvl_dialog_timewarp() = default;

void kvl_dialog_timewarp::do_layout()
{
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    const auto row = [&](const wxString& label, wxWindow* control) {
        grid->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control, 0, wxEXPAND);
    };
    row(_("Start"), starttype);
    row(_("Start date"), startdate);
    row(_("Start time"), starttime);
    row(_("Speed"), speed);
    row(_("Run length"), stepcount);
    row(_("Steps"), steptype);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(grid, 0, wxALL | wxEXPAND, 10);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(top);
    top->Fit(this);
    Layout();
}

// Disabled fields keep their values, so the date and time getters still return something for a
// start "Now"; look at get_starttimetype first.
void kvl_dialog_timewarp::update_widgets_after_setting_values()
{
    const bool at_date = starttype->GetSelection() == start_at_date;
    startdate->Enable(at_date);
    starttime->Enable(at_date);
}

void kvl_dialog_timewarp::set_values(int type, int64_t date_s, const wxString& time,
                                     const wxString& speed_text, const wxString& count_text, int step)
{
    // An out-of-range setting picks the nearest entry: -1 gives "Now", 5 gives "Date".
    starttype->SetSelection(std::clamp(type, 0, int(starttype->GetCount()) - 1));
    select_or_add(speed, speed_text);
    select_or_add(stepcount, count_text);
    steptype->SetSelection(std::clamp(step, 0, int(steptype->GetCount()) - 1));
    starttime->SetValue(time);
    // wxDateTime counts milliseconds since 1970 in UTC, hence the factor: 86400 becomes 86400000.
    // The picker shows the local date of that moment.
    if (date_s >= 0)
        startdate->SetValue(wxDateTime(wxLongLong(date_s) * 1000));
    else
        startdate->SetValue(wxDateTime::Today());
    // Setting the selection from code sends no choice event, so OnStartType does not run and the
    // fields are updated here.
    update_widgets_after_setting_values();
}

int kvl_dialog_timewarp::get_starttimetype() const
{
    return starttype->GetSelection();
}

int kvl_dialog_timewarp::get_steptype() const
{
    return steptype->GetSelection();
}

// The result is a moment in UTC, while the picked day is local: in a zone ahead of UTC, midnight
// of 1 January 1970 is a negative count and gives -1.
int64_t kvl_dialog_timewarp::get_startdate_seconds() const
{
    const wxDateTime d = startdate->GetValue();
    if (!d.IsValid())
        return -1;
    const wxLongLong ms = d.GetValue();
    const int64_t s = ms.GetValue() / 1000;
    // The sign is tested on the milliseconds, because the division rounds toward zero: -500 ms
    // would become 0 and pass as valid.
    if (ms.GetValue() < 0 || s > std::numeric_limits<int32_t>::max())
        return -1;
    return s;
}

void kvl_dialog_timewarp::OnStartType(wxCommandEvent& event)
{
    update_widgets_after_setting_values();
    // Lets the event travel on to other handlers.
    event.Skip();
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_timewarp, wxDialog)
    EVT_CHOICE(kvl_dialog_timewarp::id_starttype, kvl_dialog_timewarp::OnStartType)
wxEND_EVENT_TABLE()
