// The project-versus-system configuration check after a packed show opened:
// what it compares, logs and shows, which values it adopts by the operator's
// choice, the restart prompt leading into the exit sequence, the entries it
// reports and skips, the unattended start that asks nobody, and the list that
// ships with the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "app/kvl_frame.h"
#include "app/kvl_frame_services.h"
#include "app/kvl_messagebox.h"
#include "dialogs/kvl_dialog_config_mismatch.h"
#include "support/kvl_test_frame_services.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace fs = std::filesystem;

namespace {

// Sections of a setting's path are nested elements and its key is an attribute, so /windows/misc/
// lang is the attribute of misc inside windows. The framerate of 25 stands against the 30 that
// most tests store, gamma has seven digits so that rounding to six shows, and vsync is left out on
// purpose of the missing-setting test.
const char* const project_config = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                                   "<KorvalithConfiguration20><Configuration0>"
                                   "<performance framerate=\"25\" gamma=\"0.1234567\" name=\"stage\" />"
                                   "<windows><misc lang=\"de\" /></windows>"
                                   "</Configuration0></KorvalithConfiguration20>\n";

// Packs the text as config.xml into a zip, the form in which a show is opened. The zip stream is
// closed before the file below it, because closing writes the archive's directory. The ASSERT
// macros need a void function and leave only this one, so a caller goes on after a failure here.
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
    // State of the Current button when the dialog opens, as the rows are read before the scripted
    // choices are set.
    bool current_selected = false;
};

// The sizer hands out its cells as one flat list, row after row, so column k of a row starting at
// i is cell i + k. Reading starts one row in, past the headers, and i + 4 keeps an incomplete last
// row from being read. With five columns and one setting there are 10 cells: i = 5 reads cells 5
// to 9, and i = 10 ends the loop.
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
        // An empty result makes the callers' row count fail, rather than the next statement using
        // a null pointer.
        if (!current || !project)
            return {};
        rows.push_back({cells[i]->GetLabel().utf8_string(), cells[i + 1]->GetLabel().utf8_string(),
                        current->GetLabel().utf8_string(), project->GetLabel().utf8_string(),
                        cells[i + 4]->GetLabel().utf8_string(), current->GetValue()});
    }
    return rows;
}

