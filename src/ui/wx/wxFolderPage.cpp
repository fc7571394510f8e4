/*
 * Starts a folder chooser at the remembered folder and writes the choice back when the page's data
 * is transferred. The configuration is touched only in the constructor and in
 * TransferDataFromWindow, so set_folder alone remembers nothing.
 */
#include "ui/wx/wxFolderPage.h"

#include <wx/filename.h>
#include <wx/sizer.h>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr int border = 5;

} // namespace

wxFolderPage::wxFolderPage(wxWizard* parent, wxString prompt) : wxWizardPageSimple(parent)
{
    wxString last;
    {
        kvl_singleton_ref<kvl_config> conf;
        last = conf->getString(config_section, config_key, "");
    }
    // The remembered folder may have been deleted or sit on a removed drive; the chooser then
    // starts empty.
    if (!last.empty() && !wxFileName::DirExists(last))
        last.clear();
    prompt_text = new wxStaticText(this, wxID_ANY, prompt);
    folder_picker = new wxDirPickerCtrl(this, wxID_ANY, last, prompt, wxDefaultPosition, wxDefaultSize,
                                        wxDIRP_DIR_MUST_EXIST | wxDIRP_USE_TEXTCTRL);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(prompt_text, 0, wxALL, border);
    sizer->Add(folder_picker, 0, wxALL | wxEXPAND, border);
    SetSizerAndFit(sizer);
}

wxString wxFolderPage::get_folder() const
{
    return folder_picker->GetPath();
}

void wxFolderPage::set_folder(const wxString& dir)
{
    folder_picker->SetPath(dir);
}

bool wxFolderPage::TransferDataFromWindow()
{
    const wxString dir = get_folder();
    // An empty or missing folder leaves the earlier entry in place. The result is still true, so a
    // derived page must do its own refusing.
    if (!dir.empty() && wxFileName::DirExists(dir)) {
        kvl_singleton_ref<kvl_config> conf;
        conf->setString(config_section, config_key, dir);
    }
    return true;
}
