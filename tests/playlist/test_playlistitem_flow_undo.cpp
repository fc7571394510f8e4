// Undo and redo of the flow cells through the global undo manager: what one
// edit, a multi-cell edit and a colour change store, what undo and redo give
// back, the history's length, and where a cell's history begins (its
// construction, also under the store lock; for a loaded cell what it read).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flow_fixture.h"
#include "playlist/imgui_panel_scope.h"

namespace kvl_playlist_test {
namespace {

// Makes edits, stores them as steps and then undoes and redoes them through the global manager or
// on the cell itself. The manager and the pending group outlive a test, so TearDown empties both
// before the fixture takes the playlist down; a step left behind would refer to cells of a
// finished test. A history holds the states after each edit, so a change always comes before its
// store.
class FlowUndo : public FlowFixture {
protected:
    void TearDown() override
    {
        undomanager_global_clear();
        kvl_undo_state::pending_group.clear();
        FlowFixture::TearDown();
    }
    // One edit as an editor makes it: the change, then one step.
    template <class T> static void edit(T& cell, const std::function<void(T&)>& change)
    {
        change(cell);
        // Closes the group on return, which makes the stored state a step of its own instead of
        // joining it with the next edit.
        undomanager_undo_group_scope group;
        cell.store_undo_checkpoint(kvl_undo_store_unless_locked);
    }
};

int64_t delay_of(kvl_playlistitem& c)
{
    return dynamic_cast<kvl_playlistitem_advance&>(c).FadeTargetTime;
}

TEST_F(FlowUndo, OneEditUndoesAndRedoesAndSelectsTheCell)
{
    kvl_playlistcontainer& l = make(3, 4);
    auto& a = make_at<kvl_playlistitem_advance>(l, 0, 1, kvl_plitem_advance);
    edit<kvl_playlistitem_advance>(a, [](auto& c) {
        c.FadeTargetTime = 5000;
        c.CondBackforthToken = "Go back";
        c.cell_text = "later";
    });
    // Active cell and selection are emptied so that the checks after the undo can pass only if the
    // undo itself set them.
    l.active_item.release();
    l.selected_items.clear();
    undomanager_global_undo();
    EXPECT_EQ(a.FadeTargetTime, 1000);
    EXPECT_EQ(a.CondBackforthToken, "Go forward");
    EXPECT_EQ(a.cell_text, "");
    EXPECT_EQ(l.active_item.get(), &a);
    EXPECT_TRUE(l.is_item_selected(l.get_item_at(0, 1)));
    // Released again, so the redo has to bring the active cell back by itself.
    l.active_item.release();
    undomanager_global_redo();
    EXPECT_EQ(a.FadeTargetTime, 5000);
    EXPECT_EQ(a.cell_text, "later");
    EXPECT_EQ(l.active_item.get(), &a);
}

TEST_F(FlowUndo, WhereEachKindsHistoryBegins)
{
    struct row {
        const char* what;
        int type;
        bool loaded;  // from an element holding `stored`, then edited once
        std::function<void(kvl_playlistitem&, int)> set; // writes a version
        std::function<int(kvl_playlistitem&)> get;
    };
    const auto set_flag = [](kvl_playlistitem& c, int v) {
        dynamic_cast<kvl_playlistitem_goto_start&>(c).IssuePlayCommand = uint8_t(v);
    };
    const auto get_flag = [](kvl_playlistitem& c) { return int(dynamic_cast<kvl_playlistitem_goto_start&>(c).IssuePlayCommand); };
    // The versions are whole seconds: 1 is stored as 1000 ms, and get_time divides it back to 1.
    const auto set_time = [](kvl_playlistitem& c, int v) {
        dynamic_cast<kvl_playlistitem_cond_time&>(c).CondTimeToken = wxTimeSpan::Milliseconds(v * 1000);
    };
    const auto get_time = [](kvl_playlistitem& c) {
        return int(dynamic_cast<kvl_playlistitem_cond_time&>(c).CondTimeToken.GetMilliseconds().GetValue() / 1000);
    };
    const auto set_amount = [](kvl_playlistitem& c, int v) { dynamic_cast<kvl_playlistitem_advance_base&>(c).CondJumpAmount = v; };
    const auto get_amount = [](kvl_playlistitem& c) { return int(dynamic_cast<kvl_playlistitem_advance_base&>(c).CondJumpAmount); };
    const std::vector<row> rows = {
        {"a new Go to Start ticked once: undo unticks it", kvl_plitem_goto_start, false, set_flag, get_flag},
        {"a loaded Go to Start edited once: undo gives the loaded flag", kvl_plitem_goto_start, true, set_flag,
         get_flag},
        {"a loaded Time Condition edited once: undo gives the loaded time", kvl_plitem_cond_time, true, set_time,
         get_time},
        {"a loaded Date Condition edited once: undo gives the loaded amount", kvl_plitem_cond_date, true, set_amount,
         get_amount},
        {"a loaded Auto Step edited once: undo gives the loaded amount", kvl_plitem_advance, true, set_amount,
         get_amount},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        kvl_playlistcontainer& l = make(3, 4);
        kvl_playlistitem* cell = l.grid_create_item_at(wxPoint(1, 1), t_playlist_item_type(r.type)).get();
        const int before = r.get(*cell);
        if (r.loaded) {
            // The value the file will hold. The edit further down writes 0, so undo must lead from
            // 0 back to this 1.
            r.set(*cell, 1);
            // A new condition or Auto Step already has a jump amount of 1, so in the amount rows
            // it is this text that tells the loaded state from the one at construction.
            cell->cell_text = "from the file";
            TiXmlElement column("PlaylistContainerCol");
            cell->save(column);
            // From here cell is a second cell at (2, 2), fresh from construction; the saved one
            // stays at (1, 1).
            cell = l.grid_create_item_at(wxPoint(2, 2), t_playlist_item_type(r.type)).get();
            {
                // Held for the load alone. If it lasted until the edit below, that edit would
                // store no state and there would be nothing to undo.
                kvl_undo_store_lock loading; // as the playlist reader holds it
                cell->load(*column.FirstChildElement(), 0);
            }
        }
        r.set(*cell, 0);
        cell->post_edit_base_item();
        // The edit has only added to the open group; closing it makes the step that the global
        // undo takes back.
        undomanager_close_undo_group();
        undomanager_global_undo();
        EXPECT_EQ(r.get(*cell), r.loaded ? 1 : before);
        if (r.loaded)
            EXPECT_EQ(cell->cell_text, "from the file");
        undomanager_global_redo();
        EXPECT_EQ(r.get(*cell), 0);
        playlist.reset();
        // The manager is shared by the rows, so this row's steps must not be there for the next
        // one to undo.
        undomanager_global_clear();
    }
}

TEST_F(FlowUndo, SeveralCellsStoreTheirOwnStatesAndUndoTogether)
{
    kvl_playlistcontainer& l = make(4, 4);
    auto& a = make_at<kvl_playlistitem_advance>(l, 0, 1, kvl_plitem_advance);
    auto& b = make_at<kvl_playlistitem_advance>(l, 1, 1, kvl_plitem_advance);
    auto& d = make_at<kvl_playlistitem_cond_date>(l, 2, 1, kvl_plitem_cond_date);
    auto& g = make_at<kvl_playlistitem_goto_start>(l, 3, 1, kvl_plitem_goto_start);
    // The empty handle at the end stands for a selected cell that is gone; storing has to pass
    // over it.
    l.selected_items = {l.get_item_at(0, 1), l.get_item_at(1, 1), l.get_item_at(2, 1), l.get_item_at(3, 1),
                        kvl_wptr<kvl_playlistitem>()};
    // The colour menu writes every selected cell and asks each to store.
    for (kvl_playlistitem* c : std::vector<kvl_playlistitem*>{&a, &b, &d, &g}) {
        c->cell_color = glcolor(1, 0, 0, 1);
        // Every cell adds its state to the group still open, so the four colours become one step.
        // The amounts are still 1 in these states.
        c->post_edit_base_item();
    }
    a.CondJumpAmount = b.CondJumpAmount = d.CondJumpAmount = 7;
    {
        // Opened and left at once: the end of the scope closes the group, so the amounts stored
        // next form a second step.
        undomanager_undo_group_scope closes_the_colours;
    }
    // The Go to Start cell is left out, as it has no jump amount.
    for (kvl_playlistitem_advance_base* c : std::vector<kvl_playlistitem_advance_base*>{&a, &b, &d})
        c->post_edit_base_item();
    undomanager_close_undo_group();

    const glcolor red(1, 0, 0, 1);
    const auto is_red = [&](kvl_playlistitem* c) { return c->cell_color.r == red.r && c->cell_color.g == red.g; };
    // Takes back the newer step: the amounts go from 7 to 1, and the states stored with the
    // colours are red already.
    undomanager_global_undo();
    for (kvl_playlistitem_advance_base* c : std::vector<kvl_playlistitem_advance_base*>{&a, &b, &d}) {
        EXPECT_EQ(c->CondJumpAmount, 1) << "the three amounts go back together";
        EXPECT_TRUE(is_red(c)) << "the colour step stays";
    }
    undomanager_global_undo();
    for (kvl_playlistitem* c : std::vector<kvl_playlistitem*>{&a, &b, &d, &g})
        EXPECT_FALSE(is_red(c)) << "every colour came back, the Go to Start's too";
    EXPECT_EQ(g.cell_color.g, kvl_playlistitem_configured_colour(kvl_plitem_goto_start).g);
}

TEST_F(FlowUndo, HistoryLengthAndTheCursor)
{
    kvl_playlistcontainer& l = make(2, 4);
    auto& a = make_at<kvl_playlistitem_advance>(l, 0, 1, kvl_plitem_advance);
    // The construction state and 25 edits would be 26 states. The history keeps 25, so the 1000
    // from construction falls out and 1001 to 1025 remain.
    for (int i = 1; i <= 25; ++i)
        edit<kvl_playlistitem_advance>(a, [i](auto& c) { c.FadeTargetTime = 1000 + i; });
    EXPECT_EQ(a.history.size(), 25u) << "the 25th edit dropped the first state";
    // More undos than there are states: 24 lead from 1025 to 1001, and the other six must change
    // nothing.
    for (int i = 0; i < 30; ++i)
        a.widget_undo();
    EXPECT_EQ(a.FadeTargetTime, 1001) << "24 undos reach the state after the first edit, no further";
    a.widget_redo();
    EXPECT_EQ(a.FadeTargetTime, 1002) << "redo moves on from where the cursor stands";
    // The cursor goes from 1002 to 1001, then with two redos over 1002 to 1003.
    a.widget_undo();
    a.widget_redo();
    a.widget_redo();
    EXPECT_EQ(a.FadeTargetTime, 1003);
    // Stored behind 1003, where the cursor stands, in place of 1004 to 1025. The redo after it
    // therefore finds nothing newer than 42, and an undo leads to 1003.
    edit<kvl_playlistitem_advance>(a, [](auto& c) { c.FadeTargetTime = 42; });
    a.widget_redo();
    EXPECT_EQ(a.FadeTargetTime, 42) << "an edit after undos drops the newer states";
    a.widget_undo();
    EXPECT_EQ(a.FadeTargetTime, 1003);
}

TEST_F(FlowUndo, CellsMadeUnderTheStoreLockGetTheirFirstState)
{
    kvl_playlistcontainer& l = make(4, 4);
    // Held for the whole test, so the first state has to be stored in spite of it. Without that
    // state the first edit of a loaded cell would have nothing to go back to.
    kvl_undo_store_lock lock;
    for (int type : {int(kvl_plitem_advance), int(kvl_plitem_cond_time), int(kvl_plitem_cond_date),
                     int(kvl_plitem_goto_start)}) {
        SCOPED_TRACE(type);
        // The remainder keeps the column within the four of this container, whatever the number of
        // the kind.
        kvl_playlistitem* cell = l.grid_create_item_at(wxPoint(type % 4, 2), t_playlist_item_type(type)).get();
        // Stays 0 if none of the casts below matches, so an unexpected kind fails the check. The
        // history is read through the concrete kinds, hence one cast for each.
        size_t states = 0;
        if (auto* a = dynamic_cast<kvl_playlistitem_advance*>(cell))
            states = a->history.size();
        if (auto* t = dynamic_cast<kvl_playlistitem_cond_time*>(cell))
            states = t->history.size();
        if (auto* d = dynamic_cast<kvl_playlistitem_cond_date*>(cell))
            states = d->history.size();
        if (auto* g = dynamic_cast<kvl_playlistitem_goto_start*>(cell))
            states = g->history.size();
        EXPECT_EQ(states, 1u);
    }
    // The first states go into the cells' own histories and not into the group, or the next closed
    // group would contain the making of these cells.
    EXPECT_TRUE(kvl_undo_state::pending_group.empty()) << "making a cell is no undo step";
}

} // namespace
} // namespace kvl_playlist_test
