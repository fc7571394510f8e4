// The cells that load a file when their row fires: the load-keystone cell
// hands a keystone file to the editor at once, the load-show cell asks the
// main frame for a show and an auto-play Go. Both through the playlist's
// services, journalled here; the panels' file rows in real ImGui frames with
// scripted answers to the file and yes/no questions.
#include "playlistitem_fixture.h"

#include <imgui.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <tinyxml.h>
#include <wx/msgdlg.h>

#include "io/kvl_iotimer.h"
#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistitem_file_row.h"
#include "playlist/kvl_playlistitem_keystone.h"
#include "playlist/kvl_playlistitem_load_show.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_log.h"
#include "utils/kvl_frameclock.h"
#include "widgets/kvl_imgui_impl.h"

namespace {

class LoadCells : public plcell_test::cells {
protected:
    void SetUp() override
    {
        plcell_test::cells::SetUp();
        // The whole set of services is kept, since the two replacements below capture the fixture
        // and must not be called after it has gone.
        saved_services = kvl_playlist::services;
        kvl_playlist::services.correction_load_cached = [this](const wxString& path) {
            journal.push_back("keystone " + path.utf8_string());
            return true;
        };
        kvl_playlist::services.schedule_load = [this](const wxString& path, int64_t delay) {
            // The throw comes before the entry, so a failed hand-over leaves nothing in the
            // journal.
            if (throw_on_schedule)
                throw std::runtime_error("no frame");
            journal.push_back("show " + path.utf8_string() + " " + std::to_string(delay));
        };
        saved_ask_file = kvl_playlistitem_file_row::ask_file;
        // The question returns at once with the prepared name; title and wildcard are noted so
        // that a test can check which kind of file was asked for.
        kvl_playlistitem_file_row::ask_file = [this](const wxString& title, const wxString&, const wxString&,
                                                     const wxString& wildcard) {
            journal.push_back("ask file " + title.utf8_string() + "|" + wildcard.utf8_string());
            return next_file;
        };
        saved_messagebox = kvl_messagebox_hook;
        kvl_messagebox_hook = [this](const wxString& message, const wxString&, long) {
            journal.push_back("ask " + message.utf8_string());
            return next_answer;
        };
        saved_millis = kvl_frameclock::millis;
    }
    void TearDown() override
    {
        // Step count 0 with speed 1.0 is the state without a warp. These two are set to fixed
        // values, while the clock and the hooks get back what was saved.
        kvl_iotimer::stepcount = 0;
        kvl_iotimer::warpspeed = 1.0;
        kvl_frameclock::millis = saved_millis;
        kvl_messagebox_hook = saved_messagebox;
        kvl_playlistitem_file_row::ask_file = saved_ask_file;
        kvl_playlist::services = saved_services;
        plcell_test::cells::TearDown();
    }
    template <class T> T& make(wxPoint p, int type)
    {
        // The cast to a reference throws when the type number and T do not match, so a mixed-up
        // call fails at once.
        return dynamic_cast<T&>(*list->grid_create_item_at(p, t_playlist_item_type(type)));
    }
    void fire(int cue)
    {
        // The cue is set before each Go, because the Go itself moves it to the next row.
        list->active_cue = cue;
        list->play_func(1);
    }

