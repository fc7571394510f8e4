// Running a show from a cue list: the order in which Go calls the cells, the
// gate of a trigger that waits for its clip's end, where the active cue can
// go, the cell that follows the fired row, the scrollbar, titles and the
// countdown, navigation, comment clicks and the texture estimate of a run.
#include "playlist/playlist_fixture.h"

#include <random>

#include "media/kvl_streamtexture.h"
#include "show/kvl_clip.h"
#include "show/kvl_trackmanager.h"

namespace {

using namespace kvl_playlist_test;
using Firing = PlaylistFixture;

// Puts a trigger cell at column x, row y and hands back a reference to it. The cast is to a
// reference, so a cell of another kind throws std::bad_cast instead of giving a null pointer. The
// handle h ends with the call; the reference stays usable because the list's grid owns the cell.
kvl_playlistitem_trigger& make_trigger(kvl_playlistcontainer& l, int x, int y)
{
    auto h = l.grid_create_item_at({x, y}, kvl_plitem_trigger);
    return dynamic_cast<kvl_playlistitem_trigger&>(*h);
}

// The journal fixes the full order of calls. Column 0 is finished before column 1 starts, and
// within a column the fired row's action comes first, then post_action for the rows above it,
// going upwards. From cue 3 that is row 3, then 2, 1, 0.
TEST_F(Firing, GoActsOnTheRowThenLetsTheCellsAboveItFollowNearestFirst)
{
    kvl_playlistcontainer& l = make(2, 6);
    l.set_active_cue(3, false);
    journal.clear();
    l.play_func(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"(0,3).action", "(0,2).post_action", "(0,1).post_action",
                                                 "(0,0).post_action", "(1,3).action", "(1,2).post_action",
                                                 "(1,1).post_action", "(1,0).post_action"}));
    EXPECT_EQ(l.active_cue, 4);

    // Row 0 has nothing above it, so a Go there gives one action per column and no post_action.
    l.set_active_cue(0, false);
    journal.clear();
    l.play_func(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"(0,0).action", "(1,0).action"}));
    EXPECT_EQ(l.active_cue, 1);
}

TEST_F(Firing, AnActionThatMovesTheListDecidesTheNextCue)
{
    kvl_playlistcontainer& l = make(1, 10);
    // The action runs inside play_func and moves the list from row 2 to 6. The advance is counted
    // from the cue as it stands after the actions: 6 + 1 = 7. Counting from the row that was fired
    // would give 3.
    cell(l, 0, 2).on_action = [&] { l.set_active_cue(6, false); };
    l.set_active_cue(2, false);
    l.play_func(true);
    EXPECT_EQ(l.active_cue, 7);
}

TEST_F(Firing, TheLastRowStaysActiveAndOutsideTheRowsNothingFires)
{
    kvl_playlistcontainer& l = make(1, 3);
    l.set_active_cue(2, false);
    l.play_func(true);
    // Row 2 is the last of three, so the first Go had no row to advance to. The second Go
    // therefore fires the same row again, with the same calls in the same order.
    l.play_func(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"(0,2).action", "(0,1).post_action", "(0,0).post_action",
                                                 "(0,2).action", "(0,1).post_action", "(0,0).post_action"}));
    EXPECT_EQ(l.active_cue, 2);
    for (int outside : {-33, -1, 3}) {
        journal.clear();
        // Written straight into the field because set_active_cue would pull these values back to a
        // row. -33 is what get_cue_index returns for a name it can't find, and 3 is one past the
        // last of three rows. Go must neither call a cell nor move the cue.
        l.active_cue = outside;
        l.play_func(true);
        EXPECT_TRUE(journal.empty()) << outside;
        EXPECT_EQ(l.active_cue, outside);
    }
}

