// The event-map editor on stand-in handlers: rows read and written back,
// the editing buttons, Apply, the sources, when rows are written back,
// Cancel putting every table back, and learning through the canvas's key path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/stc/stc.h>

#include "io/kvl_iokeyboard.h"
#include "iodialog_fixture.h"
#include "ioedit/kvl_IOdialog_rows.h"
#include "support/kvl_test_log.h"
#include "widgets/kvl_filesaveable.h"
#include "widgets/kvl_widget.h"

namespace {

using kvl_test::IODialogTest;
using kvl_test::named_lines;
using lines = std::vector<std::vector<std::pair<const char*, std::string>>>;

// Keeps the order in which the attributes stand in the element, since the tests below compare
// order as well as names.
std::vector<std::string> attribute_names(const TiXmlElement& e)
{
    std::vector<std::string> out;
    for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next())
        out.push_back(a->Name());
    return out;
}

// Reading limits the type to 0 to 13, so 20 becomes 13 and -4 becomes 0. A missing or unreadable
// type gives 1, a key -33, and a delta or time that is missing, unreadable or not finite gives 0.
TEST(IOMapRows, ReadClampedAndWrittenInTheirOrder)
{
    struct row {
        const char* xml;
        int type;
        const char* receiver;
        int keyA, keyB;
        double delta;
    };
    const row rows[] = {
        {"<iomapline type=\"20\" receiver=\"/a\"/>", 13, "/a", -33, -33, 0},
        {"<iomapline type=\"-4\" keyA=\"2\" keyB=\"9\"/>", 0, "", 2, 9, 0},
        {"<iomapline/>", 1, "", -33, -33, 0},
        {"<iomapline type=\"x\" keyA=\"y\" delta=\"nan\" time=\"inf\"/>", 1, "", -33, -33, 0},
        {"<iomapline delta=\"2.5\" receiver=\"B&#252;hne\"/>", 1, "B\xC3\xBChne", -33, -33, 2.5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.xml);
        TiXmlElement parent("map");
        TiXmlDocument doc;
        doc.Parse(r.xml);
        // Ends the test on a row that does not parse, before the root element is dereferenced.
        ASSERT_NE(doc.RootElement(), nullptr);
        const t_eventmap m = kvl_iomap_row_from_element(*doc.RootElement());
        EXPECT_EQ(m.type, r.type);
        EXPECT_EQ(m.receiver, wxString::FromUTF8(r.receiver));
        EXPECT_EQ(m.keyA, r.keyA);
        EXPECT_EQ(m.keyB, r.keyB);
        EXPECT_DOUBLE_EQ(m.delta, r.delta);
        EXPECT_DOUBLE_EQ(m.time, 0);
    }
    t_eventmap m;
    m.receiver = "";
    // A row without a script writes no script attribute, while an empty receiver is still written.
    EXPECT_EQ(attribute_names(kvl_iomap_element_of_row(m)),
              (std::vector<std::string>{"keyA", "keyB", "receiver", "delta", "time", "type"}));
    // The quotes and the backslash in this script must survive being stored as an attribute and
    // read back.
    m.script = "function on_trigger(v) { print_console(\"\\u00fc\" + v); }";
    const TiXmlElement with = kvl_iomap_element_of_row(m);
    EXPECT_EQ(attribute_names(with),
              (std::vector<std::string>{"keyA", "keyB", "receiver", "script", "delta", "time", "type"}));
    EXPECT_EQ(kvl_iomap_row_from_element(with).script, m.script);
    EXPECT_STREQ(with.Attribute("receiver"), "");
}

// The second line has no receiver attribute at all. It must be shown as empty and not replaced by
// the "[no receiver]" that a newly added row gets.
TEST_F(IODialogTest, RowsShowTheHandlersTextsAndAnEmptyReceiverStaysEmpty)
{
    dmx->set_lines({{{"keyA", "1"}, {"keyB", "5"}, {"receiver", "/kvl/render"}, {"type", "20"}},
                    {{"keyA", "0"}, {"keyB", "6"}}});
    kvl_IOdialog& d = open();
    ASSERT_EQ(d.list_events->GetItemCount(), 2);
    EXPECT_EQ(d.list_events->GetItemText(0, 0), "1:5");
    EXPECT_EQ(d.list_events->GetItemText(0, 1), "/kvl/render");
    EXPECT_EQ(d.list_events->GetColumnCount(), 2);
    EXPECT_EQ(d.io_event_list[0]->type, 13);
    EXPECT_EQ(d.io_event_list[1]->receiver, "");
    EXPECT_EQ(d.choice_suggestions->GetCount(), 2u);
    // Written back as read: the empty receiver as an empty attribute.
    d.changes_pending = true;
    close_with(wxID_OK);
    // receivers() answers "(none)" for a missing attribute, so the empty string proves that the
    // attribute was written.
    EXPECT_EQ(dmx->receivers(), (std::vector<std::string>{"/kvl/render", ""}));
}

