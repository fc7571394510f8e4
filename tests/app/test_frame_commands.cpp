// The main window's menu commands sent as the menu sends them, with the show
// documents replaced by a journal: what each command calls, which ones ask
// for the password, New Show's question and its save, the recent-show list
// after a load, and the subtitle commands' error lines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textdlg.h>

#include "app/kvl_frame.h"
#include "app/kvl_menubar.h"
#include "app/kvl_messagebox.h"
#include "app/kvl_password_protector.h"
#include "app/kvl_show_loading.h"
#include "support/kvl_test_frame_services.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"

namespace {

using journal = std::vector<std::string>;

// A real main frame with its menu bar for the length of one test. Commands go straight to its
// handlers, so the menu itself is not opened.
struct test_frame {
    kvlFrame* frame = new kvlFrame(nullptr, "commands under test", wxPoint(40, 40), wxSize(800, 500));
    test_frame() { kvl_build_menubar(*frame, frame->m_filehistory); }
    ~test_frame()
    {
        // A top-level window is not deleted at once by Destroy but when events are next handled,
        // so the events are pumped here; otherwise the frame would outlive its test.
        frame->Destroy();
        kvl_test::pump_events();
    }
    // As the menu sends it.
    void command(int id) const
    {
        wxCommandEvent ev(wxEVT_MENU, id);
        ev.SetEventObject(frame);
        // The event is handled before this returns, so a test can read the journal right after the
        // command.
        frame->ProcessWindowEvent(ev);
    }
};

class FrameCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        s.set(kvlFrame::services, &docs);
    }
    // These hooks are static and may refer to the fixture or to a test's locals, so they are
    // emptied after each test.
    void TearDown() override
    {
        kvlFrame::set_question_runner({});
        kvl_password_protector::run_modal = nullptr;
        kvl_password_protector::run_entry = nullptr;
    }
    // A password is set; each gate shown counts and is answered with `typed`.
    void lock_with_password(const wxString& typed)
    {
        // Stores "secret" through the gate's own entry dialog. The hook answers each entry alike,
        // and is removed again once the password is set.
        kvl_password_protector::run_entry = [](wxPasswordEntryDialog& entry, int) {
            entry.SetValue("secret");
            return wxID_OK;
        };
        kvl_password_protector gate(nullptr, wxID_ANY);
        ASSERT_TRUE(gate.set_password());
        kvl_password_protector::run_entry = nullptr;
        // The typed text is captured by value, since the parameter it came from is gone by the
        // time a command shows the gate.
        kvl_password_protector::run_modal = [this, typed](kvl_password_protector& g) {
            ++gates_shown;
            g.enter_password(typed);
            // OK is returned for a wrong password too, so a refusal has to come from the
            // comparison of the text, not from the way the dialog ended.
            return wxID_OK;
        };
    }
    kvl_test::temp_home home;
    // Declared before s, which is given its address: members are destroyed in reverse order, so
    // the journal outlives the service entry.
    kvl_test::frame_services_journal docs;
    kvl_test::services s;
    int gates_shown = 0;
};

// A menu command, the exact calls it makes in order, and whether a set password is asked for
// first.
struct t_command {
    int id;
    journal calls;
    bool gated = true;
};

