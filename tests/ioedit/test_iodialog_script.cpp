// The script editor's completion, indentation, folding and Escape, and the
// one JavaScript console: what it keeps, Clear, Close and its line bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <wx/stc/stc.h>

#include "dialogs/kvl_jsconsole.h"
#include "iodialog_fixture.h"

namespace {

using kvl_test::IODialogTest;

TEST(ScriptCompletion, OffersByTheWordsBeginning)
{
    const wxString js = kvl_IOdialog::completion_text("zz");
    // A word that begins no sample gets the general word list, separated by single spaces. The
    // rows for "fu" and "kv" show how such a list starts.
    EXPECT_EQ(wxSplit(js, ' ').size(), 57u);
    struct row {
        const char* word;
        const char* begins;
    };
    // How many letters are needed differs by sample: "pr" and "on" are enough with two, while "kv"
    // still gets the general list and only "kvl" brings the kvl calls.
    const row rows[] = {
        {"pr", "print_console(\"hello\"); print_statusline(triggervalue); "},
        {"print", "print_console("},
        {"on", "on_trigger(triggervalue)\n{\n} on_repeat(triggervalue)\n{\n} on_always(triggervalue)\n{\n} "},
        {"kvl", "kvl.widget(\"/kvl/render\"); kvl.grabber(\"grabbername\"); "},
        {"fu", "abstract arguments"},
        {"kv", "abstract arguments"},
    };
    for (const row& r : rows)
        EXPECT_TRUE(kvl_IOdialog::completion_text(r.word).StartsWith(r.begins)) << r.word;
    // The sample reaches no real projector and carries no real password.
    EXPECT_TRUE(kvl_IOdialog::completion_text("kvl").Contains("kvl.pjlink(\"on\",\"127.0.0.1\",\"password\"); "));
}

TEST_F(IODialogTest, EnterKeepsThePreviousLinesIndentation)
{
    kvl_IOdialog& d = open();
    struct row {
        const char* before;
        const char* after;
    };
    // The indentation is copied character by character, tab and spaces alike, with nothing
    // converted. A line of blanks only counts as indentation too, so two spaces are followed by
    // two spaces.
    const row rows[] = {{"\t  x = 1;", "\t  x = 1;\n\t  "}, {"x = 1;", "x = 1;\n"}, {"  ", "  \n  "}};
    for (const row& r : rows) {
        d.script_editor->SetEOLMode(wxSTC_EOL_LF);
        d.script_editor->SetText(wxString(r.before) + "\n");
        // OnCharAdded runs after the character is already in the text. The break is therefore put
        // there first and the caret set behind it, as it would stand after a typed Enter.
        d.script_editor->GotoPos(d.script_editor->GetLength());
        wxStyledTextEvent typed(wxEVT_STC_CHARADDED, d.script_editor->GetId());
        typed.SetKey('\n');
        d.OnCharAdded(typed);
        EXPECT_EQ(d.script_editor->GetText(), r.after) << r.before;
        EXPECT_EQ(d.script_editor->GetCurrentPos(), d.script_editor->GetLength());
    }
    // Two typed letters open the completion list; one does not.
    for (const char* word : {"p", "pr"}) {
        // A list left open by an earlier word would make AutoCompActive true for the wrong reason.
        d.script_editor->AutoCompCancel();
        d.script_editor->SetText(word);
        d.script_editor->GotoPos(d.script_editor->GetLength());
        wxStyledTextEvent typed(wxEVT_STC_CHARADDED, d.script_editor->GetId());
        // The event carries only the last letter typed. The handler has to find the whole word in
        // the text before the caret.
        typed.SetKey(word[std::strlen(word) - 1]);
        d.OnCharAdded(typed);
        EXPECT_EQ(d.script_editor->AutoCompActive(), std::strlen(word) >= 2) << word;
    }
    d.script_editor->AutoCompCancel();
}

TEST_F(IODialogTest, AFoldMarginClickTogglesOnlyAFoldHeader)
{
    kvl_IOdialog& d = open();
    d.script_editor->SetText("function f()\n{\n  var a = 1;\n}\nvar b = 2;\n");
    // Fold levels are worked out by the lexer while it styles the text, so the whole text is
    // styled now instead of waiting for a paint. Otherwise the header flag asserted below might
    // not be set yet.
    d.script_editor->Colourise(0, -1);
    const int header = 1; // the brace line opens the fold
    ASSERT_TRUE(d.script_editor->GetFoldLevel(header) & wxSTC_FOLDLEVELHEADERFLAG);
    struct row {
        int margin, line;
        bool expanded_after;
    };
    const row rows[] = {{1, 4, true}, {0, header, true}, {1, header, false}, {1, header, true}};
    for (const row& r : rows) {
        wxStyledTextEvent click(wxEVT_STC_MARGINCLICK, d.script_editor->GetId());
        click.SetMargin(r.margin);
        // A margin click reports a text position, not a line, so the first position of the line is
        // given.
        click.SetPosition(d.script_editor->PositionFromLine(r.line));
        d.OnMarginClick(click);
        EXPECT_EQ(d.script_editor->GetFoldExpanded(header), r.expanded_after) << r.margin << " " << r.line;
    }
}

TEST_F(IODialogTest, EscapeBelongsToTheEditorWhileItHasTheFocus)
{
    kvl_IOdialog& d = open();
    // With wxID_ANY wxWidgets picks the button for Escape itself. wxID_NONE turns Escape off for
    // the dialog, which leaves the key to the editor, and losing the focus sets wxID_CANCEL
    // outright and does not return to wxID_ANY.
    EXPECT_EQ(d.GetEscapeId(), wxID_ANY);
    wxFocusEvent in(wxEVT_SET_FOCUS, d.script_editor->GetId());
    d.script_editor->GetEventHandler()->ProcessEvent(in);
    EXPECT_EQ(d.GetEscapeId(), wxID_NONE);
    wxFocusEvent out(wxEVT_KILL_FOCUS, d.script_editor->GetId());
    d.script_editor->GetEventHandler()->ProcessEvent(out);
    EXPECT_EQ(d.GetEscapeId(), wxID_CANCEL);
}

class JavascriptConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        // The console is reached through static functions, so its text would carry over from one
        // test to the next. Dropping it before and after keeps the tests independent of their
        // order.
        kvl_IOdialog::js_checkconsole(false);
    }
    void TearDown() override { kvl_IOdialog::js_checkconsole(false); }
};

