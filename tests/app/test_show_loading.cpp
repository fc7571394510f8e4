// Opening a show by its path: which document an ending goes to, what a legacy
// show list opens and how its progress steps, and the load a playlist item
// schedules for the end of the frame with its delayed Go. The documents are a
// journal standing in for the real ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app/kvl_password_protector.h"
#include "app/kvl_progressdialog.h"
#include "app/kvl_show_loading.h"
#include "documents/kvl_editor.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;

namespace {

// Every document records "<kind>:<path>"; a path containing "broken" fails.
class ShowLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        kvl_show_documents& docs = kvl_show_loading_documents();
        m_saved = docs;
        auto opener = [this](const char* kind) {
            return [this, kind](const wxString& path) {
                journal.push_back(std::string(kind) + ":" + path.utf8_string());
                return !path.Contains("broken");
            };
        };
        docs.set = opener("set");
        docs.packed_show = opener("show");
        docs.preload = opener("preload");
        docs.keystone = opener("keystone");
        docs.playlist = opener("playlist");
        docs.midi_map = opener("midi");
        docs.dmx_map = opener("dmx");
        docs.keyboard_map = opener("keyboard");
        docs.config_check = [this] { journal.push_back("config check"); };
        docs.arm_go = [this](const wxString& condition) {
            journal.push_back("go:" + condition.utf8_string());
            return true;
        };
        kvl_progressdialog::step_observer = [this](const kvl_progressdialog& dlg) {
            steps.push_back(dlg.m_task->GetLabel().utf8_string() + "=" +
                            std::to_string(dlg.m_gauge->GetValue()) + "/" +
                            std::to_string(dlg.m_gauge->GetRange()));
            headline = dlg.m_headline->GetLabel().utf8_string();
        };
    }
    void TearDown() override
    {
        kvl_show_loading_documents() = m_saved;
        kvl_progressdialog::step_observer = nullptr;
        kvl_show_loading::run_file_dialog = nullptr;
        kvl_password_protector::run_modal = nullptr;
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path p = m_dir.path() / name;
        std::ofstream(p) << text;
        return p.string();
    }
    std::string show_list(const std::string& members)
    {
        return write("show.kvlshowfile", "<?xml version=\"1.0\"?>\n<kvl_showfile><showfilemembers " +
                                             members + "/></kvl_showfile>\n");
    }

    kvl_test::temp_home m_home;
    kvl_test::temp_dir m_dir;
    kvl_singleton_ref<kvl_config> m_conf;
    kvl_show_documents m_saved;
    // The main window's two scheduled fields.
    wxString m_scheduled_file;
    int64_t m_scheduled_go_delay = kvl_show_loading::nothing_scheduled;
    std::vector<std::string> journal;
    std::vector<std::string> steps;
    std::string headline;
};

using journal_t = std::vector<std::string>;

TEST_F(ShowLoading, TheEndingOfThePathChoosesTheDocument)
{
    const std::string set_xml = write("real.KVT", "<?xml version=\"1.0\"?>\n<kvl_set/>\n");
    struct row {
        const char* name;
        std::string path;
        const char* defaultshowfile;
        bool ok;
        journal_t journal;
    };
    const row rows[] = {
        {"empty path, no default show", "", "", false, {}},
        {"empty path opens the default show",
         "",
         "/shows/opening.kvl",
         true,
         {"show:/shows/opening.kvl", "config check"}},
        {"a set file", "/shows/a.kvt", "", true, {"set:/shows/a.kvt"}},
        {"kvt without a dot is a set too", "/shows/akvt", "", true, {"set:/shows/akvt"}},
        {"a packed show, then the configuration check",
         "/shows/a.kvl",
         "",
         true,
         {"show:/shows/a.kvl", "config check"}},
        {"a packed show that fails runs no check",
         "/shows/broken.kvl",
         "",
         false,
         {"show:/shows/broken.kvl"}},
        {"a set that fails", "/shows/broken.kvt", "", false, {"set:/shows/broken.kvt"}},
        {"upper-case ending is tried as a show list: a set file opens nothing", set_xml, "", false, {}},
        {"upper-case ending of a missing file", "/shows/a.KVL", "", false, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        journal.clear();
        m_conf->setString("/windows/misc/", "defaultshowfile", r.defaultshowfile);
        EXPECT_EQ(kvl_show_loading::load(wxString::FromUTF8(r.path)), r.ok);
        EXPECT_EQ(journal, r.journal);
    }
}

TEST_F(ShowLoading, ShowListStepsThroughAllSevenDocumentsAndOpensTheNamedOnes)
{
    struct row {
        const char* name;
        std::string members;
        bool ok;
        journal_t journal;
    };
    const row rows[] = {
        {"only the playlist", "playlistfile=\"/p/list.kvlplaylist\"", true, {"playlist:/p/list.kvlplaylist"}},
        {"all seven, in the table's order",
         "keyboardfile=\"k\" dmxfile=\"d\" midifile=\"m\" playlistfile=\"p\" keystonefile=\"ks\" "
         "preloadfile=\"pr\" setfile=\"s\"",
         true,
         {"set:s", "preload:pr", "keystone:ks", "playlist:p", "midi:m", "dmx:d", "keyboard:k"}},
        {"empty attributes open nothing", "setfile=\"\" playlistfile=\"\"", false, {}},
        {"one document failing fails the list, the rest still open",
         "setfile=\"broken.kvt\" playlistfile=\"p\"",
         false,
         {"set:broken.kvt", "playlist:p"}},
    };
    const std::vector<std::string> all_steps = {"Set=1/7",         "Preload=2/7",  "Keystone=3/7",
                                                "Playlist=4/7",    "Midi Map=5/7", "DMX Map=6/7",
                                                "Keyboard Map=7/7"};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        journal.clear();
        steps.clear();
        EXPECT_EQ(kvl_show_loading::load(wxString::FromUTF8(show_list(r.members))), r.ok);
        EXPECT_EQ(journal, r.journal);
        EXPECT_EQ(steps, all_steps);
        EXPECT_EQ(headline, "Load showfile  show.kvlshowfile");
    }
}