// One table serves three tests: a row added here is checked for its calls, for its password gate
// and for doing nothing without documents.
const std::vector<t_command>& document_commands()
{
    static const std::vector<t_command> rows = {
        {kvl_cmd::load_all, {"show_open"}},
        {kvl_cmd::save_all, {"show_save"}},
        {kvl_cmd::save_all_as, {"show_save_as"}},
        {kvl_cmd::go_kiosk, {"go_kiosk"}},
        {kvl_cmd::load_set, {"set_open"}},
        {kvl_cmd::save_set, {"set_save"}},
        {kvl_cmd::save_set_as, {"set_save_as"}},
        {kvl_cmd::new_set, {"set_clear"}},
        {kvl_cmd::import_set, {"set_import"}},
        {kvl_cmd::open_preload, {"preload_open"}},
        {kvl_cmd::save_preload, {"preload_save"}},
        {kvl_cmd::save_preload_as, {"preload_save_as"}},
        {kvl_cmd::clear_preload, {"preload_clear"}},
        {kvl_cmd::import_to_preload, {"preload_import_many"}},
        {kvl_cmd::add_preload_places, {"preload_add_places"}},
        // Cancelled in its dialog (the journal's open answers false): still a checkpoint.
        {kvl_cmd::open_playlist, {"playlist_open", "playlist_undo_checkpoint"}},
        {kvl_cmd::save_playlist, {"playlist_save"}},
        {kvl_cmd::save_playlist_as, {"playlist_save_as"}},
        {kvl_cmd::insert_playlist, {"playlist_insert"}},
        {kvl_cmd::clear_playlist, {"playlist_clear"}},
        {kvl_cmd::triggerbank_to_playlist, {"playlist_wizard"}},
        {kvl_cmd::print_playlist, {"playlist_print"}},
        {kvl_cmd::playlist_export_csv, {"playlist_export_csv"}, false},
        {kvl_cmd::playlist_import_csv, {"playlist_import_csv"}, false},
        {kvl_cmd::set_time_warp, {"time_warp_setup"}},
        {kvl_cmd::run_time_warp, {"time_warp_run"}},
        {kvl_cmd::stop_time_warp, {"time_warp_stop"}},
        {kvl_cmd::reset_correction, {"correction_reset"}},
        {kvl_cmd::load_correction, {"correction_open"}},
        {kvl_cmd::save_correction, {"correction_save"}},
        {kvl_cmd::save_correction_as, {"correction_save_as"}},
        // No media cache in this test: only the editor's tab is shown.
        {kvl_cmd::open_movie, {"goto_editor"}},
    };
    return rows;
}

TEST_F(FrameCommands, EachCommandCallsItsDocumentOperation)
{
    test_frame f;
    for (const t_command& c : document_commands()) {
        SCOPED_TRACE(c.id);
        // Cleared for each command, so the comparison is exact and an extra call fails under the
        // right id.
        docs.calls.clear();
        f.command(c.id);
        EXPECT_EQ(docs.calls, c.calls);
    }
}

TEST_F(FrameCommands, GatedCommandsAskForThePasswordAndDoNothingWhenRefused)
{
    lock_with_password("wrong");
    test_frame f;
    for (const t_command& c : document_commands()) {
        SCOPED_TRACE(c.id);
        docs.calls.clear();
        gates_shown = 0;
        f.command(c.id);
        EXPECT_EQ(gates_shown, c.gated ? 1 : 0);
        // The subtitle commands work without the password.
        EXPECT_EQ(docs.calls, c.gated ? journal{} : c.calls);
    }
    // The right password lets the command through, once per command.
    kvl_password_protector::run_modal = [this](kvl_password_protector& g) {
        // This gate gets the right password. Saving the set twice must show it twice: an accepted
        // password is not remembered for the next command.
        ++gates_shown;
        g.enter_password("secret");
        return wxID_OK;
    };
    gates_shown = 0;
    docs.calls.clear();
    f.command(kvl_cmd::save_set);
    f.command(kvl_cmd::save_set);
    EXPECT_EQ(gates_shown, 2);
    EXPECT_EQ(docs.calls, (journal{"set_save", "set_save"}));
}

TEST_F(FrameCommands, WithoutShowDocumentsEveryCommandDoesNothing)
{
    // Takes away the documents that SetUp registered. The journal object still exists, so its
    // empty list shows that no command reached it another way.
    s.set(kvlFrame::services, nullptr);
    int questions = 0;
    // Counts the question and answers Yes, the answer that would lead to a save if New Show got
    // that far.
    kvlFrame::set_question_runner([&](kvl_messagebox&) { return ++questions, wxID_YES; });
    test_frame f;
    for (const t_command& c : document_commands())
        f.command(c.id);
    f.command(kvl_cmd::new_show);
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(docs.calls.empty());
}

