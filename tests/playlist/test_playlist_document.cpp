// The playlist document with the system's cell kinds: save, read back and
// save again gives the same bytes; replace and insert with offsets; the
// "Type" a cell inherits; partial row colours; old documents; hostile files,
// each refused with its message and the playlist left as it was; no undo
// checkpoint during a read and an emptied history after a replace; saves that
// cannot be written; and patches dropped on a cell.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "playlist/kvl_playlist.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistcuecomment.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"
#include "playlist/kvl_playlistitem_trigger.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a config, a widget registry and a folder of its own. Playlists come from make(),
// documents from write() or a save, and both the undo state and the playlist's services are global
// and have to be reset between tests.
class PlaylistDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<kvl_widgetregistry>();
        // The registry is put in place before a playlist is built, and the cell kinds are
        // registered before one is filled or read.
        services.set(kvl_widget::mr, registry.get());
        kvl_register_playlistitem_kinds();
    }
    void TearDown() override
    {
        // The playlist goes while its registry still stands, and the registry before the services
        // are put back: the reverse of how they were set up.
        playlist.reset();
        registry.reset();
        services.restore();
        undomanager_global_clear();
        // The pending undo group is static. An entry left in it would reach into the next test,
        // where its contents are searched.
        kvl_undo_state::pending_group.clear();
        kvl_playlist::services = kvl_playlist_services();
    }

    // The grid size comes from the config, so it must be written before the playlist is built. A
    // second call in the same test destroys the playlist of the first, and references to that one
    // or its lists must not be used afterwards.
    kvl_playlist& make(long cols, long cues)
    {
        cfg->setLong("/windows/misc/playlistgrid", "cols", cols);
        cfg->setLong("/windows/misc/playlistgrid", "cues", cues);
        playlist = std::make_unique<kvl_playlist>();
        return *playlist;
    }
    wxFileName file(const std::string& name) const
    {
        return wxFileName(wxString::FromUTF8((dir.path() / name).string()));
    }
    wxString path(const std::string& name) const { return file(name).GetFullPath(); }
    void write(const std::string& name, const std::string& text) const
    {
        // Binary mode keeps line ends as given. The stream is a temporary and closes at the end of
        // the statement, so the file is complete when the next line reads it.
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }
    std::string bytes(const std::string& name) const { return kvl_test::file_bytes(dir.path() / name); }

    // Lists the addresses column by column. Two equal results mean that no cell was replaced,
    // added or moved; they say nothing of a change inside a cell. The plain pointers do not keep
    // cells alive.
    static std::vector<const kvl_playlistitem*> cells(const kvl_playlistcontainer& l)
    {
        std::vector<const kvl_playlistitem*> v;
        for (const auto& c : l.grid)
            for (const auto& h : c)
                v.push_back(h.get());
        return v;
    }
    // Joins the cue comments with "|". A comment that was not set shows its cue number counted
    // from one, so three cues with the second one named give "1|Mine|3".
    static std::string comments(const kvl_playlistcontainer& l)
    {
        std::string s;
        for (size_t i = 0; i < l.cuecomments.size(); ++i)
            s += (i ? "|" : "") + std::string(l.cuecomments[i]->getText().utf8_str());
        return s;
    }
    static int kind(const kvl_playlistcontainer& l, int c, int r) { return l.get_item_at(c, r)->item_type; }
    static std::string colour(const glcolor& c) { return std::string(c.to_string().utf8_str()); }

    // Members are built in this order and destroyed in reverse, so the temporary home stands
    // before the config is opened and goes after it.
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    kvl_test::temp_dir dir;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
    std::unique_ptr<kvl_playlist> playlist;
};

// The plain C locale for a scope: texts must not go through it.
class c_locale {
public:
    // The name returned by setlocale may be overwritten by the next call. It is copied into a
    // string before the body switches to "C".
    c_locale() : previous(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "C"); }
    ~c_locale() { std::setlocale(LC_ALL, previous.c_str()); }
    c_locale(const c_locale&) = delete;
    c_locale& operator=(const c_locale&) = delete;

private:
    std::string previous;
};

