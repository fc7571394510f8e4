// The project-versus-system configuration check after a packed show opened:
// what it compares, logs and shows, which values it adopts by the operator's
// choice, the restart prompt leading into the exit sequence, and the entries
// it reports and skips.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <wx/filefn.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "app/kvl_frame.h"
#include "app/kvl_messagebox.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "ui/wx/kvl_dialog_config_mismatch.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;

namespace {

const char* const project_config = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                                   "<KorvalithConfiguration20><Configuration0>"
                                   "<performance framerate=\"25\" gamma=\"0.1234567\" name=\"stage\" />"
                                   "<windows><misc lang=\"de\" /></windows>"
                                   "</Configuration0></KorvalithConfiguration20>\n";

void write_show(const fs::path& file, const std::string& config)
{
    wxFFileOutputStream out(wxString::FromUTF8(file.string()));
    ASSERT_TRUE(out.IsOk());
    wxZipOutputStream zip(out);
    ASSERT_TRUE(zip.PutNextEntry("config.xml"));
    zip.Write(config.data(), config.size());
    ASSERT_TRUE(zip.Close());
    ASSERT_TRUE(out.Close());
}

// One grid row as the operator sees it.
struct t_row {
    std::string name, def, current, project, restart;
    bool current_selected = false;
};

std::vector<t_row> rows_of(kvl_dialog_config_mismatch& dialog)
{
    std::vector<t_row> rows;
    const wxSizerItemList& items = dialog.grid()->GetChildren();
    std::vector<wxWindow*> cells;
    for (wxSizerItem* item : items)
        cells.push_back(item->GetWindow());
    for (size_t i = kvl_dialog_config_mismatch::columns; i + 4 < cells.size();
         i += kvl_dialog_config_mismatch::columns) {
        auto* current = dynamic_cast<wxRadioButton*>(cells[i + 2]);
        auto* project = dynamic_cast<wxRadioButton*>(cells[i + 3]);
        if (!current || !project)
            return {};
        rows.push_back({cells[i]->GetLabel().utf8_string(), cells[i + 1]->GetLabel().utf8_string(),
                        current->GetLabel().utf8_string(), project->GetLabel().utf8_string(),
                        cells[i + 4]->GetLabel().utf8_string(), current->GetValue()});
    }
    return rows;
}

class ConfigCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        cwd.emplace(work.path());
        ASSERT_TRUE(cwd->ok());
        fs::create_directories(work.path() / "config");
        frame = new kvlFrame(nullptr, "check under test", wxPoint(40, 40), wxSize(800, 500));
        kvlFrame::set_question_runner([this](kvl_messagebox& box) {
            questions.push_back(box.message_label()->GetLabel().utf8_string());
            const int answer = answers.empty() ? wxID_NO : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
        kvl_dialog_config_mismatch::run_modal = [this](kvl_dialog_config_mismatch& d) {
            ++dialogs_shown;
            shown_rows = rows_of(d);
            title = d.GetTitle().utf8_string();
            // The operator takes the project's value in the rows named.
            std::vector<wxWindow*> cells;
            for (wxSizerItem* item : d.grid()->GetChildren())
                cells.push_back(item->GetWindow());
            for (size_t i = kvl_dialog_config_mismatch::columns; i + 4 < cells.size();
                 i += kvl_dialog_config_mismatch::columns)
                for (const std::string& n : choose_project)
                    if (cells[i]->GetLabel().utf8_string() == n)
                        static_cast<wxRadioButton*>(cells[i + 3])->SetValue(true);
            return wxID_OK;
        };
    }
    void TearDown() override
    {
        kvlFrame::set_question_runner({});
        kvl_dialog_config_mismatch::run_modal = nullptr;
        if (frame) {
            frame->Destroy();
            kvl_test::pump_events();
        }
        cwd.reset();
    }
    void write_list(const std::string& text)
    {
        std::ofstream(work.path() / "config" / "config_vs_system_compare.txt") << text;
    }
    void open_project(const std::string& config = project_config)
    {
        const fs::path show = work.path() / "show.kvl";
        write_show(show, config);
        ASSERT_TRUE(conf->set_projectfile(wxFileName(wxString::FromUTF8(show.string()))));
    }
    std::vector<wxString> infos()
    {
        std::vector<wxString> out;
        for (const auto& r : captured.records())
            if (r.level == wxLOG_Status)
                out.push_back(r.text);
        return out;
    }
    std::vector<wxString> errors()
    {
        std::vector<wxString> out;
        for (const auto& r : captured.records())
            if (r.level == wxLOG_Error)
                out.push_back(r.text);
        return out;
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir work;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::log_capture captured;
    kvl_test::log_capture::scope capture_scope{captured, wxLOG_Max};
    std::optional<kvl_test::working_directory> cwd; // after `work`: goes back first
    kvlFrame* frame = nullptr;
    std::vector<std::string> questions;
    std::vector<int> answers;
    std::vector<std::string> choose_project;
    std::vector<t_row> shown_rows;
    std::string title;
    int dialogs_shown = 0;
};

const char* const framerate_entry = "/performance/ framerate 30 long x\n";

TEST_F(ConfigCheck, WithoutProjectRootNothingHappens)
{
    write_list(framerate_entry);
    frame->check_current_vs_project_config();
    EXPECT_EQ(dialogs_shown, 0);
    EXPECT_TRUE(infos().empty());
}

TEST_F(ConfigCheck, ALongThatDiffersIsReportedShownAndKeptWhenCurrentIsChosen)
{
    write_list(framerate_entry);
    conf->setLong("/performance/", "framerate", 30);
    open_project();
    frame->check_current_vs_project_config();

    ASSERT_EQ(dialogs_shown, 1);
    EXPECT_EQ(title, "C003: Mismatch between project and system property detected");
    ASSERT_EQ(shown_rows.size(), 1u);
    const t_row& row = shown_rows[0];
    EXPECT_EQ(row.name, "/performance/framerate");
    EXPECT_EQ(row.def, "30");
    EXPECT_EQ(row.current, "30");
    EXPECT_EQ(row.project, "25");
    EXPECT_EQ(row.restart, "x");
    EXPECT_TRUE(row.current_selected);
    const std::vector<wxString> lines = infos();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "C003: Mismatch between project and system property detected\n"
                            "Setting: /performance/framerate\nProject: 25\nSystem: 30\n");
    EXPECT_EQ(conf->getLong("/performance/", "framerate", 0), 30);
    EXPECT_TRUE(questions.empty());
}

TEST_F(ConfigCheck, ProjectChosenIsAdoptedAndARestartLeadsIntoTheExitQuestion)
{
    write_list(framerate_entry);
    conf->setLong("/performance/", "framerate", 30);
    open_project();
    choose_project = {"/performance/framerate"};
    // Yes to "Please restart", then No to the exit sequence's own question.
    answers = {wxID_YES, wxID_NO};
    frame->check_current_vs_project_config();

    EXPECT_EQ(conf->getLong("/performance/", "framerate", 0), 25);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0], "Please restart");
    EXPECT_EQ(questions[1], "Do you want to shut down ?");
}