    std::vector<std::string> journal;
    // When set, schedule_load throws instead of recording.
    bool throw_on_schedule = false;
    // The name the file question gives back; left empty it means that the question was cancelled.
    wxString next_file;
    // The answer to the yes/no questions, Yes unless a test changes it.
    int next_answer = wxID_YES;
    int64_t saved_millis = 0;
    kvl_playlist_services saved_services;
    kvl_fileselector_provider saved_ask_file;
    kvl_question_provider saved_messagebox;
};

// ------------------------------------------------------------ load keystone

TEST_F(LoadCells, TheKeystoneCellLoadsOnlyANameHoldingKvlkeystoneInsideTheGo)
{
    // The word is looked for in the whole path, not just in the extension. A path without it is
    // refused with a warning, while an empty name is passed over silently.
    struct row {
        const char* name;
        bool loaded;
        bool warned;
    } rows[] = {
        {"/shows/main.kvlkeystone2", true, false},
        {"/shows/kvlkeystone/left.xml", true, false}, // a folder name passes too
        {"/shows/main.KVLKEYSTONE2", false, true},    // the test is case-sensitive
        {"/shows/main.xml", false, true},
        {"", false, false},                           // nothing set: nothing said
    };
    auto& cell = make<kvl_playlistitem_keystone>(wxPoint(0, 0), kvl_plitem_keystone);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cell.KeystoneFilename = wxString::FromUTF8(r.name);
        // One cell serves all the rows, so the journal must be emptied or the row before would
        // show up in this one.
        journal.clear();
        kvl_test::log_capture log;
        {
            kvl_test::log_capture::scope scope(log);
            fire(0);
            // Inside the Go: the load is done before play_func returns.
            EXPECT_EQ(journal, r.loaded ? std::vector<std::string>{std::string("keystone ") + r.name}
                                        : std::vector<std::string>{});
        }
        bool warned = false;
        // Only a message that begins with M025 and names the file counts; other log output does
        // not disturb the check.
        for (const wxString& t : log.take_texts())
            warned = warned || (t.StartsWith("M025") && t.Contains(wxString::FromUTF8(r.name)));
        EXPECT_EQ(warned, r.warned);
        EXPECT_EQ(cell.KeystoneFilename, wxString::FromUTF8(r.name)) << "the action never changes the setting";
    }
}

TEST_F(LoadCells, TheKeystoneFileFormKeepsThePathAsWritten)
{
    auto& cell = make<kvl_playlistitem_keystone>(wxPoint(0, 0), kvl_plitem_keystone);
    // A relative path with a letter outside ASCII and characters that XML has to escape. It must
    // come back letter for letter, neither made absolute nor changed by the escaping.
    cell.KeystoneFilename = wxString::FromUTF8("../rel/Bühne & <b>.kvlkeystone2");
    TiXmlElement parent("Cue");
    cell.save(parent);
    const TiXmlElement* e = parent.FirstChildElement("PlaylistItemKeystone");
    ASSERT_NE(e, nullptr);
    auto& back = make<kvl_playlistitem_keystone>(wxPoint(1, 0), kvl_plitem_keystone);
    back.load(*const_cast<TiXmlElement*>(e), 0);
    EXPECT_EQ(back.KeystoneFilename, cell.KeystoneFilename);

    // An element without the attribute is accepted and leaves the name empty.
    TiXmlElement bare("PlaylistItemKeystone");
    auto& fresh = make<kvl_playlistitem_keystone>(wxPoint(2, 0), kvl_plitem_keystone);
    fresh.load(bare, 0);
    EXPECT_EQ(fresh.KeystoneFilename, "");
}

// ------------------------------------------------------------ load show

TEST_F(LoadCells, TheLoadShowCellHandsItsPathAndGoDelayToTheMainFrame)
{
    // With auto-play off the cell hands on -33 in place of its delay, whatever that is. With it
    // on, the delay goes out unchanged, even when it is 0 or negative.
    struct row {
        const char* what;
        const char* file;
        unsigned char auto_play;
        int64_t delay;
        std::vector<std::string> expect;
    } rows[] = {
        {"auto play", "/s/next.kvl", 1, 5000, {"show /s/next.kvl 5000"}},
        {"auto play off: no Go", "/s/next.kvl", 0, 5000, {"show /s/next.kvl -33"}},
        {"delay 0", "/s/next.kvl", 1, 0, {"show /s/next.kvl 0"}},
        {"negative delay", "/s/next.kvl", 1, -200, {"show /s/next.kvl -200"}},
        {"no file: nothing asked", "", 1, 5000, {}},
    };
    auto& cell = make<kvl_playlistitem_load_show>(wxPoint(0, 0), kvl_plitem_load_show);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        cell.ShowFile = r.file;
        cell.AutoPlay = r.auto_play;
        cell.AutoPlayDelay = r.delay;
        journal.clear();
        // A fixed clock value makes the stored firing time an exact number to compare with.
        kvl_frameclock::millis = 40000;
        fire(0);
        EXPECT_EQ(journal, r.expect);
        EXPECT_EQ(cell.time_action_issued, 40000) << "the bar starts whether or not a file is named";
        // The -33 goes only into the request. Were it written to the cell, the operator's 5000
        // would be lost when auto-play is switched on again.
        EXPECT_EQ(cell.AutoPlayDelay, r.delay) << "the stored delay stays";
    }
}