TEST_F(Firing, ATriggerWaitingForItsClipsEndHoldsGoOnlyWhileItsLayerLives)
{
    kvl_playlistcontainer& l = make(2, 5);
    kvl_playlistitem_trigger& t = make_trigger(l, 1, 2);
    t.ClipTriggerMode = "manual, end clip";
    // The layer is held by a unique_ptr so that the test can end its life halfway. The trigger
    // holds just a handle to it, which then reads empty.
    auto layer = std::make_unique<kvl_layer>();
    t.triggered_layer = kvl_wptr<kvl_layer>(layer.get());

    // The waiting trigger sits in row 2, directly above the row that Go would fire, and in column
    // 1, so the gate has to look beyond the first column. While it holds, no cell is called and
    // the cue stays at 3.
    l.set_active_cue(3, false);
    l.play_func(true);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(l.active_cue, 3);

    // Without the gate flag, in another mode, or at cue 0 Go fires.
    l.play_func(false);
    EXPECT_EQ(l.active_cue, 4);
    t.ClipTriggerMode = "manual";
    l.set_active_cue(3, false);
    l.play_func(true);
    EXPECT_EQ(l.active_cue, 4);
    t.ClipTriggerMode = "manual, end clip";
    // Cue 0 has no row above it whose trigger could hold it back, although the mode is the waiting
    // one again and the layer still lives.
    l.set_active_cue(0, false);
    l.play_func(true);
    EXPECT_EQ(l.active_cue, 1);

    // Its layer gone, the row after it fires.
    layer.reset();
    l.set_active_cue(3, false);
    // The earlier Gos left their calls in the journal. Without this the first entry would come
    // from one of them and not from the Go under test.
    journal.clear();
    l.play_func(true);
    EXPECT_EQ(journal.front(), "(0,3).action");
    EXPECT_EQ(l.active_cue, 4);
}

TEST_F(Firing, TheActiveCueIsHeldToTheRows)
{
    struct clamp_case {
        long rows;
        int asked, got;
    };
    // In a list without rows the two limits cross, and just one of them is applied. Asked for 3,
    // which is above the last row, 0 - 1, the cue becomes -1; asked for -3, which is below zero,
    // it becomes 0. Applying both limits in turn would give the same result for both requests.
    for (const clamp_case& c : {clamp_case{10, -5, 0}, clamp_case{10, 12, 9}, clamp_case{10, 4, 4},
                                clamp_case{1, 1, 0}, clamp_case{0, 3, -1}, clamp_case{0, -3, 0}}) {
        kvl_playlistcontainer& l = make(c.rows ? 2 : 0, c.rows);
        l.set_active_cue(c.asked, false);
        EXPECT_EQ(l.active_cue, c.got) << c.rows << " rows, asked " << c.asked;
    }
}

TEST_F(Firing, ACueNamedByTheStartOfItsCommentIsTheOneFiredLast)
{
    kvl_playlistcontainer& l = make(1, 8);
    l.cuecomments[2]->setText("Intro");
    l.cuecomments[3]->setText("Act 2");
    l.cuecomments[5]->setText("Act 2 finale");
    struct name_case {
        const char* name;
        bool found;
        int active;
    };
    // The found row counts as already fired, so the cue becomes the one after it. "Act" fits the
    // start of rows 3 and 5; the first match wins, and 3 + 1 = 4. The comparison minds upper and
    // lower case, so "act" finds nothing, and "Finale" fails because the comment that holds the
    // word begins with "Act".
    for (const name_case& c : {name_case{"Act", true, 4}, name_case{"Intro", true, 3}, name_case{"act", false, 1},
                               name_case{"Finale", false, 1}}) {
        // Starting from 1 in each case makes a failed lookup visible: the cue must still be 1
        // afterwards.
        l.set_active_cue(1, false);
        EXPECT_EQ(l.set_active_cue(wxString(c.name), false), c.found) << c.name;
        EXPECT_EQ(l.active_cue, c.active) << c.name;
    }
    // get_cue_index gives the matching row itself, without the step to the next one. The longer
    // beginning passes over row 3, "Act 2", and picks row 5.
    EXPECT_EQ(l.get_cue_index("Act 2 f"), 5);
    EXPECT_EQ(l.get_cue_index("Nothing"), -33);
}

