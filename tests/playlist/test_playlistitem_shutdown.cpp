// The shutdown cell on a hand-moved frame clock, with a stand-in main frame
// that takes the quit event and a stub in place of the power-off program:
// when the quit and the power-off come and what the quit carries (the delay
// cases in one table), the power-off alone, dry runs whose notices come after
// the frame, one box after the other, a jump that cancels and a next cue that
// does not, the file form (defaults, a flag stored as 2) and the first edit
// undone.
#include "playlistitem_fixture.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <wx/frame.h>

#include "playlist/kvl_playlistitem_shutdown.h"
#include "support/kvl_test_poweroff_stub.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_frame_events.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_poweroff.h"
#include "widgets/kvl_question.h"

namespace {

using namespace std::chrono_literals;
using plcell_test::attribute_names;

struct quit_event {
    int id;
    int then_poweroff;
    long seconds;
};

// One call of the message box hook, turned into UTF-8 strings so that it compares with plain
// literals.
struct notice {
    std::string message;
    std::string caption;
    long style;
};

// The clock, the power-off program, the main window and the message box hook belong to the whole
// process. SetUp() replaces them and TearDown() puts back the saved clock and hook and empties the
// other two, so that nothing leaks into the next test.
class ShutdownCell : public plcell_test::cells {
protected:
    static constexpr int64_t start_ms = 100000;
    // The delays waited for in these tests are multiples of 20 ms, so a frame falls exactly on a
    // due time and the next one is the first past it. A step that does not divide them would blur
    // that border.
    static constexpr int64_t frame_ms = 20;

    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        plcell_test::cells::SetUp();
        saved_millis = kvl_frameclock::millis;
        saved_millis_double = kvl_frameclock::millis_double;
        set_clock(start_ms);
        kvl_poweroff::set_program(stub.path().string());
        // A fatal failure in SetUp() keeps the test body from running, so no cell is fired unless
        // the stub is what a power-off would start.
        ASSERT_EQ(kvl_poweroff::program(), stub.path().string());
        main_frame = new wxFrame(nullptr, wxID_ANY, "main frame stand-in");
        // The lambda holds the fixture's address, so the frame has to be gone before the fixture
        // is.
        main_frame->Bind(wxEVT_KVL_SOFTWARESHUTDOWN, [this](wxCommandEvent& e) {
            quits.push_back({e.GetId(), e.GetInt(), e.GetExtraLong()});
        });
        kvl_desktop_set_main_window(main_frame, nullptr);
        saved_hook = kvl_messagebox_hook;
        kvl_messagebox_hook = [this](const wxString& m, const wxString& c, long style) {
            notices.push_back({m.utf8_string(), c.utf8_string(), style});
            return int(wxID_OK);
        };
    }
    void TearDown() override
    {
        // The hook captures this fixture and must not stay installed after it.
        kvl_messagebox_hook = saved_hook;
        kvl_desktop_set_main_window(nullptr, nullptr);
        // googletest calls TearDown() even when SetUp() stopped early, and then there may be no
        // frame yet.
        if (main_frame)
            main_frame->Destroy();
        // Destroy() on a top-level window just queues the deletion. Pumping here lets it happen
        // while the members its handler writes to still exist.
        kvl_test::pump_events();
        kvl_poweroff::set_program({});
        kvl_frameclock::millis = saved_millis;
        kvl_frameclock::millis_double = saved_millis_double;
        plcell_test::cells::TearDown();
    }