TEST_F(JavascriptConsole, KeepsWhatCameBeforeItWasShownInOrder)
{
    wxString expected;
    for (int i = 0; i < 100; ++i) {
        const wxString line = wxString::Format("line %d\n", i);
        kvl_IOdialog::js_addconsole(line);
        expected += line;
    }
    // Text without a break at its end must be kept as it is, neither held back until a break comes
    // nor given one.
    kvl_IOdialog::js_addconsole("no break");
    expected += "no break";
    // The pointer is kept so that showing the console can be seen to reuse this window, with its
    // text, instead of making a second one.
    kvl_jsconsole* c = kvl_IOdialog::javascript_output_console();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->IsShown());
    EXPECT_EQ(c->GetTitle(), "Javascript Console");
    kvl_IOdialog::js_showconsole(true);
    EXPECT_EQ(kvl_IOdialog::javascript_output_console(), c) << "one console";
    EXPECT_TRUE(c->IsShown());
    EXPECT_EQ(c->text->GetValue(), expected);

    // "Close" hides, the text stays; "Clear" empties it.
    wxCommandEvent close(wxEVT_BUTTON, wxID_OK);
    close.SetEventObject(c->button_close);
    c->GetEventHandler()->ProcessEvent(close);
    EXPECT_FALSE(c->IsShown());
    EXPECT_EQ(kvl_IOdialog::js_console_text(), expected);
    wxCommandEvent clear(wxEVT_BUTTON, kvl_IOdialog::id_console_clear);
    c->GetEventHandler()->ProcessEvent(clear);
    EXPECT_EQ(kvl_IOdialog::js_console_text(), "");
}

TEST_F(JavascriptConsole, KeepsTheNewestLines)
{
    // A block past the bound the oldest go, back to the bound; then it fills again.
    const size_t most = kvl_IOdialog::max_console_lines, block = kvl_IOdialog::console_drop_block;
    for (size_t i = 0; i < most + block + 50; ++i)
        kvl_IOdialog::js_addconsole(wxString::Format("%zu\n", i));
    const wxString text = kvl_IOdialog::js_console_text();
    EXPECT_TRUE(text.StartsWith(wxString::Format("%zu\n", block + 1)));
    EXPECT_TRUE(text.EndsWith(wxString::Format("%zu\n", most + block + 49)));
    EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), most + 49);
}