TEST_F(Firing, TheActiveCellFollowsTheFiredRow)
{
    kvl_playlistcontainer& l = make(3, 10);
    // The active cell is in row 4 and Go fires row 5, the row just below it. That is the condition
    // for following: the cell moves down to row 5 and keeps its column, 2.
    l.set_active_item_at({2, 4});
    l.set_active_cue(5, false);
    l.play_func(true); // row 5 fired, active cue 6
    EXPECT_EQ(l.active_item->pos, wxPoint(2, 5));
    EXPECT_TRUE(l.is_item_selected(l.active_item));

    // Firing a row other than the one below it leaves the cell where it is.
    kvl_playlistcontainer& other = make(3, 10);
    other.set_active_item_at({2, 4});
    other.set_active_cue(7, false);
    other.play_func(true);
    EXPECT_EQ(other.active_item->pos, wxPoint(2, 4));

    // With the option off, the same start as in the first case, cell in row 4 and fired row 5,
    // leaves the cell in row 4.
    conf->setBool("/windows/misc/playlistgrid", "checkbox_playlist_autofollow", false);
    kvl_playlistcontainer& off = make(3, 10);
    off.set_active_item_at({2, 4});
    off.set_active_cue(5, false);
    off.play_func(true);
    EXPECT_EQ(off.active_item->pos, wxPoint(2, 4));
}

TEST_F(Firing, TheScrollbarKeepsTheNextCueFourRowsBelowTheTopAndStaysInRange)
{
    struct scroll_case {
        long rows;
        float height;
        int cue;
        float value;
    };
    // The value is 1 - (cue - 4) / (rows - height), held between 0 and 1. Cue 2 would give 1 + 2/5
    // = 1.4 and is held to 1; cue 9 gives 1 - 5/5 = 0. A list no taller than its box needs its own
    // branch: 10 rows in a height of 10 would divide by zero, and one row in 5 would give 1 -
    // (-4)/(-4) = 0, the wrong end.
    const scroll_case cases[] = {
        {10, 5, 6, 0.6f}, // 1 - (6 - 4) / (10 - 5)
        {10, 5, 2, 1.0f}, {10, 5, 9, 0.0f},
        {10, 10, 8, 1.0f}, // the list fits its height: the top
        {10, 20, 8, 1.0f}, {1, 5, 0, 1.0f},
    };
    for (const scroll_case& c : cases) {
        kvl_playlistcontainer& l = make(1, c.rows);
        l.box = BBOX(0, 0, 1, c.height);
        // 0.3 is none of the expected values, so a call that leaves the scrollbar alone can't pass
        // by chance.
        playlist->vertical_scrollbar.setValue(0.3f);
        l.set_active_cue(c.cue, true);
        EXPECT_FLOAT_EQ(playlist->vertical_scrollbar.getValue(), c.value)
            << c.rows << " rows in " << c.height << ", cue " << c.cue;
    }
    kvl_playlistcontainer& l = make(1, 10);
    l.box = BBOX(0, 0, 1, 5);
    playlist->vertical_scrollbar.setValue(0.3f);
    // The second argument asks for scrolling. With false, the cue moves to 6 but the scrollbar
    // keeps its 0.3.
    l.set_active_cue(6, false);
    EXPECT_FLOAT_EQ(playlist->vertical_scrollbar.getValue(), 0.3f);
    conf->setBool("/windows/misc/playlistgrid", "checkbox_playlist_autoscroll", false);
    // The configured option outranks the argument: scrolling is asked for here and still doesn't
    // happen.
    l.set_active_cue(8, true);
    EXPECT_FLOAT_EQ(playlist->vertical_scrollbar.getValue(), 0.3f);
}

// With one row, Go can't advance and the cue stays at 0. Going to the start must leave it there
// too, not before the row, or the next Go would fire nothing. go_first returns false here.
TEST_F(Firing, AOneRowListFiresAgainAfterGoingToStart)
{
    kvl_playlistcontainer& l = make(2, 1);
    l.play_func(true);
    EXPECT_EQ(l.active_cue, 0);
    EXPECT_FALSE(l.go_first());
    journal.clear();
    l.play_func(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"(0,0).action", "(1,0).action"}));
    EXPECT_EQ(l.get_item_direct_text(), "1");
}