// Runs the check without a person. Two static hooks take the place of the modal loops: one answers
// message boxes from a queue, the other reads the mismatch dialog, sets its radio buttons and
// returns a fixed result. The check therefore runs to its end inside the call, and a test then
// looks at the configuration, the captured log and what the hooks recorded.
class ConfigCheck : public ::testing::Test {
protected:
    // GoogleTest runs TearDown even when this method skips or fails early. The frame is then still
    // null, which is why TearDown tests it.
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        cwd.emplace(work.path());
        ASSERT_TRUE(cwd->ok());
        fs::create_directories(work.path() / "config");
        // Only the folder exists at this point; the list itself appears when a test calls
        // write_list, so a test that never does runs without a list file.
        kvlFrame::config_compare_list = wxString::FromUTF8(list_path().string());
        frame = new kvlFrame(nullptr, "check under test", wxPoint(40, 40), wxSize(800, 500));
        kvlFrame::set_question_runner([this](kvl_messagebox& box) {
            questions.push_back(box.message_label()->GetLabel().utf8_string());
            // Answers are used up front to back, and an empty queue says No, so a question the
            // test did not expect cannot lead on into shutting down.
            const int answer = answers.empty() ? wxID_NO : answers.front();
            if (!answers.empty())
                answers.erase(answers.begin());
            return answer;
        });
        kvl_dialog_config_mismatch::run_modal = [this](kvl_dialog_config_mismatch& d) {
            ++dialogs_shown;
            // Must come before the loop below, which changes the radio buttons.
            shown_rows = rows_of(d);
            title = d.GetTitle().utf8_string();
            resizable = d.HasFlag(wxRESIZE_BORDER);
            // The operator takes the project's value in the rows named.
            std::vector<wxWindow*> cells;
            for (wxSizerItem* item : d.grid()->GetChildren())
                cells.push_back(item->GetWindow());
            // Walks the grid as rows_of does, with the setting's name in column 0 and the Project
            // button in column 3. Selecting that button clears Current in the same group, just as
            // a click would. A name in choose_project that matches no row is passed over silently,
            // so tests check the stored value as well.
            for (size_t i = kvl_dialog_config_mismatch::columns; i + 4 < cells.size();
                 i += kvl_dialog_config_mismatch::columns)
                for (const std::string& n : choose_project)
                    if (cells[i]->GetLabel().utf8_string() == n)
                        static_cast<wxRadioButton*>(cells[i + 3])->SetValue(true);
            return answer_of_dialog;
        };
    }
    void TearDown() override
    {
        // Both hooks captured this fixture and are static, so they would outlive it and be called
        // with a dead pointer in a later test.
        kvlFrame::set_question_runner({});
        kvlFrame::config_compare_list.clear();
        // A test may have pointed this at a journal local to its body, which is gone by now, so it
        // is cleared before the frame is destroyed.
        kvlFrame::services = nullptr;
        kvl_dialog_config_mismatch::run_modal = nullptr;
        if (frame) {
            frame->Destroy();
            // Destroy on a top-level window only schedules the deletion; handling the pending
            // events lets it happen while the configuration and the folders still exist.
            kvl_test::pump_events();
        }
        cwd.reset();
    }
    fs::path list_path() const { return work.path() / "config" / "config_vs_system_compare.txt"; }
    void write_list(const std::string& text) { std::ofstream(list_path()) << text; }
    // Gives the configuration a project root, without which the check returns at once. Tests store
    // their system values separately with the set methods, before or after this call.
    void open_project(const std::string& config = project_config)
    {
        const fs::path show = work.path() / "show.kvl";
        write_show(show, config);
        ASSERT_TRUE(conf->set_projectfile(wxFileName(wxString::FromUTF8(show.string()))));
    }
    // The mismatch report is logged at status level, while unreadable list entries are logged as
    // errors, so the two lists keep them apart.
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

    // Members are destroyed in reverse order, so the temporary home outlasts the configuration
    // reference, and the log capture outlasts the scope that feeds it.
    kvl_test::temp_home home;
    kvl_test::temp_dir work;
    kvl_singleton_ref<kvl_config> conf;
    kvl_test::log_capture captured;
    kvl_test::log_capture::scope capture_scope{captured, wxLOG_Max};
    std::optional<kvl_test::working_directory> cwd; // after `work`: goes back first
    kvlFrame* frame = nullptr;
    // The questions are recorded by the hook; answers and choose_project below are the script a
    // test fills in before it runs the check.
    std::vector<std::string> questions;
    std::vector<int> answers;
    std::vector<std::string> choose_project;
    std::vector<t_row> shown_rows;
    std::string title;
    bool resizable = false;
    int answer_of_dialog = wxID_OK;
    int dialogs_shown = 0;
};

// The five fields are section, key, default, type and restart mark. An x asks for a restart once
// the project's value is adopted, a dash does not.
const char* const framerate_entry = "/performance/ framerate 30 long x\n";

TEST_F(ConfigCheck, WithoutProjectRootNothingHappens)
{
    // The list is in place, so the missing project is the one reason for nothing to happen.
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
    // The fallback of 0 differs from both 30 and 25, so a lost setting could not pass for a kept
    // one.
    EXPECT_EQ(conf->getLong("/performance/", "framerate", 0), 30);
    // The entry carries the restart mark, yet nothing is asked: the prompt depends on a value
    // being adopted, not on a mismatch being found.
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
    // Two entries in this order show that the shutdown question follows from the Yes. The value is
    // already 25 although the exit was then declined.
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
    // Shown in the shortest general form, so a stored 1.0 loses its decimals.
    EXPECT_EQ(shown_rows[0].current, "1");
    // 0.1234567 has seven significant digits; the display keeps six, and the final 7 rounds the 6
    // before it up.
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
    // 25 equals the project's value but not the listed default of 30, so the comparison is between
    // project and system and the default plays no part.
    conf->setLong("/performance/", "framerate", 25);
    open_project();
    frame->check_current_vs_project_config();
    EXPECT_EQ(dialogs_shown, 0);
    EXPECT_TRUE(infos().empty());
}

