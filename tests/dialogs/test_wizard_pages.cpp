// The wizard folder and file pages in a real wizard, left with its Next
// button as the operator leaves them (no modal loop): the remembered folder
// from a fresh home, across pages and across a saved and reread
// configuration, typed and chosen folders and files, empty fields and
// cancelled choosers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/wizard.h>

#include "dialogs/wxFolderPage.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_question.h"

namespace fs = std::filesystem;

namespace {

// The path's bytes are read as UTF-8. Bytes that are not valid UTF-8 would give an empty string,
// which looks like an empty field.
wxString wx(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

wxString stored_folder()
{
    kvl_singleton_ref<kvl_config> conf;
    // The default "-" is neither empty nor a folder used here, so a missing entry cannot pass for
    // a stored one.
    return conf->getString(wxFolderPage::config_section, wxFolderPage::config_key, "-");
}

// Pages are created as children of one wizard and go with it, so the tests never delete them. A
// test either only builds pages and looks at their fields, or puts one before the blank page with
// start_at and tries to leave it with next. The static hooks answer every chooser and message box,
// so nothing waits for a user.
class WizardPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // Answers OK without showing a box, and keeps the text so that a test can tell a silent
        // refusal from one with a message.
        kvl_messagebox_hook = [this](const wxString& message, const wxString&, long) {
            asked.push_back(message);
            return int(wxID_OK);
        };
        wizard = new wxWizard(nullptr, wxID_ANY, "pages");
        after = new wxWizardPageSimple(wizard);
    }
    void TearDown() override
    {
        // The hooks hold references to this fixture or to a test's locals, so they are cleared
        // before anything else can call them.
        kvl_messagebox_hook = nullptr;
        wxFolderPage::run_dir_dialog = nullptr;
        wxFilenamePage::run_file_dialog = nullptr;
        if (wizard)
            wizard->Destroy();
        // Destroying a top-level window only marks it for deletion. The pending events have to run
        // before it and its pages are really gone.
        kvl_test::pump_events();
    }
    // The page as the wizard's current one, followed by a blank page.
    void start_at(wxWizardPageSimple* page)
    {
        // Links both ways. On a second call the blank page's way back moves to the new page.
        wxWizardPageSimple::Chain(page, after);
        wizard->GetPageAreaSizer()->Add(page);
        wizard->ShowPage(page);
    }
    // Next, as the operator clicks it; whether the wizard went on.
    bool next()
    {
        // False also comes back when there is no such button, so a refused page and a missing
        // button look the same to the caller.
        wxWindow* button = wizard->FindWindow(wxID_FORWARD);
        if (!button)
            return false;
        wxCommandEvent click(wxEVT_BUTTON, wxID_FORWARD);
        click.SetEventObject(button);
        // Goes through the wizard's own handling of the button, where the current page can refuse
        // to be left.
        wizard->GetEventHandler()->ProcessEvent(click);
        return wizard->GetCurrentPage() == after;
    }
    static void click(wxButton* b)
    {
        wxCommandEvent e(wxEVT_BUTTON, b->GetId());
        e.SetEventObject(b);
        b->GetEventHandler()->ProcessEvent(e);
    }

    // Declared before held on purpose of order: members are built from the top and destroyed from
    // the bottom, so the home folder exists before the store is opened and is still there when it
    // is released.
    kvl_test::temp_home home;
    // Held as the engine holds it for the run: the store keeps what was set.
    std::optional<kvl_singleton_ref<kvl_config>> held{std::in_place};
    wxWizard* wizard = nullptr;
    wxWizardPageSimple* after = nullptr;
    std::vector<wxString> asked;
};

