// "Re-Index" with the handler's question, and "Save HTML": the exact table
// text, escaped cells, and the file the chooser named.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <wx/filedlg.h>
#include <wx/filename.h>

#include "dialogs/kvl_dialog_getreindex_values.h"
#include "iodialog_fixture.h"

namespace {

using kvl_test::IODialogTest;
using lines = std::vector<std::vector<std::pair<const char*, std::string>>>;

// Each type becomes one stored line whose other fields tell the rows apart: keyA is always 0, keyB
// counts from 1 and the receiver from 0. For {"1", "11"} that gives keyB 1 with "/r0" and keyB 2
// with "/r1", so a row that was left alone can be recognised by its old keyB.
lines typed_lines(std::vector<const char*> types)
{
    lines out;
    for (size_t i = 0; i < types.size(); ++i)
        out.push_back({{"keyA", "0"}, {"keyB", std::to_string(i + 1)}, {"type", types[i]},
                       {"receiver", "/r" + std::to_string(i)}});
    return out;
}

TEST_F(IODialogTest, ReIndexGivesTheSelectedRowsConsecutiveChannels)
{
    struct row {
        std::vector<const char*> types;
        std::vector<long> selected;
        int universe, channel;
        std::vector<int> keyB; // of the selected rows, in order
        int answer = wxID_OK;
    };
    std::vector<const char*> twenty(20, "1");
    std::vector<long> all;
    std::vector<int> from500;
    for (int i = 0; i < 20; ++i) {
        all.push_back(i);
        from500.push_back(500 + i);
    }
    // In the first case row 5 has type "11", which takes two channels: row 2 gets 100, row 5 gets
    // 101 (and uses 102), row 6 gets 103. The second case runs from 500 to 519, so numbering goes
    // on past 512 without wrapping or moving to the next universe. The third is cancelled, so row
    // 1 keeps its keyB of 2.
    const std::vector<row> rows = {
        {{"1", "1", "1", "1", "1", "11", "1"}, {2, 5, 6}, 2, 100, {100, 101, 103}},
        {twenty, all, 1, 500, from500},
        {{"1", "1"}, {1}, 3, 7, {2}, wxID_CANCEL},
    };
    for (const row& r : rows) {
        dmx->set_lines(typed_lines(r.types));
        kvl_IOdialog& d = open();
        d.selected_rows.clear();
        for (long s : r.selected)
            d.select_row(s, false);
        // The hook answers in place of the user. It holds r by reference, which is fine because
        // the press below happens within the same turn of the loop. The cast to a reference throws
        // if some other dialog is shown.
        kvl_IOdialog::run_inner_modal = [&](wxDialog& shown) {
            auto& ask = dynamic_cast<kvl_dialog_getreindex_values&>(shown);
            EXPECT_EQ(ask.GetTitle(), "Re-Index Values");
            EXPECT_EQ(ask.label_a->GetLabel(), "Universe Index");
            EXPECT_EQ(ask.spin_a->GetMax(), 4);
            EXPECT_EQ(ask.spin_b->GetMax(), 512);
            ask.spin_a->SetValue(r.universe);
            ask.spin_b->SetValue(r.channel);
            return r.answer;
        };
        press(kvl_IOdialog::id_reindex);
        for (size_t i = 0; i < r.selected.size(); ++i) {
            const t_eventmap& m = *d.io_event_list[size_t(r.selected[i])];
            EXPECT_EQ(m.keyB, r.keyB[i]) << i;
            // The dialog counts universes from 1 while keyA is stored from 0, so universe 2
            // becomes keyA 1. After a cancel keyA is still the 0 from typed_lines.
            EXPECT_EQ(m.keyA, r.answer == wxID_OK ? r.universe - 1 : 0) << i;
        }
        EXPECT_EQ(d.changes_pending, r.answer == wxID_OK);
        close_with(wxID_OK);
    }
}

TEST_F(IODialogTest, ReIndexSaysWhyItCannot)
{
    midi->set_lines(typed_lines({"1"}));
    dmx->set_lines(typed_lines({"1"}));
    int asked = 0;
    kvl_IOdialog::run_inner_modal = [&](wxDialog&) {
        ++asked;
        return int(wxID_OK);
    };
    kvl_IOdialog& d = open();
    d.selected_rows.clear();
    press(kvl_IOdialog::id_reindex);
    choose_source(kvl_IOdialog::source_midi);
    EXPECT_FALSE(d.button_reindex->IsEnabled());
    d.select_row(0);
    // A row is selected now, so the second refusal can only come from the MIDI handler. The press
    // still reaches the reindex code although the button is disabled, which shows that the code
    // checks for itself.
    press(kvl_IOdialog::id_reindex);
    EXPECT_EQ(boxes, (std::vector<std::string>{"No events selected|Please select some events",
                                               "Not supported|This IO does not support Re-Indexing"}));
    // Both refusals must come before the question is put, so the modal hook is not run at all.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(d.io_event_list[0]->keyB, 1);
}

TEST_F(IODialogTest, HtmlOfAnEmptyMapIsTheTableFrame)
{
    kvl_IOdialog& d = open();
    EXPECT_EQ(d.rows_as_html(),
              "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup><col "
              "width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>\n"
              "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr></table>\n");
}

TEST_F(IODialogTest, HtmlCellsAreEscapedAndWrittenToTheChosenFile)
{
    dmx->set_lines({{{"keyA", "1"}, {"keyB", "2"}, {"type", "11"},
                     {"receiver", "/a<script>alert('x')</script>&\"b\""}}});
    kvl_IOdialog& d = open();
    const wxString path = wxFileName::CreateTempFileName("kvlhtml") + ".htm";
    wxString offered;
    kvl_IOdialog::run_chooser = [&](wxDialog& shown, wxString& chosen) {
        auto& chooser = dynamic_cast<wxFileDialog&>(shown);
        offered = chooser.GetFilename();
        chosen = path;
        return int(wxID_OK);
    };
    press(kvl_IOdialog::id_save_html);
    EXPECT_EQ(offered, "KorvalithEvents.htm");
    std::ifstream in(path.fn_str(), std::ios::binary);
    // The parentheses around the first iterator make this a variable; without them the line would
    // declare a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string row = "<tr>\n<td>1:2</td><td>/a&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&quot;b&quot;"
                            "</td><td>pass double precision(eg. DMX 16 Bit)</td><td>  </td></tr>\n</table>\n";
    // Without this check a shorter text would make the subtraction below wrap around, and substr
    // would throw instead of reporting a failure.
    ASSERT_GE(text.size(), row.size());
    EXPECT_EQ(text.substr(text.size() - row.size()), row);
    EXPECT_EQ(text.find("<script>"), std::string::npos);
    wxRemoveFile(path);
}

} // namespace
