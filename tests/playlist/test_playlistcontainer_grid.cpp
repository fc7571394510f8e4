// Building and editing a cue list's grid: the configured size, the six grid
// changes of the cell menu with their refusals and error, the column widths as
// columns come and go, enlarging, the cell scale, and who keeps a cell alive.
#include "playlist/playlist_fixture.h"

#include "support/kvl_test_log.h"
#include "utils/kvl_glslproxy.h"

namespace {

using namespace kvl_playlist_test;
using Grid = PlaylistFixture;

// The size comes back as a point with the columns in x and the cues in y. The list owns one cell
// per place, so 3 columns and 7 cues make 21.
TEST_F(Grid, ANewListHasTheConfiguredSizeNumberedCommentsAndCueZero)
{
    struct size_case {
        long cols, cues;
    };
    for (const size_case& c : {size_case{10, 100}, size_case{3, 7}, size_case{1, 1}}) {
        kvl_playlistcontainer& l = make(c.cols, c.cues);
        EXPECT_EQ(l.get_elementgrid_size(), wxPoint(int(c.cols), int(c.cues)));
        ASSERT_EQ(l.cuecomments.size(), size_t(c.cues));
        EXPECT_EQ(l.cuecomments.front()->getText(), "1");
        EXPECT_EQ(l.cuecomments.back()->getText(), wxString::Format("%ld", c.cues));
        EXPECT_EQ(l.active_cue, 0) << c.cols << "x" << c.cues;
        EXPECT_TRUE(places_follow_grid(l));
        EXPECT_EQ(cells_owned_by(l), size_t(c.cols * c.cues));
    }
}

TEST_F(Grid, EachMenuChangeReshapesTheGridAndRenumbersItsCells)
{
    struct alter_case {
        const char* what;
        wxPoint p;
        unsigned char insert, cue, column;
        const char* layout;
        const char* comments;
    };
    // The three flags choose the change: insert adds and 0 removes; cue means a whole row, column
    // a whole column, and neither means a single cell. In the layouts a bar separates columns,
    // each read from the top, and a cell is named by its old column and row. A single-cell change
    // shifts one column and fills up with new cells at the bottom, so that the columns stay
    // equally long. Comments move with a cell change in column 0 but not in the others.
    const alter_case cases[] = {
        {"insert cell in column 1", {1, 1}, 1, 0, 0, "0,0 0,1 0,2 new | 1,0 new 1,1 1,2 | 2,0 2,1 2,2 new",
         "1 2 3 4"},
        {"insert cell in column 0", {0, 1}, 1, 0, 0, "0,0 new 0,1 0,2 | 1,0 1,1 1,2 new | 2,0 2,1 2,2 new",
         "1 2 2 3"},
        {"remove cell", {1, 0}, 0, 0, 0, "0,0 0,1 0,2 | 1,1 1,2 new | 2,0 2,1 2,2", "1 2 3"},
        {"insert cue", {0, 1}, 1, 1, 0, "0,0 new 0,1 0,2 | 1,0 new 1,1 1,2 | 2,0 new 2,1 2,2", "1 1.1 2 3"},
        {"insert cue at the top", {2, 0}, 1, 1, 0, "new 0,0 0,1 0,2 | new 1,0 1,1 1,2 | new 2,0 2,1 2,2",
         "1 1 2 3"},
        {"remove cue", {2, 1}, 0, 1, 0, "0,0 0,2 | 1,0 1,2 | 2,0 2,2", "1 3"},
        {"insert column", {1, 2}, 1, 0, 1, "0,0 0,1 0,2 | new new new | 1,0 1,1 1,2 | 2,0 2,1 2,2", "1 2 3"},
        {"remove column", {1, 2}, 0, 0, 1, "0,0 0,1 0,2 | 2,0 2,1 2,2", "1 2 3"},
    };
    for (const alter_case& c : cases) {
        SCOPED_TRACE(c.what);
        kvl_playlistcontainer& l = make(3, 3);
        // The old places are noted before the change, because the layout names a cell by where it
        // was.
        const auto old = cells_of(l);
        const int requests = int(playlist->history.size());
        l.grid_alter(c.p, c.insert, c.cue, c.column);
        EXPECT_EQ(layout(l, old), c.layout);
        EXPECT_EQ(comments(l), c.comments);
        EXPECT_TRUE(places_follow_grid(l));
        EXPECT_EQ(int(playlist->history.size()), requests + 1);
        // Comment callbacks follow their rows.
        for (size_t i = 0; i < l.cuecomments.size(); ++i)
            EXPECT_EQ(l.cuecomments[i]->callback_id, 100 + int(i));
    }
}

TEST_F(Grid, AnInsertedCueTakesTheNameAboveWithPointOne)
{
    kvl_playlistcontainer& l = make(2, 6);
    l.cuecomments[3]->setText("4");
    // The new row 4 takes its name from row 3, "4", and becomes "4.1". The rows below keep the
    // names "5" and "6"; inserting doesn't renumber them.
    l.grid_alter({1, 4}, 1, 1, 0);
    EXPECT_EQ(comments(l), "1 2 3 4 4.1 5 6");
}

TEST_F(Grid, TheLastRowOrColumnIsNotRemovedAndNothingIsStored)
{
    struct refusal {
        long cols, cues;
        unsigned char cue, column;
    };
    // The third case sets both flags on a list of one column and three rows. It is refused too,
    // although a row could be spared.
    for (const refusal& r : {refusal{3, 1, 1, 0}, refusal{1, 3, 0, 1}, refusal{1, 3, 1, 1}}) {
        kvl_playlistcontainer& l = make(r.cols, r.cues);
        const auto old = cells_of(l);
        const std::string before = layout(l, old);
        const int requests = int(playlist->history.size());
        l.grid_alter({0, 0}, 0, r.cue, r.column);
        EXPECT_EQ(layout(l, old), before);
        EXPECT_EQ(int(playlist->history.size()), requests);
    }
}

// A place outside the grid changes neither the size nor the comments and adds nothing to the
// history. For a cell in a missing column the error message is checked as well.
TEST_F(Grid, AChangeThatCannotBeMadeReportsS016)
{
    kvl_test::log_capture log;
    kvl_test::log_capture::scope on(log);
    kvl_playlistcontainer& l = make(2, 3);
    const int requests = int(playlist->history.size());
    const auto reported = [&] {
        bool seen = false;
        for (const wxString& t : log.take_texts())
            seen = seen || t.Contains("S016: Cannot change playlist");
        return seen;
    };
    l.grid_alter({5, 0}, 0, 0, 0); // a column that is not there
    EXPECT_TRUE(reported());
    l.grid_alter({0, 9}, 0, 1, 0); // a row that is not there
    l.grid_alter({-1, 0}, 1, 0, 1);
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(2, 3));
    EXPECT_EQ(comments(l), "1 2 3");
    EXPECT_EQ(int(playlist->history.size()), requests);
}