// One list of two columns: a trigger and a cell without "Type" in the first,
// two empty cells in the second; three comments, the first red in part.
const char* const two_by_two = R"(<korvalith_playlist_file KorvalithPlaylistVersion2="4010">
<KorvalithPlaylistContainerVersion2>
<PlaylistContainerCol ColWidth="5"><PlaylistItemTrigger Type="1" PreloadIndex="2"/><PlaylistItemTrigger PreloadIndex="4"/></PlaylistContainerCol>
<PlaylistContainerCol ColWidth="7"><PlaylistItemNone Type="0"/><PlaylistItemNone Type="0"/></PlaylistContainerCol>
<PlaylistContainerRowComment RowComment="Intro" RowColor="1 0 0" RowCommentWidth="3"/>
<PlaylistContainerRowComment RowComment="Finale"/>
</KorvalithPlaylistContainerVersion2>
</korvalith_playlist_file>)";

TEST_F(PlaylistDocument, SaveReadSaveIsByteStableWithTwoLists)
{
    // Held to the end of the test, so the saves and the reads both run under the C locale.
    const c_locale plain;
    kvl_playlist& p = make(2, 3);
    kvl_playlistcontainer& second = p.create_container();
    // Creating a list does not make it active: this is still list 0, and the new one is list 1.
    kvl_playlistcontainer& first = p.get_active_list();
    auto& t = dynamic_cast<kvl_playlistitem_trigger&>(*first.grid_create_item_at({1, 2}, kvl_plitem_trigger));
    t.PreloadIndex = 3;
    t.FadeInTime = 250;
    first.cuecomments[0]->setText(wxString::FromUTF8("Ouvertüre"));
    // Fractions that a float holds exactly, so the colour comes back from its text form unchanged.
    first.cuecomments[1]->row_color = glcolor(0.25f, 0.5f, 1, 1);
    first.set_column_width(0, 6.5);
    second.grid_create_item_at({0, 1}, kvl_plitem_fade);
    second.cuecomments[2]->setText("Last");
    ASSERT_TRUE(p.saveToFile(file("a.kvlplaylist")));
    const std::string saved = bytes("a.kvlplaylist");
    EXPECT_NE(saved.find("RowComment=\"Ouvert\xc3\xbcre\""), std::string::npos)
        << "UTF-8 whatever the locale";
    // No declaration: the document begins with its root and version.
    EXPECT_EQ(saved.rfind("<korvalith_playlist_file KorvalithPlaylistVersion2=\"4010\">", 0), 0u) << saved;

    // From here on p, first and second refer to a destroyed playlist. The new one has one cue more
    // than the document and stands on cue 3, which shows that the read keeps the size and rewinds.
    kvl_playlist& q = make(4, 4);
    q.get_active_list().set_active_cue(3, 0);
    ASSERT_TRUE(q.openFromFile(file("a.kvlplaylist")));
    ASSERT_EQ(q.lists.size(), 2u);
    EXPECT_EQ(q.active_list, 0);
    EXPECT_EQ(q.lists[0]->active_cue, 0) << "rewound";
    EXPECT_EQ(comments(*q.lists[0]), "Ouvertüre|2|3|4") << "the list keeps its size";
    EXPECT_EQ(kind(*q.lists[0], 1, 2), kvl_plitem_trigger);
    EXPECT_EQ(dynamic_cast<kvl_playlistitem_trigger&>(*q.lists[0]->get_item_at(1, 2)).PreloadIndex, 3);
    EXPECT_EQ(kind(*q.lists[1], 0, 1), kvl_plitem_fade);

    // Into a playlist of the saved size the second save gives the same bytes.
    kvl_playlist& r = make(2, 3);
    ASSERT_TRUE(r.openFromFile(file("a.kvlplaylist")));
    ASSERT_TRUE(r.saveToFile(file("b.kvlplaylist")));
    EXPECT_EQ(bytes("b.kvlplaylist"), saved);
}

