// What leaves and enters the playlist as files: the CSV export and import of
// the clip triggers' texts, the print page, the inserted playlist and the
// creation wizard.
#include "playlist_transfer_fixture.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>


#include "dialogs/kvl_dialog_insertplaylist.h"
#include "dialogs/kvl_dialog_preload2playlist.h"
#include "playlist/kvl_minicsv.h"
#include "support/kvl_test_log.h"
#include "utils/kvl_frameclock.h"

using namespace kvl_playlist_test;

namespace {

// Binary mode keeps line ends and byte-order marks exactly as given. The temporary stream closes
// at the end of the statement, so the file can be read as soon as this returns.
void write_file(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Counts matches that do not overlap. The searched text must not be empty, because the search
// would then never move on.
size_t count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size()))
        ++n;
    return n;
}

// The output of a command, or nothing when it failed.
std::optional<std::string> run(const std::string& command)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return std::nullopt;
    std::string out;
    char buf[4096];
    size_t n;
    // Reads to the end of the output before pclose, so the command cannot block on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // A non-zero exit discards the output too. A command that succeeds silently gives an empty
    // string, which still differs from nothing.
    if (pclose(p) != 0)
        return std::nullopt;
    return out;
}

// The C library's character locale for the object's lifetime.
class ctype_locale {
public:
    // A null name only asks for the current locale. The answer is copied into a string because the
    // next setlocale may overwrite the C library's buffer.
    explicit ctype_locale(const char* name) : old(std::setlocale(LC_CTYPE, nullptr))
    {
        ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~ctype_locale() { std::setlocale(LC_CTYPE, old.c_str()); }
    // A copy would restore the old locale a second time, at the wrong moment.
    ctype_locale(const ctype_locale&) = delete;
    ctype_locale& operator=(const ctype_locale&) = delete;
    // Stays false when the system lacks the locale; setlocale then leaves the current one in
    // force, so tests must check this before relying on it.
    bool ok = false;

private:
    std::string old;
};

// Asks the shell by exit status alone. The name goes into the command unquoted, so it must be a
// plain word.
bool have(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// Both helpers queue the path as the file dialog's answer and then call the playlist, so one call
// uses up one answer. A call with nothing queued acts as a cancelled dialog.
class PlaylistCsv : public PlaylistTransfer {
protected:
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
    void export_to(const std::filesystem::path& p)
    {
        answers.push_back(p);
        playlist->export_selected_to_csv();
    }
    void import_from(const std::filesystem::path& p)
    {
        answers.push_back(p);
        playlist->import_selected_from_csv();
    }
};

TEST_F(PlaylistCsv, ExportWritesTheHeaderAndOneQuotedLinePerCue)
{
    kvl_playlistcontainer& l = make(3, 20);
    put(l, 0, 0, "first");
    put(l, 2, 19, "last");
    // One selected cell stands for the whole grid: the header below covers all 3 columns and 20
    // rows.
    l.set_active_item_at({0, 0});
    export_to(file("out.csv"));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Export File");
    EXPECT_EQ(dialogs[0].name, "CSV_Export.csv");
    EXPECT_EQ(dialogs[0].wildcard, "*.csv");
    EXPECT_TRUE(dialogs[0].style & wxFD_SAVE);
    // The header gives first column, first row, last column, last row, counted from 0 and
    // inclusive. Empty cells are written as quoted empty fields so that each line keeps its three
    // places.
    std::string want = "0,0,2,19\n\"first\",\"\",\"\"\n";
    for (int i = 1; i < 19; ++i)
        want += "\"\",\"\",\"\"\n";
    want += "\"\",\"\",\"last\"\n";
    EXPECT_EQ(kvl_test::file_bytes(file("out.csv")), want);
}

TEST_F(PlaylistCsv, WithSeveralCellsSelectedOnlyTheirBlockIsWritten)
{
    kvl_playlistcontainer& l = make(4, 6);
    put(l, 1, 2, "a");
    put(l, 2, 3, "b");
    l.set_active_item_at({1, 2});
    // The two selected cells are corners (1,2) and (2,3) of a block of 2 by 2. The cells between
    // them are written as well, although they are empty and were not picked.
    l.select_item(l.get_item_at(2, 3));
    export_to(file("block.csv"));
    EXPECT_EQ(kvl_test::file_bytes(file("block.csv")), "1,2,2,3\n\"a\",\"\"\n\"\",\"b\"\n");
}

TEST_F(PlaylistCsv, RoundTripsAwkwardTextsUnderEveryLocale)
{
    // Each text could break a different step: the separator, the quoting, an entity that must not
    // be turned into a quote, a line break inside a field, multi-byte characters, and blanks that
    // trimming would lose.
    const std::vector<std::string> awkward = {"comma, inside", "say \"hi\"", "&quot; itself", "two\nlines",
                                              "Grüße 東京", "  leading and trailing  ", "'single'"};
    // With the plain "C" locale a conversion through the C library would lose the non-ASCII text,
    // so the result must not depend on the locale.
    for (const char* locale : {"C", "C.UTF-8"}) {
        ctype_locale lc(locale);
        ASSERT_TRUE(lc.ok) << locale;
        kvl_playlistcontainer& l = make(3, 4);
        // The seven texts fill three columns row by row: number 6 lands at (0, 2), which leaves
        // (2, 3) empty for the check below.
        for (size_t i = 0; i < awkward.size(); ++i)
            put(l, int(i % 3), int(i / 3), awkward[i]);
        l.set_active_item_at({0, 0});
        export_to(file("round.csv"));
        // A fresh grid takes the import, so a text found there can only have come from the file.
        kvl_playlistcontainer& back = make(3, 4);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        import_from(file("round.csv"));
        for (size_t i = 0; i < awkward.size(); ++i)
            EXPECT_EQ(text_at(back, int(i % 3), int(i / 3)), awkward[i]) << locale << " " << i;
        EXPECT_EQ(text_at(back, 2, 3), ".") << "empty fields leave their cells";
        EXPECT_TRUE(log.errors().empty()) << locale;
    }
}

TEST_F(PlaylistCsv, ImportsAFileWrittenByPythonsCsvModuleCellForCell)
{
    if (!have("python3"))
        KVL_SKIP_OR_FAIL("needs python3");
    const auto py = file("make.py");
    // Python's writer differs from the playlist's own export: it quotes only fields that need it,
    // doubles inner quotes and ends rows with CR LF. The utf-8-sig encoding adds the byte-order
    // mark.
    write_file(py, "import csv, sys\n"
                   "rows = [[0, 0, 2, 2], ['plain', 'with, comma', 'a \"quote\"'],\n"
                   "        ['line\\nbreak', '', 'Gr\\u00fc\\u00dfe'], ['', 'x', '']]\n"
                   "with open(sys.argv[1], 'w', newline='', encoding='utf-8-sig') as f:\n"
                   "    csv.writer(f).writerows(rows)\n");
    ASSERT_TRUE(run("python3 '" + py.string() + "' '" + file("py.csv").string() + "'"));
    const std::string bytes = kvl_test::file_bytes(file("py.csv"));
    // Checks that the file really has the mark and the CR LF line ends; without them the import
    // would pass without testing either.
    ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << "the file starts with a byte-order mark";
    ASSERT_NE(bytes.find("\r\n"), std::string::npos);
    kvl_playlistcontainer& l = make(3, 3);
    import_from(file("py.csv"));
    // The expected text shows rows divided by " / " and an empty cell as a dot. The mark does not
    // disturb the header, and no CR is left on the last field of a row.
    EXPECT_EQ(texts(l), "plain with, comma a \"quote\" / line\nbreak . Grüße / . x .");
}

TEST_F(PlaylistCsv, ABlankLineEndsTheDataAndShortRowsWarn)
{
    kvl_playlistcontainer& l = make(3, 4);
    // The header announces 2 columns by 3 rows, so 6 values. The blank line ends the data after
    // "a" and "b", hence 2 of 6, and "c" and "d" are not read.
    write_file(file("blank.csv"), "0,0,1,2\n\"a\",\"b\"\n\n\"c\",\"d\"\n");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    import_from(file("blank.csv"));
    EXPECT_EQ(texts(l), "a b . / . . . / . . . / . . .");
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], wxString(kvl_playlist::csv_incomplete_text) + "\n2 of 6 stored CSV values were written.");
}

