#pragma once
// The "Cache and File Settings" dialog: the cache scheme and absolute cache
// folder, the frame-cache files of that folder as a tree with deletion, and
// the stored per-file settings with deletion. The main frame's settings
// command builds, fills and runs it and stores the scheme on OK; the folder
// chooser and both deletes write at once. Neither delete touches what a media
// in use needs: its settings and its block files stay, and the operator is
// told. Main thread only; tests answer its folder chooser through the chooser
// seam without showing it.
#include <functional>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

class kvl_dialogfilecache : public wxDialog {
public:
    enum {
        id_scheme = 20018,
        id_path = 20019,
        id_chooser = 20020,
        id_tree = 20021,
        id_delete_files = 6999,
        id_delete_settings = 7000,
    };
    enum t_scheme { scheme_none = 0, scheme_relative = 1, scheme_absolute = 2 };

    kvl_dialogfilecache(wxWindow* parent, int id, const wxString& title,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(800, 500),
                        long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialogfilecache(const kvl_dialogfilecache&) = delete;
    kvl_dialogfilecache& operator=(const kvl_dialogfilecache&) = delete;

    void OnCacheschemeChosen(wxCommandEvent& event);
    void OnCachepathChanged(wxCommandEvent& event);
    void OnWantCachepathChooser(wxCommandEvent& event);
    void OnTreeEvent(wxTreeEvent& event);
    void OnDeleteSelectedFiles(wxCommandEvent& event);
    void OnDeleteSettings(wxCommandEvent& event);
    void populate_file_settings();

    // Answers the folder chooser: the chosen folder, empty for Cancel. The
    // default shows a wxDirDialog; an empty function gives it back.
    using t_chooser = std::function<wxString(const wxString& start)>;
    static void set_chooser(t_chooser chooser);

    wxNotebook* notebook;
    wxRadioBox* radiobox_scheme;
    wxTextCtrl* text_path;
    wxButton* button_chooser;
    wxTreeCtrl* tree_cache;
    wxButton* button_delete_files;
    wxListCtrl* list_settings;
    wxButton* button_delete_settings;

private:
    void populate_tree();

    wxDECLARE_EVENT_TABLE();
};
