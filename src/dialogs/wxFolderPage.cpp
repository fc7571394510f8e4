/*
 * Builds two wizard pages from the same three controls, stacked by one layout helper, and keeps
 * each page's choice in step with its text field. Typing reaches the choice through a text event
 * bound in the constructor, while the "..." button runs a chooser and writes its result into the
 * field. TransferDataFromWindow reads the field once more and refuses it when empty. The folder
 * page alone also reads and writes the configuration.
 */
#include "dialogs/wxFolderPage.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "dialogs/kvl_run_chooser.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"

namespace {

constexpr int text_border = 2;
constexpr int border = 5;

// The page's text, its field and "..." in one column.
void lay_out(wxWizardPageSimple& page, wxStaticText* text, wxTextCtrl* field, wxButton* button)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(text, 0, wxALL, text_border);
    column->Add(field, 0, wxALL | wxEXPAND, border);
    column->Add(button, 0, wxALL, border);
    page.SetSizer(column);
    column->Fit(&page);
    page.Layout();
    page.Centre(wxBOTH);
}

} // namespace

// wxID_ANY is enough because "..." is the page's one button; the wizard's own buttons are not
// children of the page, so their events do not pass through here.
wxBEGIN_EVENT_TABLE(wxFolderPage, wxWizardPageSimple)
    EVT_BUTTON(wxID_ANY, wxFolderPage::OnDirChoose)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(wxFilenamePage, wxWizardPageSimple)
    EVT_BUTTON(wxID_ANY, wxFilenamePage::OnFileChoose)
wxEND_EVENT_TABLE()

wxFolderPage::wxFolderPage(wxWizard* parent, wxString caption) : wxWizardPageSimple(parent)
{
    m_configsection = config_section;
    {
        kvl_singleton_ref<kvl_config> conf;
        // Stores the home folder when nothing (or an empty text) is stored.
        m_dirname = conf->getString(m_configsection.utf8_string(), config_key, wxGetHomeDir().utf8_string());
    }
    prompt_text = new wxStaticText(this, wxID_ANY, caption);
    choose_button = new wxButton(this, wxID_ANY, "...");
    m_dirtext = new wxTextCtrl(this, wxID_ANY, m_dirname);
    // The field is the choice: what is typed is what the wizard gets.
    m_dirtext->Bind(wxEVT_TEXT, &wxFolderPage::OnDirTyped, this);
    lay_out(*this, prompt_text, m_dirtext, choose_button);
}

wxFolderPage::~wxFolderPage() = default;

void wxFolderPage::set_folder(const wxString& dir)
{
    // ChangeValue sends no wxEVT_TEXT, so OnDirTyped does not run and m_dirname has to be set by
    // hand on the next line.
    m_dirtext->ChangeValue(dir);
    m_dirname = dir;
}

void wxFolderPage::OnDirTyped(wxCommandEvent& event)
{
    m_dirname = m_dirtext->GetValue();
    event.Skip();
}

void wxFolderPage::OnDirChoose(wxCommandEvent&)
{
    wxDirDialog chooser(this, _("Select a new directory"), m_dirname, 0);
    wxString chosen;
    const int answer = kvl_run_chooser(chooser, run_dir_dialog, chosen);
    if (answer != wxID_OK || chosen.empty())
        return;
    set_folder(chosen);
    // A chosen folder is stored at once, even if the wizard is cancelled later; a typed one is
    // stored only by TransferDataFromWindow.
    remember();
}

void wxFolderPage::remember() const
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setString(m_configsection, config_key, m_dirname);
}

bool wxFolderPage::TransferDataFromWindow()
{
    m_dirname = m_dirtext->GetValue();
    if (m_dirname.empty())
        return false;
    remember();
    return true;
}

wxFilenamePage::wxFilenamePage(wxWizard* parent, wxString caption, wxString defaultfile, wxString wildcard)
    : wxWizardPageSimple(parent), m_defaultfile(std::move(defaultfile)), m_wildcard(std::move(wildcard))
{
    m_filename.Clear();
    prompt_text = new wxStaticText(this, wxID_ANY, caption);
    choose_button = new wxButton(this, wxID_ANY, "...");
    m_filetext = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    m_filetext->Bind(wxEVT_TEXT, &wxFilenamePage::OnFileTyped, this);
    lay_out(*this, prompt_text, m_filetext, choose_button);
}

wxFilenamePage::~wxFilenamePage() = default;

void wxFilenamePage::OnFileTyped(wxCommandEvent& event)
{
    const wxString text = m_filetext->GetValue();
    // Assign splits the text by the platform's rules: on Unix "/home/a/x.kvl" becomes the folder
    // "/home/a", the name "x" and the extension "kvl". An emptied field clears all parts.
    if (text.empty())
        m_filename.Clear();
    else
        m_filename.Assign(text, wxPATH_NATIVE);
    event.Skip();
}

void wxFilenamePage::OnFileChoose(wxCommandEvent&)
{
    wxFileDialog chooser(this, _("Select file"), wxGetHomeDir(), m_defaultfile, m_wildcard,
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    wxString chosen;
    const int answer = kvl_run_chooser(chooser, run_file_dialog, chosen);
    if (answer != wxID_OK || chosen.empty())
        return;
    // SetValue, unlike ChangeValue, sends wxEVT_TEXT, so OnFileTyped runs here too; the Assign
    // below gives the same result again.
    m_filetext->SetValue(chosen);
    m_filename.Assign(m_filetext->GetValue(), wxPATH_NATIVE);
}

bool wxFilenamePage::TransferDataFromWindow()
{
    if (m_filetext->GetValue().empty()) {
        m_filename.Clear();
        kvl_ask_question_modal(_("Please select an item"), wxMessageBoxCaptionStr, wxOK);
        return false;
    }
    m_filename.Assign(m_filetext->GetValue(), wxPATH_NATIVE);
    return true;
}
