/*
 * Collects the settings of a time warp run and converts the start day between seconds since 1970
 * and the calendar's date. The opener builds the form, sets the values through the setters, calls
 * update_widgets_after_setting_values() so that the enabled state fits them, and then calls run().
 * Days go in and out in local time, and the current day comes from the clock seam, not from the
 * system clock, unless that clock gives no usable day.
 */
#include "dialogs/kvl_dialog_timewarp.h"

#include <algorithm>
#include <ctime>

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "utils/kvl_clockseam.h"

namespace {

constexpr int first_year = 1970;
// The calendar's years have four digits.
constexpr int last_year = 9999;
constexpr int spacer_width = 180;
constexpr int spacer_height = 5;

wxDateTime first_day()
{
    return wxDateTime(1, wxDateTime::Jan, first_year);
}

// The local day of a second count; invalid when it has none the calendar shows.
wxDateTime local_day(int64_t seconds)
{
    // The tests run from left to right, so tm is read after localtime_r has filled it. The year is
    // checked in local time: second 0 is still 31 December 1969 five hours west of UTC and gives
    // an invalid date.
    const time_t t = time_t(seconds);
    std::tm tm{};
    if (seconds < 0 || !localtime_r(&t, &tm) || tm.tm_year + 1900 < first_year ||
        tm.tm_year + 1900 > last_year)
        return wxDateTime();
    // std::tm counts years from 1900 and months from 0. wxDateTime::Month also starts at 0, so the
    // year alone needs an offset.
    return wxDateTime(wxDateTime::wxDateTime_t(tm.tm_mday), wxDateTime::Month(tm.tm_mon), tm.tm_year + 1900);
}

// Today as the timer's clock reads it.
wxDateTime today()
{
    const int64_t ms = kvl_clockseam::now_ms();
    // A negative clock is passed on as -1, because integer division rounds towards zero: -500 /
    // 1000 is 0 and would pass for a day in 1970.
    const wxDateTime day = local_day(ms >= 0 ? ms / 1000 : -1);
    return day.IsValid() ? day : wxDateTime::Today();
}

} // namespace

kvl_dialog_timewarp::kvl_dialog_timewarp(wxWindow* parent, int id, const wxString& title, const wxPoint& pos,
                                         const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    // The boxes are created before the controls they surround, which are their siblings and not
    // their children; in the other order a box could cover them.
    run_box = new wxStaticBox(this, wxID_ANY, _("Run behaviour"));
    start_box = new wxStaticBox(this, wxID_ANY, _("Start time"));
    // The positions are the values of start_now and start_at_date.
    const wxString starts[] = {_("Now"), _("Date")};
    start_type_selector = new wxRadioBox(this, wxID_ANY, _("Start time type"), wxDefaultPosition,
                                         wxDefaultSize, 2, starts, 1, wxRA_SPECIFY_COLS);
    start_date_calendar =
        new wxCalendarCtrl(this, wxID_ANY, today(), wxDefaultPosition, wxDefaultSize, wxCAL_SHOW_HOLIDAYS);
    start_time_text = new wxTextCtrl(this, wxID_ANY, _("00:00:00"));
    speed_label = new wxStaticText(this, wxID_ANY, _("Warp speed factor"));
    const wxString speeds[] = {_("10.0"), _("60.0 (1sec ~ 1min)"), _("3600.0 (1sec ~ 1hr)"),
                               _("86400.0 (1sec ~ 1d)")};
    warp_speed_combo = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 4,
                                      speeds, wxCB_DROPDOWN);
    count_label = new wxStaticText(this, wxID_ANY, _("Run for .."));
    const wxString counts[] = {_("10"), _("100"), _("1000"), _("10000"), _("100000")};
    step_count_combo = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 5,
                                      counts, wxCB_DROPDOWN);
    const wxString steps[] = {_("Events triggered"), _("Seconds real"), _("Seconds simulated")};
    step_type_choice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 3, steps);
    button_ok = new wxButton(this, wxID_OK);
    button_cancel = new wxButton(this, wxID_CANCEL);
    // No day before 1970 can be stored; later years have no limit here.
    start_date_calendar->SetDateRange(first_day(), wxDefaultDateTime);

    set_properties();
    do_layout();
}

kvl_dialog_timewarp::~kvl_dialog_timewarp() = default;

void kvl_dialog_timewarp::set_properties()
{
    SetTitle(_("Time Warp Setup"));
    // These selections send no events, so the calendar and the time field stay enabled until
    // update_widgets_after_setting_values() or a click on the radio box.
    start_type_selector->SetSelection(start_now);
    warp_speed_combo->SetSelection(0);
    step_count_combo->SetSelection(0);
    step_type_choice->SetSelection(0);
    start_time_text->SetToolTip(_("Enter time here, format 'hh:mm:ss'"));
    warp_speed_combo->SetToolTip(
        _("The runtime will speed up by this factor\nto allow testing of long playlists in short time"));
    // Return takes the form as shown, whichever control it starts on.
    button_ok->SetDefault();
    button_ok->SetFocus();
}