TEST_F(PlaylistCsv, BadHeadersAreReportedAndTheNextLineIsTried)
{
    kvl_playlistcontainer& l = make(2, 2);
    // The first line fails as a header because of the x, so the second is taken instead. Its block
    // is the single cell (1, 1), where "z" lands.
    write_file(file("head.csv"), "x,0,0,0\n1,1,1,1\n\"z\"\n");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    import_from(file("head.csv"));
    EXPECT_EQ(texts(l), ". . / . z");
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].StartsWith("LS004: import_selected_from_csv csv::ifstream Conversion error at line no.:1"))
        << errors[0];
}

TEST_F(PlaylistCsv, CraftedHeadersAreHeldToTheGridAndTheRowsRead)
{
    struct {
        const char* name;
        std::string header;
        std::string warning;
    } cases[] = {
        {"huge block", "0,0,2147483647,2147483647", "1 of 4611686018427387904 stored"},
        {"negative start", "-5,-5,0,0", "0 of 36 stored"},
        {"reversed", "3,3,0,0", ""},
        {"far away", "2000000000,2000000000,2000000001,2000000001", "0 of 4 stored"},
    };
    for (const auto& c : cases) {
        kvl_playlistcontainer& l = make(2, 2);
        write_file(file("crafted.csv"), c.header + "\n\"v\"\n");
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        import_from(file("crafted.csv"));
        const auto errors = log.errors();
        // An empty warning means that nothing may be logged: a reversed block has no cells, so no
        // value is missing from it.
        if (c.warning.empty()) {
            EXPECT_TRUE(errors.empty()) << c.name;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_NE(errors[0].utf8_string().find(c.warning), std::string::npos) << c.name << ": " << errors[0];
        }
    }
    kvl_playlistcontainer& l = make(2, 2);
    // The block runs from -1 to 0 both ways, so its four fields belong to (-1,-1), (0,-1), (-1,0)
    // and (0,0). Only the last is on the grid, and it must not shift when the others are dropped.
    write_file(file("neg.csv"), "-1,-1,0,0\n\"\",\"\"\n\"\",\"w\"\n");
    import_from(file("neg.csv"));
    EXPECT_EQ(text_at(l, 0, 0), "w") << "the field for (0, 0) of a block that starts off the grid";
}

