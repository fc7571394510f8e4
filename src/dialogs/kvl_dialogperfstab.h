#pragma once
// The "Stability and Performance" form: a notebook with the logging level,
// the password button, the crash-report folder button and the power switch
// on one page, VSync, frame rate, antialiasing, disk look-ahead and SSD
// reading on the other. Its launcher fills and reads the controls and writes
// the configuration; the form writes none. The password change belongs to
// the gate, reached through `change_password`, which the launcher puts in.
// Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/slider.h>

class kvl_dialogperfstab : public wxDialog {
public:
    enum {
        id_set_password = 6999,
        id_open_minidump_dir = 7000,
        id_vsync = 7001,
        id_framerate = 7002,
        id_multisampling = 7003,
        id_loadahead = 7004,
    };
    enum { framerate_min = 1, framerate_max = 300, framerate_default = 30 };
    enum { multisampling_max = 16, loadahead_max = 10, loadahead_default = 8, loadahead_ssd = 2 };
    enum { loglevel_highest = 3 };

    kvl_dialogperfstab(wxWindow* parent, int id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialogperfstab(const kvl_dialogperfstab&) = delete;
    kvl_dialogperfstab& operator=(const kvl_dialogperfstab&) = delete;

    // Runs change_password when there is one.
    virtual void OnSetPassword(wxCommandEvent& event);
    // Opens the crash-report folder (made when missing) in the file manager.
    virtual void OnOpenMinidumpDir(wxCommandEvent& event);
    // Any check box toggled: with SSD reading on, the look-ahead comes down to 2.
    virtual void OnCheckOptimizeSSD(wxCommandEvent& event);

    std::function<void()> change_password;

    wxNotebook* notebook;
    wxChoice* choice_loglevel; // "Show nothing" .. "Show informations", index 0 to 3
    wxButton* button_set_password;
    wxButton* button_open_minidump_dir;
    wxCheckBox* checkbox_power_management;
    wxCheckBox* checkbox_vsync;
    wxSlider* slider_framerate;
    wxSlider* slider_multisampling;
    wxSlider* slider_loadahead;
    wxCheckBox* checkbox_optimize_ssd;

private:
    wxDECLARE_EVENT_TABLE();
};