TEST_F(IODialogTest, MovingKeepsABlockTogetherAndStopsAtTheEnds)
{
    struct row {
        std::vector<long> selected;
        int step;
        std::vector<std::string> order;
        std::set<int> after;
    };
    // A block at either end stays put instead of wrapping or breaking up. For {1, 3} moved up,
    // each row swaps with its unselected neighbour: r1 passes r0, r3 passes r2, and the selection
    // follows to {0, 2}.
    const std::vector<row> rows = {
        {{0, 1}, -1, {"r0", "r1", "r2", "r3", "r4"}, {0, 1}},
        {{2, 3}, +1, {"r0", "r1", "r4", "r2", "r3"}, {3, 4}},
        {{3, 4}, +1, {"r0", "r1", "r2", "r3", "r4"}, {3, 4}},
        {{1, 3}, -1, {"r1", "r0", "r3", "r2", "r4"}, {0, 2}},
    };
    for (const row& r : rows) {
        dmx->set_lines(named_lines({"r0", "r1", "r2", "r3", "r4"}));
        open();
        select_only(r.selected);
        press(r.step < 0 ? kvl_IOdialog::id_up : kvl_IOdialog::id_down);
        EXPECT_EQ(row_receivers(), r.order);
        EXPECT_EQ(dialog->selected_rows, r.after);
        for (int i : r.after)
            EXPECT_EQ(dialog->list_events->GetItemState(i, wxLIST_STATE_SELECTED), wxLIST_STATE_SELECTED);
        // Also set for the two blocks that could not move.
        EXPECT_TRUE(dialog->changes_pending);
        close_with(wxID_OK);
        EXPECT_EQ(dmx->receivers(), r.order);
    }
}

TEST_F(IODialogTest, CopyTakesTheNextDmxChannelAndKeepsOtherKeys)
{
    struct row {
        int source;
        const char* type;
        int keyB_after;
    };
    // On DMX, type 1 steps channel 10 to 11, and type 11 steps it by two, to 12. MIDI keeps the
    // key as it is.
    const row rows[] = {{kvl_IOdialog::source_dmx, "1", 11}, {kvl_IOdialog::source_dmx, "11", 12},
                        {kvl_IOdialog::source_midi, "1", 10}};
    for (const row& r : rows) {
        const lines one = {{{"keyA", "0"}, {"keyB", "10"}, {"type", r.type}, {"receiver", "/x"}}};
        // Both handlers get the same line, so a different result can only come from the source.
        dmx->set_lines(one);
        midi->set_lines(one);
        open();
        choose_source(r.source);
        dialog->select_row(0);
        press(kvl_IOdialog::id_copy);
        ASSERT_EQ(dialog->io_event_list.size(), 2u);
        EXPECT_EQ(dialog->io_event_list[1]->keyB, r.keyB_after);
        EXPECT_EQ(dialog->io_event_list[1]->receiver, "/x");
        // The copy, not the original, is the current row afterwards.
        EXPECT_EQ(dialog->current_selected, 1);
        close_with(wxID_OK);
    }
}