TEST_F(PlaylistDocument, ReplaceKeepsEveryListAndResetsTheOnesTheDocumentLacks)
{
    write("doc.kvlplaylist", two_by_two);
    kvl_playlist& p = make(3, 4);
    // These cells and the comment lie where the document has nothing: outside its two by two
    // cells, or in lists after its only one. A replace has to clear them all the same.
    p.get_active_list().grid_create_item_at({2, 3}, kvl_plitem_fade);
    p.create_container().grid_create_item_at({2, 2}, kvl_plitem_fade);
    p.create_container().cuecomments[0]->setText("kept?");
    // The offsets -1, -1 ask for a replace. Offsets from 0 up are an insert, even 0, 0.
    ASSERT_TRUE(p.loadPlaylist(path("doc.kvlplaylist"), -1, -1));
    ASSERT_EQ(p.lists.size(), 3u);
    const kvl_playlistcontainer& l = *p.lists[0];
    // The grid is not shrunk to the document's two columns and two cues.
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(3, 4));
    EXPECT_EQ(kind(l, 0, 0), kvl_plitem_trigger);
    EXPECT_EQ(kind(l, 0, 1), kvl_plitem_trigger) << "a cell without Type is the kind read before it";
    EXPECT_EQ(dynamic_cast<kvl_playlistitem_trigger&>(*l.get_item_at(0, 1)).PreloadIndex, 4);
    EXPECT_EQ(kind(l, 1, 0), kvl_plitem_none);
    EXPECT_EQ(kind(l, 2, 3), kvl_plitem_none) << "a place the document leaves is emptied";
    // The two comments in the document fill cues 0 and 1; the others fall back to their numbers.
    EXPECT_EQ(comments(l), "Intro|Finale|3|4");
    // RowColor gives three numbers, "1 0 0". The missing fourth comes from the default grey, whose
    // alpha is 1.
    EXPECT_EQ(colour(l.cuecomments[0]->row_color), colour(glcolor(1, 0, 0, 1)))
        << "the numbers given, alpha from the grey";
    EXPECT_EQ(colour(l.cuecomments[1]->row_color), colour(glcolor(0.5f, 0.5f, 0.5f, 1)));
    // Column -1 is the comment column. Its width comes from the RowCommentWidth of the first
    // comment.
    EXPECT_DOUBLE_EQ(l.get_column_width(-1), 3);
    EXPECT_DOUBLE_EQ(l.get_column_width(1), 7);
    for (size_t n : {1u, 2u}) {
        EXPECT_EQ(kind(*p.lists[n], 2, 2), kvl_plitem_none) << n;
        EXPECT_EQ(comments(*p.lists[n]), "1|2|3|4") << n;
    }
}

TEST_F(PlaylistDocument, InsertShiftsTheDocumentsCellsAndCommentsByTheOffsets)
{
    write("doc.kvlplaylist", two_by_two);
    kvl_playlist& p = make(2, 3);
    kvl_playlistcontainer& l = p.get_active_list();
    l.grid_create_item_at({0, 0}, kvl_plitem_fade);
    l.cuecomments[0]->setText("Top");
    l.set_column_width(-1, 4);
    const kvl_playlistitem* kept = l.get_item_at(0, 0).get();
    // Column offset 1 and cue offset 2 take the document's (0, 0) to (1, 2) and its last cell (1,
    // 1) to (2, 3). That needs 3 columns and 4 cues, so the 2 by 3 grid grows by one each way.
    ASSERT_TRUE(p.loadPlaylist(path("doc.kvlplaylist"), 1, 2));
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(3, 4)) << "grown to hold the shifted cells";
    // The same address shows that a cell outside the inserted block is left alone, not built
    // again.
    EXPECT_EQ(l.get_item_at(0, 0).get(), kept);
    EXPECT_EQ(kind(l, 1, 2), kvl_plitem_trigger);
    EXPECT_EQ(kind(l, 1, 3), kvl_plitem_trigger);
    EXPECT_EQ(kind(l, 2, 2), kvl_plitem_none);
    // "Intro" moves from cue 0 to cue 2 and "Finale" to cue 3, while "Top" stays.
    EXPECT_EQ(comments(l), "Top|2|Intro|Finale");
    EXPECT_DOUBLE_EQ(l.get_column_width(-1), 4) << "an insert leaves the comment column's width";
    // The column widths shift along with the cells: the document's first width, 5, goes to column
    // 1, and column 0 keeps the 9 it had.
    EXPECT_DOUBLE_EQ(l.get_column_width(1), 5);
    EXPECT_DOUBLE_EQ(l.get_column_width(0), 9);
}