TEST_F(Firing, TitlesComeFromCommentsOrTheRowsFirstTrigger)
{
    kvl_playlistcontainer& l = make(3, 4);
    // Row 0 still has its default comment, "1", which is a number and so doesn't count as a title.
    // The trigger furthest to the left supplies it: column 1 before column 2.
    make_trigger(l, 1, 0).setText("Opening clip");
    make_trigger(l, 2, 0).setText("Second clip");
    l.cuecomments[1]->setText("Intro");
    // This trigger's text must not show, because row 1 has a written comment and that comes before
    // the trigger's text.
    make_trigger(l, 1, 1).setText("Hidden");
    EXPECT_EQ(l.get_playlistelementtitle(0), "Opening clip");
    EXPECT_EQ(l.get_playlistelementtitle(1), "Intro");
    EXPECT_EQ(l.get_playlistelementtitle(2), "3"); // a number, and no trigger in the row
    EXPECT_EQ(l.get_playlistelementtitle(4), "-");
    EXPECT_EQ(l.get_playlistelementtitle(-1), "-");
    // The active cue is the one that Go fires next, so the next title is that of row 1 and the
    // current title that of row 0, the row above.
    l.set_active_cue(1, false);
    EXPECT_EQ(l.next_playlistcuetitle(), "Intro");
    EXPECT_EQ(l.current_playlistcuetitle(), "Opening clip");

    // The go-to-cue number: shown for every row, the last one too.
    struct direct_case {
        int active;
        const char* text;
    };
    for (const direct_case& c : {direct_case{0, "1"}, direct_case{3, "4"}, direct_case{-1, ""},
                                 direct_case{-33, ""}, direct_case{4, ""}}) {
        l.active_cue = c.active;
        EXPECT_EQ(l.get_item_direct_text(), c.text) << c.active;
    }
}

// Once something has been fired, the countdown reads the row above the active cue. At cue 0 there
// is no such row, and it searches the layer records column by column. That search may clear away a
// record whose cell is gone, but it must keep those of live cells.
TEST_F(Firing, TheCountdownDropsOnlyTheRecordOfACellThatWent)
{
    kvl_playlistcontainer& l = make(3, 4);
    cell(l, 0, 1).duration = 1500;
    EXPECT_EQ(l.getPlayingClipCountdownTime(), 0);
    // Cue 2 means that row 1 went last, and the cell there reports 1500.
    l.set_active_cue(2, false);
    EXPECT_EQ(l.getPlayingClipCountdownTime(), 1500);

    // Before the first Go: the first live cell with a layer, by column.
    l.active_cue = 0;
    kvl_layer layer;
    const kvl_wptr<kvl_layer> live(&layer);
    // The search should end at this cell. Column 0 has an empty record and column 1 a dead one, so
    // both must be passed over before column 2 gives 700.
    cell(l, 2, 3).duration = 700;
    l.inform_layer_triggered_by_item(l.get_item_at(2, 3), live);
    l.clear_running_clips_of_item_cue(0); // leaves an empty record of column 0
    {
        // Column 1's record is of a cell that went: its handle reads empty.
        auto gone = std::make_shared<recording_cell>(&l, wxPoint(1, 0));
        // The set of created cells and this local pointer both own the cell. Erasing it from the
        // set and leaving the block drop both, which destroys the cell while the list still holds
        // its record.
        kvl_playlistcontainer::created_playlistitems.insert(gone);
        l.inform_layer_triggered_by_item(kvl_wptr<kvl_playlistitem>(gone.get()), live);
        kvl_playlistcontainer::created_playlistitems.erase(gone);
    }
    EXPECT_EQ(l.getPlayingClipCountdownTime(), 700);
    // The search has met the dead record by now. Column 2's record must have survived it, and a
    // second reading must give the same 700.
    EXPECT_EQ(l.get_items_with_layers_triggered_on_column(2).size(), 1u);
    EXPECT_EQ(l.getPlayingClipCountdownTime(), 700);
}

