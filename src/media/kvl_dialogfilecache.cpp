#include "media/kvl_dialogfilecache.h"

#include <wx/intl.h>
#include <wx/panel.h>

namespace {
kvl_dialogfilecache::t_chooser& chooser_slot()
{
    static kvl_dialogfilecache::t_chooser chooser;
    return chooser;
}
} // namespace

wxBEGIN_EVENT_TABLE(kvl_dialogfilecache, wxDialog)
    EVT_RADIOBOX(kvl_dialogfilecache::id_scheme, kvl_dialogfilecache::OnCacheschemeChosen)
        EVT_TEXT_ENTER(kvl_dialogfilecache::id_path, kvl_dialogfilecache::OnCachepathChanged)
            EVT_BUTTON(kvl_dialogfilecache::id_chooser, kvl_dialogfilecache::OnWantCachepathChooser)
                EVT_BUTTON(kvl_dialogfilecache::id_delete_files, kvl_dialogfilecache::OnDeleteSelectedFiles)
                    EVT_BUTTON(kvl_dialogfilecache::id_delete_settings, kvl_dialogfilecache::OnDeleteSettings)
                        wxEND_EVENT_TABLE()

                            kvl_dialogfilecache::kvl_dialogfilecache(wxWindow* parent, int id,
                                                                     const wxString&, const wxPoint& pos,
                                                                     const wxSize& size, long style)
    : wxDialog(parent, id, wxGetTranslation("Cache and File Settings"), pos, size, style)
{
    // Pages, layout, tree and list filling: still to do; the controls exist
    // so the launcher and tests can be written against them.
    notebook = new wxNotebook(this, wxID_ANY);
    auto* page = new wxPanel(notebook);
    notebook->AddPage(page, wxGetTranslation("Cache Path"));
    wxArrayString schemes;
    schemes.Add(wxGetTranslation("No Filecache"));
    schemes.Add(wxGetTranslation("Relative Cachefolder to Clip"));
    schemes.Add(wxGetTranslation("Absolute Cachefolder"));
    radiobox_scheme = new wxRadioBox(page, id_scheme, wxGetTranslation("Cache Path(e)"), wxDefaultPosition,
                                     wxDefaultSize, schemes, 1, wxRA_SPECIFY_COLS);
    text_path = new wxTextCtrl(page, id_path, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    button_chooser = new wxButton(page, id_chooser, "...");
    tree_cache = new wxTreeCtrl(notebook, id_tree);
    button_delete_files = new wxButton(notebook, id_delete_files, wxGetTranslation("Delete"));
    list_settings = new wxListCtrl(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    button_delete_settings =
        new wxButton(notebook, id_delete_settings, wxGetTranslation("Delete selected settings"));
    Centre();
}

void kvl_dialogfilecache::OnCacheschemeChosen(wxCommandEvent& event)
{
    event.Skip();
}
void kvl_dialogfilecache::OnCachepathChanged(wxCommandEvent& event)
{
    event.Skip();
}
void kvl_dialogfilecache::OnWantCachepathChooser(wxCommandEvent&) {}
void kvl_dialogfilecache::OnTreeEvent(wxTreeEvent& event)
{
    event.Skip();
}
void kvl_dialogfilecache::OnDeleteSelectedFiles(wxCommandEvent&) {}
void kvl_dialogfilecache::OnDeleteSettings(wxCommandEvent&) {}
void kvl_dialogfilecache::populate_file_settings() {}
void kvl_dialogfilecache::populate_tree() {}

void kvl_dialogfilecache::set_chooser(t_chooser chooser)
{
    chooser_slot() = std::move(chooser);
}