    // Creates the cell in the list and overwrites every field the tests depend on, so the rows do
    // not hang on a new cell's defaults. The cast to a reference throws if the grid made another
    // type, which fails the test at this spot.
    kvl_playlistitem_shutdown& make(wxPoint p, bool software, bool system, int32_t software_ms,
                                    int32_t system_ms, bool dry_run = false)
    {
        auto& c =
            dynamic_cast<kvl_playlistitem_shutdown&>(*list->grid_create_item_at(p, kvl_plitem_shutdown));
        c.DoSoftware = software;
        c.DoSystem = system;
        c.SoftwareShutdown = software_ms;
        c.SystemShutdown = system_ms;
        c.OnlyDryRun = dry_run;
        return c;
    }
    // The frame clock as the canvas sets it, both forms.
    static void set_clock(int64_t ms)
    {
        kvl_frameclock::millis = ms;
        kvl_frameclock::millis_double = double(ms);
    }
    // Makes the row the active cue and gives the Go. The clock stands still here and no events are
    // pumped, so a test can look at what the Go alone has done.
    void fire(int row)
    {
        list->set_active_cue(row, false);
        list->play_func(0);
    }
    // The per-frame walk of one frame, as the canvas runs it; nothing after it.
    void frame_steps()
    {
        // The clock moves before the walk, so the cells see the new time: the first frame after a
        // Go at 100000 runs at 100020. Events queued by the walk stay queued.
        set_clock(kvl_frameclock::millis + frame_ms);
        plcell_test::walk_per_frame(*registry);
    }
    // A frame, then what the main loop handles after it.
    void frame()
    {
        frame_steps();
        kvl_test::pump_events();
    }
    // Frames until the clock reads `until` (relative to the start).
    void frames_until(int64_t until)
    {
        // With a multiple of frame_ms the clock ends exactly on `until`. If it already reads that
        // much no frame runs, so frames_until(0) right after set_clock(start_ms) does nothing.
        while (kvl_frameclock::millis < start_ms + until)
            frame();
    }
    kvl_test::poweroff_stub stub;
    wxFrame* main_frame = nullptr;
    std::vector<quit_event> quits;
    std::vector<notice> notices;
    kvl_question_provider saved_hook;
    int64_t saved_millis = 0;
    double saved_millis_double = 0;
};

TEST_F(ShutdownCell, TheQuitComesInTheFirstFramePastTheDelayOnceAndCarriesThePowerOffsSeconds)
{
    // The seconds are the system delay cut to whole seconds: 15000 gives 15, 1500 gives 1 and 999
    // gives 0. They are carried only when both parts are on.
    struct row {
        const char* name;
        bool software, system;
        int32_t software_ms, system_ms;
        int64_t due; // relative to the Go; -1: never
        int then_poweroff;
        long seconds;
    } rows[] = {
        {"the software part alone", true, false, 5000, 15000, 5000, 0, 0},
        {"both parts, the defaults", true, true, 5000, 15000, 5000, kvl_softwareshutdown_then_poweroff, 15},
        {"1500 ms wait one whole second", true, true, 0, 1500, 0, kvl_softwareshutdown_then_poweroff, 1},
        {"999 ms are no wait", true, true, 0, 999, 0, kvl_softwareshutdown_then_poweroff, 0},
        {"negative delays from a file are none", true, true, -200, -20, 0, kvl_softwareshutdown_then_poweroff,
         0},
        {"neither part", false, false, 0, 0, -1, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        quits.clear();
        // Each row starts again at the same time, so its due time can be given relative to its own
        // Go.
        set_clock(start_ms);
        // In place of the last row's cell.
        make(wxPoint(0, 0), r.software, r.system, r.software_ms, r.system_ms);
        fire(0);
        // For a due time of 0 no frame runs before the check below, so this is what would deliver
        // a quit sent by the Go itself.
        kvl_test::pump_events();
        if (r.due < 0) {
            frames_until(20000);
            EXPECT_TRUE(quits.empty());
            continue;
        }
        // "millis > due": the frame at the due time itself is not past it.
        frames_until(r.due);
        // With a delay of 5000 this is after 250 frames, the clock reading 105000. The quit
        // belongs to the frame at 105020.
        EXPECT_TRUE(quits.empty()) << "the quit came before its delay ran out";
        frame();
        ASSERT_EQ(quits.size(), 1u) << "no quit in the first frame past the delay";
        EXPECT_EQ(quits[0].id, -1);
        EXPECT_EQ(quits[0].then_poweroff, r.then_poweroff);
        EXPECT_EQ(quits[0].seconds, r.seconds);
        // The clock already stands one frame past the due time; 99 more frames must add no second
        // quit.
        frames_until(r.due + 2000);
        EXPECT_EQ(quits.size(), 1u) << "the delay fired more than once";
    }
    // The power-off waits for the frame's exit; the cell started none.
    EXPECT_TRUE(kvl_test::poweroff_not_started(stub));
    EXPECT_TRUE(notices.empty());
}

TEST_F(ShutdownCell, ThePowerOffAloneStartsFromTheCellInTheNextFrameAfterItsWholeSeconds)
{
    struct row {
        const char* name;
        int32_t system_ms;
        long seconds;
    } rows[] = {
        {"below a second", 999, 0},
        {"a second and a half", 1500, 1},
    };
    int cue = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A stub of its own for each row starts with no runs, so the wait for one run below cannot
        // be met by the row before.
        kvl_test::poweroff_stub here;
        kvl_poweroff::set_program(here.path().string());
        // The software delay is 5000 although that part is off. One frame of 20 ms must still be
        // enough, so the delay of a part that is off does not hold up the power-off.
        make(wxPoint(0, cue), false, true, 5000, r.system_ms);
        fire(cue++);
        EXPECT_TRUE(here.runs().empty()) << "the Go itself started the power-off";
        // The whole seconds pass in real time, as the frame clock moves by just 20 ms here. The
        // start is taken before the frame so that the wait is covered wherever it happens, and
        // only a lower bound is checked because a busy machine may take longer.
        const auto started = std::chrono::steady_clock::now();
        frame();
        ASSERT_TRUE(here.wait_for_runs(1));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(r.seconds));
        EXPECT_EQ(here.runs(), std::vector<std::string>{"-P now"});
    }
    frames_until(3000);
    EXPECT_TRUE(quits.empty()) << "the power-off alone quit the program";
}

