// The edit history the output cells share, one table over their kinds: the
// first edit of a new or a loaded cell undone, undo then an edit dropping the
// redo, the undo_steps bound, a checkpoint under the store lock, the restored
// cell selected, and one edit of a multi-selection as one step of each cell.
// A cell's state is compared as its saved element, so every setting and the
// common part count.
#include "output_cells_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistitem_send_midi.h"
#include "playlist/kvl_playlistitem_send_osc.h"
#include "playlist/kvl_playlistitem_shutdown.h"
#include "playlist/kvl_playlistitem_sys_command.h"
#include "support/kvl_test_imgui.h"

namespace {

using plcell_test::printed_without_place;

struct history_kind {
    const char* name;
    t_playlist_item_type type;
    // Gives the cell's setting its n-th value, as a panel field would.
    std::function<void(kvl_playlistitem&, int n)> set;
    // The same edit through the panel, to every selected cell.
    std::function<void(imgui_panel_scope&, int n)> set_selected;
};

// A kind's row: one setting of its settings record and a distinct value per n.
template <class Data, class V>
history_kind kind_row(const char* name, t_playlist_item_type type, V Data::*member, V (*value)(int))
{
    return {name, type,
            [member, value](kvl_playlistitem& c, int n) { dynamic_cast<Data&>(c).*member = value(n); },
            [member, value](imgui_panel_scope& s, int n) { s.update_values(member, value(n)); }};
}

const std::vector<history_kind>& kinds()
{
    static const std::vector<history_kind> rows = {
        kind_row(
            "send MIDI", kvl_plitem_send_midi, &t_playlistitem_send_midi_data::MIDIValue,
            +[](int n) { return int64_t(n); }),
        kind_row(
            "send OSC", kvl_plitem_send_osc, &t_playlistitem_send_osc_state_data::ValueString,
            +[](int n) { return wxString::Format("i,%d,s,v%d", n, n); }),
        kind_row(
            "system command", kvl_plitem_sys_command, &t_playlistitem_sys_command_data::SystemCommandExecutable,
            +[](int n) { return wxString::Format("echo %d", n); }),
        kind_row(
            "shutdown", kvl_plitem_shutdown, &t_playlistitem_shutdown_data::SoftwareShutdown,
            +[](int n) { return int32_t(1000 + n); }),
    };
    return rows;
}

class OutputHistory : public plcell_test::output_cells {
protected:
    kvl_playlistitem& cell(const history_kind& k, wxPoint p = {1, 2})
    {
        return *list->grid_create_item_at(p, k.type);
    }
    // A finished edit in the panel: the n-th value and a cell text of its own.
    void edit(const history_kind& k, kvl_playlistitem& c, int n)
    {
        k.set(c, n);
        c.cell_text = wxString::Format("edit %d", n);
        c.post_edit_base_item();
    }
    // The label shown is written too: brought up to date first, as a drawn cell is.
    std::string state(kvl_playlistitem& c)
    {
        c.set_playlist_item_text();
        return printed_without_place(saved(c));
    }
    // Whether the cell waits in the undo manager's next step.
    static bool pending(kvl_playlistitem& c)
    {
        for (const auto& [id, h] : kvl_undo_state::pending_group)
            if (h.get() == &c)
                return true;
        return false;
    }
    void global_undo()
    {
        undomanager_close_undo_group();
        undomanager_global_undo();
    }
};

TEST_F(OutputHistory, TheFirstEditOfANewOrALoadedCellIsUndoneToItsStateAsMadeOrRead)
{
    for (const history_kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        kvl_playlistitem& fresh = cell(k);
        const std::string made = state(fresh);
        edit(k, fresh, 1);
        const std::string edited = state(fresh);
        ASSERT_NE(edited, made);
        global_undo();
        EXPECT_EQ(state(fresh), made) << "the first edit is an undo step that restores";
        undomanager_global_redo();
        EXPECT_EQ(state(fresh), edited);

        // A cell read from a file goes back to what it read, not to the defaults.
        k.set(fresh, 5);
        TiXmlElement file = saved(fresh);
        kvl_playlistitem& loaded = cell(k, {2, 2});
        loaded.load(file, 0);
        const std::string read = state(loaded);
        edit(k, loaded, 6);
        global_undo();
        EXPECT_EQ(state(loaded), read);
        undomanager_global_clear();
    }
}

TEST_F(OutputHistory, AnEditAfterAnUndoDropsTheUndoneState)
{
    for (const history_kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        kvl_playlistitem& c = cell(k);
        const std::string made = state(c);
        edit(k, c, 1);
        const std::string one = state(c);
        edit(k, c, 2);
        c.widget_undo();
        EXPECT_EQ(state(c), one);
        edit(k, c, 3);
        const std::string three = state(c);
        c.widget_redo();
        EXPECT_EQ(state(c), three) << "nothing left to redo";
        c.widget_undo();
        EXPECT_EQ(state(c), one) << "the state the undo left stays";
        c.widget_undo();
        EXPECT_EQ(state(c), made);
        c.widget_undo();
        EXPECT_EQ(state(c), made) << "nothing older";
    }
}

TEST_F(OutputHistory, UndoStepsBoundTheHistoryNewestFirst)
{
    (*conf)->setLong("/performance/", "undo_steps", 25);
    for (const history_kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        kvl_playlistitem& c = cell(k);
        std::vector<std::string> states{state(c)};
        for (int n = 1; n <= 30; ++n) {
            edit(k, c, n);
            states.push_back(state(c));
        }
        // The 25 newest of the 31 states: back to the one of edit 6, no further.
        for (int n = 29; n >= 6; --n) {
            c.widget_undo();
            ASSERT_EQ(state(c), states[size_t(n)]) << n;
        }
        c.widget_undo();
        EXPECT_EQ(state(c), states[6]);
    }
}

TEST_F(OutputHistory, ACheckpointUnderTheStoreLockStoresNothingAndUndoSelectsTheCell)
{
    for (const history_kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        kvl_playlistitem& c = cell(k);
        const std::string made = state(c);
        {
            kvl_undo_store_lock lock;
            edit(k, c, 1);
        }
        EXPECT_FALSE(pending(c)) << "no undo step for the manager";
        edit(k, c, 2);
        const std::string two = state(c);
        list->set_active_item_at(wxPoint(0, 0));
        undomanager_close_undo_group();
        const size_t steps = kvl_undo_state::undo_stack.size();
        undomanager_global_undo();
        EXPECT_EQ(state(c), made) << "the edit under the lock left no state in between";
        EXPECT_EQ(list->active_item.get(), &c) << "the restored cell is the one shown";
        EXPECT_FALSE(pending(c)) << "putting the state back stored none";
        EXPECT_EQ(kvl_undo_state::undo_stack.size(), steps - 1);
        undomanager_global_redo();
        EXPECT_EQ(state(c), two);
        undomanager_global_clear();
    }
}

class OutputHistoryPanel : public OutputHistory {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs the toolkit as a GUI application");
        OutputHistory::SetUp();
        ASSERT_TRUE(imgui.start_without_gl());
        imgui_panel_scope::some_edit_flag = false;
    }
    void TearDown() override
    {
        imgui.stop();
        OutputHistory::TearDown();
    }
    // One frame of the panel's scope around `body`.
    void frame(const std::function<void(imgui_panel_scope&)>& body)
    {
        kvl_test::feed_pointer(ImVec2(0, 0), false);
        ImGui::NewFrame();
        {
            imgui_panel_scope scope(list.get());
            body(scope);
        }
        ImGui::Render();
    }
    kvl_test::imgui_scope imgui;
};