TEST_F(PlaylistDocument, OldDocumentsAreReportedOnlyWhenReplacing)
{
    write(
        "old.kvlplaylist",
        "<korvalith_playlist_file><playlistcontainer><item/></playlistcontainer></korvalith_playlist_file>");
    kvl_playlist& p = make(2, 3);
    p.get_active_list().set_active_cue(2, 0);
    // Taken once before both reads, so the comparison at the end covers the failed replace and the
    // silent insert together.
    const auto before = cells(p.get_active_list());
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    EXPECT_FALSE(p.loadPlaylist(path("old.kvlplaylist"), -1, -1));
    EXPECT_EQ(log.errors(), (std::vector<wxString>{kvl_playlist::old_format_text}));
    // The insert returns true although it finds nothing to add. The log still holds the error of
    // the replace, so a count of one means that nothing was added to it.
    EXPECT_TRUE(p.loadPlaylist(path("old.kvlplaylist"), 0, 0));
    EXPECT_EQ(log.errors().size(), 1u) << "an insert says nothing";
    EXPECT_EQ(cells(p.get_active_list()), before);
    EXPECT_EQ(p.get_active_list().active_cue, 2);
}

TEST_F(PlaylistDocument, HostileFilesAreRefusedWithTheirMessageAndChangeNothing)
{
    // Well-formed but nested 300 levels deep, which a reader that calls itself for each level
    // would pay for in stack.
    std::string deep = "<korvalith_playlist_file>";
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    for (int i = 0; i < 300; ++i)
        deep += "</a>";
    deep += "</korvalith_playlist_file>";
    // A few kilobytes of text that ask for 1001 columns.
    std::string wide = "<korvalith_playlist_file><KorvalithPlaylistContainerVersion2>";
    for (int i = 0; i < 1001; ++i)
        wide += "<PlaylistContainerCol/>";
    wide += "</KorvalithPlaylistContainerVersion2></korvalith_playlist_file>";
    // One column of 1000 cells and 300 empty ones. The 301 columns are far fewer than in the case
    // before, but as a full grid they make 301 times 1000, or 301,000 cells, so the product has to
    // be limited and not just each side.
    std::string large = "<korvalith_playlist_file><KorvalithPlaylistContainerVersion2><PlaylistContainerCol>";
    for (int i = 0; i < 1000; ++i)
        large += "<c/>";
    large += "</PlaylistContainerCol>";
    for (int i = 0; i < 300; ++i)
        large += "<PlaylistContainerCol/>";
    large += "</KorvalithPlaylistContainerVersion2></korvalith_playlist_file>";
    const std::string doc = two_by_two;
    const struct row {
        const char* name;
        std::string text; // "-": no file
    } rows[] = {
        {"missing", "-"},
        {"not XML", "this is no playlist"},
        {"wrong root", "<korvalith_preload_file KorvalithPlaylistVersion2=\"4010\"/>"},
        {"truncated", doc.substr(0, doc.size() / 2)},
        {"deep", deep},
        {"too many columns", wide},
        {"too many cells", large},
        {"empty", ""},
    };
    kvl_playlist& p = make(2, 3);
    kvl_playlistcontainer& l = p.get_active_list();
    // The comment, the active cue and the pause are set to other than their first values, so that
    // a half-done read or a mere rewind would show.
    l.cuecomments[1]->setText("Mine");
    l.set_active_cue(2, 0);
    p.pause_func();
    const auto before = cells(l);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = std::string(r.name) + ".kvlplaylist";
        // "-" leaves the file out altogether, while the empty text of the last row still makes a
        // file of zero bytes.
        if (r.text != "-")
            write(name, r.text);
        // A new capture for each row, so the single error counted below belongs to this file.
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        EXPECT_FALSE(p.openFromFile(file(name)));
        const auto errors = log.errors();
        ASSERT_EQ(errors.size(), 1u);
        // Only the start of the message is fixed; the reason after the colon differs from row to
        // row.
        EXPECT_TRUE(errors[0].StartsWith("LS002: Cannot load playlist " + path(name) + ": ")) << errors[0];
        EXPECT_EQ(cells(l), before);
        EXPECT_EQ(comments(l), "1|Mine|3");
        EXPECT_EQ(l.active_cue, 2);
        EXPECT_TRUE(p.paused) << "not even rewound";
    }
    // Larger than any show's document: refused before it is read.
    {
        std::ofstream(dir.path() / "huge.kvlplaylist", std::ios::binary) << "<korvalith_playlist_file>";
        // Grows the file to one byte over 64 MiB without writing the data. The stream above is
        // closed by then, and its start is a proper root, so the refusal comes from the size.
        fs::resize_file(dir.path() / "huge.kvlplaylist", (uintmax_t(64) << 20) + 1);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        EXPECT_FALSE(p.openFromFile(file("huge.kvlplaylist")));
        EXPECT_EQ(log.errors().size(), 1u);
        EXPECT_EQ(cells(l), before);
    }
}

