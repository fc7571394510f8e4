#pragma once
// The kiosk chooser: the entries of kioskmode.xml (working directory, read at
// each opening) in a list with their descriptions; Select runs the chosen
// entry's input command as simulated input behind the password gate, and
// End Kiosk Mode checks the chooser's own password field and sets the end
// flag the opener reads. Built, shown once and destroyed by its opener (the
// editor's kiosk button). Main thread only.
#include <vector>

#include <wx/dialog.h>

class wxButton;
class wxChoice;
class wxStaticBox;
class wxTextCtrl;

class kvl_dialog_kioskmode : public wxDialog {
public:
    static constexpr int id_entry_list = 6999;
    static constexpr int id_select = 7001;
    static constexpr int id_end_kiosk = 7003;
    static constexpr const char* kiosk_file = "kioskmode.xml";

    struct t_kiosk_mode_entry {
        wxString title;
        wxString command;
        wxString description;
    };

    // The title becomes "Kiosk Mode"; the style is not used. Reads the kiosk file.
    kvl_dialog_kioskmode(wxWindow* parent, int id, const wxString& title = wxEmptyString,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_kioskmode(const kvl_dialog_kioskmode&) = delete;
    kvl_dialog_kioskmode& operator=(const kvl_dialog_kioskmode&) = delete;

    virtual void OnSelectShow(wxCommandEvent& event);
    virtual void OnEndKiosk(wxCommandEvent& event);
    virtual void OnShowSelectedExecute(wxCommandEvent& event);

    // Set when leaving kiosk mode was authorised.
    bool end_kiosk() const { return m_end; }
    const std::vector<t_kiosk_mode_entry>& entries() const { return m_entries; }

    // Read and driven by tests.
    wxChoice* entry_list() const { return choice_entries; }
    wxTextCtrl* description_field() const { return text_ctrl_description; }
    wxTextCtrl* password_field() const { return text_ctrl_password; }
    wxButton* select_button() const { return button_select; }
    wxButton* end_kiosk_button() const { return button_end_kiosk; }

private:
    void set_properties();
    void do_layout();
    void load_entries();
    // Closes with the answer whether shown modally or not.
    void close_with(int answer);

    std::vector<t_kiosk_mode_entry> m_entries;
    bool m_end = false;
    wxStaticBox* box_leave = nullptr;
    wxStaticBox* box_select = nullptr;
    wxChoice* choice_entries = nullptr;
    wxTextCtrl* text_ctrl_description = nullptr;
    wxButton* button_select = nullptr;
    wxTextCtrl* text_ctrl_password = nullptr;
    wxButton* button_end_kiosk = nullptr;

    wxDECLARE_EVENT_TABLE();
};