TEST_F(FrameCommands, LoadAndSaveAsPutTheDocumentsPathFirstInTheRecentList)
{
    kvl_singleton_ref<kvl_config> conf;
    test_frame f;
    struct row {
        int id;
        const char* path; // the document's path after the command
    };
    // A cancelled load leaves the document's previous path, which still goes first.
    for (const row& r : {row{kvl_cmd::load_all, "/shows/a.kvl"}, row{kvl_cmd::save_all_as, "/shows/b.kvl"},
                         row{kvl_cmd::load_set, "/sets/c.kvt"}, row{kvl_cmd::load_all, "/shows/a.kvl"}}) {
        SCOPED_TRACE(r.path);
        // The journal does not change its paths when a command runs, so the path the command is to
        // find is set beforehand, for show and set alike.
        docs.show_file = docs.set_file = r.path;
        f.command(r.id);
        EXPECT_EQ(f.frame->m_filehistory.GetHistoryFile(0), r.path);
        // The list is written to the config with the command itself, not only when the program
        // ends.
        EXPECT_EQ(conf->getString("/filesaving/lastfile/", "mru_showfile0", ""), r.path);
    }
    // Four commands leave three entries: a.kvl came twice and was moved to the front instead of
    // being listed again. The order is now a, c, b.
    EXPECT_EQ(f.frame->m_filehistory.GetCount(), 3u);
    // Saving to the current file changes nothing.
    docs.show_file = "/shows/other.kvl";
    // The current path differs from the first entry on purpose: if a plain save touched the list,
    // other.kvl would show up in front.
    f.command(kvl_cmd::save_all);
    EXPECT_EQ(f.frame->m_filehistory.GetHistoryFile(0), "/shows/a.kvl");

    // A load cancelled on a show never saved lists its empty path, which the
    // recent-file command then ignores.
    docs.show_file = "";
    // The empty path counts as an entry of its own, so the list is now "", a, c, b.
    f.command(kvl_cmd::load_all);
    ASSERT_EQ(f.frame->m_filehistory.GetCount(), 4u);
    EXPECT_EQ(f.frame->m_filehistory.GetHistoryFile(0), "");
    // (An empty path would open the default show.)
    conf->setString("/windows/misc/", "defaultshowfile", "/shows/default.kvl");
    std::vector<wxString> opened;
    // The loading documents are shared by reference, so a copy is kept and put back at the end;
    // the replacement refers to a local vector.
    const kvl_show_documents saved = kvl_show_loading_documents();
    kvl_show_loading_documents().packed_show = [&](const wxString& path) {
        opened.push_back(path);
        return true;
    };
    // Entry 0 is the empty path. If it were passed on, the default show set above would appear in
    // opened.
    f.command(kvl_cmd::recent_first);
    EXPECT_TRUE(opened.empty());
    // The command ids follow the list's order: recent_first + 1 is entry 1, a.kvl.
    f.command(kvl_cmd::recent_first + 1);
    EXPECT_EQ(opened, std::vector<wxString>{"/shows/a.kvl"});
    kvl_show_loading_documents() = saved;
}

TEST_F(FrameCommands, NewShowSavesWhenAskedAndStopsWhenTheSaveDoesNot)
{
    // The order counts, as the journals are compared element by element.
    const journal clears{"preload_clear", "playlist_clear", "set_clear", "correction_reset"};
    struct row {
        const char* name;
        int answer;
        bool save_ok;
        journal calls;
    };
    // Answering Yes with a working save gives five calls: show_save first, then the four clears. A
    // save after the clears would store an empty show.
    journal saved_then_cleared{"show_save"};
    saved_then_cleared.insert(saved_then_cleared.end(), clears.begin(), clears.end());
    const row rows[] = {
        {"Cancel changes nothing", wxID_CANCEL, true, {}},
        {"No clears without saving", wxID_NO, true, clears},
        {"Yes saves, then clears", wxID_YES, true, saved_then_cleared},
        {"Yes with the save cancelled or failed keeps the show", wxID_YES, false, {"show_save"}},
    };
    test_frame f;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        docs.calls.clear();
        docs.save_answer = r.save_ok;
        std::vector<std::pair<wxString, wxString>> asked;
        bool offers_cancel = false;
        // The box exists only while the question is asked, so its texts and its Cancel button are
        // read here and compared after the command.
        kvlFrame::set_question_runner([&](kvl_messagebox& box) {
            asked.emplace_back(box.message_label()->GetLabel(), box.GetTitle());
            offers_cancel = box.cancel_button() && box.cancel_button()->IsShown();
            return r.answer;
        });
        f.command(kvl_cmd::new_show);
        EXPECT_EQ(docs.calls, r.calls);
        // One question per New Show, and the guard for asked[0] below.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].first, "Do you want to save the current show?");
        EXPECT_EQ(asked[0].second, "Korvalith: Save current show");
        EXPECT_TRUE(offers_cancel);
    }
}