TEST_F(LoadCells, AutoPlayOffKeepsTheDelayThroughSaveAndBack)
{
    auto& cell = make<kvl_playlistitem_load_show>(wxPoint(0, 0), kvl_plitem_load_show);
    cell.ShowFile = "/s/b.kvl";
    cell.AutoPlay = 0;
    cell.AutoPlayDelay = 2500;
    // Fired before saving on purpose: the request with -33 has gone out by then, and the file must
    // still get 2500.
    fire(0);
    TiXmlElement parent("Cue");
    cell.save(parent);
    const TiXmlElement* e = parent.FirstChildElement("PlaylistItemLoadShow");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Attribute("AutoPlayDelay"), "2500");
    EXPECT_STREQ(e->Attribute("AutoPlay"), "0");
    auto& back = make<kvl_playlistitem_load_show>(wxPoint(1, 0), kvl_plitem_load_show);
    back.load(*const_cast<TiXmlElement*>(e), 0);
    EXPECT_EQ(back.AutoPlayDelay, 2500);
    EXPECT_EQ(back.AutoPlay, 0);
    // Switched on again, the operator's delay is the one handed on.
    back.AutoPlay = 1;
    // The firing above has left its own entry, which must not count here.
    journal.clear();
    list->active_cue = 0;
    // Called on the cell directly, so that the original cell in the same row does not fire as
    // well.
    back.action();
    EXPECT_EQ(journal, std::vector<std::string>{"show /s/b.kvl 2500"});
}

TEST_F(LoadCells, TwoRequestsInOneFrameBothReachTheFrameInColumnOrder)
{
    // The main frame keeps the last request of a frame; the cells hand on each.
    auto& a = make<kvl_playlistitem_load_show>(wxPoint(0, 0), kvl_plitem_load_show);
    auto& b = make<kvl_playlistitem_load_show>(wxPoint(1, 0), kvl_plitem_load_show);
    a.ShowFile = "/s/a.kvl";
    b.ShowFile = "/s/b.kvl";
    // Only b gets a delay of its own; a shows the default of 5000.
    b.AutoPlayDelay = 700;
    fire(0);
    // Column 0 comes before column 1, and neither request is merged with or dropped for the other.
    // For a receiver that keeps the last one, the cell furthest right therefore wins.
    EXPECT_EQ(journal, (std::vector<std::string>{"show /s/a.kvl 5000", "show /s/b.kvl 700"}));
}

TEST_F(LoadCells, AThrowingHandOverIsLoggedAsPL004AndGoGoesOn)
{
    auto& cell = make<kvl_playlistitem_load_show>(wxPoint(0, 0), kvl_plitem_load_show);
    cell.ShowFile = "/s/next.kvl";
    throw_on_schedule = true;
    kvl_test::log_capture log;
    {
        kvl_test::log_capture::scope scope(log);
        // The exception has to be caught within the Go; if it came out of play_func, the cue would
        // not move on.
        EXPECT_NO_THROW(fire(0));
    }
    bool pl004 = false;
    // The whole text is compared with the cell's own constant, so a change of wording there needs
    // none here.
    for (const wxString& t : log.take_texts())
        pl004 = pl004 || t == kvl_playlistitem_load_show::handover_failed_text;
    EXPECT_TRUE(pl004);
    EXPECT_EQ(list->active_cue, 1) << "the Go went on to the next row";
}