TEST_F(PlaylistCsv, AMissingFileWarnsZeroOfOne)
{
    make(2, 2);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    import_from(file("missing.csv"));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    // With no header to give a block, the count still expects one value, so a file that cannot be
    // read does not pass in silence.
    EXPECT_TRUE(errors[0].EndsWith("0 of 1 stored CSV values were written."));
}

TEST_F(PlaylistCsv, ExportAsksBeforeReplacingAFile)
{
    kvl_playlistcontainer& l = make(1, 1);
    put(l, 0, 0, "new");
    write_file(file("old.csv"), "old");
    // The answer No must leave the old bytes untouched; only the second try, answered with Yes,
    // may replace them.
    message_answer = wxID_NO;
    export_to(file("old.csv"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(kvl_test::file_bytes(file("old.csv")), "old");
    message_answer = wxID_YES;
    export_to(file("old.csv"));
    EXPECT_EQ(kvl_test::file_bytes(file("old.csv")), "0,0,0,0\n\"new\"\n");
    messages.clear();
    export_to(file("fresh.csv"));
    EXPECT_TRUE(messages.empty()) << "a new file needs no question";
    // No answer is queued here, so the dialog counts as cancelled. It is the fourth dialog after
    // two for old.csv and one for fresh.csv.
    playlist->export_selected_to_csv();
    EXPECT_EQ(dialogs.size(), 4u) << "a cancelled dialog writes nothing";
}

TEST_F(PlaylistCsv, AnUnwritableFileIsReported)
{
    make(1, 1);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    export_to(file("no such folder") / "out.csv");
    EXPECT_EQ(log.errors(), (std::vector<wxString>{kvl_playlist::csv_store_error}));
    // The trailing slash makes the path name a folder, which cannot be opened for writing, and the
    // call reports that by returning false.
    EXPECT_FALSE(playlist->export_selected_to_csv(wxString::FromUTF8(file("out.csv").string()) + "/"));
}

// ------------------------------------------------------------------ print

class PlaylistPrint : public PlaylistTransfer {};

TEST_F(PlaylistPrint, OneTablePerListWithTheCueColumnAndEachCellsColour)
{
    kvl_playlistcontainer& l = make(3, 20);
    {
        // These values size the next container made. The inner block ends the reference to the
        // configuration before the playlist is called.
        kvl_singleton_ref<kvl_config> cfg;
        cfg->setLong("/windows/misc/playlistgrid", "cols", 1);
        cfg->setLong("/windows/misc/playlistgrid", "cues", 0);
    }
    // One column and no rows: a list without cues must still print a table, with its columns but
    // no lines.
    ASSERT_EQ(playlist->create_container().get_elementgrid_size(), wxPoint(1, 0));
    // Colour parts are scaled to 0 to 255 and cut off, not rounded: 0.5 gives 127.5 and so 7F in
    // the page, where rounding would give 80.
    put(l, 1, 0, "trigger").cell_color = glcolor(1, 0, 0.5f, 1);
    l.cuecomments[0]->setText("Opening");
    const std::string page = playlist->print_document();
    // A search backwards from position 0 can match only at the very start, so this checks what the
    // page begins with.
    EXPECT_EQ(page.rfind("<meta charset=\"utf-8\">\n", 0), 0u);
    EXPECT_EQ(count(page, "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\">"
                          "<colgroup>"),
              2u);
    // The cue comments take one extra column: 3 + 1 for the first list and 1 + 1 for the second.
    EXPECT_EQ(count(page, "<col width=\"1*\">"), 4u + 2u) << "columns + 1 per list";
    EXPECT_EQ(count(page, "<tr>\n"), 20u) << "the second list has no cues";
    // Each of the 20 rows has its comment cell and three trigger cells, and empty ones carry a
    // colour too.
    EXPECT_EQ(count(page, "<td bgcolor=\"#"), 20u * 4u);
    EXPECT_NE(page.find("<tr>\n<td bgcolor=\"#727272\">Opening</td><td bgcolor=\"#727272\"></td>"
                        "<td bgcolor=\"#FF007F\">trigger</td><td bgcolor=\"#727272\"></td></tr>\n"),
              std::string::npos);
    EXPECT_NE(page.find("</colgroup>\n</table>\n"), std::string::npos) << "the empty list's table";
}

TEST_F(PlaylistPrint, TextsAreEscapedAndColoursHeld)
{
    kvl_playlistcontainer& l = make(1, 1);
    // The colour parts lie outside 0 to 1 on purpose: 2 is held to FF, while -1 and NAN both
    // become 00, which gives #FF0000.
    put(l, 0, 0, "<script>alert('x')</script> & \"q\"").cell_color = glcolor(2, -1, NAN, 1);
    l.cuecomments[0]->setText("a<b");
    const std::string page = playlist->print_document();
    EXPECT_NE(page.find("<td bgcolor=\"#FF0000\">&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; "
                        "&quot;q&quot;</td>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find(">a&lt;b</td>"), std::string::npos);
    // The escaped text must be the only form on the page; a raw tag anywhere would run as a script
    // when the page is opened.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(PlaylistPrint, ThePageRendersToPdfWithEveryTextInOrder)
{
    if (!have("weasyprint") || !have("pdftotext"))
        KVL_SKIP_OR_FAIL("needs weasyprint and pdftotext");
    kvl_playlistcontainer& l = make(2, 3);
    l.cuecomments[0]->setText("Cue-Alpha");
    l.cuecomments[1]->setText("Cue-Beta");
    l.cuecomments[2]->setText("Cue-Gamma");
    put(l, 0, 0, "Cell-One");
    put(l, 1, 1, "<script>Two</script>");
    put(l, 0, 2, "Three & Grüße");
    kvl_playlistcontainer& second = playlist->create_container();
    // The new list is given at least one row, so that there is a comment to write to.
    second.grid_create_or_enlarge(1, 1);
    second.cuecomments[0]->setText("Second-List");
    const auto html = dir.path() / "page.htm";
    answers.push_back(html);
    playlist->printplaylist();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "HTML File");
    EXPECT_EQ(dialogs[0].name, "KorvalithPlaylist.htm");
    EXPECT_EQ(dialogs[0].wildcard, "*.htm");
    const auto pdf = dir.path() / "page.pdf";
    ASSERT_TRUE(run("weasyprint '" + html.string() + "' '" + pdf.string() + "' 2>/dev/null"));
    // The text is read back from the PDF, so the check covers what a reader sees after the
    // escaping is undone, not the markup.
    const std::optional<std::string> text = run("pdftotext -enc UTF-8 '" + pdf.string() + "' -");
    ASSERT_TRUE(text);
    size_t at = 0;
    for (const char* want : {"Cue-Alpha", "Cell-One", "Cue-Beta", "<script>Two</script>", "Cue-Gamma",
                             "Three & Grüße", "Second-List"}) {
        // Each search starts where the last text was found, so a text out of order is missed. The
        // order is row by row, comment before cells, and then the next list.
        const size_t found = text->find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " in\n" << *text;
        at = found;
    }
}

TEST_F(PlaylistPrint, ReplacingAndUnwritableFilesAreAskedAndReported)
{
    make(1, 1);
    const auto old = dir.path() / "old.htm";
    write_file(old, "old");
    // With No the old page stays, and exactly one question has been asked.
    message_answer = wxID_NO;
    answers.push_back(old);
    playlist->printplaylist();
    EXPECT_EQ(kvl_test::file_bytes(old), "old");
    EXPECT_EQ(messages.size(), 1u);

    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // The folder is missing, so the page cannot be written; the failure must appear as one logged
    // error.
    answers.push_back(dir.path() / "no such folder" / "p.htm");
    playlist->printplaylist();
    EXPECT_EQ(log.errors(), (std::vector<wxString>{kvl_playlist::html_store_error}));
}

// ------------------------------------------------------------------ insert, wizard

class PlaylistWizard : public PlaylistTransfer {
protected:
    void SetUp() override
    {
        // The services are saved after the base class has set up, so TearDown gives back the state
        // the base class left.
        PlaylistTransfer::SetUp();
        saved = kvl_playlist::services;
    }
    void TearDown() override
    {
        // The hooks are static and their lambdas refer to variables of the finished test. They are
        // cleared here so that no later test can call into them. The hook for the file dialog is
        // not among them.
        kvl_dialog_insertplaylist::run_modal = nullptr;
        kvl_dialog_preload2playlist::run_modal = nullptr;
        kvl_playlist::services = saved;
        PlaylistTransfer::TearDown();
    }
    kvl_playlist_services saved;
};

TEST_F(PlaylistWizard, InsertOffersTheSmallestGridAndMergesAtTheChosenPoint)
{
    // The list is saved with "a" and "b" on its diagonal; their landing places show both the
    // offset and that the shape is kept.
    kvl_playlistcontainer& src = make(2, 2);
    put(src, 0, 0, "a");
    put(src, 1, 1, "b");
    const auto stored = dir.path() / "in.kvlplaylist";
    ASSERT_TRUE(playlist->savePlaylist(wxString::FromUTF8(stored.string())));

    struct grid {
        // The fields of a row after the lists are the limits expected in the dialog, the place to
        // pick and the cells where the two texts should end up. Picked places count from 1, cells
        // from 0.
        long cols, cues;
    };
    struct row {
        const char* name;
        std::vector<grid> lists;
        int max_col, max_row;
        int column, row_at; // as picked, from 1
        int answer;
        wxPoint a, b; // where the saved cells land
    };
    // The limits are one more than the smallest column and row counts of all lists: 3 by 20 with 5
    // by 10 gives 4 and 11. Picking column 2, row 5 puts "a" at (1, 4) and "b" one further each
    // way, at (2, 5).
    const row rows[] = {
        {"one list of 3 by 20, at column 2 and row 5", {{3, 20}}, 4, 21, 2, 5, wxID_OK, {1, 4}, {2, 5}},
        {"3 by 20 and 5 by 10: the smallest of each", {{3, 20}, {5, 10}}, 4, 11, 1, 1, wxID_OK, {0, 0}, {1, 1}},
        {"Cancel changes nothing", {{3, 3}}, 4, 4, 2, 2, wxID_CANCEL, {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        kvl_playlistcontainer& l = make(r.lists[0].cols, r.lists[0].cues);
        // The first list comes from make; each further one takes its size from the configuration,
        // which therefore must be set before create_container.
        for (size_t k = 1; k < r.lists.size(); ++k) {
            {
                kvl_singleton_ref<kvl_config> cfg;
                cfg->setLong("/windows/misc/playlistgrid", "cols", r.lists[k].cols);
                cfg->setLong("/windows/misc/playlistgrid", "cues", r.lists[k].cues);
            }
            playlist->create_container();
        }
        // Noted before the insert, because reading the stored file must not make it the playlist's
        // own file.
        const wxFileName own = playlist->current_file;
        const size_t history = playlist->history.size();
        const std::string before = texts(l);
        int min_col = 0, max_col = 0, min_row = 0, max_row = 0;
        // Runs in place of the modal loop: it reads the limits, picks the place and returns the
        // button. The limits are copied out because the dialog may be gone once insert_playlist
        // returns.
        kvl_dialog_insertplaylist::run_modal = [&](kvl_dialog_insertplaylist& d) {
            min_col = d.spin_column->GetMin();
            max_col = d.spin_column->GetMax();
            min_row = d.spin_row->GetMin();
            max_row = d.spin_row->GetMax();
            EXPECT_EQ(d.spin_column->GetValue(), 1);
            EXPECT_EQ(d.spin_row->GetValue(), 1);
            EXPECT_EQ(d.GetTitle(), "Insert Playlist");
            d.spin_column->SetValue(r.column);
            d.spin_row->SetValue(r.row_at);
            return r.answer;
        };
        answers.push_back(stored);
        EXPECT_EQ(playlist->insert_playlist(), r.answer == wxID_OK);
        EXPECT_EQ(min_col, 1);
        EXPECT_EQ(max_col, r.max_col);
        EXPECT_EQ(min_row, 1);
        EXPECT_EQ(max_row, r.max_row);
        if (r.answer == wxID_OK) {
            EXPECT_EQ(text_at(l, r.a.x, r.a.y), "a");
            EXPECT_EQ(text_at(l, r.b.x, r.b.y), "b");
        } else {
            EXPECT_EQ(texts(l), before);
        }
        // A cancelled insert must not leave an undo step that changes nothing.
        EXPECT_EQ(playlist->history.size(), history + (r.answer == wxID_OK ? 1 : 0))
            << "an insert is one step of undo";
        EXPECT_EQ(playlist->current_file, own) << "the playlist keeps its own file";
    }
    EXPECT_FALSE(playlist->insert_playlist()) << "the file dialog cancelled";
}

TEST_F(PlaylistWizard, ATextFileThroughTheChooserGivesOneTextCuePerLine)
{
    kvl_playlistcontainer& l = make(2, 6);
    const auto file = dir.path() / "three.txt";
    // The lines hold trailing blanks, CR LF ends and a semicolon, none of which may reach the cue
    // text wrongly: blanks and CR go, and the semicolon neither splits nor ends a line.
    write_file(file, "Welcome  \r\nact one; scene two\r\nGood night\r\n");
    kvl_dialog_preload2playlist::run_file_dialog = [&](wxFileDialog&, wxString& chosen) {
        chosen = wxString::FromUTF8(file.string());
        return int(wxID_OK);
    };
    kvl_dialog_preload2playlist::run_modal = [&](kvl_dialog_preload2playlist& d) {
        d.radio_box_wizard_type->SetSelection(kvl_dialog_preload2playlist::type_text);
        // Setting the selection in code sends no event, so the event is made by hand to let the
        // dialog react to the new type before the button for the text file is pressed.
        wxCommandEvent type(wxEVT_RADIOBOX, kvl_dialog_preload2playlist::id_wizard_type);
        d.GetEventHandler()->ProcessEvent(type);
        wxCommandEvent open(wxEVT_BUTTON, kvl_dialog_preload2playlist::id_open_txt);
        d.GetEventHandler()->ProcessEvent(open);
        // A catalogue translates the choice; its position still means Loop.
        d.choice_loop_mode->SetString(1, "Schleife");
        d.choice_loop_mode->SetSelection(1);
        return int(wxID_OK);
    };
    playlist->preload2playlist();
    // Cleared here because the hook refers to this test's file path and TearDown does not reset
    // it.
    kvl_dialog_preload2playlist::run_file_dialog = nullptr;
    const char* want[] = {"Welcome", "act one; scene two", "Good night"};
    for (int k = 0; k < 3; ++k) {
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(0, k).get());
        ASSERT_NE(t, nullptr) << k;
        // The cast gives null for any cell that does not hold a trigger, so the check for null has
        // to come first.
        EXPECT_EQ(t->PreloadTitleTextString, want[k]);
        EXPECT_EQ(t->PreloadTriggerTextOrMedia, "text");
        EXPECT_EQ(t->ClipPlayMode, "loop");
    }
    EXPECT_EQ(text_at(l, 0, 3), ".") << "a final line break makes no empty slide";
}

TEST_F(PlaylistWizard, PreloadCuesNameOnlyPlacesOfTheBank)
{
    struct row {
        const char* name;
        long places;
        int start, amount;
        std::vector<int> indexes; // of the cues made, down the column
    };
    // Start and amount count places from 1. In a bank of 5, a start of 4 with amount 5 would reach
    // 8 and is cut to places 4 and 5.
    const row rows[] = {
        {"inside the bank", 5, 2, 3, {2, 3, 4}},
        {"a run past the last place stops at it", 5, 4, 5, {4, 5}},
        {"the whole bank", 5, 1, 5, {1, 2, 3, 4, 5}},
        {"an empty bank makes no preload cue", 0, 1, 3, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const long places = r.places;
        // The number is captured by value, so the service holds no reference to this pass of the
        // loop.
        kvl_playlist::services.preload_count = [places] { return places; };
        kvl_playlist::services.preload_media_size = [](long) -> std::optional<kvl_playlist_services::media_size> {
            return kvl_playlist_services::media_size{64, 48};
        };
        kvl_playlistcontainer& l = make(1, 8);
        bool preload_offered = true;
        kvl_dialog_preload2playlist::run_modal = [&](kvl_dialog_preload2playlist& d) {
            // With an empty bank the preload type must not be both enabled and selected when the
            // dialog opens.
            preload_offered = d.radio_box_wizard_type->IsItemEnabled(kvl_dialog_preload2playlist::type_preload) &&
                              d.radio_box_wizard_type->GetSelection() == kvl_dialog_preload2playlist::type_preload;
            // As a hand-made call could still ask for it.
            d.radio_box_wizard_type->SetSelection(kvl_dialog_preload2playlist::type_preload);
            // The spin controls would hold the values to the bank's size. Their ranges are widened
            // so that the limits in preload2playlist itself are tested.
            d.spin_start_preload->SetRange(0, 100);
            d.spin_amount->SetRange(0, 100);
            d.spin_start_preload->SetValue(r.start);
            d.spin_amount->SetValue(r.amount);
            return int(wxID_OK);
        };
        playlist->preload2playlist();
        EXPECT_EQ(preload_offered, r.places > 0);
        std::vector<int> got;
        // Cells without a trigger fail the cast and are passed over, so the list holds just the
        // cues made, from the top down.
        for (int k = 0; k < 8; ++k)
            if (auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(0, k).get()))
                got.push_back(int(t->PreloadIndex));
        EXPECT_EQ(got, r.indexes);
    }
}

TEST_F(PlaylistWizard, PreloadTypeWritesOneTriggerPerPlaceDownTheColumn)
{
    kvl_playlist::services.preload_count = [] { return 12L; };
    kvl_playlist::services.preload_media_size = [](long i) -> std::optional<kvl_playlist_services::media_size> {
        // The service counts from 0: places 0 to 9 and 11 are filled and 10 is empty. The leading
        // run is therefore 10, although the bank has 12 places and one more filled after the gap.
        if (i < 10 || i == 11)
            return kvl_playlist_services::media_size{64, 48};
        return std::nullopt;
    };
    kvl_playlistcontainer& l = make(3, 20);
    put(l, 0, 5, "other column");
    bool drawing_allowed = false;
    kvl_dialog_preload2playlist::run_modal = [&](kvl_dialog_preload2playlist& d) {
        // Noted inside the dialog, as the lock must be free while it is open; the check after the
        // call shows that it is free again afterwards.
        drawing_allowed = kvl_frameclock::runlock == 0;
        EXPECT_EQ(d.spin_amount->GetValue(), 10) << "the leading filled places";
        EXPECT_EQ(d.spin_amount->GetMax(), 12);
        EXPECT_EQ(d.spin_start_preload->GetMax(), 12);
        EXPECT_EQ(d.GetTitle(), "Playlist Creation Wizard");
        // Clearing is switched off so that the text put in the first column can show that the
        // wizard writes only to its own column.
        d.checkbox_clear_playlist->SetValue(false);
        // Columns count from 1 in the dialog, so 2 means column index 1 in the checks below.
        d.spin_playlist_column->SetValue(2);
        d.spin_start_delay->SetValue(100);
        d.spin_fade_in->SetValue(200);
        d.spin_fade_out->SetValue(300);
        d.choice_loop_mode->SetSelection(1);
        d.radio_box_fade_mode->SetSelection(3);
        return int(wxID_OK);
    };
    const size_t before = playlist->history.size();
    playlist->preload2playlist();
    EXPECT_TRUE(drawing_allowed) << "frames are drawn while the dialog is open";
    EXPECT_EQ(kvl_frameclock::runlock, 0);
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(3, 20)) << "the configured grid is large enough";
    for (int k = 0; k < 10; ++k) {
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(1, k).get());
        ASSERT_NE(t, nullptr) << k;
        // The stored index counts from 1, while the service counts from 0, so row 0 holds place 1.
        EXPECT_EQ(t->PreloadIndex, 1 + k);
        EXPECT_EQ(t->PreloadTriggerTextOrMedia, "media");
        EXPECT_TRUE(t->ClearOnEnd);
        EXPECT_EQ(t->StartDelay, 100);
        EXPECT_EQ(t->FadeInTime, 200);
        EXPECT_EQ(t->FadeOutTime, 300);
        EXPECT_EQ(t->ClipPlayMode, "loop");
        EXPECT_EQ(t->ClipTriggerMode, "manual, end clip");
        EXPECT_EQ(t->history.size(), 2u) << "its own first state and the wizard's";
    }
    EXPECT_EQ(text_at(l, 1, 10), ".");
    EXPECT_EQ(text_at(l, 0, 5), "other column");
    // Ten triggers were written, yet the playlist gains a single undo step.
    EXPECT_EQ(playlist->history.size(), before + 1) << "one snapshot of the lists";
    EXPECT_EQ(l.active_cue, 0) << "the playlist stands at its start";
}

TEST_F(PlaylistWizard, TextTypeTrimsLinesEnlargesTheGridAndCanClear)
{
    kvl_playlistcontainer& l = make(3, 20);
    {
        kvl_singleton_ref<kvl_config> cfg;
        // The configured grid equals the one made, so the growth checked below can only come from
        // the number of lines and the chosen column.
        cfg->setLong("/windows/misc/playlistgrid", "cols", 3);
        cfg->setLong("/windows/misc/playlistgrid", "cues", 20);
    }
    put(l, 0, 0, "gone");
    std::string lines;
    // Each line has two leading and three trailing blanks, and the last also ends in a line break,
    // which must not add a 26th cue.
    for (int i = 0; i < 25; ++i)
        lines += "  line " + std::to_string(i) + "   \n";
    kvl_dialog_preload2playlist::run_modal = [&](kvl_dialog_preload2playlist& d) {
        d.radio_box_wizard_type->SetSelection(kvl_dialog_preload2playlist::type_text);
        d.text_ctrl_lines->SetValue(wxString::FromUTF8(lines));
        // Column 5 is beyond the grid of 3, so the grid must widen to 5. The 25 lines need 25 rows
        // and one spare is kept below, which makes 26 rather than 20.
        d.spin_playlist_column->SetValue(5);
        d.checkbox_clear_playlist->SetValue(true);
        d.radio_box_fade_mode->SetSelection(1);
        return int(wxID_OK);
    };
    playlist->preload2playlist();
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(5, 26));
    for (int k = 0; k < 25; ++k) {
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(4, k).get());
        ASSERT_NE(t, nullptr) << k;
        EXPECT_EQ(t->PreloadTitleTextString, "  line " + std::to_string(k)) << "trailing blanks go, leading stay";
        EXPECT_EQ(t->PreloadIndex, -33);
        EXPECT_EQ(t->PreloadTriggerTextOrMedia, "text");
        // The loop choice was left alone, which gives "oneshot"; the fade mode set to 1 gives
        // "auto".
        EXPECT_EQ(t->ClipPlayMode, "oneshot");
        EXPECT_EQ(t->ClipTriggerMode, "auto");
    }
    EXPECT_EQ(text_at(l, 4, 25), ".") << "a spare row below";
    EXPECT_EQ(text_at(l, 0, 0), ".") << "Clear Playlist";
}

TEST_F(PlaylistWizard, CancelChangesNothingAndStoresNoSnapshot)
{
    kvl_playlistcontainer& l = make(2, 2);
    put(l, 0, 0, "stays");
    // The hook returns Cancel at once, so whatever the wizard did before opening the dialog would
    // show in the grid, the history or the lock.
    kvl_dialog_preload2playlist::run_modal = [](kvl_dialog_preload2playlist&) { return int(wxID_CANCEL); };
    const size_t before = playlist->history.size();
    const std::string grid = texts(l);
    playlist->preload2playlist();
    EXPECT_EQ(texts(l), grid);
    EXPECT_EQ(playlist->history.size(), before);
    EXPECT_EQ(kvl_frameclock::runlock, 0);
}
