// The playlist's undo of whole-grid snapshots on lists of recording cells:
// undo puts back the very cell objects with their comments, selection and
// active cell; it is refused while the editor shows another tab (redo is
// not); the switch turns checkpoints off; putting a state back stores none;
// and a list added after a checkpoint keeps what it holds.
#include <gtest/gtest.h>

#include <stdexcept>

#include "playlist_fixture.h"

namespace kvl_playlist_test {
namespace {

class PlaylistUndo : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        // The hook reads the member each time it is asked, so a test can switch tabs by setting
        // showing. It captures this and must be taken out before the fixture goes.
        kvl_playlist::services.playlist_showing = [this] { return showing; };
    }
    void TearDown() override
    {
        kvl_playlist::services = kvl_playlist_services();
        PlaylistFixture::TearDown();
        // The undo manager and the pending group are shared by the whole process. They are cleared
        // after the playlist has gone, so nothing recorded up to its end reaches the next test.
        undomanager_global_clear();
        kvl_undo_state::pending_group.clear();
    }
    // True while the group of pending undo entries holds this playlist. Objects are compared by
    // address, so entries of other widgets do not count.
    bool playlist_stored() const
    {
        for (const auto& [id, w] : kvl_undo_state::pending_group)
            if (w.get() == playlist.get())
                return true;
        return false;
    }
    bool showing = true;
};

TEST_F(PlaylistUndo, InsertingACueAndUndoingGivesBackTheSameCells)
{
    kvl_playlistcontainer& l = make(2, 3);
    l.cuecomments[1]->setText("Middle");
    l.cuecomments[2]->row_color = glcolor(1, 0, 0, 1);
    l.set_active_item_at({0, 2});
    l.select_item(l.get_item_at(1, 1));
    cell(l, 1, 2).duration = 1234;
    // Remembers the cells by identity. layout() then names each one by the place it had here and
    // calls a cell it does not know new, which tells a restored object from a copy.
    const auto old = cells_of(l);
    const std::string before = layout(l, old);
    playlist->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);

    // Inserts a row before cue 1 and stores a checkpoint of its own, so together with the one
    // above the history holds two.
    l.grid_alter({0, 1}, 1, 1, 0);
    ASSERT_EQ(layout(l, old), "0,0 new 0,1 0,2 | 1,0 new 1,1 1,2");
    ASSERT_EQ(playlist->history.size(), 2u);
    // Cue and pause are changed after the checkpoint so that the checks can show undo rewinding
    // the list and ending the pause.
    l.set_active_cue(3, 0);
    playlist->pause_func();

    playlist->widget_undo();
    EXPECT_EQ(layout(l, old), before);
    EXPECT_TRUE(places_follow_grid(l));
    EXPECT_EQ(comments(l), "1 Middle 3");
    EXPECT_EQ(l.cuecomments[2]->row_color.to_string(), glcolor(1, 0, 0, 1).to_string());
    EXPECT_EQ(cell(l, 1, 2).duration, 1234) << "the cell object itself, with its settings";
    ASSERT_TRUE(l.active_item);
    EXPECT_EQ(l.active_item->pos, wxPoint(0, 2));
    EXPECT_TRUE(l.is_item_selected(l.get_item_at(1, 1)));
    EXPECT_EQ(playlist->active_list, 0);
    EXPECT_EQ(l.active_cue, 0) << "rewound";
    EXPECT_FALSE(playlist->paused);
    EXPECT_EQ(playlist->history.size(), 2u) << "putting it back stored nothing";
    EXPECT_FALSE(undomanager_global_store_lock_active());

    playlist->widget_redo();
    // The expected text is the one seen after the insertion, so redo brings the added row back in
    // the same place.
    EXPECT_EQ(layout(l, old), "0,0 new 0,1 0,2 | 1,0 new 1,1 1,2");
}

