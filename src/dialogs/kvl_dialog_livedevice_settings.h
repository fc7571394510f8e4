#pragma once
// The small form "Live Devices" for one live capture device: its state
// ("known", "unknown"; "fail" is a result the list shows, not a choice) and,
// for capture devices, the capture width, height and frame rate. The media
// settings form builds, fills, runs and reads it. Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

class kvl_dialog_livedevice_settings : public wxDialog {
public:
    static constexpr const char* state_known = "known";
    static constexpr const char* state_unknown = "unknown";
    static constexpr const char* state_fail = "fail";
    static constexpr int most_size = 5000;
    static constexpr int most_fps = 1000;

    // The style and title arguments are not used: the form has the standard
    // dialog style and its own title.
    kvl_dialog_livedevice_settings(wxWindow* parent, int id, const wxString& title,
                                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                                   long style = wxDEFAULT_DIALOG_STYLE);
    ~kvl_dialog_livedevice_settings() override;
    kvl_dialog_livedevice_settings(const kvl_dialog_livedevice_settings&) = delete;
    kvl_dialog_livedevice_settings& operator=(const kvl_dialog_livedevice_settings&) = delete;

    // "fail" becomes "unknown"; the own camera stays "known" (with a notice).
    virtual void OnStateChanged(wxCommandEvent& event);

    // The state the choice shows, untranslated; empty when none is selected.
    wxString state() const;
    // Selects the item of that state; another text selects none.
    void select_state(const wxString& state);
    // Hides the three size rows (NDI sources have no settable size).
    void hide_sizes();

    // Runs the filled form; tests put in their own answer. Empty: ShowModal.
    static inline std::function<int(kvl_dialog_livedevice_settings& form)> run_modal;
    int run();

    wxStaticText* label_name = nullptr;
    wxChoice* choice_state = nullptr;
    wxStaticText* label_width = nullptr;
    wxStaticText* label_height = nullptr;
    wxStaticText* label_fps = nullptr;
    wxSpinCtrl* spin_width = nullptr;
    wxSpinCtrl* spin_height = nullptr;
    wxSpinCtrl* spin_fps = nullptr;
    wxButton* button_ok = nullptr;
    wxButton* button_cancel = nullptr;
    wxFlexGridSizer* grid = nullptr;

private:
    void do_layout();

    wxDECLARE_EVENT_TABLE();
};
