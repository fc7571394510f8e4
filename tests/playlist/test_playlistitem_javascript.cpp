// The JavaScript cell on the real script heap: compile errors on the console
// once per compile, silent run-time faults, each script's own globals, the
// during-action script per frame while its row is current (the last row
// too), an endless script stopped with frames going on, on-start scripts on
// go to start but not while a document loads, and all of it again after the
// heap was made anew.
#include "playlistitem_fixture.h"

#include <chrono>
#include <string>

#include "dialogs/kvl_IOdialog.h"
#include "io/kvl_iobase.h"
#include "io/kvl_jsengine.h"
#include "playlist/kvl_playlistitem_javascript.h"
#include "playlist/kvl_playlistitem_send_dmx.h"
#include "support/kvl_test_log.h"

namespace {

using js = kvl_playlistitem_javascript;

// Runs JavaScript cells in a real playlist on a script heap made anew for each test, and judges
// them by what they print. Scripts are put into a cell's fields and take effect with
// compile_scriptsource(); fire() then plays a row and frame() does the per-frame work. console()
// returns the text added since its previous call, so a test must read or drop earlier output
// before it checks a later step. The heap is shared by the cells, which is why teardown removes
// them first.
class JavascriptCells : public plcell_test::cells {
protected:
    void SetUp() override
    {
        // The console text outlives a single test, so the mark starts at its present end and
        // earlier tests' output is not seen.
        plcell_test::cells::SetUp();
        kvl_iobase::js_global_recreate_and_set_kvl_object();
        mark = kvl_IOdialog::js_console_text().length();
    }
    void TearDown() override
    {
        // The cells let their contexts go before the heap goes.
        list.reset();
        // This collection is static and is not emptied by resetting the list, so it is cleared by
        // hand before the heap goes.
        kvl_playlistcontainer::created_playlistitems.clear();
        playlist.reset();
        kvl_iobase::on_last_instance();
        plcell_test::cells::TearDown();
    }
    // The playlist's own first list, which its navigation reaches.
    kvl_playlistcontainer& lst() { return *playlist->lists.front(); }
    // The cast to a reference throws if the grid made another kind of cell, which ends the test
    // there instead of going on with a wrong pointer.
    js& make(wxPoint p) { return dynamic_cast<js&>(*lst().grid_create_item_at(p, kvl_plitem_javascript)); }
    void choose(std::initializer_list<wxPoint> places)
    {
        // The old selection is dropped first, so the places given are the whole selection
        // afterwards.
        lst().selected_items.clear();
        for (const wxPoint& p : places)
            lst().selected_items.insert(lst().get_item_at(p));
    }
    // What the console got since the last look.
    wxString console()
    {
        // Reading uses the text up: the mark moves to the end, and a second call straight after
        // gives an empty string. A bare console() call therefore serves to drop output.
        const wxString all = kvl_IOdialog::js_console_text();
        const wxString out = all.Mid(mark);
        mark = all.length();
        return out;
    }
    // The registry's before-render pass over the cells.
    void frame()
    {
        // A handle whose widget has gone gives null and is passed over.
        for (const auto& [id, h] : registry->before_render_set)
            if (kvl_widget* w = h.get())
                w->before_render_frame();
    }
    void fire(int row)
    {
        // Playing a row moves the active cue on, so it is set each time; that lets a test fire the
        // same row twice in a row.
        lst().set_active_cue(row, false);
        lst().play_func(0);
    }
    // Saves the playlist with the cell at column 0, row 0 holding the
    // on-start script, and reads the document back.
    void load_document(const char* on_start)
    {
        // The cell holds the given script only while the document is written. Its former script is
        // put back and compiled before the load, so output from the old cell can be told from
        // output of the loaded one. There must be a JavaScript cell at column 0, row 0, or the
        // cast throws.
        js& cell = dynamic_cast<js&>(*lst().get_item_at({0, 0}));
        const wxString was = cell.JavaScriptSourceOnStart;
        cell.JavaScriptSourceOnStart = on_start;
        TiXmlDocument doc;
        playlist->save_to_xml_doc(doc);
        cell.JavaScriptSourceOnStart = was;
        cell.compile_scriptsource();
        wxString why;
        // A failed ASSERT leaves only this helper; the calling test still runs on.
        ASSERT_TRUE(playlist->load_from_xml_doc(doc, -1, -1, why)) << why;
    }
    // Length of the console text already looked at.
    size_t mark = 0;
};

TEST_F(JavascriptCells, ASyntaxErrorGivesOneConsoleLinePerCompileAndFiringSaysNothing)
{
    js& cell = make({0, 0});
    EXPECT_EQ(console(), "") << "four empty scripts compile";
    {
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        fire(0);
        frame();
        fire(1);
        // Pending log messages are delivered first; otherwise the capture could look empty too
        // early.
        wxLog::FlushActive();
        EXPECT_TRUE(log.errors().empty());
        EXPECT_EQ(console(), "") << "a new cell does nothing visible";
    }
    cell.JavaScriptSource = "var = ;";
    cell.compile_scriptsource();
    const wxString line = console();
    EXPECT_TRUE(line.StartsWith("javascript compile error: SyntaxError")) << line;
    EXPECT_EQ(line.Freq('\n'), 1u) << line;
    // The faulty script was reported when it was compiled, and playing its row must not report it
    // again.
    fire(0);
    frame();
    EXPECT_EQ(console(), "");
    TiXmlElement e("PlaylistItemJavaScript");
    e.SetAttribute("JavaScriptSourcePostaction", "}{");
    // The element names only the post-action script, so the faulty action script stays as it was.
    // Loading compiles both again, which gives two lines.
    cell.load(e, 0);
    EXPECT_EQ(console().Freq('\n'), 2u) << "both faulty scripts, once each";
}

TEST_F(JavascriptCells, AThrowIsSilentAndTheNextFiringRunsTheScriptAgain)
{
    js& cell = make({0, 0});
    // The count is printed before the throw, so the output shows that the second run happened and
    // that n survived the first run's error.
    cell.JavaScriptSource = "var n = (typeof n === 'undefined') ? 1 : n + 1; print_console('fired ' + n);"
                            "throw new Error('boom');";
    cell.compile_scriptsource();
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    fire(0);
    fire(0);
    EXPECT_EQ(console(), "fired 1\nfired 2\n");
    wxLog::FlushActive();
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(lst().active_cue, 1) << "the cue flow went on";
}

TEST_F(JavascriptCells, EachScriptKeepsItsOwnGlobalsFromOneRunToTheNext)
{
    js& cell = make({0, 0});
    // The typeof test makes the first run in a new context print 1 and each later run in that
    // context one more. A count that starts again thus shows a new context.
    cell.JavaScriptSource = "var n = (typeof n === 'undefined') ? 1 : n + 1; print_console('action ' + n);";
    cell.JavaScriptSourcePostaction = "print_console('post sees ' + typeof n);";
    cell.JavaScriptSourceOnStart = "var n = 100; print_console('start ' + n);";
    cell.compile_scriptsource();
    fire(0);
    fire(0);
    fire(1); // a later row of the column: the post-action script
    playlist->gofirst_func();
    fire(0);
    // The post-action script does not see n although the action script has set it to 2, and the
    // on-start script's 100 does not reach the action script, which goes on to 3.
    EXPECT_EQ(console(), "action 1\naction 2\npost sees undefined\nstart 100\naction 3\n");
}

TEST_F(JavascriptCells, TheDuringActionScriptRunsOncePerFrameWhileItsRowIsCurrentAndTheCellBlinks)
{
    js& first = make({0, 1});
    js& last = make({1, cues - 1});
    first.JavaScriptSourceDuringAction = "print_console('first');";
    last.JavaScriptSourceDuringAction = "print_console('last');";
    first.compile_scriptsource();
    last.compile_scriptsource();
    js& silent = make({2, 1}); // an empty during-action script: no blinking
    frame();
    EXPECT_EQ(console(), "") << "before its row fires";
    EXPECT_FALSE(first.shall_render_in_grid_blinking());

    // Firing row 1 moves the active cue to row 2, yet row 1 counts as current until the next Go:
    // the row in question is the one last fired, not the one waiting.
    fire(1);
    frame();
    frame();
    EXPECT_EQ(console(), "first\nfirst\n");
    EXPECT_TRUE(first.shall_render_in_grid_blinking());
    EXPECT_FALSE(silent.shall_render_in_grid_blinking());
    lst().play_func(0); // the next Go moves the cue on
    frame();
    EXPECT_EQ(console(), "");
    EXPECT_FALSE(first.shall_render_in_grid_blinking());

    // On the last row the active cue stays put: the row fired last rules.
    fire(cues - 1);
    EXPECT_EQ(lst().active_cue, cues - 1);
    frame();
    EXPECT_EQ(console(), "last\n");
    EXPECT_TRUE(last.shall_render_in_grid_blinking());
    // Stepping back moves the active cue off the last row, which ends the state in which the row
    // fired last stays current.
    lst().go_prev_title();
    frame();
    EXPECT_FALSE(console().Contains("last")) << "stepped back: the cue moved";
}

TEST_F(JavascriptCells, AnEndlessScriptIsStoppedAndFramesGoOn)
{
    js& cell = make({0, 0});
    cell.JavaScriptSourceDuringAction = "for (;;) {}";
    cell.compile_scriptsource();
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    fire(0);
    // The time is taken just before the frame that meets the endless loop, so the span covers the
    // whole run up to the stop.
    const auto start = std::chrono::steady_clock::now();
    frame();
    EXPECT_TRUE(cell.during_action_stopped());
    EXPECT_GE(std::chrono::steady_clock::now() - start, kvl_js_engine::budget) << "stopped by the budget";
    for (int n = 0; n < 5; ++n)
        frame(); // the stopped script is not called again
    wxLog::FlushActive();
    const std::vector<wxString> errors = log.errors();
    // Five more frames add no second error, which shows the script is left alone after its stop.
    // The ASSERT also guards the index below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].StartsWith(js::overran_text)) << errors[0];
    // The heap still serves the other scripts.
    cell.JavaScriptSource = "print_console('alive');";
    cell.compile_scriptsource();
    // Firing clears the stopped state. No frame follows, so the endless script is not entered a
    // second time.
    fire(0);
    EXPECT_EQ(console(), "alive\n");
    EXPECT_FALSE(cell.during_action_stopped()) << "armed again by the firing";
}

TEST_F(JavascriptCells, OnStartRunsOnGoToStartStepBackAndSkipButNotWhileADocumentLoads)
{
    js& cell = make({0, 0});
    cell.JavaScriptSourceOnStart = "print_console('start');";
    cell.compile_scriptsource();
    playlist->gofirst_func();
    EXPECT_EQ(console(), "start\n");
    // Firing row 0 moves the cue on, which gives the step back somewhere to go; the firing itself
    // prints nothing, as only the on-start script is set.
    fire(0);
    playlist->goprev_func();
    EXPECT_EQ(console(), "start\n") << "step back";
    playlist->stepnext_button_func();
    EXPECT_EQ(console(), "start\n") << "skip";

    load_document("print_console('loaded');");
    EXPECT_EQ(console(), "") << "neither the old cells' nor the new ones' scripts run";
    EXPECT_FALSE(playlist->preparing_for_load);
    // On-start scripts work again once the load is over, and it is the loaded document's script
    // that answers.
    playlist->gofirst_func();
    EXPECT_EQ(console(), "loaded\n");

    // The flag is static and is put back before the check, so that it cannot silence later tests.
    kvl_widget::shuttingdown = true;
    playlist->gofirst_func();
    kvl_widget::shuttingdown = false;
    EXPECT_EQ(console(), "") << "not at shut-down";
}

TEST_F(JavascriptCells, AfterTheHeapIsMadeAnewEveryScriptRunsInAFreshContext)
{
    js& cell = make({0, 0});
    cell.JavaScriptSource = "var n = (typeof n === 'undefined') ? 1 : n + 1; print_console('n ' + n);";
    cell.JavaScriptSourceDuringAction = "print_console('during');";
    cell.JavaScriptSourceOnStart = "print_console('start');";
    cell.compile_scriptsource();
    fire(0);
    EXPECT_EQ(console(), "n 1\n");
    // The second round starts from contexts that were themselves rebuilt, not from those made by
    // the first compile.
    for (int renewal = 0; renewal < 2; ++renewal) {
        SCOPED_TRACE(renewal);
        kvl_iobase::js_global_recreate_and_set_kvl_object();
        // Drops whatever making the heap may have printed.
        console();
        // Under ASan a context of the old heap would read freed memory.
        frame();
        EXPECT_EQ(console(), "during\n");
        // Going to the start moves the cue, so the firing below is also what makes row 0 current
        // again for the next round's frame.
        playlist->gofirst_func();
        EXPECT_EQ(console(), "start\n");
        fire(0);
        EXPECT_EQ(console(), "n 1\n") << "new globals";
    }
    // The cell has not run since this renewal, so its contexts are still to be rebuilt when the
    // new text is compiled. Doing both jobs separately would report the error twice.
    kvl_iobase::js_global_recreate_and_set_kvl_object();
    console();
    cell.JavaScriptSource = "var = ;";
    cell.compile_scriptsource();
    EXPECT_EQ(console().Freq('\n'), 1u) << "one compile in the new heap, not two";
}

TEST_F(JavascriptCells, ScriptsAreHandedOverAsUtf8)
{
    js& cell = make({0, 0});
    // The text has 8 characters but 14 bytes in UTF-8, so a length of 14 would mean that bytes had
    // been taken for characters.
    cell.JavaScriptSource = wxString::FromUTF8("var s = 'Grüße 東京'; print_console(s.length + ' ' + s);");
    cell.compile_scriptsource();
    fire(0);
    EXPECT_EQ(console(), wxString::FromUTF8("8 Grüße 東京\n"));
    // A text that has no UTF-8 form compiles to an error, not to nothing.
    cell.JavaScriptSource = wxString(L"print_console('x');") + wxUniChar(0xD800);
    cell.compile_scriptsource();
    const wxString line = console();
    EXPECT_TRUE(line.StartsWith("javascript compile error: ")) << line;
    // The valid print at the front does not run either: a text that fails to compile is dropped as
    // a whole.
    fire(0);
    EXPECT_EQ(console(), "");
}

TEST_F(JavascriptCells, AnEditCommittedGoesToEverySelectedJavascriptCellInThatScriptOnly)
{
    js& a = make({0, 0});
    js& b = make({1, 0});
    js& c = make({2, 0});
    auto& dmx =
        dynamic_cast<kvl_playlistitem_send_dmx&>(*lst().grid_create_item_at({0, 1}, kvl_plitem_send_dmx));
    b.JavaScriptSource = "print_console('b');";
    b.compile_scriptsource();
    // The DMX cell is in the selection too, to show that a cell of another kind is passed over.
    choose({{0, 0}, {1, 0}, {2, 0}, {0, 1}});
    a.commit_edit(js::during_action, "print_console('d');");
    for (js* cell : {&a, &b, &c})
        EXPECT_EQ(cell->JavaScriptSourceDuringAction, "print_console('d');");
    EXPECT_EQ(b.JavaScriptSource, "print_console('b');");
    EXPECT_EQ(c.JavaScriptSource, "");
    EXPECT_EQ(dmx.DMXValue, 0);
    fire(0);
    frame();
    // Only b has an action script, printed once by the firing; the three lines after it come from
    // the new during-action script of the three cells in the frame.
    EXPECT_EQ(console(), "b\nd\nd\nd\n") << "each compiled again";
    a.commit_edit(js::on_action, "}");
    EXPECT_EQ(console().Freq('\n'), 3u) << "one compile of each selected cell";
}

TEST_F(JavascriptCells, ACellThatGoesLetsItsContextsGo)
{
    // The 50 cells go round 12 places. Each one is compiled and run, so its context holds a global
    // string, and is then replaced by an empty cell and released.
    const auto made_and_gone = [&] {
        for (int n = 0; n < 50; ++n) {
            js& cell = make({n % 3, n % 4});
            cell.JavaScriptSource = "var big = new Array(200).join('x');";
            cell.compile_scriptsource();
            cell.action();
            lst().grid_create_item_at({n % 3, n % 4}, kvl_plitem_none);
            lst().release_unreferenced_cells();
        }
        kvl_playlistcontainer::created_playlistitems.clear();
    };
    made_and_gone(); // the heap's own first growth
    // Measured only after a first round, because the heap grows to its working size then. A
    // further 100 cells may add less than a twentieth: from 1,000,000 bytes it must stay below
    // 1,050,000.
    const size_t before = kvl_js_engine::heap_bytes();
    made_and_gone();
    made_and_gone();
    EXPECT_LT(kvl_js_engine::heap_bytes(), before + before / 20)
        << "a playlist loaded again and again fills the heap";
}

} // namespace