// Column -1 is the comment column and comes first in get_col_widths, so the width of column n is
// element n + 1. The defaults are 4.5 for the comments and 9 for the others.
TEST_F(Grid, WidthsFollowTheirColumnsAndTheCommentColumnKeepsItsWidth)
{
    kvl_playlistcontainer& l = make(3, 2);
    EXPECT_EQ(l.get_column_width(-1), 4.5);
    EXPECT_EQ(l.get_column_width(1), 9);
    l.set_column_width(-1, 6);
    EXPECT_EQ(l.get_col_widths(), (std::vector<double>{6, 9, 9, 9}));
    l.set_column_width(0, 3);
    l.set_column_width(2, 5);
    // A new column at 1 gets the default, the others keep theirs.
    l.grid_alter({1, 0}, 1, 0, 1);
    EXPECT_EQ(l.get_col_widths(), (std::vector<double>{6, 3, 9, 9, 5}));
    // Resizing any column afterwards keeps the comment column's width.
    l.set_column_width(3, 7);
    EXPECT_EQ(l.get_col_widths(), (std::vector<double>{6, 3, 9, 9, 7}));
    // Removing column 0 takes its width, 3, out of the list. Three columns remain, so the valid
    // indices are -1 to 2, and both neighbours of that range must throw.
    l.grid_alter({0, 0}, 0, 0, 1);
    EXPECT_EQ(l.get_col_widths(), (std::vector<double>{6, 9, 9, 7}));
    EXPECT_THROW(l.set_column_width(3, 1), std::out_of_range);
    EXPECT_THROW(l.set_column_width(-2, 1), std::out_of_range);
}

TEST_F(Grid, EnlargingNamesOnlyTheNewRowsAndKeepsThePosition)
{
    kvl_playlistcontainer& l = make(2, 4);
    l.cuecomments[1]->setText("Intro");
    l.set_active_cue(3, false);
    l.set_active_item_at({1, 2});
    kvl_layer layer;
    l.inform_layer_triggered_by_item(l.get_item_at(0, 1), kvl_wptr<kvl_layer>(&layer));
    const auto active = l.active_item;

    // Grows the list from 2x4 to 3x6. Rows 4 and 5 get the names "5" and "6", while "Intro" stays.
    // The cue, the selected cell and the layer record must come through, so the old cells have to
    // be kept and not made anew.
    l.grid_create_or_enlarge(3, 6);
    EXPECT_EQ(l.get_elementgrid_size(), wxPoint(3, 6));
    EXPECT_EQ(comments(l), "1 Intro 3 4 5 6");
    EXPECT_EQ(l.active_cue, 3);
    EXPECT_EQ(l.active_item, active);
    EXPECT_EQ(l.get_items_with_layers_triggered_on_column(0).size(), 1u);
    EXPECT_TRUE(places_follow_grid(l));
}

TEST_F(Grid, GoingToStartAndResetStartOneRowListsAtTheirRow)
{
    kvl_playlistcontainer& l = make(2, 1);
    EXPECT_EQ(l.active_cue, 0);
    l.play_func(true);
    EXPECT_FALSE(l.go_first());
    EXPECT_EQ(l.active_cue, 0);
    // Takes the cue off the rows altogether, so that the 0 afterwards can come from nothing but
    // reset.
    l.active_cue = kvl_playlistcontainer::none;
    l.reset();
    EXPECT_EQ(l.active_cue, 0);
}

