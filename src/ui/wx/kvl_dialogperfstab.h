#pragma once
// The stability and performance form: power management, log level, frame
// rate, output antialiasing, VSync, video disk lookahead, SSD reading, and a
// button that changes the interface password at once. Its launcher fills and
// reads the controls; the password change is the gate's, reached through
// `change_password`, which the launcher puts in. Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/slider.h>

class kvl_dialogperfstab : public wxDialog {
public:
    enum { id_set_password = 21000 };
    enum { framerate_min = 1, framerate_max = 300, multisampling_max = 16, loadahead_max = 10 };

    kvl_dialogperfstab(wxWindow* parent, int id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialogperfstab(const kvl_dialogperfstab&) = delete;
    kvl_dialogperfstab& operator=(const kvl_dialogperfstab&) = delete;

    // The password button: runs change_password when there is one.
    void OnSetPassword(wxCommandEvent& event);
    std::function<void()> change_password;

    wxCheckBox* checkbox_power_management;
    wxChoice* choice_loglevel; // "Show nothing" .. "Show informations", index 0 to 3
    wxSlider* slider_framerate;
    wxSlider* slider_multisampling;
    wxCheckBox* checkbox_vsync;
    wxSlider* slider_loadahead;
    wxCheckBox* checkbox_optimize_ssd;
    wxButton* button_set_password;
};
