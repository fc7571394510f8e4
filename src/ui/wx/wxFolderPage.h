#pragma once
// A wizard page with a prompt and a folder chooser. It starts at the folder
// chosen last time, kept in the configuration ("/filesaving/lastfile/"
// "wxfolderwizard" "lastdirname"), and remembers the chosen folder when the
// operator goes on. Derived pages read the folder and check it before
// calling this page's TransferDataFromWindow. Main thread only.
#include <wx/filepicker.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/wizard.h>

class wxFolderPage : public wxWizardPageSimple {
public:
    static constexpr const char* config_section = "/filesaving/lastfile/wxfolderwizard";
    static constexpr const char* config_key = "lastdirname";

    wxFolderPage(wxWizard* parent, wxString prompt);
    wxFolderPage(const wxFolderPage&) = delete;
    wxFolderPage& operator=(const wxFolderPage&) = delete;

    // The chosen folder as the chooser holds it (may be empty or missing).
    wxString get_folder() const;
    void set_folder(const wxString& dir);

    // Remembers the chosen folder when it exists; always lets the wizard go on.
    bool TransferDataFromWindow() override;

    wxStaticText* prompt_text = nullptr;
    wxDirPickerCtrl* folder_picker = nullptr;
};