// A live layer adds the cell to its column's record; an empty handle takes it out again. When the
// second of the two cells is taken out, the column's entry leaves the map as well, so no empty
// record stays behind. Asking for a column without an entry gives an empty result.
TEST_F(Firing, ALayerRecordGoesWithItsColumnsLastCell)
{
    kvl_playlistcontainer& l = make(2, 3);
    kvl_layer layer;
    const kvl_wptr<kvl_layer> live(&layer);
    l.inform_layer_triggered_by_item(l.get_item_at(1, 0), live);
    l.inform_layer_triggered_by_item(l.get_item_at(1, 2), live);
    EXPECT_EQ(l.get_items_with_layers_triggered_on_column(1).size(), 2u);
    l.inform_layer_triggered_by_item(l.get_item_at(1, 0), {});
    l.inform_layer_triggered_by_item(l.get_item_at(1, 2), {});
    EXPECT_EQ(l.triggered_items.count(1), 0u);
    EXPECT_TRUE(l.get_items_with_layers_triggered_on_column(0).empty());
}

// The number after "shared" goes 0, 1, 2 from the bottom cell of column 0 to its top and starts
// again at 0 in column 1. The set is therefore handed from cell to cell within a column and not
// carried over to the next one.
TEST_F(Firing, NavigationTellsEveryCellBottomUpWithOneSetPerColumn)
{
    kvl_playlistcontainer& l = make(2, 3);
    l.on_navigate(2);
    EXPECT_EQ(journal, (std::vector<std::string>{"(0,2).navigate 2 shared 0", "(0,1).navigate 2 shared 1",
                                                 "(0,0).navigate 2 shared 2", "(1,2).navigate 2 shared 0",
                                                 "(1,1).navigate 2 shared 1", "(1,0).navigate 2 shared 2"}));
}

TEST_F(Firing, ACommentClickMakesItsRowTheNextWithoutScrolling)
{
    kvl_playlistcontainer& l = make(1, 10);
    // Ten rows in a height of 3 can scroll, and a scrolling move to cue 7 would set 1 - (7 - 4) /
    // (10 - 3), about 0.57. The unchanged 0.3 below therefore shows that no scrolling took place.
    l.box = BBOX(0, 0, 1, 3);
    playlist->vertical_scrollbar.setValue(0.3f);
    playlist->gotocue_button.setText("stale");
    // The comment of row 7 reports to the list with callback id 107, that is 100 plus its row, and
    // the list takes the row from it.
    l.cuecomments[7]->tell_target(0, kvl_zs::release);
    EXPECT_EQ(l.active_cue, 7);
    EXPECT_FLOAT_EQ(playlist->vertical_scrollbar.getValue(), 0.3f);
    // The list asked for fresh now/next texts: the next cue's number shows.
    EXPECT_EQ(playlist->gotocue_button.getText(), "8");
    // One navigate call for each of the ten cells, beginning with the bottom row.
    EXPECT_EQ(journal.size(), 10u);
    EXPECT_EQ(journal.front(), "(0,9).navigate 7 shared 0");

    // The last comment's id is 109; 110 is no comment but goes to the selection.
    l.set_active_item_at({0, 4});
    journal.clear();
    l.callback({110, 0, 0, float(kvl_zs::release)});
    EXPECT_EQ(l.active_cue, 7);
    EXPECT_TRUE(journal.empty());
    const int requests = int(playlist->history.size());
    // Replacing a comment's text is an edit, so it adds one entry to the history.
    l.cuecomments[9]->tell_target(0, kvl_cb::text_replaced);
    EXPECT_EQ(int(playlist->history.size()), requests + 1);
}

// ---- the texture estimate

