#pragma once
// The "Shader Management" form: the effect packs of the effects folder with
// their states, a double click toggling a pack between active and inactive
// by its leading "_", and the download of packs from a server typed or
// picked beside "Update Shaders From". Nothing on disk changes through the
// list: the launcher renames the files on OK. The download installs packs
// at once (checked, see kvl_fxpack_download); they load with the reload
// after OK. Main thread only.
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/weakref.h>

#include "dialogs/kvl_dialog_downloading.h"

class kvl_dialog_shaders : public wxDialog {
public:
    enum { id_shader_list = 20011, id_download = 20012, id_server = 20013 };
    static constexpr int width = 900;
    static constexpr int height = 500;

    kvl_dialog_shaders(wxWindow* parent, int id, const wxString& title,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE);
    kvl_dialog_shaders(const kvl_dialog_shaders&) = delete;
    kvl_dialog_shaders& operator=(const kvl_dialog_shaders&) = delete;

    void set_properties();
    void do_layout();

    // The server item the field offers (the launcher's setting).
    void set_download_server(const wxString& host);

    // Enter or a double click on a row: toggle_row of that row.
    void OnToggleShader(wxListEvent& event);
    // Adds or removes the leading "_" of the row's name (column 0); the state
    // column keeps what the folder had. A name containing "sys" is refused
    // with an error and left alone; so is a row that does not exist.
    void toggle_row(long row);
    // The download from the server field's host (kvl_dialog_downloading).
    void OnDownLoad(wxCommandEvent& event);
    void OnDownLoadsiteSelected(wxCommandEvent& event);
    void OnIDOK(wxCommandEvent& event);
    void OnIDCancel(wxCommandEvent& event);

    static constexpr const char* system_refusal = "Please do not delete or alter this system shader";

    // Filled by the launcher before the form runs.
    kvl_dialog_downloading::t_source download_source;

    wxStaticBox* box_shaders;
    wxPanel* panel_list;
    wxListCtrl* list_shaders;
    wxButton* button_download;
    wxComboBox* combo_server;
    wxButton* button_ok;
    wxButton* button_cancel;

    // The progress window of the last download while it exists (with the
    // window's modal runner in place, until the next download).
    wxWeakRef<kvl_dialog_downloading> progress;
    kvl_dialog_downloading::t_outcome last_outcome;

private:
    bool m_downloading = false;

    wxDECLARE_EVENT_TABLE();
};