void kvl_dialog_timewarp::do_layout()
{
    auto* run_sizer = new wxStaticBoxSizer(run_box, wxVERTICAL);
    run_sizer->Add(speed_label, 0, wxALL, 5);
    run_sizer->Add(warp_speed_combo, 0, wxALL | wxEXPAND, 5);
    run_sizer->Add(count_label, 0, wxALL, 5);
    run_sizer->Add(step_count_combo, 0, wxALL | wxEXPAND, 5);
    run_sizer->Add(step_type_choice, 0, wxALL | wxEXPAND, 5);
    auto* start_sizer = new wxStaticBoxSizer(start_box, wxVERTICAL);
    start_sizer->Add(start_type_selector, 0, 0, 0);
    start_sizer->Add(start_date_calendar, 1, wxALL | wxEXPAND, 5);
    start_sizer->Add(start_time_text, 0, wxALL | wxEXPAND, 5);
    start_sizer->Add(spacer_width, spacer_height, 0, 0, 0);
    auto* upper = new wxBoxSizer(wxHORIZONTAL);
    upper->Add(start_sizer, 1, wxEXPAND, 0);
    upper->Add(run_sizer, 1, wxEXPAND, 0);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, 5);
    buttons->Add(button_cancel, 0, wxALL, 5);
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(upper, 1, wxEXPAND, 0);
    outer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    SetSizer(outer);
    outer->Fit(this);
    Layout();
}

// The event is not looked at; the state is read from the radio box. That lets
// update_widgets_after_setting_values() call this with an empty event.
void kvl_dialog_timewarp::OnStarttimeTypeChosen(wxCommandEvent&)
{
    const bool at_date = start_type_selector->GetSelection() != start_now;
    start_date_calendar->Enable(at_date);
    start_time_text->Enable(at_date);
}

void kvl_dialog_timewarp::update_widgets_after_setting_values()
{
    wxCommandEvent none;
    OnStarttimeTypeChosen(none);
}

void kvl_dialog_timewarp::set_starttimetype(int type)
{
    // With two start types, 7 becomes 1 and -3 becomes 0. The calendar and time field do not
    // follow until update_widgets_after_setting_values() is called.
    start_type_selector->SetSelection(std::clamp(type, 0, int(start_type_selector->GetCount()) - 1));
}

void kvl_dialog_timewarp::set_steptype(int type)
{
    step_type_choice->SetSelection(std::clamp(type, 0, int(step_type_choice->GetCount()) - 1));
}

void kvl_dialog_timewarp::set_combo_text(wxComboBox* box, const wxString& text)
{
    // The search is case-sensitive. A speed of "25.0" becomes a further item the first time and is
    // found the next time, so repeated calls add no duplicates.
    if (box->FindString(text, true) == wxNOT_FOUND)
        box->Append(text);
    box->SetValue(text);
}

void kvl_dialog_timewarp::set_startdate_seconds(int64_t seconds)
{
    const wxDateTime day = local_day(seconds);
    // local_day() marks a count it cannot show with an invalid date, which must not reach the
    // calendar.
    start_date_calendar->SetDate(day.IsValid() ? day : today());
}

int64_t kvl_dialog_timewarp::get_startdate_seconds() const
{
    const wxDateTime d = start_date_calendar->GetDate();
    if (!d.IsValid())
        return no_date;
    // The day's first instant: its midnight, or the end of a clock change
    // that skips midnight.
    std::tm tm{};
    tm.tm_year = d.GetYear() - 1900;
    tm.tm_mon = int(d.GetMonth());
    tm.tm_mday = d.GetDay();
    // A negative tm_isdst leaves it to mktime to find out whether summer time applies on that day;
    // 0 would shift the result by an hour in summer.
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    // -1 is how mktime reports failure. The second test also drops early instants: 1 January 1970,
    // 00:00, one hour east of UTC is -3600 and gives no_date.
    if (t == time_t(-1) || t < 0)
        return no_date;
    return int64_t(t);
}

int kvl_dialog_timewarp::run(kvl_dialog_timewarp& dialog)
{
    return run_modal ? run_modal(dialog) : dialog.ShowModal();
}

// The formatter cannot read the table macros; it stays as written.
// clang-format off
wxBEGIN_EVENT_TABLE(kvl_dialog_timewarp, wxDialog)
    EVT_RADIOBOX(wxID_ANY, kvl_dialog_timewarp::OnStarttimeTypeChosen)
wxEND_EVENT_TABLE()