TEST_F(WizardPages, WithNothingStoredTheFolderPageShowsAndStoresTheHomeFolder)
{
    // Everything below relies on the toolkit seeing the temporary home, so the test stops here if
    // it does not.
    ASSERT_EQ(wxGetHomeDir(), wx(home.path()));
    auto* page = new wxFolderPage(wizard, "Pick one\n");
    EXPECT_EQ(page->prompt_text->GetLabel(), "Pick one\n");
    EXPECT_EQ(page->choose_button->GetLabel(), "...");
    EXPECT_EQ(page->m_configsection, "/filesaving/lastfile/wxfolderwizard");
    EXPECT_EQ(page->m_dirtext->GetValue(), wx(home.path()));
    EXPECT_EQ(page->m_dirname, wx(home.path()));
    EXPECT_EQ(page->get_folder(), wx(home.path()));
    EXPECT_EQ(stored_folder(), wx(home.path())) << "the first page writes the home folder";
}

TEST_F(WizardPages, AConfirmedFolderIsShownByALaterPageAlsoAfterTheConfigurationIsReread)
{
    kvl_test::temp_dir chosen;
    auto* page = new wxFolderPage(wizard, "p");
    wxString message;
    // Stands in for showing the chooser: the folder goes out through the second parameter, and the
    // return value is the button pressed.
    wxFolderPage::run_dir_dialog = [&](wxDirDialog& d, wxString& out) {
        message = d.GetMessage();
        out = wx(chosen.path());
        return int(wxID_OK);
    };
    click(page->choose_button);
    EXPECT_EQ(message, "Select a new directory");
    EXPECT_EQ(page->m_dirtext->GetValue(), wx(chosen.path()));
    EXPECT_EQ(page->m_dirname, wx(chosen.path()));
    EXPECT_EQ(stored_folder(), wx(chosen.path())) << "stored when confirmed";

    // Built while held still keeps the store, so this shows the value in memory. The file is not
    // needed yet.
    auto* later = new wxFolderPage(wizard, "later");
    EXPECT_EQ(later->m_dirtext->GetValue(), wx(chosen.path()));

    {
        // A short-lived second reference to the same store. The save has to succeed before held is
        // released, or there would be nothing to read back.
        kvl_singleton_ref<kvl_config> conf;
        ASSERT_TRUE(conf->save());
    }
    // Nothing holds the store now: the next page reads it from the file.
    held.reset();
    std::stringstream text;
    // The home is searched through, so the test does not depend on the folder the file is saved
    // in.
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        if (entry.path().filename() == "config.xml")
            text << std::ifstream(entry.path()).rdbuf();
    EXPECT_NE(text.str().find(chosen.path().string()), std::string::npos) << "the saved file holds the folder";
    auto* next_run = new wxFolderPage(wizard, "next run");
    EXPECT_EQ(next_run->m_dirname, wx(chosen.path()));

    // A stored folder that is gone is shown all the same.
    const wxString gone = wx(home.path() / "gone");
    // Held again first, so that the value set in the block below is still in the store when the
    // page is built.
    held.emplace();
    {
        kvl_singleton_ref<kvl_config> conf;
        conf->setString(wxFolderPage::config_section, wxFolderPage::config_key, gone);
    }
    EXPECT_EQ((new wxFolderPage(wizard, "gone"))->m_dirtext->GetValue(), gone);
}

TEST_F(WizardPages, TheFolderPageIsLeftWithWhatItsFieldHolds)
{
    kvl_test::temp_dir typed;
    struct row {
        const char* name;
        wxString field;
        bool leaves;
        wxString stored; // after the attempt
    };
    const row rows[] = {
        {"an empty field keeps the page, silently", wxString(), false, wx(home.path())},
        {"a typed folder is the page's folder", wx(typed.path()), true, wx(typed.path())},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        {
            // Each row starts from the home folder, so a stored value that differs afterwards was
            // written by leaving the page.
            kvl_singleton_ref<kvl_config> conf;
            conf->setString(wxFolderPage::config_section, wxFolderPage::config_key, wx(home.path()));
        }
        auto* page = new wxFolderPage(wizard, "p");
        start_at(page);
        page->m_dirtext->SetValue(r.field); // as typing it sends its text events
        EXPECT_EQ(page->m_dirname, r.field) << "the member follows the field";
        asked.clear();
        EXPECT_EQ(next(), r.leaves);
        // Unlike the file page, an empty folder field keeps the page without a message.
        EXPECT_TRUE(asked.empty());
        EXPECT_EQ(page->get_folder(), r.field);
        // The empty field is not stored: the first row still finds the home folder. The second
        // finds the typed one.
        EXPECT_EQ(stored_folder(), r.stored) << "the page remembers the folder it is left with";
        if (r.leaves)
            wizard->ShowPage(page, false);
    }
}