// What the console holds of the pieces printed one after another: everything,
// until more than a block past the bound is held; then the newest lines, as
// many as the bound.
wxString held_of(const std::vector<wxString>& pieces)
{
    const size_t most = kvl_IOdialog::max_console_lines, block = kvl_IOdialog::console_drop_block;
    wxString held;
    for (const wxString& p : pieces) {
        // The bound is checked after each whole piece, not after each line. A single piece of most
        // + block + 500 lines is therefore cut once, down to most, whereas the same lines printed
        // singly would leave more.
        held += p;
        size_t breaks = size_t(std::count(held.begin(), held.end(), '\n'));
        // Exactly most + block breaks are still kept; only one more starts the cut.
        if (breaks <= most + block)
            continue;
        // Each turn moves at to just behind the next break, until breaks - most of them are
        // passed. The breaks were counted in this same text, so find cannot run out of them, and
        // an unfinished last line survives the cut.
        size_t at = 0;
        for (; breaks > most; --breaks)
            at = held.find('\n', at) + 1;
        held = held.Mid(at);
    }
    return held;
}

// The bound holds however the text comes: many lines past it at once, lines
// in pieces, breaks alone, a text with no break at its end; and a Clear
// starts the count anew.
TEST_F(JavascriptConsole, KeepsTheNewestLinesHoweverTheyCome)
{
    const size_t most = kvl_IOdialog::max_console_lines;
    // Past it by more than a block, so that the oldest go.
    const size_t past = most + kvl_IOdialog::console_drop_block;
    auto lines = [](size_t from, size_t to) {
        wxString s;
        for (size_t i = from; i < to; ++i)
            s += wxString::Format("line %zu\n", i);
        return s;
    };
    struct row {
        const char* name;
        std::vector<wxString> pieces;
    };
    std::vector<row> rows = {
        {"past the bound at once", {lines(0, past + 500)}},
        {"within a block past the bound", {lines(0, past)}},
        {"breaks alone", {lines(0, past - 2), "\n", "\n\n\n", "\n"}},
        {"no break at the end", {lines(0, past), "open", " end"}},
        {"a line without a break, then more", {"open", " end", lines(0, past + 2)}},
    };
    // Lines made of pieces, then enough whole lines to drop them all.
    row pieces{"lines in pieces", {}};
    for (size_t i = 0; i < 40; ++i)
        for (const wxString& p :
             {wxString("piece "), wxString::Format("%zu", i), wxString(i % 3 ? "\n" : "")})
            pieces.pieces.push_back(p);
    pieces.pieces.push_back(lines(0, past));
    rows.push_back(pieces);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_IOdialog::js_checkconsole(false);
        wxString all;
        for (const wxString& p : r.pieces) {
            kvl_IOdialog::js_addconsole(p);
            all += p;
        }
        const wxString text = kvl_IOdialog::js_console_text();
        const size_t held = size_t(std::count(text.begin(), text.end(), '\n'));
        // These two limits hold whatever held_of computes, so a mistake shared by it and the
        // console could not hide a text that is too short or too long.
        EXPECT_GE(held, std::min(most, size_t(std::count(all.begin(), all.end(), '\n'))));
        EXPECT_LE(held, past);
        // Comparing inside EXPECT_TRUE keeps a failure readable: only 40 characters from each end
        // are printed, not both texts in full.
        EXPECT_TRUE(text == held_of(r.pieces)) << "begins " << text.Left(40) << ", ends " << text.Right(40);
    }

    kvl_IOdialog::js_addconsole(lines(0, most + 10));
    kvl_jsconsole* c = kvl_IOdialog::javascript_output_console();
    ASSERT_NE(c, nullptr);
    wxCommandEvent clear(wxEVT_BUTTON, kvl_IOdialog::id_console_clear);
    c->GetEventHandler()->ProcessEvent(clear);
    // A count that outlived the Clear would add these lines to the earlier ones and could reach
    // the limit while the text itself holds no more than most.
    kvl_IOdialog::js_addconsole(lines(0, most));
    EXPECT_TRUE(kvl_IOdialog::js_console_text() == lines(0, most)) << "lines were dropped after the Clear";
}

TEST_F(IODialogTest, TheConsoleCheckBoxShowsAndHidesTheConsole)
{
    // This test uses the dialog's fixture, not JavascriptConsole, so it has to drop the shared
    // console itself, here and at its end.
    kvl_IOdialog::js_checkconsole(false);
    kvl_IOdialog& d = open();
    for (const bool on : {true, false, true}) {
        d.checkbox_show_console->SetValue(on);
        // SetValue sends no event, so one is sent by hand. It carries no checked state, which
        // means the handler must read the box itself. The second true shows that a hidden console
        // can be brought back.
        wxCommandEvent e(wxEVT_CHECKBOX, kvl_IOdialog::id_show_console);
        d.GetEventHandler()->ProcessEvent(e);
        EXPECT_EQ(kvl_IOdialog::js_console_shown(), on);
    }
    kvl_IOdialog::js_checkconsole(false);
}

} // namespace