TEST_F(ShutdownCell, ADryRunShowsItsNoticesAfterTheFrameSystemFirstAndDoesNothing)
{
    // The expected text names the command line that would have run, with the stub as the program,
    // and the delay as whole seconds: 15000 ms become 15 s.
    const std::string system_notice = "System Shutdown\nafter 15 s: " + stub.path().string() + " -P now";
    struct row {
        const char* name;
        bool software, system;
        std::vector<std::string> messages;
    } rows[] = {
        {"both parts", true, true, {system_notice, "Software Shutdown"}},
        {"the software part", true, false, {"Software Shutdown"}},
        {"the system part", false, true, {system_notice}},
    };
    int cue = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        notices.clear();
        set_clock(start_ms);
        // A software delay of 0 makes both parts due in the same frame, which is what puts their
        // order to the test.
        make(wxPoint(0, cue), r.software, r.system, 0, 15000, true);
        fire(cue++);
        // The walk runs without the pump that frame() adds; otherwise a box opened inside the walk
        // could not be told from one left for the main loop.
        frame_steps();
        EXPECT_TRUE(notices.empty()) << "a notice was shown inside the frame";
        kvl_test::pump_events();
        std::vector<std::string> messages;
        for (const notice& n : notices) {
            messages.push_back(n.message);
            EXPECT_EQ(n.caption, "Would shutdown system");
            EXPECT_EQ(n.style, wxOK);
        }
        // Comparing the whole list checks the order and the number of notices as well as their
        // texts.
        EXPECT_EQ(messages, r.messages);
    }
    frames_until(3000);
    EXPECT_TRUE(quits.empty());
    EXPECT_TRUE(kvl_test::poweroff_not_started(stub));
}

// A box runs an event loop of its own until it is closed, as a modal box
// does: what the main loop would run meanwhile runs inside it.
TEST_F(ShutdownCell, ADryRunOfBothPartsShowsTheSoftwareNoticeOnlyOnceTheSystemNoticeIsClosed)
{
    std::vector<std::string> journal;
    // This replaces the hook from SetUp(), so `notices` stays empty in this test. TearDown() puts
    // the saved hook back, which also drops the reference to the local journal.
    kvl_messagebox_hook = [&journal](const wxString& m, const wxString&, long) {
        const std::string text = m.utf8_string();
        // The system notice has a second line with the delay and the path, which is cut off here.
        // Without a newline find() gives npos and substr() keeps the whole text.
        const std::string first_line = text.substr(0, text.find('\n'));
        journal.push_back("open " + first_line);
        // If the software notice were already queued while the first box is open, it would run in
        // this pump and its open and close would land between those of the system notice.
        kvl_test::pump_events();
        journal.push_back("close " + first_line);
        return int(wxID_OK);
    };
    make(wxPoint(0, 0), true, true, 0, 15000, true);
    fire(0);
    frame();
    EXPECT_EQ(journal, (std::vector<std::string>{"open System Shutdown", "close System Shutdown",
                                                 "open Software Shutdown", "close Software Shutdown"}));
    EXPECT_TRUE(quits.empty());
}

TEST_F(ShutdownCell, AJumpCancelsAPendingShutdownAndTheNextCueDoesNot)
{
    make(wxPoint(0, 0), true, false, 1000, 15000);
    fire(0);
    frames_until(500);
    // The jump comes halfway through the delay of 1000 ms. The frames up to 3000 go well past the
    // old due time, so a shutdown still pending would show.
    list->on_navigate(2);
    frames_until(3000);
    EXPECT_TRUE(quits.empty()) << "the jump left the shutdown pending";

    // The same cell is fired again from the start time. No quit has come so far, so the count
    // below belongs to this second Go.
    set_clock(start_ms);
    fire(0);
    frames_until(500);
    fire(1);
    // 1020 is the first frame past the delay of 1000, so exactly one quit has to be there.
    frames_until(1020);
    EXPECT_EQ(quits.size(), 1u) << "firing the next cue dropped the shutdown";
}

