#pragma once
// Two wizard pages: wxFolderPage chooses a folder and remembers it in the
// configuration ("/filesaving/lastfile/wxfolderwizard" "lastdirname", the home
// folder until one is chosen); wxFilenamePage chooses a file. Each shows the
// wizard's text, a field with the choice and a "..." button for the chooser.
// What the field holds, typed or chosen, is the page's choice, and a page is
// not left while its field is empty. The wizard owns its pages; the owner
// reads m_dirname or m_filename after the wizard ran. Main thread only.
#include <functional>

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

class wxFolderPage : public wxWizardPageSimple {
public:
    static constexpr const char* config_section = "/filesaving/lastfile/wxfolderwizard";
    static constexpr const char* config_key = "lastdirname";

    wxFolderPage(wxWizard* parent, wxString caption);
    ~wxFolderPage() override;
    wxFolderPage(const wxFolderPage&) = delete;
    wxFolderPage& operator=(const wxFolderPage&) = delete;

    void OnDirChoose(wxCommandEvent& event);
    // Refuses, silently, an empty field; otherwise remembers the folder.
    bool TransferDataFromWindow() override;

    // The folder the field holds.
    wxString get_folder() const { return m_dirname; }
    // Puts a folder into the field, as typing it does.
    void set_folder(const wxString& dir);

    // Runs the folder chooser: the chosen folder into `chosen`, gives the
    // answer. Empty shows it modally.
    static inline std::function<int(wxDirDialog& dialog, wxString& chosen)> run_dir_dialog;

    wxStaticText* prompt_text = nullptr;
    wxTextCtrl* m_dirtext = nullptr;
    wxButton* choose_button = nullptr;
    wxString m_dirname;
    wxString m_configsection;

private:
    void OnDirTyped(wxCommandEvent& event);
    void remember() const;

    wxDECLARE_EVENT_TABLE();
};

class wxFilenamePage : public wxWizardPageSimple {
public:
    wxFilenamePage(wxWizard* parent, wxString caption, wxString defaultfile, wxString wildcard);
    ~wxFilenamePage() override;
    wxFilenamePage(const wxFilenamePage&) = delete;
    wxFilenamePage& operator=(const wxFilenamePage&) = delete;

    void OnFileChoose(wxCommandEvent& event);
    // Refuses an empty field with "Please select an item".
    bool TransferDataFromWindow() override;

    // Runs the file chooser: the chosen path into `chosen`, gives the answer.
    // Empty shows it modally.
    static inline std::function<int(wxFileDialog& dialog, wxString& chosen)> run_file_dialog;

    wxStaticText* prompt_text = nullptr;
    wxTextCtrl* m_filetext = nullptr;
    wxButton* choose_button = nullptr;
    wxFileName m_filename;
    wxString m_defaultfile;
    wxString m_wildcard;

private:
    void OnFileTyped(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