TEST_F(WizardPages, TheFilePageAsksForAFileAndFollowsItsField)
{
    kvl_test::temp_dir files;
    const fs::path existing = files.path() / "show.kvl";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is used.
    std::ofstream(existing) << "x";
    auto* page = new wxFilenamePage(wizard, "Which file?", "show.kvl", "Shows (*.kvl)|*.kvl");
    EXPECT_EQ(page->m_defaultfile, "show.kvl");
    EXPECT_EQ(page->m_wildcard, "Shows (*.kvl)|*.kvl");
    EXPECT_TRUE(page->m_filetext->GetValue().empty());
    // An empty wxFileName is not ok, which is how a page with no file chosen can be recognised.
    EXPECT_FALSE(page->m_filename.IsOk());
    start_at(page);

    // The field is still empty, so the page stays and asks for an item.
    EXPECT_FALSE(next());
    EXPECT_EQ(asked, std::vector<wxString>{"Please select an item"});

    long style = 0;
    wxString start, proposed, wildcard;
    // The hook below reads this by reference, so changing it later turns the same chooser from
    // Cancel to OK.
    int answer = wxID_CANCEL;
    wxFilenamePage::run_file_dialog = [&](wxFileDialog& d, wxString& out) {
        style = d.GetWindowStyle();
        start = d.GetDirectory();
        proposed = d.GetFilename();
        wildcard = d.GetWildcard();
        // Filled in for Cancel as well, so the checks after the first click show that the page
        // goes by the answer and not by the path.
        out = wx(existing);
        return answer;
    };
    click(page->choose_button);
    EXPECT_TRUE(page->m_filetext->GetValue().empty()) << "a cancelled chooser changes nothing";
    EXPECT_FALSE(page->m_filename.IsOk());
    EXPECT_TRUE(style & wxFD_FILE_MUST_EXIST);
    EXPECT_EQ(start, wx(home.path()));
    EXPECT_EQ(proposed, "show.kvl");
    EXPECT_EQ(wildcard, "Shows (*.kvl)|*.kvl");

    answer = wxID_OK;
    click(page->choose_button);
    EXPECT_EQ(page->m_filetext->GetValue(), wx(existing));
    EXPECT_EQ(page->m_filename.GetFullPath(), wx(existing));

    const wxString typed = wx(files.path() / "typed.kvl");
    page->m_filetext->SetValue(typed);
    EXPECT_EQ(page->m_filename.GetFullPath(), typed) << "the member follows the field";
    asked.clear();
    // typed.kvl was never created, and the page is left all the same. Only the chooser is asked
    // for an existing file, by its style.
    EXPECT_TRUE(next());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(page->m_filename.GetFullPath(), typed);
}

TEST_F(WizardPages, ACancelledFolderChooserChangesNothing)
{
    auto* page = new wxFolderPage(wizard, "p");
    const wxString before = page->m_dirname;
    wxFolderPage::run_dir_dialog = [&](wxDirDialog&, wxString& out) {
        // A path is handed out together with Cancel. The field, the member and the stored folder
        // must all ignore it.
        out = "/somewhere/else";
        return int(wxID_CANCEL);
    };
    click(page->choose_button);
    EXPECT_EQ(page->m_dirtext->GetValue(), before);
    EXPECT_EQ(page->m_dirname, before);
    EXPECT_EQ(stored_folder(), before);
}

} // namespace