TEST_F(ConfigCheck, AMissingProjectSettingReadsAsTheDefault)
{
    // The project has no vsync, so the listed default 1 stands in for it and differs from the
    // stored 0. If absent settings were skipped, no row would appear.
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
    // Four entries are reported: an unknown type, a word for a long, a number too large for a
    // long, and letters for a double. The last has just three fields and gives neither an error
    // nor a row. It must stay last, because fields are counted across line ends and it would
    // otherwise swallow the start of the next entry.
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

// An absent list is not an error, unlike an entry that cannot be read.
TEST_F(ConfigCheck, NoListFileComparesNothing)
{
    conf->setLong("/performance/", "framerate", 30);
    open_project();
    frame->check_current_vs_project_config();
    EXPECT_EQ(dialogs_shown, 0);
    EXPECT_TRUE(infos().empty());
    EXPECT_TRUE(errors().empty());
}

TEST_F(ConfigCheck, TheCloseBoxAppliesTheProjectChoicesAsOkDoes)
{
    write_list(framerate_entry);
    conf->setLong("/performance/", "framerate", 30);
    open_project();
    // The dialog's result does not decide what is adopted; the state of the radio buttons does.
    choose_project = {"/performance/framerate"};
    answer_of_dialog = wxID_CANCEL; // what the close box ends the loop with
    answers = {wxID_NO};
    frame->check_current_vs_project_config();
    EXPECT_TRUE(resizable);
    EXPECT_EQ(conf->getLong("/performance/", "framerate", 0), 25);
    EXPECT_EQ(questions, std::vector<std::string>{"Please restart"});
}

TEST_F(ConfigCheck, AnUnattendedOrKioskStartAsksNobodyKeepsTheSystemValuesAndLogsTheReport)
{
    write_list(framerate_entry);
    open_project();
    kvl_test::frame_services_journal journal;
    struct row {
        const char* what;
        std::function<void()> set_up;
        // At loglevel 0 the report goes to standard error alone (the program test reads it there).
        bool in_the_log;
    };
    const row rows[] = {
        {"loglevel 0", [this] { conf->setLong("/stability/", "loglevel", 0); }, false},
        {"kiosk mode stored", [this] { conf->setBool("/windows/misc/", "kiosk_mode", true); }, true},
        {"the editor in kiosk mode",
         [&] {
             journal.kiosk = true;
             kvlFrame::services = &journal;
         },
         true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one fixture, so each starts from the attended state and then changes one
        // thing. Without this reset, loglevel 0 from the first row would already silence the
        // dialog in the other two and hide what kiosk mode does.
        conf->setLong("/stability/", "loglevel", 1);
        conf->setBool("/windows/misc/", "kiosk_mode", false);
        kvlFrame::services = nullptr;
        conf->setLong("/performance/", "framerate", 30);
        // The script would adopt 25 and agree to restart if anything were asked, so an unwanted
        // dialog shows up in the value and an unwanted prompt in the questions.
        choose_project = {"/performance/framerate"};
        answers = {wxID_YES, wxID_YES};
        // Keeps the last line looked at below from being the report of an earlier row.
        captured.clear();
        r.set_up();
        frame->check_current_vs_project_config();
        EXPECT_EQ(dialogs_shown, 0);
        EXPECT_TRUE(questions.empty()) << "no restart prompt";
        EXPECT_EQ(conf->getLong("/performance/", "framerate", 0), 30);
        if (!r.in_the_log)
            continue;
        const std::vector<wxString> lines = infos();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "C003: Mismatch between project and system property detected\n"
                                "Setting: /performance/framerate\nProject: 25\nSystem: 30\n");
    }
}

TEST_F(ConfigCheck, TheFormScrollsBothWaysInFivesWithOneOkButtonAndPlainCentredHeaders)
{
    // Built but never shown and given no settings, so the grid holds just its five header cells.
    kvl_dialog_config_mismatch dialog(frame, wxID_ANY, "form under test");
    wxScrolledWindow* panel = dialog.rows_panel();
    EXPECT_TRUE(panel->HasFlag(wxHSCROLL));
    EXPECT_TRUE(panel->HasFlag(wxVSCROLL));
    int step_x = 0, step_y = 0;
    panel->GetScrollPixelsPerUnit(&step_x, &step_y);
    EXPECT_EQ(step_x, 5);
    EXPECT_EQ(step_y, 5);
    EXPECT_EQ(dialog.grid()->GetCols(), 5);
    EXPECT_EQ(dialog.grid()->GetHGap(), 1);
    EXPECT_EQ(dialog.grid()->GetVGap(), 1);
    EXPECT_TRUE(dialog.grid()->IsColGrowable(0));
    const char* const headers[] = {"Property name", "Default", "Current", "Project",
                                   "Software restart\nneeded"};
    const wxSizerItemList& cells = dialog.grid()->GetChildren();
    ASSERT_EQ(cells.size(), 5u);
    size_t i = 0;
    for (wxSizerItem* cell : cells) {
        EXPECT_EQ(cell->GetWindow()->GetLabel(), headers[i]);
        EXPECT_TRUE(cell->GetWindow()->HasFlag(wxALIGN_CENTRE_HORIZONTAL)) << headers[i];
        // The flag also carries alignment bits; masking with wxALL leaves the border sides alone
        // to be compared.
        EXPECT_EQ(cell->GetFlag() & wxALL, wxRIGHT) << headers[i];
        EXPECT_EQ(cell->GetBorder(), 2);
        ++i;
    }
    EXPECT_NE(dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK)), nullptr);
    // Closing by the title bar still ends the modal loop with wxID_CANCEL, though there is no such
    // button.
    EXPECT_EQ(dialog.FindWindow(wxID_CANCEL), nullptr);
}