TEST_F(PlaylistDocument, AnUnknownKindBecomesAnEmptyCellAndSurplusCommentsArePassedOver)
{
    write("odd.kvlplaylist", R"(<korvalith_playlist_file KorvalithPlaylistVersion2="4010">
<KorvalithPlaylistContainerVersion2>
<PlaylistContainerCol><PlaylistItemWho Type="21"/><PlaylistItemTrigger Type="1"/><PlaylistItemX/></PlaylistContainerCol>
<PlaylistContainerRowComment RowComment="a"/><PlaylistContainerRowComment RowComment="b"/>
<PlaylistContainerRowComment RowComment="c"/><PlaylistContainerRowComment RowComment="surplus"/>
</KorvalithPlaylistContainerVersion2></korvalith_playlist_file>)");
    // One column of three cues matches the three cells of the document and leaves its fourth
    // comment without a cue.
    kvl_playlist& p = make(1, 3);
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    // False does not mean refused here: the fault is confined to one cell, the rest of the
    // document is in the playlist, and the result only says that something was lost.
    EXPECT_FALSE(p.openFromFile(file("odd.kvlplaylist")));
    const auto errors = log.errors();
    ASSERT_EQ(errors.size(), 1u);
    // The message counts from one: list 1, column 1, cue 1 is the cell at (0, 0) of list 0.
    EXPECT_TRUE(errors[0].StartsWith("LS002: Cannot load playlist " + path("odd.kvlplaylist") +
                                     ": list 1: cell at column 1, cue 1: no kind 21"))
        << errors[0];
    const kvl_playlistcontainer& l = p.get_active_list();
    EXPECT_EQ(kind(l, 0, 0), kvl_plitem_none);
    EXPECT_EQ(kind(l, 0, 1), kvl_plitem_trigger) << "the read goes on";
    // The third cell has no "Type" and takes that of the trigger before it.
    EXPECT_EQ(kind(l, 0, 2), kvl_plitem_trigger);
    EXPECT_EQ(comments(l), "a|b|c");

    // Surplus comments alone are no fault.
    write("surplus.kvlplaylist", R"(<korvalith_playlist_file><KorvalithPlaylistContainerVersion2>
<PlaylistContainerRowComment RowComment="x"/><PlaylistContainerRowComment RowComment="y"/>
<PlaylistContainerRowComment RowComment="z"/><PlaylistContainerRowComment RowComment="w"/>
</KorvalithPlaylistContainerVersion2></korvalith_playlist_file>)");
    // Empties the capture, so that the check below sees only the second read.
    log.take();
    EXPECT_TRUE(p.openFromFile(file("surplus.kvlplaylist")));
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(comments(l), "x|y|z");
}

