#pragma once
// The "Time Warp Setup" form of the timer's time warp: how a run starts (now
// or at a date and a time of day), its speed, its length and the unit the
// length counts in. The timer input's SetupTimeWarp builds it, fills it from
// /io/dialog_timewarp, runs it modally and writes it back on OK; the form
// checks nothing of what was typed. Tests fill it and answer through
// run_modal without showing it. Main thread only.
#include <cstdint>
#include <functional>

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/radiobox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class kvl_dialog_timewarp : public wxDialog {
public:
    static constexpr int start_now = 0;
    static constexpr int start_at_date = 1;
    // A start date that names no day.
    static constexpr int64_t no_date = -1;

    kvl_dialog_timewarp(wxWindow* parent, int id, const wxString& title,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_timewarp() override;
    kvl_dialog_timewarp(const kvl_dialog_timewarp&) = delete;
    kvl_dialog_timewarp& operator=(const kvl_dialog_timewarp&) = delete;

    // The calendar and the start time field are enabled only for "Date".
    virtual void OnStarttimeTypeChosen(wxCommandEvent& event);
    // The enabled state follows the start type the opener has just set.
    void update_widgets_after_setting_values();

    // Selections held to their items.
    void set_starttimetype(int type);
    void set_steptype(int type);
    // A text that is not one of the box's items is appended to them first.
    static void set_combo_text(wxComboBox* box, const wxString& text);
    // The local day of a second count; no_date, a count before 1970 or one
    // the calendar cannot show gives today.
    void set_startdate_seconds(int64_t seconds);
    // The first instant of the calendar's day in seconds since 1970; no_date
    // when it shows no day.
    int64_t get_startdate_seconds() const;

    // Runs the filled form; a test puts its own answer in place of the modal loop.
    static int run(kvl_dialog_timewarp& dialog);
    static inline std::function<int(kvl_dialog_timewarp& dialog)> run_modal;

    wxRadioBox* start_type_selector = nullptr;
    wxCalendarCtrl* start_date_calendar = nullptr;
    wxTextCtrl* start_time_text = nullptr;
    wxComboBox* warp_speed_combo = nullptr;
    wxComboBox* step_count_combo = nullptr;
    wxChoice* step_type_choice = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void set_properties();
    void do_layout();

    wxStaticBox* run_box = nullptr;
    wxStaticBox* start_box = nullptr;
    wxStaticText* speed_label = nullptr;
    wxStaticText* count_label = nullptr;

    wxDECLARE_EVENT_TABLE();
};
