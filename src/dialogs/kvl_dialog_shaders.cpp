/*
 * Lets the user switch shader packs on and off by name in a list and fetch packs from a server.
 * The constructor makes the controls without columns, rows or server items; the opener fills the
 * list, download_source and the server field before it runs the form. A toggle edits the text of a
 * row and nothing else, while a download blocks in the progress window's run() and leaves its
 * result in last_outcome.
 */
#include "dialogs/kvl_dialog_shaders.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include "utils/kvl_log.h"

namespace {
constexpr int border = 5;
}

wxBEGIN_EVENT_TABLE(kvl_dialog_shaders, wxDialog) EVT_LIST_ITEM_ACTIVATED(kvl_dialog_shaders::id_shader_list,
                                                                          kvl_dialog_shaders::OnToggleShader)
    EVT_BUTTON(kvl_dialog_shaders::id_download, kvl_dialog_shaders::OnDownLoad)
        EVT_COMBOBOX(kvl_dialog_shaders::id_server, kvl_dialog_shaders::OnDownLoadsiteSelected)
            EVT_BUTTON(wxID_OK, kvl_dialog_shaders::OnIDOK)
                EVT_BUTTON(wxID_CANCEL, kvl_dialog_shaders::OnIDCancel) wxEND_EVENT_TABLE()

                    kvl_dialog_shaders::kvl_dialog_shaders(wxWindow* parent, int id, const wxString& title,
                                                           const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    box_shaders =
        new wxStaticBox(this, wxID_ANY, "Installed Shaders (Effects). Doubleclick to toggle activation. (r)");
    panel_list = new wxPanel(box_shaders, wxID_ANY);
    list_shaders = new wxListCtrl(panel_list, id_shader_list, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    button_download = new wxButton(this, id_download, "Update Shaders From");
    combo_server = new wxComboBox(this, id_server, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                  nullptr, wxCB_DROPDOWN);
    button_ok = new wxButton(this, wxID_OK, wxGetTranslation("OK"));
    button_cancel = new wxButton(this, wxID_CANCEL, wxGetTranslation("Cancel"));
    set_properties();
    do_layout();
    button_ok->SetDefault();
    button_ok->SetFocus();
}

void kvl_dialog_shaders::set_properties()
{
    SetTitle("Shader Management");
    SetSize(wxSize(width, height));
    // The field is built without items, so during construction nothing is selected here;
    // set_download_server() selects the host it adds.
    if (combo_server->GetCount() > 0)
        combo_server->SetSelection(0);
}

void kvl_dialog_shaders::do_layout()
{
    wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
    wxStaticBoxSizer* shaders = new wxStaticBoxSizer(box_shaders, wxVERTICAL);
    wxBoxSizer* list = new wxBoxSizer(wxVERTICAL);
    list->Add(list_shaders, 1, wxEXPAND);
    panel_list->SetSizer(list);
    shaders->Add(panel_list, 1, wxEXPAND);
    top->Add(shaders, 1, wxALL | wxEXPAND, border);
    wxBoxSizer* download = new wxBoxSizer(wxHORIZONTAL);
    download->Add(button_download, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    download->Add(combo_server, 0, wxALL | wxALIGN_CENTER_VERTICAL, border);
    top->Add(download, 0, wxALIGN_CENTER_HORIZONTAL);
    wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(button_ok, 0, wxALL, border);
    buttons->Add(button_cancel, 0, wxALL, border);
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(top);
    Layout();
    Centre(wxBOTH);
}

void kvl_dialog_shaders::set_download_server(const wxString& host)
{
    // Clearing first leaves the host as the single item, however often this is called.
    combo_server->Clear();
    combo_server->Append(host);
    combo_server->SetSelection(0);
}

void kvl_dialog_shaders::OnToggleShader(wxListEvent& event)
{
    toggle_row(event.GetIndex());
    event.Skip();
}

void kvl_dialog_shaders::toggle_row(long row)
{
    if (row < 0 || row >= list_shaders->GetItemCount())
        return;
    const wxString name = list_shaders->GetItemText(row, 0);
    // The match may stand anywhere in the name, so "_sys_blur" is refused as well as "sys_blur".
    if (name.Contains("sys")) {
        KVL_ERROR(system_refusal);
        return;
    }
    // One "_" is added or taken off: "blur" becomes "_blur" and back again, while "__blur" becomes
    // "_blur".
    list_shaders->SetItem(row, 0, name.StartsWith("_") ? name.Mid(1) : "_" + name);
}

void kvl_dialog_shaders::OnDownLoad(wxCommandEvent&)
{
    // The progress window disables this form, but a click may already be queued.
    if (m_downloading)
        return;
    m_downloading = true;
    // The weak reference turns null when its window is destroyed, so this reaches a window from
    // the previous download just while it still exists.
    if (progress)
        progress->Destroy();
    // Working on a copy keeps download_source as the launcher filled it; the host comes from the
    // field, typed or picked.
    kvl_dialog_downloading::t_source source = download_source;
    source.host = combo_server->GetValue();
    progress = new kvl_dialog_downloading(this, wxID_ANY, wxEmptyString, source.host);
    last_outcome = progress->run(source);
    // The flag falls after run() has returned, because queued clicks are dispatched while it is
    // still running.
    m_downloading = false;
    // The button was disabled under the progress window and lost the focus;
    // without one the form would not hear Escape or Enter.
    button_download->SetFocus();
}

void kvl_dialog_shaders::OnDownLoadsiteSelected(wxCommandEvent& event)
{
    event.Skip();
}

void kvl_dialog_shaders::OnIDOK(wxCommandEvent& event)
{
    // Skipping passes the click on to wxDialog, whose own handler ends the modal loop; without it
    // OK would not close the form.
    event.Skip();
}

void kvl_dialog_shaders::OnIDCancel(wxCommandEvent& event)
{
    // As with OK, wxDialog does the closing.
    event.Skip();
}