TEST_F(PlaylistDocument, AReadStoresNoCheckpointAndAReplaceEmptiesTheHistory)
{
    write("doc.kvlplaylist", two_by_two);
    kvl_playlist& p = make(2, 3);
    kvl_playlistcontainer& l = p.get_active_list();
    // Stores a first state by hand. The change of kind below adds the second, which makes the
    // count of 2.
    p.trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    // A handle of the test's own would keep it: only its address is kept.
    const kvl_playlistitem* replaced = l.get_item_at(1, 1).get();
    // Looks for the address among the cells still in existence and never follows the pointer
    // itself, which may point to a destroyed cell.
    const auto alive = [&] {
        for (const auto& c : kvl_playlistcontainer::created_playlistitems)
            if (c.get() == replaced)
                return true;
        return false;
    };
    // Changing the kind puts a new cell on (1, 1). The old one leaves the grid and is held by the
    // stored state alone.
    kvl_playlistitem::playlistitem_set_type_on_singular({1, 1}, l, kvl_plitem_fade);
    ASSERT_EQ(p.history.size(), 2u);
    // Lets go of cells that nothing refers to. Without this step the old cell could be alive
    // merely because no one had tidied up yet.
    l.release_unreferenced_cells();
    ASSERT_TRUE(alive()) << "the history holds it";

    // Emptied so that whatever is found in the group afterwards was put there by the read.
    kvl_undo_state::pending_group.clear();
    ASSERT_TRUE(p.loadPlaylist(path("doc.kvlplaylist"), 0, 1));
    EXPECT_EQ(p.history.size(), 2u) << "an insert stores nothing";
    // New cells store their own first state; the playlist stores none.
    const auto playlist_stored = [&] {
        for (const auto& [id, w] : kvl_undo_state::pending_group)
            if (w.get() == &p)
                return true;
        return false;
    };
    // The group itself need not be empty, so only an entry for the playlist counts.
    EXPECT_FALSE(playlist_stored());
    // The lock must be gone after the read, or later changes would store no checkpoints.
    EXPECT_FALSE(undomanager_global_store_lock_active());

    ASSERT_TRUE(p.loadPlaylist(path("doc.kvlplaylist"), -1, -1));
    EXPECT_TRUE(p.history.empty());
    EXPECT_FALSE(playlist_stored());
    // The test does not call release_unreferenced_cells again, so the replace itself has to let
    // the cells go once it has emptied the history.
    EXPECT_FALSE(alive()) << "the cells the history held are released";
}

TEST_F(PlaylistDocument, ASaveThatCannotBeWrittenReportsAndKeepsWhatWasThere)
{
    kvl_playlist& p = make(2, 2);
    // A folder where the file should go: the rename over it fails.
    fs::create_directory(dir.path() / "busy.kvlplaylist");
    // Shows that the folder and its contents survive the failed save.
    write("busy.kvlplaylist/inside", "kept");
    kvl_test::log_capture log;
    kvl_test::log_capture::scope scope(log);
    EXPECT_FALSE(p.saveToFile(file("busy.kvlplaylist")));
    EXPECT_EQ(log.count(wxLOG_Error, "Could not save playlist"), 1u);
    EXPECT_EQ(bytes("busy.kvlplaylist/inside"), "kept");

    // A list that cannot be written leaves the old file.
    write("old.kvlplaylist", "old");
    // An empty handle in the grid. The save has to fail as a whole and not write a document with a
    // cell left out.
    p.get_active_list().grid[1][0] = kvl_wptr<kvl_playlistitem>();
    EXPECT_FALSE(p.saveToFile(file("old.kvlplaylist")));
    // The capture still holds the error of the first save, so two in all means one for each.
    EXPECT_EQ(log.count(wxLOG_Error, "Could not save playlist"), 2u);
    EXPECT_EQ(bytes("old.kvlplaylist"), "old");
}

// ------------------------------------------------------------ patch drops

class PlaylistPatchDrop : public PlaylistDocument {
protected:
    // One call of the clip loader: the preload place, counted from zero, and the track and layer
    // it was aimed at, counted from one.
    struct load {
        long place;
        int track, layer;
    };
    // Stands in for the preload grid: places are handed out upwards from 4 and each load is noted
    // and reported as done. The functions capture this fixture; the base TearDown replaces them
    // with a fresh set of services.
    void SetUp() override
    {
        PlaylistDocument::SetUp();
        kvl_playlist::services.first_free_preload_place = [this]() -> std::optional<long> {
            return next_place++;
        };
        kvl_playlist::services.load_clip_and_layer = [this](long place, TiXmlElement& clip, TiXmlElement&,
                                                            int track, int layer, long) {
            loads.push_back({place, track, layer});
            // patch() gives each clip a transX and a scale, so this fails unless they are taken
            // off before the clip is loaded.
            EXPECT_FALSE(clip.Attribute("transX") || clip.Attribute("transY") || clip.Attribute("scale"));
            return true;
        };
    }
    // A patch of tracks, each a list of layer positions (-1: none given).
    static TiXmlElement patch(const std::vector<std::vector<int>>& tracks)
    {
        TiXmlElement p("KorvalithPatch_V2_0");
        for (const auto& t : tracks) {
            TiXmlElement track("Track");
            // The clips come first and the layers after them, as siblings, so a clip and its layer
            // belong together only by their order in the track.
            for (size_t i = 0; i < t.size(); ++i) {
                TiXmlElement clip("Clip");
                clip.SetAttribute("transX", 1);
                clip.SetAttribute("scale", 2);
                // TinyXML stores a copy of the element, so the local one may go at the end of the
                // loop.
                track.InsertEndChild(clip);
            }
            for (int pos : t) {
                TiXmlElement layer("Layer");
                if (pos >= 0)
                    layer.SetAttribute("positioninstack", pos);
                track.InsertEndChild(layer);
            }
            p.InsertEndChild(track);
        }
        return p;
    }
    long next_place = 4;
    std::vector<load> loads;
};