TEST_F(LoadCells, TheBarFillsOverTheDelayUnderTheWarpAndStaysFull)
{
    auto& cell = make<kvl_playlistitem_load_show>(wxPoint(0, 0), kvl_plitem_load_show);
    cell.AutoPlayDelay = 4000;
    // A cell that has not fired shows an empty bar, although auto-play is on.
    EXPECT_EQ(cell.bar_fraction(), 0) << "not fired";
    kvl_frameclock::millis = 10000;
    fire(0);
    // The fraction is the time since firing, times the warp, over the delay. Fired at 10000 with a
    // delay of 4000, the clock at 11000 gives 1000 * 2 / 4000 = 0.5 under warp 2 and 0.125 under
    // warp 0.5. The value is not limited here: at 30000 it is 5.
    struct row {
        int64_t at;
        double warp; // 0: no warp running
        double fraction;
    } rows[] = {
        {10000, 0, 0.0}, {12000, 0, 0.5}, {14000, 0, 1.0}, {30000, 0, 5.0}, // drawn limited to 1
        {11000, 2, 0.5}, {12000, 2, 1.0}, {11000, 0.5, 0.125},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.at) + " warp " + std::to_string(r.warp));
        kvl_frameclock::millis = r.at;
        // A step count above 0 is what makes the warp count, so rows without a warp set it to 0 as
        // well as the speed to 1.
        kvl_iotimer::stepcount = r.warp > 0 ? 1000000 : 0;
        kvl_iotimer::warpspeed = r.warp > 0 ? r.warp : 1.0;
        EXPECT_NEAR(cell.bar_fraction(), r.fraction, 1e-9);
    }
    kvl_iotimer::stepcount = 0;
    // Auto play off hands on no Go: no bar.
    cell.AutoPlay = 0;
    // A negative value means no bar at all, which differs from 0, an empty one.
    EXPECT_LT(cell.bar_fraction(), 0);
    // A later row of the column ends it.
    cell.AutoPlay = 1;
    // The post-action forgets the firing, so the fraction is 0 again although the clock has moved
    // on and auto-play is back on.
    cell.post_action();
    EXPECT_EQ(cell.bar_fraction(), 0);
}

TEST_F(LoadCells, TheLoadShowFileFormReadsStrictNumbers)
{
    // A value that is not entirely a number, such as 12x, leaves the default in place instead of
    // giving 12. The delay is kept in 64 bits, yet a file value beyond 32 bits is refused. For
    // AutoPlay, a number other than 1, such as 2, is read as off.
    struct row {
        const char* what;
        const char* xml;
        unsigned char auto_play;
        int64_t delay;
    } rows[] = {
        {"all set", R"(<PlaylistItemLoadShow ShowFile="/a.kvl" AutoPlay="0" AutoPlayDelay="-33"/>)", 0, -33},
        {"missing keep the defaults", R"(<PlaylistItemLoadShow ShowFile="/a.kvl"/>)", 1, 5000},
        {"AutoPlay 2 is off", R"(<PlaylistItemLoadShow AutoPlay="2" AutoPlayDelay="9000"/>)", 0, 9000},
        {"not a number keeps", R"(<PlaylistItemLoadShow AutoPlay="yes" AutoPlayDelay="12x"/>)", 1, 5000},
        {"beyond 32 bits keeps", R"(<PlaylistItemLoadShow AutoPlayDelay="99999999999"/>)", 1, 5000},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        TiXmlDocument doc;
        doc.Parse(r.xml);
        ASSERT_NE(doc.RootElement(), nullptr);
        // A new cell per row gives the defaults 1 and 5000 afresh; otherwise the rows about
        // keeping values would see those of the row before.
        auto& cell = make<kvl_playlistitem_load_show>(wxPoint(0, 1), kvl_plitem_load_show);
        cell.load(*doc.RootElement(), 0);
        EXPECT_EQ(cell.AutoPlay, r.auto_play);
        EXPECT_EQ(cell.AutoPlayDelay, r.delay);
    }
}

// ------------------------------------------------------------ the panels