TEST_F(ConfigCheck, NoToTheRestartPromptKeepsTheAdoptedValue)
{
    write_list(framerate_entry);
    conf->setLong("/performance/", "framerate", 30);
    open_project();
    choose_project = {"/performance/framerate"};
    answers = {wxID_NO};
    frame->check_current_vs_project_config();
    EXPECT_EQ(conf->getLong("/performance/", "framerate", 0), 25);
    EXPECT_EQ(questions, std::vector<std::string>{"Please restart"});
}

TEST_F(ConfigCheck, DoublesAreShownAsGButAdoptedExactlyAndStringsUnchanged)
{
    // Split over lines and sharing a line: five fields make an entry.
    write_list("/performance/ gamma\n1.0 double -  /windows/misc/ lang en string\n-\n");
    conf->setDouble("/performance/", "gamma", 1.0);
    conf->setString("/windows/misc/", "lang", "en");
    open_project();
    choose_project = {"/performance/gamma", "/windows/misc/lang"};
    frame->check_current_vs_project_config();

    ASSERT_EQ(shown_rows.size(), 2u);
    EXPECT_EQ(shown_rows[0].name, "/performance/gamma");
    EXPECT_EQ(shown_rows[0].current, "1");
    EXPECT_EQ(shown_rows[0].project, "0.123457");
    EXPECT_EQ(shown_rows[1].name, "/windows/misc/lang");
    EXPECT_EQ(shown_rows[1].current, "en");
    EXPECT_EQ(shown_rows[1].project, "de");
    // The project's number itself is stored, which the store keeps to six significant digits.
    EXPECT_DOUBLE_EQ(conf->getDouble("/performance/", "gamma", 0), 0.123457);
    EXPECT_EQ(conf->getString("/windows/misc/", "lang", "x"), "de");
    EXPECT_TRUE(questions.empty()) << "no restart mark";
}

TEST_F(ConfigCheck, EqualValuesShowNothingAndLogNothing)
{
    write_list(framerate_entry);
    conf->setLong("/performance/", "framerate", 25);
    open_project();
    frame->check_current_vs_project_config();
    EXPECT_EQ(dialogs_shown, 0);
    EXPECT_TRUE(infos().empty());
}

TEST_F(ConfigCheck, AMissingProjectSettingReadsAsTheDefault)
{
    write_list("/performance/ vsync 1 long -\n");
    conf->setLong("/performance/", "vsync", 0);
    open_project();
    frame->check_current_vs_project_config();
    ASSERT_EQ(shown_rows.size(), 1u);
    EXPECT_EQ(shown_rows[0].current, "0");
    EXPECT_EQ(shown_rows[0].project, "1");
}

TEST_F(ConfigCheck, UnknownTypesAndBadDefaultsAreReportedAndTheCheckGoesOn)
{
    write_list("/a/ one 1 integer -\n"
               "/a/ two many long -\n"
               "/a/ three 99999999999999999999999 long -\n"
               "/a/ four abc double -\n"
               "/performance/ framerate 30 long x\n"
               "/a/ incomplete 1\n");
    conf->setLong("/performance/", "framerate", 30);
    open_project();
    frame->check_current_vs_project_config();
    const std::vector<wxString> e = errors();
    EXPECT_EQ(std::count(e.begin(), e.end(),
                         wxString("C004: Cannot read project and system property database file")),
              4);
    ASSERT_EQ(shown_rows.size(), 1u) << "the good entry after the bad ones is still compared";
    EXPECT_EQ(shown_rows[0].name, "/performance/framerate");
}

TEST_F(ConfigCheck, NoListFileComparesNothing)
{
    conf->setLong("/performance/", "framerate", 30);
    open_project();
    frame->check_current_vs_project_config();
    EXPECT_EQ(dialogs_shown, 0);
    EXPECT_TRUE(infos().empty());
    EXPECT_TRUE(errors().empty());
}

} // namespace