TEST_F(OutputHistoryPanel, AnEditOfSeveralSelectedCellsIsOneStepOfEach)
{
    for (const history_kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        kvl_playlistitem& a = cell(k, {0, 1});
        kvl_playlistitem& b = cell(k, {1, 1});
        // A cell of another kind in the selection keeps its state.
        kvl_playlistitem& other = cell(kinds()[&k == &kinds()[0] ? 1 : 0], {2, 1});
        const std::string a0 = state(a), b0 = state(b), other0 = state(other);
        select({{0, 1}, {1, 1}, {2, 1}});
        frame([&](imgui_panel_scope& s) { k.set_selected(s, 7); });
        bool single = true;
        frame([&](imgui_panel_scope& s) { single = s.should_undo(); });
        EXPECT_FALSE(single) << "the cells stored their own checkpoints";
        const std::string a7 = state(a), b7 = state(b);
        EXPECT_NE(a7, a0);
        EXPECT_NE(b7, b0);
        global_undo();
        EXPECT_EQ(state(a), a0);
        EXPECT_EQ(state(b), b0);
        EXPECT_EQ(state(other), other0);
        undomanager_global_redo();
        EXPECT_EQ(state(a), a7);
        EXPECT_EQ(state(b), b7);
        undomanager_global_clear();
    }
}

} // namespace