TEST_F(IODialogTest, AddDeleteAndClearAll)
{
    dmx->set_lines(named_lines({"a", "b", "c"}));
    kvl_IOdialog& d = open();
    // "-" with nothing selected changes no row but still writes back.
    d.selected_rows.clear();
    press(kvl_IOdialog::id_delete);
    EXPECT_EQ(row_receivers(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(d.changes_pending);
    // Two rows that are not neighbours: removing row 0 moves "c" from index 2 to 1, and it must
    // still be the one deleted.
    select_only({0, 2});
    press(kvl_IOdialog::id_delete);
    EXPECT_EQ(row_receivers(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(d.current_selected, kvl_IOdialog::no_row);
    press(kvl_IOdialog::id_add);
    // With no current row, the new one goes to the end.
    EXPECT_EQ(row_receivers(), (std::vector<std::string>{"b", "[no receiver]"}));
    EXPECT_EQ(d.current_selected, 1);
    d.select_row(0);
    press(kvl_IOdialog::id_add);
    // With row 0 current, the new one goes in directly after it, at index 1.
    EXPECT_EQ(row_receivers(), (std::vector<std::string>{"b", "[no receiver]", "[no receiver]"}));
    EXPECT_EQ(d.current_selected, 1);
    press(kvl_IOdialog::id_clear_all);
    EXPECT_TRUE(d.io_event_list.empty());
    close_with(wxID_OK);
    EXPECT_TRUE(dmx->receivers().empty());
}

TEST_F(IODialogTest, ApplyTakesTheDetailFields)
{
    struct row {
        const char* type_text;
        const char* value;
        const char* time;
        int type;
        double delta, time_after;
        bool time_on, value_on;
    };
    // Each row starts as type 6. Text that is no number gives 0 for the value and the time. The
    // time is locked only for "pass value", the value also for "randomly move", yet Apply still
    // takes the contents of locked fields.
    const row rows[] = {
        {"go to", "2.5", "100", 3, 2.5, 100, true, true},
        {"fast mover", "fast", "x", 6, 0, 0, true, true}, // no such type: the row's stays
        {"randomly move", "1", "10", 10, 1, 10, true, false},
        {"pass value", "1", "1", 1, 1, 1, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type_text);
        dmx->set_lines({{{"keyA", "0"}, {"keyB", "1"}, {"type", "6"}, {"receiver", "/old"}}});
        kvl_IOdialog& d = open();
        d.select_row(0);
        d.combo_receiver->ChangeValue("/kvl/render/opacity");
        const int at = d.combo_type->FindString(r.type_text, true);
        if (at != wxNOT_FOUND)
            d.combo_type->SetSelection(at);
        else
            d.combo_type->ChangeValue(r.type_text);
        // Selecting or changing the text from code does not announce a choice, so the event that
        // updates the enabled fields is sent by hand.
        wxCommandEvent chosen(wxEVT_COMBOBOX, kvl_IOdialog::id_type);
        d.GetEventHandler()->ProcessEvent(chosen);
        EXPECT_EQ(d.combo_time->IsEnabled(), r.time_on);
        EXPECT_EQ(d.combo_value->IsEnabled(), r.value_on);
        d.combo_value->ChangeValue(r.value);
        d.combo_time->ChangeValue(r.time);
        // Turned into keyA 3 and keyB 44 by the handler's stringToEvent().
        d.text_learn->ChangeValue("3:44");
        d.script_editor->SetText("print_console(1);");
        press(kvl_IOdialog::id_apply);
        // A reference into the dialog's own rows, to be used only until close_with() destroys
        // them.
        const t_eventmap& m = *d.io_event_list[0];
        EXPECT_EQ(m.type, r.type);
        EXPECT_DOUBLE_EQ(m.delta, r.delta);
        EXPECT_DOUBLE_EQ(m.time, r.time_after);
        EXPECT_EQ(m.keyA, 3);
        EXPECT_EQ(m.keyB, 44);
        EXPECT_EQ(m.receiver, "/kvl/render/opacity");
        EXPECT_EQ(m.script, "print_console(1);");
        EXPECT_EQ(d.list_events->GetItemText(0, 0), "3:44");
        close_with(wxID_OK);
        EXPECT_EQ(dmx->receivers(), std::vector<std::string>{"/kvl/render/opacity"});
    }
}

TEST_F(IODialogTest, FocusingARowFillsTheDetailsAndEditorFaultsAreReported)
{
    // The script goes through script2xmlentry(), the stored form, so the editor check below covers
    // the decoding too.
    dmx->set_lines({{{"keyA", "2"}, {"keyB", "3"}, {"type", "3"}, {"time", "250"}, {"delta", "0.5"},
                     {"receiver", "/r"}, {"script", kvl_iobase::script2xmlentry("var x = 1;").utf8_string()}}});
    kvl_IOdialog& d = open();
    d.select_row(0);
    EXPECT_EQ(d.combo_receiver->GetValue(), "/r");
    // Times and values are shown with five decimals.
    EXPECT_EQ(d.combo_time->GetValue(), "250.00000");
    EXPECT_EQ(d.combo_value->GetValue(), "0.50000");
    EXPECT_EQ(d.combo_type->GetValue(), "go to");
    EXPECT_EQ(d.text_learn->GetValue(), "2:3");
    EXPECT_EQ(d.script_editor->GetText(), "var x = 1;");

    kvl_test::log_capture log;
    kvl_test::log_capture::scope catching(log);
    // Makes the editor access throw, to show that a failing editor costs only the script and not
    // the rest of the Apply.
    kvl_IOdialog::editor_access_probe = [] { throw std::runtime_error("editor gone"); };
    d.combo_receiver->ChangeValue("/after");
    press(kvl_IOdialog::id_apply);
    // Removed right after the press, so that later accesses to the editor work again.
    kvl_IOdialog::editor_access_probe = nullptr;
    EXPECT_EQ(d.io_event_list[0]->script, "var x = 1;") << "kept when the editor failed";
    EXPECT_EQ(d.io_event_list[0]->receiver, "/after") << "the other fields still applied";
    bool reported = false;
    for (const auto& r : log.take())
        reported |= r.text.Contains("S022: Severe fault in wxstc");
    EXPECT_TRUE(reported);
}

TEST_F(IODialogTest, TheSourcesChooseTheirHandlerAndWiiChangesNothing)
{
    dmx->set_lines(named_lines({"d"}));
    midi->set_lines(named_lines({"m"}));
    kvl_IOdialog& d = open();
    struct row {
        int source;
        kvl_iobase* handler;
        std::vector<std::string> rows;
        bool reindex;
        int64_t lastopen;
    };
    const row rows[] = {
        {kvl_IOdialog::source_midi, midi.get(), {"m"}, false, 1},
        {kvl_IOdialog::source_wii, midi.get(), {"m"}, false, 1},
        {kvl_IOdialog::source_dmx, dmx.get(), {"d"}, true, 0},
        {kvl_IOdialog::source_keyboard, nullptr, {}, false, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.source);
        choose_source(r.source);
        EXPECT_EQ(d.current_io, r.handler);
        EXPECT_EQ(row_receivers(), r.rows);
        EXPECT_EQ(d.button_reindex->IsEnabled(), r.reindex);
        kvl_singleton_ref<kvl_config> conf;
        EXPECT_EQ(conf->getLong("/io/dialogsettings/", "lastopen", -1), r.lastopen);
    }
}

TEST_F(IODialogTest, RowsAreWrittenBackAtSourceChangePageChangeSaveAndDestruction)
{
    struct row {
        const char* when;
        std::function<void(IODialogTest&)> act;
    };
    // Four ways to leave the edited table, each of which must hand the rows to the handler.
    const std::vector<row> rows = {
        {"source change", [](IODialogTest& t) { t.choose_source(kvl_IOdialog::source_midi); }},
        {"page change",
         [](IODialogTest& t) {
             wxBookCtrlEvent e(wxEVT_NOTEBOOK_PAGE_CHANGING, kvl_IOdialog::id_notebook);
             t.dialog->GetEventHandler()->ProcessEvent(e);
         }},
        {"save",
         [](IODialogTest& t) {
             // The runner returns a result without a file, so the write-back is shown not to
             // depend on a file being chosen.
             kvl_filesaveable::set_filedialog_runner([](wxFileDialog&) { return t_filedialog_result{}; });
             t.press(kvl_IOdialog::id_save);
             kvl_filesaveable::set_filedialog_runner({});
         }},
        {"destruction", [](IODialogTest& t) { t.close_with(wxID_OK); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.when);
        dmx->set_lines(named_lines({"a", "b"}));
        open();
        press(kvl_IOdialog::id_clear_all);
        // "Clear all" empties the dialog's rows only; the handler keeps its two lines until the
        // action below.
        EXPECT_EQ(dmx->receivers().size(), 2u) << "not before";
        r.act(*this);
        // Checked before the dialog is closed, since destruction writes back too and would hide an
        // action that did not.
        EXPECT_TRUE(dmx->receivers().empty());
        // The last action has already destroyed the dialog.
        if (dialog)
            close_with(wxID_OK);
    }
}

TEST_F(IODialogTest, CancelAndTheCloseBoxPutEveryTableBack)
{
    // The 0 is the return code that stands for the close box and must act like Cancel.
    for (const int answer : {int(wxID_CANCEL), 0, int(wxID_OK)}) {
        SCOPED_TRACE(answer);
        dmx->set_lines(named_lines({"a", "b"}));
        midi->set_lines(named_lines({"m"}));
        open();
        press(kvl_IOdialog::id_clear_all);
        // The change has already reached the DMX handler at this point, so Cancel cannot merely
        // drop the dialog's rows; it has to restore the tables of both handlers.
        choose_source(kvl_IOdialog::source_midi); // written back to the DMX handler here
        EXPECT_TRUE(dmx->receivers().empty());
        dialog->select_row(0);
        dialog->combo_receiver->ChangeValue("/changed");
        press(kvl_IOdialog::id_apply);
        close_with(answer);
        // With OK the cleared DMX table and the changed MIDI receiver remain, which shows that the
        // edits above did take effect.
        if (answer == wxID_OK) {
            EXPECT_TRUE(dmx->receivers().empty());
            EXPECT_EQ(midi->receivers(), std::vector<std::string>{"/changed"});
        } else {
            EXPECT_EQ(dmx->receivers(), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(midi->receivers(), std::vector<std::string>{"m"});
        }
    }
}

TEST_F(IODialogTest, InsertPutsTheFileAfterTheOneSelectedRowAndSelectsExactlyIt)
{
    // The file: three lines, written as the handler exports them.
    const wxString file = wxFileName::CreateTempFileName("kvlins") + ".dmxmappings";
    {
        kvl_test::fake_handler writer("writer", false);
        writer.set_lines(named_lines({"x1", "x2", "x3"}));
        ASSERT_TRUE(writer.saveToFile(wxFileName(file)));
    }
    dmx->set_lines(named_lines({"A", "B", "C"}));
    kvl_IOdialog& d = open();
    // Two selected rows give no single insertion point, so the dialog reports it and changes
    // nothing.
    select_only({0, 1});
    press(kvl_IOdialog::id_insert);
    EXPECT_EQ(boxes, std::vector<std::string>{"No events|Please select one single insertion point"});
    EXPECT_EQ(row_receivers(), (std::vector<std::string>{"A", "B", "C"}));

    // Answers the file dialog with the file written above.
    kvl_filesaveable::set_filedialog_runner([&](wxFileDialog&) {
        t_filedialog_result r;
        r.ok = true;
        r.paths.Add(file);
        return r;
    });
    select_only({1});
    press(kvl_IOdialog::id_insert);
    kvl_filesaveable::set_filedialog_runner({});
    EXPECT_EQ(row_receivers(), (std::vector<std::string>{"A", "B", "x1", "x2", "x3", "C"}));
    // The file's rows follow row 1 and so take indexes 2 to 4; the row that marked the place is no
    // longer selected.
    EXPECT_EQ(d.selected_rows, (std::set<int>{2, 3, 4}));
    EXPECT_TRUE(d.changes_pending);
    close_with(wxID_OK);
    EXPECT_EQ(dmx->receivers(), (std::vector<std::string>{"A", "B", "x1", "x2", "x3", "C"}));
    wxRemoveFile(file);
}

// Follows one key from the dialog's char hook through the canvas function and the shared receiver
// to the learn field, then checks that the handler forgets the windows, both after a learned key
// and after the dialog closes while still waiting.
TEST_F(IODialogTest, LearnTakesTheNextKeyThroughTheCanvasPathAndLeavesNoIdsBehind)
{
    kvl_iokeyboard keyboard;
    kvl_widget::io_key = &keyboard;
    kvl_IOdialog::handler_of_source = [&](int s) -> kvl_iobase* {
        return s == kvl_IOdialog::source_keyboard ? static_cast<kvl_iobase*>(&keyboard) : nullptr;
    };
    // The canvas hands its keys to the front receiver: the dialog.
    kvl_IOdialog::canvas_key_up = [](wxKeyEvent& e) {
        // One hook event is passed on as a press and a release, both through the receiver that is
        // currently in front.
        kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent(e, kvl_wxkeyevent::key_down));
        kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent>::forward_event(kvl_wxkeyevent(e, kvl_wxkeyevent::key_up));
    };
    kvl_IOdialog& d = open();
    choose_source(kvl_IOdialog::source_keyboard);
    ASSERT_EQ(d.current_io, &keyboard);
    press(kvl_IOdialog::id_learn);
    EXPECT_EQ(d.button_learn->GetLabel(), "...");
    // While learning is armed, the handler holds the ids of the button and of the text field.
    EXPECT_EQ(keyboard.learn_window_ids(),
              (std::vector<int32_t>{d.button_learn->GetId(), d.text_learn->GetId()}));
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = 'K';
    key.m_uniChar = 'K';
    d.GetEventHandler()->ProcessEvent(key);
    // The text, the label and the ids are checked only after the waiting events have been
    // processed.
    kvl_iobase::process_events();
    EXPECT_EQ(d.text_learn->GetValue(), keyboard.eventToString(0, 'K'));
    EXPECT_EQ(d.button_learn->GetLabel(), "Learn");
    EXPECT_TRUE(keyboard.learn_window_ids().empty());

    // Armed and gone: the ids leave the handler with the dialog.
    press(kvl_IOdialog::id_learn);
    EXPECT_EQ(keyboard.learn_window_ids().size(), 2u);
    // Ids left behind here would name windows that no longer exist.
    close_with(wxID_CANCEL);
    EXPECT_TRUE(keyboard.learn_window_ids().empty());
    // The fixture's TearDown does not reset this hook, so the test does it, and also clears the
    // pointer to its local keyboard.
    kvl_IOdialog::canvas_key_up = nullptr;
    kvl_widget::io_key = nullptr;
}

} // namespace