class LoadCellPanels : public LoadCells {
protected:
    void SetUp() override
    {
        // Checked before anything else is set up, as the panels cannot be drawn without the
        // toolkit.
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        LoadCells::SetUp();
        ASSERT_TRUE(imgui.start_without_gl());
        kvl_widget::hoehe = 600;
        // The edit flag is static, so one left over from an earlier test would look like an edit
        // in progress.
        imgui_panel_scope::some_edit_flag = false;
        playlist->bottom_area.extents = BBOX(0, 0, 600, 300);
        playlist->zoom_slider.extents = BBOX(0, 300, 600, 300 + 17);
    }
    void TearDown() override
    {
        // ImGui stops before the base class takes the playlist and its cells apart, the reverse of
        // the order in SetUp().
        imgui.stop();
        LoadCells::TearDown();
    }
    void bare_frame(const std::function<void()>& body)
    {
        // The pointer is put in the corner with no button down, so no widget is clicked by chance.
        // The font is pushed after NewFrame() and popped before Render(), as ImGui wants pushes
        // and pops balanced within a frame.
        kvl_test::feed_pointer(ImVec2(0, 0), false);
        ImGui::NewFrame();
        ImGui::PushFont(kvl_imgui_impl_detail::ui_font());
        body();
        ImGui::PopFont();
        ImGui::Render();
    }
    void frame(const std::function<void(imgui_panel_scope&)>& body)
    {
        // The scope lives inside the frame and ends before the font is popped. The button handlers
        // take it as an argument, so a test can call them directly without aiming a click.
        bare_frame([&] {
            imgui_panel_scope scope(list.get());
            body(scope);
        });
    }
    kvl_test::imgui_scope imgui;
};

TEST_F(LoadCellPanels, CancellingTheFileQuestionAsksBeforeClearingAName)
{
    // The yes/no question comes only when the file question was cancelled and there is a name to
    // lose. Choosing a file replaces the old name without asking.
    struct row {
        const char* what;
        const char* old;
        const char* chosen;
        int answer;
        const char* result;
        std::vector<std::string> asked;
    } rows[] = {
        {"chosen", "/a.kvlkeystone2", "/b.kvlkeystone2", wxID_YES, "/b.kvlkeystone2", {}},
        {"cancelled without a name asks nothing", "", "", wxID_YES, "", {}},
        {"cancelled, Yes clears", "/a.kvlkeystone2", "", wxID_YES, "", {"ask Clear filename?"}},
        {"cancelled, No keeps", "/a.kvlkeystone2", "", wxID_NO, "/a.kvlkeystone2", {"ask Clear filename?"}},
    };
    auto& cell = make<kvl_playlistitem_keystone>(wxPoint(0, 0), kvl_plitem_keystone);
    select({wxPoint(0, 0)});
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The old name is written straight into the field, so the row's start does not depend on
        // the handler under test.
        cell.KeystoneFilename = r.old;
        next_file = r.chosen;
        next_answer = r.answer;
        journal.clear();
        frame([&](imgui_panel_scope& scope) { cell.on_choose_file(scope); });
        // Guards front() and begin() + 1 below, which need at least one entry.
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.front(), "ask file Choose a file of type |Keystone files (*.kvlkeystone2)|*.kvlkeystone2");
        // What follows the file question must match exactly, so a needless yes/no question fails
        // the row.
        EXPECT_EQ(std::vector<std::string>(journal.begin() + 1, journal.end()), r.asked);
        EXPECT_EQ(cell.KeystoneFilename, r.result);
    }
}

TEST_F(LoadCellPanels, UnattendedTheQuestionsClear)
{
    // Nobody at the console (no message box installed, as at loglevel 0):
    // the unattended answer is Yes.
    kvl_messagebox_hook = nullptr;
    auto& cell = make<kvl_playlistitem_load_show>(wxPoint(0, 0), kvl_plitem_load_show);
    select({wxPoint(0, 0)});
    cell.ShowFile = "/s/a.kvl";
    next_file = "";
    frame([&](imgui_panel_scope& scope) { cell.on_choose_file(scope); });
    EXPECT_EQ(cell.ShowFile, "");
    // The file question is still recorded, but no yes/no entry follows, since that hook is not
    // installed.
    EXPECT_EQ(journal, std::vector<std::string>{"ask file Choose a file of type |Show file (*.kvl)|*.kvl"});
    cell.ShowFile = "/s/a.kvl";
    // The clear button takes the same path without a message box and also ends with an empty name.
    frame([&](imgui_panel_scope& scope) { cell.on_clear(scope); });
    EXPECT_EQ(cell.ShowFile, "");
}