TEST_F(ShutdownCell, TheFileFormKeepsItsDefaultsForWhatIsMissingAndReadsOnlyOneAsOn)
{
    // Puts the two delays, then DoSoftware, DoSystem and OnlyDryRun into one string, so one
    // comparison covers the cell and a failure prints all five values.
    auto fields = [](const kvl_playlistitem_shutdown& c) {
        return std::to_string(c.SoftwareShutdown) + " " + std::to_string(c.SystemShutdown) + " " +
               std::to_string(int(c.DoSoftware)) + " " + std::to_string(int(c.DoSystem)) + " " +
               std::to_string(int(c.OnlyDryRun));
    };
    // A flag that is a number other than 1 turns off, while one that is no number leaves the field
    // alone. The same goes for delays: "1x" has a tail and 99999999999 does not fit into 32 bits,
    // so 5000 and 15000 remain.
    struct row {
        const char* name;
        std::map<std::string, std::string> in;
        const char* expected;
    } rows[] = {
        {"no attributes: the defaults", {}, "5000 15000 1 0 1"},
        {"a flag stored as 2 is off",
         {{"DoSystem", "2"}, {"DoSoftware", "2"}, {"OnlyDryRun", "0"}},
         "5000 15000 0 0 0"},
        {"unreadable numbers stay",
         {{"SoftwareShutdown", "1x"}, {"SystemShutdown", "99999999999"}, {"DoSystem", "yes"}},
         "5000 15000 1 0 1"},
        {"every field",
         {{"SoftwareShutdown", "0"}, {"SystemShutdown", "3600000"}, {"DoSystem", "1"}},
         "0 3600000 1 1 1"},
    };
    int cue = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        TiXmlElement e("PlaylistItemShutdown");
        for (const auto& [name, value] : r.in)
            e.SetAttribute(name.c_str(), value.c_str());
        e.SetAttribute("Type", "18");
        // The values set here equal the defaults in the table, so a field that load() leaves
        // untouched shows up as its default.
        auto& c = make(wxPoint(0, cue++), true, false, 5000, 15000, true);
        c.load(e, 0);
        EXPECT_EQ(fields(c), r.expected);
    }

    // Each of the five fields differs from its default, so one that save() or load() dropped would
    // come back with a different value.
    auto& changed = make(wxPoint(1, 0), false, true, 2500, 7000, false);
    TiXmlElement parent("list");
    changed.save(parent);
    const TiXmlElement* saved = parent.FirstChildElement();
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->Value(), "PlaylistItemShutdown");
    const std::vector<std::string> names = attribute_names(*saved);
    // The cell's own attributes come first, and their order is part of the check. Names after the
    // fifth are not compared.
    const std::vector<std::string> own(names.begin(), names.begin() + 5);
    EXPECT_EQ(own, (std::vector<std::string>{"SoftwareShutdown", "SystemShutdown", "DoSoftware", "DoSystem",
                                             "OnlyDryRun"}));
    auto& again = dynamic_cast<kvl_playlistitem_shutdown&>(
        *list->grid_create_item_at(wxPoint(1, 1), kvl_plitem_shutdown));
    again.load(*parent.FirstChildElement(), 0);
    EXPECT_EQ(fields(again), "2500 7000 0 1 0");
    // The cell's text is built by this call, so it has to come before getText().
    again.set_playlist_item_text();
    EXPECT_EQ(again.getText(), "Shutdown Command");
}

TEST_F(ShutdownCell, TheFirstEditIsUndoneToTheNewCellsDefaults)
{
    auto& c = dynamic_cast<kvl_playlistitem_shutdown&>(
        *list->grid_create_item_at(wxPoint(0, 0), kvl_plitem_shutdown));
    // The fields are written directly and post_edit_base_item() then stands for the end of an
    // edit. Nothing was recorded by the test before the change, so undo must already know the
    // state of the new cell.
    c.DoSystem = 1;
    c.SystemShutdown = 30000;
    c.post_edit_base_item();
    // With the selection emptied first, the check on active_item below can pass only if the undo
    // selects the cell itself.
    list->set_active_item({});
    c.widget_undo();
    EXPECT_EQ(c.DoSystem, 0);
    EXPECT_EQ(c.SystemShutdown, 15000);
    EXPECT_EQ(list->active_item.get(), &c) << "the restored cell is not the selected one";
    c.widget_redo();
    EXPECT_EQ(c.SystemShutdown, 30000);
}

} // namespace