TEST_F(PlaylistUndo, AKindChangeIsUndoneWithTheOldCellObject)
{
    kvl_playlistcontainer& l = make(2, 2);
    recording_cell& old = cell(l, 1, 1);
    old.duration = 77;
    playlist->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    kvl_playlistitem::playlistitem_set_type_on_singular({1, 1}, l, kvl_plitem_trigger);
    ASSERT_EQ(l.get_item_at(1, 1)->item_type, kvl_plitem_trigger);
    // The old cell is no longer in the grid and would be released here if nothing else held it.
    // The checkpoint does, so the reference stays valid and undo can put the same object back.
    l.release_unreferenced_cells();

    playlist->widget_undo();
    EXPECT_EQ(l.get_item_at(1, 1).get(), &old);
    EXPECT_EQ(old.duration, 77);
}

TEST_F(PlaylistUndo, UndoWaitsForThePlaylistTabRedoDoesNot)
{
    kvl_playlistcontainer& l = make(1, 2);
    const auto old = cells_of(l);
    playlist->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    l.grid_alter({0, 0}, 1, 1, 0);
    const std::string changed = layout(l, old);

    showing = false;
    // The refused undo must not use up its step: the same call succeeds once the tab is showing
    // again.
    playlist->widget_undo();
    EXPECT_EQ(layout(l, old), changed);
    showing = true;
    playlist->widget_undo();
    EXPECT_EQ(layout(l, old), "0,0 0,1");
    showing = false;
    playlist->widget_redo();
    EXPECT_EQ(layout(l, old), changed);
}

TEST_F(PlaylistUndo, TheSwitchOffStoresNoCheckpoint)
{
    kvl_playlistcontainer& l = make(1, 2);
    conf->setBool("/windows/misc/playlistgrid", "checkbox_playlist_undo", false);
    l.grid_alter({0, 0}, 1, 1, 0);
    // The switch outranks the request: even the mode that always stores leaves nothing behind.
    playlist->trigger_undo_checkpoint_creation(kvl_undo_store_always);
    EXPECT_TRUE(playlist->history.empty());
    EXPECT_FALSE(playlist_stored());
    conf->setBool("/windows/misc/playlistgrid", "checkbox_playlist_undo", true);
    l.grid_alter({0, 0}, 1, 1, 0);
    // Only the change made since the switch came back on is counted. The same playlist obeys both
    // settings, so the switch is read at each checkpoint and not once at construction.
    EXPECT_EQ(playlist->history.size(), 1u);
    EXPECT_TRUE(playlist_stored());
}

TEST_F(PlaylistUndo, PuttingAStateBackStoresNothingAndReleasesTheLockOnAFault)
{
    kvl_playlistcontainer& l = make(1, 2);
    kvl_playlist::t_states states = playlist->get_state();
    // Emptied so that an entry found afterwards could only come from put_state.
    kvl_undo_state::pending_group.clear();
    playlist->put_state(states);
    EXPECT_TRUE(playlist->history.empty());
    EXPECT_FALSE(playlist_stored());

    // More comment texts than the list has rows.
    states[0].cue_texts.push_back("extra");
    EXPECT_THROW(playlist->put_state(states), std::out_of_range);
    // The lock is held while a state is put back and has to be released when the exception passes
    // through. Left on, it would suppress later checkpoints.
    EXPECT_FALSE(undomanager_global_store_lock_active());
}

TEST_F(PlaylistUndo, AListAddedAfterTheCheckpointKeepsWhatItHolds)
{
    kvl_playlistcontainer& first = make(1, 2);
    playlist->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);
    kvl_playlistcontainer& second = playlist->create_container();
    second.cuecomments[0]->setText("Second");
    first.cuecomments[0]->setText("Changed");
    // Undo steps back from this checkpoint to the first one, which knows a single list. The first
    // list gets its old text back; the second has no saved state there and is left alone.
    playlist->trigger_undo_checkpoint_creation(kvl_undo_store_unless_locked);

    playlist->widget_undo();
    EXPECT_EQ(comments(first), "1 2");
    EXPECT_EQ(comments(second), "Second 2");
}

} // namespace
} // namespace kvl_playlist_test
