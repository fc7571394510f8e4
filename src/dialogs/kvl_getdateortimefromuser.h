#pragma once
// The date and time entry dialog: a date picker and a time field inside the
// box "Enter date, enter time", with OK and Cancel. It holds no logic: its
// opener (the Date Condition's editor) builds it, sets the picker, disables
// the time field when it wants only a date, runs it and reads the picker
// back after OK. The picker offers no date before 1970, which the playlist
// file cannot hold. Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/datectrl.h>
#include <wx/dialog.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

class kvl_getdateortimefromuser : public wxDialog {
public:
    kvl_getdateortimefromuser(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                              long style = wxDEFAULT_DIALOG_STYLE);
    kvl_getdateortimefromuser(const kvl_getdateortimefromuser&) = delete;
    kvl_getdateortimefromuser& operator=(const kvl_getdateortimefromuser&) = delete;

    // The modal loop (ShowModal); a test puts its own answer in place.
    int run();
    static inline std::function<int(kvl_getdateortimefromuser& dialog)> run_modal;

    static constexpr const char* initial_time_text = "00:00:00";

    wxDatePickerCtrlBase* date_picker = nullptr;
    wxTextCtrl* time_text = nullptr;
    wxButton* ok_button = nullptr;
    wxButton* cancel_button = nullptr;

private:
    void set_properties();
    void do_layout();
    wxStaticBox* box = nullptr;
};