TEST_F(ShowLoading, ShowListThatIsNotOneLoadsNothing)
{
    const std::string rows[] = {
        write("a.kvlshowfile", "<kvl_showfile><showfilemembers setfile=\"s\""),
        write("b.kvlshowfile", "<other><showfilemembers setfile=\"s\"/></other>"),
        write("c.kvlshowfile", "<kvl_showfile><members setfile=\"s\"/></kvl_showfile>"),
        write("d.kvlshowfile", ""),
        (m_dir.path() / "missing.kvlshowfile").string(),
    };
    for (const std::string& path : rows) {
        SCOPED_TRACE(path);
        journal.clear();
        steps.clear();
        EXPECT_FALSE(kvl_show_loading::load(wxString::FromUTF8(path)));
        EXPECT_TRUE(journal.empty());
        EXPECT_TRUE(steps.empty());
    }
}

TEST_F(ShowLoading, DocumentsNotBuiltYetSayNotOpenedAndTheListStillSteps)
{
    kvl_show_documents& docs = kvl_show_loading_documents();
    docs = kvl_show_documents{};
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture, wxLOG_Debug);
    EXPECT_FALSE(kvl_show_loading::load("/shows/a.kvt"));
    EXPECT_FALSE(kvl_show_loading::load(wxString::FromUTF8(show_list("playlistfile=\"p\" dmxfile=\"d\""))));
    EXPECT_EQ(steps.size(), 7u);
    std::vector<std::string> said;
    for (const auto& rec : capture.take())
        if (rec.level == wxLOG_Debug && rec.component == "kvl_show")
            said.push_back(rec.text.utf8_string());
    EXPECT_EQ(said, (std::vector<std::string>{"no set yet: /shows/a.kvt is not opened",
                                              "no playlist yet: p is not opened",
                                              "no DMX input handler yet: d is not opened"}));
}

