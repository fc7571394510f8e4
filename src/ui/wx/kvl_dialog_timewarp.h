#pragma once
// The "Time Warp Setup" form of the timer's time warp: how a run starts (now
// or at a date and time of day), its speed, its length and the unit the
// length counts in. The timer input fills it from its settings, runs it
// modally and reads it back on OK; the form checks nothing of what was typed.
// Main thread only.
#include <cstdint>
#include <functional>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class kvl_dialog_timewarp : public wxDialog {
public:
    enum { id_starttype = 7100 };
    static constexpr int start_now = 0;
    static constexpr int start_at_date = 1;

    kvl_dialog_timewarp(wxWindow* parent, int id, const wxString& title,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_timewarp() override;
    kvl_dialog_timewarp(const kvl_dialog_timewarp&) = delete;
    kvl_dialog_timewarp& operator=(const kvl_dialog_timewarp&) = delete;

    // The date picker and the time field are enabled only for a start at a date.
    void update_widgets_after_setting_values();

    // Fills every control; a speed or run-length text that is not one of the
    // field's choices (compared without regard to case) is added to them
    // first. A start date below 0 shows today.
    void set_values(int starttimetype, int64_t startdate_seconds, const wxString& starttime,
                    const wxString& speed, const wxString& stepcount, int steptype);

    int get_starttimetype() const;
    // The picked date in whole seconds since 1970; -1 when it is invalid,
    // before 1970 or beyond the 32-bit range.
    int64_t get_startdate_seconds() const;
    int get_steptype() const;
    wxString get_speed_text() const { return speed->GetValue(); }
    wxString get_stepcount_text() const { return stepcount->GetValue(); }
    wxString get_starttime_text() const { return starttime->GetValue(); }

    // Runs the filled form; a test puts its own answer in place of the modal loop.
    static inline std::function<int(kvl_dialog_timewarp& dlg)> run_modal;

    wxChoice* starttype = nullptr;
    wxDatePickerCtrl* startdate = nullptr;
    wxTextCtrl* starttime = nullptr;
    wxComboBox* speed = nullptr;
    wxComboBox* stepcount = nullptr;
    wxChoice* steptype = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;

private:
    void OnStartType(wxCommandEvent& event);
    void do_layout();

    wxDECLARE_EVENT_TABLE();
};