// The estimate as first described: each visit of a row takes back every
// trigger above it again. The list must come to the same requests.
std::map<uint32_t, std::pair<uint32_t, long>> reference_estimate(const std::vector<std::vector<int>>& places,
                                                                 const std::map<int, std::pair<uint32_t, uint32_t>>& sizes)
{
    // current is the running count for a size and peak its highest value. Because triggers are
    // taken back repeatedly, current can fall below zero. One column with the same size in every
    // row counts 1, 2, 2, 1, -1 for rows 0 to 4, with a peak of 2. Row 0 is not taken back.
    std::map<std::pair<uint32_t, uint32_t>, long> current, peak;
    const size_t rows = places[0].size();
    for (size_t r = 0; r < rows; ++r)
        for (size_t c = 0; c < places.size(); ++c) {
            // The indices are unsigned, so for row 0 the start r - 1 would wrap round to a huge
            // number.
            if (r >= 2)
                for (size_t k = r - 1; k >= 1; --k)
                    if (sizes.count(places[c][k]))
                        --current[sizes.at(places[c][k])];
            if (sizes.count(places[c][r])) {
                const auto s = sizes.at(places[c][r]);
                ++current[s];
                // At a size's first visit no trigger of that size lies above, so its peak starts
                // at 1 and can only grow from there.
                peak[s] = peak.count(s) ? std::max(peak[s], current[s]) : current[s];
            }
        }
    std::map<uint32_t, std::pair<uint32_t, long>> out;
    // The map is ordered by width, then height, so the first entry of a width is its lowest
    // height. With both 1920x800 and 1920x1080 in the list, width 1920 gets height 800 and the
    // count of that size; the count for 1080 is left out.
    for (const auto& [s, n] : peak)
        if (!out.count(s.first))
            out[s.first] = {s.second, n};
    return out;
}

TEST_F(Firing, TheRunsTexturesAreEstimatedPerWidthAsRgba8)
{
    // Places 1 to 4 hold media of these sizes, place 5 none.
    const std::map<int, std::pair<uint32_t, uint32_t>> sizes = {
        {1, {1920, 1080}}, {2, {1280, 720}}, {3, {1920, 800}}, {4, {640, 480}}};
    // The service is asked with an index counted from 0, while the places are counted from 1,
    // hence the added one. Place 5 has no entry and answers with no size.
    kvl_playlist::services.preload_media_size = [&](long index) -> std::optional<kvl_playlist_services::media_size> {
        const auto it = sizes.find(int(index + 1));
        if (it == sizes.end())
            return std::nullopt;
        return kvl_playlist_services::media_size{it->second.first, it->second.second};
    };
    std::vector<std::vector<kvl_globalmediacache::t_texture>> requests;
    kvl_playlistcontainer::texture_request_hook = [&](std::vector<kvl_globalmediacache::t_texture> r) {
        requests.push_back(std::move(r));
    };

    // The seed is fixed and the standard defines this generator's output, so each run checks the
    // same six grids. Plain remainders are used because the results of the library's distributions
    // may differ between implementations.
    std::mt19937 rng(52);
    for (int round = 0; round < 6; ++round) {
        const int cols = 1 + int(rng() % 4), rows = 1 + int(rng() % 12);
        kvl_playlistcontainer& l = make(cols, rows);
        std::vector<std::vector<int>> places(size_t(cols), std::vector<int>(size_t(rows), 0));
        for (int c = 0; c < cols; ++c)
            for (int r = 0; r < rows; ++r)
                if (rng() % 3) {
                    places[size_t(c)][size_t(r)] = int(rng() % 6); // 0: none, 5: an empty place
                    make_trigger(l, c, r).PreloadIndex = places[size_t(c)][size_t(r)];
                }
        // Clears whatever building the list and its triggers may have requested, so that what is
        // compared comes from prepare_play_func.
        requests.clear();
        l.prepare_play_func();
        const auto want = reference_estimate(places, sizes);
        // One request per width, in rising order of width. This has to stop the test on a
        // mismatch, as the loop below steps through want without checking for its end.
        ASSERT_EQ(requests.size(), want.size()) << "round " << round;
        auto w = want.begin();
        for (const auto& r : requests) {
            const auto [width, hn] = *w++;
            const auto [height, n] = hn;
            ASSERT_EQ(long(r.size()), 2 * std::max(0L, n));
            // Textures come in pairs: the first has the height adjusted for YUV 4:2:0, the second
            // the height of the media itself. A count of 2 for a width thus means four textures.
            for (size_t i = 0; i < r.size(); i += 2) {
                EXPECT_EQ(r[i].width, width);
                EXPECT_EQ(r[i].height, kvl_streamtexture::calculate_optimal_height_for_yuv420(height));
                EXPECT_EQ(r[i + 1].width, width);
                EXPECT_EQ(r[i + 1].height, height);
                for (const auto& t : {r[i], r[i + 1]}) {
                    EXPECT_EQ(t.internalformat, uint32_t(GL_RGBA8));
                    EXPECT_EQ(t.compression, uint32_t(kvl_globalmediacache::compression_raw));
                }
            }
        }
    }
    // The hook and the service both capture locals of this test by reference, so they are put back
    // at the end.
    kvl_playlistcontainer::texture_request_hook = nullptr;
    kvl_playlist::services = kvl_playlist_services();
}