// The section's element below the project root, made when missing.
TiXmlElement* element_at(TiXmlElement* root, const std::string& section)
{
    TiXmlElement* at = root;
    size_t from = 0;
    // Traced for "/windows/misc/", 14 characters: the leading slash gives an empty name and is
    // skipped, then come windows (1 to 8) and misc (9 to 13), and from = 14 ends the loop. For a
    // path without a closing slash, find returns npos, which min cuts to the length.
    while (from < section.size()) {
        const size_t end = std::min(section.find('/', from), section.size());
        const std::string name = section.substr(from, end - from);
        from = end + 1;
        if (name.empty())
            continue;
        TiXmlElement* child = at->FirstChildElement(name.c_str());
        // InsertEndChild stores a copy and returns it, so the temporary may go. Existing elements
        // are reused above, which keeps several keys of one section on the same element.
        if (!child)
            child = at->InsertEndChild(TiXmlElement(name.c_str()))->ToElement();
        at = child;
    }
    return at;
}

TEST_F(ConfigCheck, TheShippedListReadsWholeAndNamesOnlyPlainSettings)
{
    const fs::path shipped =
        kvl_test::program_path().parent_path() / "config" / "config_vs_system_compare.txt";
    std::ifstream in(shipped);
    ASSERT_TRUE(in) << shipped;
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    ASSERT_FALSE(words.empty());
    // Records are told apart by counting words alone, so one missing field would shift each record
    // after it.
    ASSERT_EQ(words.size() % 5, 0u) << "a record is cut short";

    // A show that differs from the defaults in every listed setting.
    TiXmlDocument doc;
    TiXmlElement* top = doc.InsertEndChild(TiXmlElement("KorvalithConfiguration20"))->ToElement();
    TiXmlElement* root = top->InsertEndChild(TiXmlElement("Configuration0"))->ToElement();
    size_t records = 0;
    for (size_t i = 0; i < words.size(); i += 5, ++records) {
        const std::string &section = words[i], &key = words[i + 1], &def = words[i + 2], &type = words[i + 3];
        SCOPED_TRACE(section + key);
        // The report prints both values of a setting into the dialog and the log, so names hinting
        // at such content must not be listed.
        for (const char* secret :
             {"password", "passwd", "secret", "token", "command", "fxpack", "download"}) {
            EXPECT_EQ((section + key).find(secret), std::string::npos);
        }
        std::string other;
        if (type == "long") {
            // stoll stops at the first character that does not fit, so "30x" would read as 30 with
            // used = 2; comparing with the length of 3 catches it. The project then gets 31 for a
            // default of 30.
            size_t used = 0;
            other = std::to_string(std::stoll(def, &used) + 1);
            EXPECT_EQ(used, def.size());
        } else if (type == "double") {
            size_t used = 0;
            // A quarter is exact in binary and survives the six decimals of to_string: 1.0 becomes
            // 1.250000.
            other = std::to_string(std::stod(def, &used) + 0.25);
            EXPECT_EQ(used, def.size());
        } else {
            EXPECT_EQ(type, "string");
            other = def + "x";
        }
        element_at(root, section)->SetAttribute(key.c_str(), other.c_str());
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    // Replaces the temporary list set up by the fixture, so the check reads the same file the
    // project was built from.
    kvlFrame::config_compare_list = wxString::FromUTF8(shipped.string());
    open_project(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n") +
                 printer.CStr());
    frame->check_current_vs_project_config();
    // No system value was stored by this test and each project value was moved off its default, so
    // a missing row means an entry was not compared.
    EXPECT_EQ(shown_rows.size(), records) << "each record compared";
    EXPECT_TRUE(errors().empty());
}

} // namespace