TEST_F(ShowLoading, ScheduledLoadRunsAtTheFrameEndAndArmsGoOnlyAfterSuccess)
{
    struct schedule {
        std::string path;
        int64_t delay;
    };
    struct row {
        const char* name;
        std::vector<schedule> schedules;
        journal_t journal;
        bool failure_logged;
    };
    kvl_test::set_frame_clock(123456.0);
    const std::string clock_plus_5000 = std::to_string(kvl_frameclock::millis + 5000);
    const row rows[] = {
        {"nothing scheduled", {}, {}, false},
        {"delay 0 loads without Go", {{"/s/a.kvl", 0}}, {"show:/s/a.kvl", "config check"}, false},
        {"delay -1 loads without Go", {{"/s/a.kvt", -1}}, {"set:/s/a.kvt"}, false},
        {"delay 5000 arms Go at the frame clock plus 5000",
         {{"/s/a.kvt", 5000}},
         {"set:/s/a.kvt", "go:millis>" + clock_plus_5000},
         false},
        {"two schedules in one frame: the second wins",
         {{"/s/first.kvt", 100}, {"/s/second.kvl", 5000}},
         {"show:/s/second.kvl", "config check", "go:millis>" + clock_plus_5000},
         false},
        {"a failed load arms no Go and says so", {{"/s/broken.kvt", 5000}}, {"set:/s/broken.kvt"}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        journal.clear();
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        for (const schedule& s : r.schedules)
            kvl_show_loading::schedule(m_scheduled_file, m_scheduled_go_delay, wxString::FromUTF8(s.path),
                                       s.delay);
        kvl_show_loading::perform_scheduled(m_scheduled_file, m_scheduled_go_delay);
        EXPECT_EQ(journal, r.journal);
        EXPECT_TRUE(m_scheduled_file.empty());
        EXPECT_EQ(m_scheduled_go_delay, kvl_show_loading::nothing_scheduled);
        bool logged = false;
        for (const auto& rec : capture.take())
            logged = logged || (rec.text.Contains("LS006") && rec.text.Contains("broken.kvt"));
        EXPECT_EQ(logged, r.failure_logged);
        // Performed once: the next frame end has nothing to do.
        journal.clear();
        kvl_show_loading::perform_scheduled(m_scheduled_file, m_scheduled_go_delay);
        EXPECT_TRUE(journal.empty());
    }
}

// Without a Go of its own in the table, the delayed Go lands on the editor's
// playlist; with no editor there is nothing to arm and it says so.
TEST_F(ShowLoading, DelayedGoLandsOnTheEditorsPlaylist)
{
    kvl_show_loading_documents().arm_go = nullptr;
    kvl_widgetregistry registry;
    kvl_test::services services;
    services.set(kvl_widget::mr, &registry).set(kvl_widget::ed, nullptr);
    {
        kvl_editor editor;
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture, wxLOG_Debug);
        kvl_show_loading::schedule(m_scheduled_file, m_scheduled_go_delay, "/s/a.kvt", 5000);
        kvl_show_loading::perform_scheduled(m_scheduled_file, m_scheduled_go_delay);
        EXPECT_FALSE(editor.playlist.has_conditional_callbacks());
        const long long due = kvl_frameclock::millis + 5000;
        EXPECT_EQ(capture.count(wxLOG_Debug,
                                wxString::Format("no playlist yet: Go is not armed (millis>%lld)", due)),
                  1u);

        services.set(kvl_widget::ed, &editor);
        kvl_show_loading::schedule(m_scheduled_file, m_scheduled_go_delay, "/s/a.kvt", 5000);
        kvl_show_loading::perform_scheduled(m_scheduled_file, m_scheduled_go_delay);
        EXPECT_TRUE(editor.playlist.has_conditional_callbacks());
        // The editor goes while the registry is still set, so it leaves the registry.
        services.set(kvl_widget::ed, nullptr);
    }
    registry.clear_widgets_marked_for_deletion();
}

TEST_F(ShowLoading, LoadShowfileCommandPassesTheGateThenOpensTheChosenList)
{
    const std::string list = show_list("setfile=\"s\"");
    struct row {
        const char* name;
        bool password;
        int dialog_answer;
        std::string chosen;
        int dialogs;
        journal_t journal;
    };
    const row rows[] = {
        {"no password: the chosen list opens", false, wxID_OK, list, 1, {"set:s"}},
        {"cancelled: nothing", false, wxID_CANCEL, list, 1, {}},
        {"OK without a path: nothing", false, wxID_OK, "", 1, {}},
        {"gate refused: no dialog, nothing", true, wxID_OK, list, 0, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        journal.clear();
        fs::remove(kvl_password_protector::get_password_filepath().utf8_string());
        if (r.password) {
            ASSERT_TRUE(kvl_password_protector::store_password("pw", 1000));
        }
        kvl_password_protector::run_modal = [](kvl_password_protector& gate) {
            gate.enter_password("wrong");
            return int(wxID_OK);
        };
        int dialogs = 0;
        kvl_show_loading::run_file_dialog = [&](wxFileDialog& dlg, wxString& chosen) {
            ++dialogs;
            EXPECT_EQ(dlg.GetWildcard(), "*.kvlshowfile");
            EXPECT_EQ(dlg.GetMessage(), "Load Showfile");
            if (!r.chosen.empty())
                chosen = wxString::FromUTF8(r.chosen);
            return r.dialog_answer;
        };
        kvl_show_loading::load_showfile_command();
        EXPECT_EQ(dialogs, r.dialogs);
        EXPECT_EQ(journal, r.journal);
    }
}

} // namespace