TEST_F(LoadCellPanels, XAsksOnlyWhenANameIsSet)
{
    auto& cell = make<kvl_playlistitem_keystone>(wxPoint(0, 0), kvl_plitem_keystone);
    select({wxPoint(0, 0)});
    // With no name set there is nothing to clear, so no question may appear.
    frame([&](imgui_panel_scope& scope) { cell.on_clear(scope); });
    EXPECT_TRUE(journal.empty());
    cell.KeystoneFilename = "/a.kvlkeystone2";
    // No must leave the name as it is; the same cell is then used for the Yes.
    next_answer = wxID_NO;
    frame([&](imgui_panel_scope& scope) { cell.on_clear(scope); });
    EXPECT_EQ(cell.KeystoneFilename, "/a.kvlkeystone2");
    next_answer = wxID_YES;
    frame([&](imgui_panel_scope& scope) { cell.on_clear(scope); });
    EXPECT_EQ(cell.KeystoneFilename, "");
    // Exactly two entries for three clicks: the first click, on the empty name, asked nothing.
    EXPECT_EQ(journal, (std::vector<std::string>{"ask Clear entry?", "ask Clear entry?"}));
}

TEST_F(LoadCellPanels, AChosenFileReachesTheSelectedCellsOfTheSameKindOnly)
{
    auto& a = make<kvl_playlistitem_keystone>(wxPoint(0, 0), kvl_plitem_keystone);
    auto& b = make<kvl_playlistitem_keystone>(wxPoint(1, 0), kvl_plitem_keystone);
    auto& c = make<kvl_playlistitem_keystone>(wxPoint(2, 0), kvl_plitem_keystone);
    auto& show = make<kvl_playlistitem_load_show>(wxPoint(0, 1), kvl_plitem_load_show);
    show.ShowFile = "/s/keep.kvl";
    // The show cell is selected along with the three keystone cells, so its unchanged name shows
    // that the kind is what decides, not the selection alone.
    select({wxPoint(0, 0), wxPoint(1, 0), wxPoint(2, 0), wxPoint(0, 1)});
    next_file = "/m/new.kvlkeystone2";
    // The handler runs on a alone; b and c get the name through the selection.
    frame([&](imgui_panel_scope& scope) { a.on_choose_file(scope); });
    EXPECT_EQ(a.KeystoneFilename, "/m/new.kvlkeystone2");
    EXPECT_EQ(b.KeystoneFilename, "/m/new.kvlkeystone2");
    EXPECT_EQ(c.KeystoneFilename, "/m/new.kvlkeystone2");
    EXPECT_EQ(show.ShowFile, "/s/keep.kvl");
}

TEST_F(LoadCellPanels, UndoGivesTheKeystoneNameBackAndSelectsTheCell)
{
    auto& cell = make<kvl_playlistitem_keystone>(wxPoint(1, 2), kvl_plitem_keystone);
    select({wxPoint(1, 2)});
    // The cell starts without a name, so that is the state the undo has to bring back.
    next_file = "/m/one.kvlkeystone2";
    frame([&](imgui_panel_scope& scope) { cell.on_choose_file(scope); });
    // The next panel frame finds the edit finished and stores its step.
    bare_frame([&] { cell.render_in_panel(); });
    // Storing the step must not change the name. The extra panel frame has to come before the
    // undo, which would otherwise have no stored step to go back to.
    EXPECT_EQ(cell.KeystoneFilename, "/m/one.kvlkeystone2");
    // The active cell is let go first; otherwise the last check would hold even if the undo
    // selected nothing.
    list->active_item.release();
    cell.widget_undo();
    EXPECT_EQ(cell.KeystoneFilename, "");
    EXPECT_EQ(list->active_item.get(), &cell);
}

} // namespace