TEST_F(FrameCommands, NewShowAsksForThePasswordOnceForAllItsSteps)
{
    lock_with_password("secret");
    kvlFrame::set_question_runner([](kvl_messagebox&) { return wxID_NO; });
    test_frame f;
    f.command(kvl_cmd::new_show);
    // Each of the four clears asks for the password when sent as a command of its own; run as
    // steps of New Show they share one gate.
    EXPECT_EQ(gates_shown, 1);
    EXPECT_EQ(docs.calls.size(), 4u);

    // Refused: no question, nothing cleared.
    kvl_password_protector::run_modal = [this](kvl_password_protector& g) {
        ++gates_shown;
        g.enter_password("wrong");
        return wxID_OK;
    };
    int questions = 0;
    // No is the answer that would clear without saving, so a question asked despite the refusal
    // would show in both checks below.
    kvlFrame::set_question_runner([&](kvl_messagebox&) { return ++questions, wxID_NO; });
    docs.calls.clear();
    f.command(kvl_cmd::new_show);
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(docs.calls.empty());
}

TEST_F(FrameCommands, SubtitleFailuresAreReportedWithTheirCodes)
{
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    test_frame f;
    docs.csv_throws = true;
    f.command(kvl_cmd::playlist_export_csv);
    f.command(kvl_cmd::playlist_import_csv);
    // The journal notes a call before it throws, so both operations were reached and the errors
    // below come from them.
    EXPECT_EQ(docs.calls, (journal{"playlist_export_csv", "playlist_import_csv"}));
    std::vector<wxString> errors = capture.errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].Contains("LS005: Cannot store to.csv")) << errors[0];
    EXPECT_TRUE(errors[1].Contains("LS004: Cannot import from.csv")) << errors[1];

    docs.csv_throws = false;
    f.command(kvl_cmd::playlist_export_csv);
    // The captured errors add up over the test: still two means the export that worked reported
    // nothing.
    EXPECT_EQ(capture.errors().size(), 2u);
}

TEST_F(FrameCommands, LogWindowCommandOpensItThroughTheShell)
{
    int opened = 0;
    // The shell is static and its new callback counts into a local, so the old one is kept and put
    // back at the end.
    kvlFrame::t_shell saved = kvlFrame::shell;
    kvlFrame::shell.open_log_window = [&] { ++opened; };
    test_frame f;
    f.command(kvl_cmd::open_log_window);
    EXPECT_EQ(opened, 1);
    // Up to here no password is set and the command goes through; from here on it is refused, so
    // the count stays at 1.
    lock_with_password("wrong");
    f.command(kvl_cmd::open_log_window);
    EXPECT_EQ(opened, 1);
    kvlFrame::shell = saved;
}

TEST_F(FrameCommands, ConfigFolderCommandOpensTheSystemFolderInTheFileManager)
{
    // A file manager that writes down what it was asked to open.
    kvl_test::temp_dir dir;
    const auto record = dir.path() / "opened.txt";
    const auto manager = dir.path() / "manager.sh";
    {
        // The inner block closes the script before it is started; Linux refuses to run a file that
        // is still open for writing.
        std::ofstream out(manager);
        // The script appends its first argument as one line, so the record shows both the folder
        // asked for and how often it was started.
        out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    }
    std::filesystem::permissions(manager, std::filesystem::perms::owner_all);
    kvl_singleton_ref<kvl_config> conf;
    conf->setString("/filesaving/", "platformdefaultexplorer_linux", wxString::FromUTF8(manager.string()));
    // Reads the record afresh at each call, and gives an empty list while the script has not yet
    // written the file.
    const auto opened = [&] {
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    test_frame f;
    f.command(kvl_cmd::open_config_dir);
    // The script runs as a process of its own, so the result is waited for: at most 200 rounds of
    // 20 ms, about 4 seconds, ending as soon as a line appears.
    for (int i = 0; i < 200 && opened().empty(); ++i)
        kvl_test::pump_events(std::chrono::milliseconds(20));
    EXPECT_EQ(opened(), std::vector<std::string>{kvl_config::get_current_config_path_system().utf8_string()});

    // Refused: nothing started.
    lock_with_password("wrong");
    f.command(kvl_cmd::open_config_dir);
    // There is nothing to wait for when no start is expected, so a wrongly started script gets
    // half a second to write its line.
    kvl_test::pump_events(std::chrono::milliseconds(500));
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_EQ(gates_shown, 1);
}

} // namespace