// Preparing goes down each column from the top, unlike Go and navigation, which work upwards.
// Pausing reaches the cells of both rows, while skipping reaches just the row of the active cue,
// here row 1.
TEST_F(Firing, PreparingARunPreparesEveryCellFromTheTop)
{
    kvl_playlistcontainer& l = make(2, 2);
    l.prepare_play_func();
    EXPECT_EQ(journal, (std::vector<std::string>{"(0,0).prepare", "(0,1).prepare", "(1,0).prepare", "(1,1).prepare"}));
    journal.clear();
    l.pause_func(1);
    l.set_active_cue(1, false);
    l.skiptonext_func();
    EXPECT_EQ(journal, (std::vector<std::string>{"(0,0).pause", "(0,1).pause", "(1,0).pause", "(1,1).pause",
                                                 "(0,1).skip", "(1,1).skip"}));
}

} // namespace

namespace {

using namespace kvl_playlist_test;

// Gives the tests a real track manager, so that triggers can have layers that live on a track and
// can be removed from it. The fixture owns the manager; the services table holds a plain pointer
// to it.
class FiringOnATrack : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        conf->setLong("/windows/misc/", "track_count", 1);
        // The manager names itself; what was there before comes back at the end.
        services.set(kvl_widget::tr, nullptr);
        manager = std::make_unique<kvl_trackmanager>();
        services.set(kvl_widget::tr, manager.get());
    }
    void TearDown() override
    {
        // The order matters: the playlist goes first, since its triggers hold handles to the
        // manager's layers, then the manager. Widgets that were marked for deletion on the way are
        // deleted before the base fixture is taken down.
        playlist.reset();
        manager.reset();
        registry->clear_widgets_marked_for_deletion();
        PlaylistFixture::TearDown();
    }
    std::unique_ptr<kvl_trackmanager> manager;
};

TEST_F(FiringOnATrack, ClearingAColumnRemovesTheLiveLayersOfItsTriggersOnly)
{
    kvl_playlistcontainer& l = make(2, 3);
    const auto add = [&](int x, int y) {
        auto& t = dynamic_cast<kvl_playlistitem_trigger&>(*l.grid_create_item_at({x, y}, kvl_plitem_trigger));
        t.triggered_layer = manager->addLayer(kvl_wptr<kvl_clip>(), kvl_trackmanager::none, kvl_trackmanager::none);
        // Setting the trigger's handle isn't enough. Clearing a column works from the list's
        // records, so the cell has to be reported as well.
        l.inform_layer_triggered_by_item(l.get_item_at(x, y), t.triggered_layer);
        return t.triggered_layer;
    };
    const kvl_wptr<kvl_layer> a = add(1, 0), b = add(1, 2), other = add(0, 1);
    ASSERT_TRUE(a && b && other);
    EXPECT_TRUE(l.clear_running_clips_of_item_cue(1));
    // Removed layers are deleted when the registry clears the marked widgets. The handles a and b
    // are therefore checked after this call.
    registry->clear_widgets_marked_for_deletion();
    EXPECT_FALSE(a);
    EXPECT_FALSE(b);
    EXPECT_TRUE(other);
    EXPECT_EQ(l.triggered_items.count(1), 0u);
    EXPECT_EQ(l.get_items_with_layers_triggered_on_column(0).size(), 1u);
    EXPECT_FALSE(l.clear_running_clips_of_item_cue(1)) << "nothing left to remove";
}

} // namespace