TEST_F(PlaylistPatchDrop, OneTrackFillsTheCellsRightwardsAddingAColumn)
{
    kvl_playlist& p = make(3, 2);
    kvl_playlistcontainer& l = p.get_active_list();
    // Three clips dropped on column 1 fill columns 1, 2 and 3. The last of them still gets a
    // neighbour, column 4, so three columns grow to five.
    ASSERT_TRUE(l.get_item_at(1, 1)->create_from_patch(patch({{-1, 5, -1}}), 300));
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(5, 2)) << "each cell made gets a neighbour";
    for (int c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        auto* t = dynamic_cast<kvl_playlistitem_trigger*>(l.get_item_at(c, 1).get());
        ASSERT_TRUE(t);
        // The places 4, 5 and 6 become 5, 6 and 7, because PreloadIndex counts from one.
        EXPECT_EQ(t->PreloadIndex, 4 + c) << "one-based place";
        EXPECT_EQ(t->FadeInTime, 300);
        EXPECT_EQ(t->FadeOutTime, 300);
        EXPECT_EQ(t->ClipPlayMode, "oneshot");
    }
    EXPECT_EQ(kind(l, 0, 1), kvl_plitem_none);
    // Without a track manager: track 1 throughout; layers 1, then the given 5 + 1, then two on.
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[0].place, 4);
    EXPECT_EQ(loads[0].track, 1);
    EXPECT_EQ(loads[0].layer, 1);
    EXPECT_EQ(loads[1].layer, 6);
    EXPECT_EQ(loads[2].layer, 8);
    // Three cells with two checkpoints each; unlike a drop of media files, the patch is not a
    // single undo step.
    EXPECT_EQ(p.history.size(), 6u) << "two checkpoints per cell";
}

TEST_F(PlaylistPatchDrop, SeveralTracksAimAtTheActiveTrackAndTheOnesAfterIt)
{
    cfg->setLong("/windows/misc/", "track_count", 3);
    // The manager names itself; what was there before comes back at the end.
    services.set(kvl_widget::tr, nullptr);
    auto manager = std::make_unique<kvl_trackmanager>();
    services.set(kvl_widget::tr, manager.get());
    // The active track counts from zero and the loader's track from one, so 2 is track 3 of 3.
    manager->setActiveTrack(2);
    kvl_playlist& p = make(2, 1);
    kvl_playlistcontainer& l = p.get_active_list();
    // The four tracks aim at 3, 1, 2 and 3, going round after the last. The second has two clips
    // and gives 1 twice; the empty third uses up its turn at track 2 without a load.
    ASSERT_TRUE(l.get_item_at(0, 0)->create_from_patch(patch({{-1}, {-1, -1}, {}, {-1}}), 0));
    std::vector<int> tracks;
    for (const load& x : loads)
        tracks.push_back(x.track);
    EXPECT_EQ(tracks, (std::vector<int>{3, 1, 1, 3})) << "round the tracks; an empty track adds no cell";
    // Four clips fill columns 0 to 3, and the neighbour of the last one makes five.
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(5, 1));
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(kind(l, c, 0), kvl_plitem_trigger) << c;
    // The manager is local and ends with this body, before TearDown runs, so the playlist is
    // destroyed first, while the manager still exists.
    playlist.reset();
}

} // namespace