TEST_F(Grid, TheCellScaleIsHeldToATenthAndOne)
{
    kvl_playlistcontainer& l = make(1, 1);
    // NAN is the case to watch: comparisons such as less-than and greater-than are false for it,
    // so two plain limit checks would let it through. It must end at the lower limit, 0.1.
    const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {0.01f, 0.1f}, {3, 1}, {-2, 0.1f}, {NAN, 0.1f}};
    for (auto [in, out] : cases) {
        l.set_playlistcontainer_itemscale(in);
        EXPECT_FLOAT_EQ(l.itemscale, out) << in;
    }
}

// ---- who keeps a cell alive

TEST_F(Grid, AReplacedCellLivesWhileAHandleHoldsItAndGoesAfter)
{
    kvl_playlistcontainer& l = make(2, 2);
    kvl_wptr<kvl_playlistitem> held = l.get_item_at(1, 1);
    // The counter is shared by the recording cells of the process, so the test looks at how far it
    // rises from here.
    const int gone_before = recording_cell::destroyed;
    l.grid_create_item_at({1, 1}, kvl_plitem_none);
    l.grid_create_item_at({1, 0}, kvl_plitem_none);
    l.before_render_frame();
    // The cell nobody held went; the held one is still there, unchanged.
    EXPECT_EQ(recording_cell::destroyed, gone_before + 1);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->pos, wxPoint(1, 1));
    // Four cells in the grid and the replaced one that is still held.
    EXPECT_EQ(cells_owned_by(l), 5u);

    // Letting go of the handle is not what deletes the cell. It goes after the next grid change
    // and the frame that follows, which brings the count back to 4.
    held.release();
    l.grid_post_alteration(); // the end of any grid change
    l.before_render_frame();
    EXPECT_EQ(recording_cell::destroyed, gone_before + 2);
    EXPECT_EQ(cells_owned_by(l), 4u);
}

// The selection and the layer records hold cells just as a handle does. The first reset therefore
// leaves 12 + 2 = 14 cells, and once both have let go, the second leaves the 12 of the 3x4 grid.
TEST_F(Grid, TheSelectionAndTheRecordsKeepTheirCellsAndAResetFreesTheRest)
{
    kvl_playlistcontainer& l = make(3, 4);
    l.set_active_item_at({2, 3});
    kvl_layer layer;
    l.inform_layer_triggered_by_item(l.get_item_at(1, 0), kvl_wptr<kvl_layer>(&layer));
    l.grid_reset();
    l.before_render_frame();
    // The twelve new cells, the active one and the one with a live layer.
    EXPECT_EQ(cells_owned_by(l), 14u);
    EXPECT_EQ(l.active_item->pos, wxPoint(2, 3));
    l.clear_running_clips();
    l.set_active_item({});
    l.grid_reset();
    l.before_render_frame();
    EXPECT_EQ(cells_owned_by(l), 12u);
}

TEST_F(Grid, AListDeletesOnlyItsOwnCells)
{
    kvl_playlistcontainer& first = make(2, 3);
    kvl_playlistcontainer& second = playlist->create_container();
    const auto first_cells = cells_of(first);
    kvl_wptr<kvl_playlistitem> of_first = first.get_item_at(1, 2);
    kvl_wptr<kvl_playlistitem> left_first = first.get_item_at(0, 0);
    // Takes the old cell out of the first list's grid while left_first still holds it. The first
    // list then owns 2 x 3 + 1 = 7 cells, and clearing the second list must not touch that number.
    first.grid_create_item_at({0, 0}, kvl_plitem_none);

    second.clear();
    EXPECT_EQ(cells_owned_by(second), 0u);
    EXPECT_TRUE(of_first);
    EXPECT_TRUE(left_first) << "a cell that left the first list's grid is still the first list's";
    EXPECT_EQ(cells_owned_by(first), 7u);

    // Destroying the playlist takes every cell of its lists with it.
    playlist.reset();
    EXPECT_FALSE(of_first);
    EXPECT_FALSE(left_first);
    EXPECT_TRUE(kvl_playlistcontainer::created_playlistitems.empty());
}

} // namespace

namespace {

using namespace kvl_playlist_test;

// Both lists share one static shader, so it must outlast the first of them to go and be gone after
// the second.
TEST_F(PlaylistFixture, TheSelectionOutlineShaderComesWithTheFirstListAndGoesWithTheLast)
{
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 64, 64);
    make(1, 1);
    playlist->create_container();
    ASSERT_NE(kvl_playlistcontainer::flurry_line_shader, nullptr);
    EXPECT_TRUE(kvl_playlistcontainer::flurry_line_shader->compiled);
    // The playlist is destroyed while gl is still in scope, because deleting a shader needs a
    // current GL context.
    playlist.reset();
    EXPECT_EQ(kvl_playlistcontainer::flurry_line_shader, nullptr);
}

} // namespace
