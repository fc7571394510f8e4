// Global undo: groups per scope across several widgets, redo dropped by a new
// checkpoint, the undo_steps cap, the store lock, and groups whose widgets
// were deleted.
#include "widgets/kvl_undo.h"

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "widgets/kvl_widgetregistry.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

using namespace kvl_undo_state;

namespace {

// A widget whose whole state is one number; every change stores a checkpoint.
class doc : public kvl_widget, public kvl_undoable<int> {
public:
    // Stores the starting value as the first checkpoint, so that the first change has something to
    // step back to. The unregistered behaviour puts the state in the history without adding the
    // widget to `pending_group`; otherwise each `make()` would leave an entry there and upset the
    // group counts.
    explicit doc(int initial = 0) : state(initial)
    {
        store_undo_checkpoint(kvl_undo_store_always_unregistered);
    }
    kvl_wtype getType() override { return kvl_wt::panel; }

    int get_state() override { return state; }
    void put_state(int s) override
    {
        // Throws before `state` is assigned, so a failed step leaves the old value in place.
        if (throw_on_put)
            throw std::runtime_error("put_state failed");
        state = s;
        // Widgets react to their own changes; under the store lock this records nothing.
        store_undo_checkpoint(kvl_undo_store_unless_locked);
    }
    // Collects the states the history gives up, in the order they go, whether the step cap or a
    // new checkpoint after an undo pushed them out.
    void on_delete_state(int s) override { dropped.push_back(s); }
    // With `handle_steps` false the widget refuses global steps, while direct calls to `undo()`
    // and `redo()` do not look at this flag.
    bool would_handle_undo() override { return handle_steps; }
    bool would_handle_redo() override { return handle_steps; }
    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }

    // The value must be set before the checkpoint is stored, because the history takes the current
    // state: after `change(5)` its front is 5. The previous value is already there from the
    // checkpoint before.
    void change(int v, t_lockbehaviour lb = kvl_undo_store_unless_locked)
    {
        state = v;
        store_undo_checkpoint(lb);
    }

    int state;
    bool throw_on_put = false;
    bool handle_steps = true;
    std::vector<int> dropped;
};

// An undoable that is no widget.
class loose : public kvl_undoable<int> {
public:
    int get_state() override { return 7; }
    void put_state(int) override {}
};

// The undo state is global to the process, so groups, a pending change or a held lock would
// otherwise carry over from one test to the next.
void reset_undo_state()
{
    undo_stack.clear();
    redo_stack.clear();
    pending_group.clear();
    current_checkbehaviour = kvl_undo_check_all_alive;
    // Set directly instead of through matching unlock calls, since a failed ASSERT can leave a
    // test while it still holds the lock.
    store_lock_count = 0;
}

// Gives each test its own settings, widget registry and empty undo state. Widgets from `make()`
// belong to `owned` until `destroy()` takes them out.
class Undo : public ::testing::Test {
protected:
    // The settings and the registry have to be in place before the test body makes its first
    // widget, whose constructor already stores a checkpoint.
    void SetUp() override
    {
        conf.emplace();
        reg = new kvl_widgetregistry;
        services.set(kvl_widget::mr, reg);
        reset_undo_state();
    }
    void TearDown() override
    {
        // The groups let go of their widget handles first; then the widgets are deleted while the
        // registry still exists, and the registry goes after them.
        reset_undo_state();
        for (auto* w : owned)
            delete w;
        owned.clear();
        reg->clear_widgets_marked_for_deletion();
        delete reg;
        services.restore();
        conf.reset();
    }
    doc* make(int initial = 0)
    {
        doc* w = new doc(initial);
        owned.insert(w);
        return w;
    }
    // Deleted through the registry, as the framework does it.
    void destroy(doc* w)
    {
        // Taken out of `owned` first, or `TearDown` would delete the same widget a second time.
        owned.erase(w);
        reg->delete_orphaned_widget(kvl_wptr<kvl_widget>(w));
        reg->clear_widgets_marked_for_deletion();
    }
    // Call this before `make()` if the cap should also apply to the checkpoint stored by the
    // constructor.
    void set_undo_steps(int64_t n) { (*conf)->setLong("/performance/", "undo_steps", n); }

    kvl_test::temp_home home;
    // Held for the whole test, so settings made here are the ones the code reads.
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    kvl_widgetregistry* reg = nullptr;
    kvl_test::services services;
    std::set<kvl_widget*> owned;
};

} // namespace

TEST_F(Undo, GroupAcrossSeveralWidgetsUndoesAndRedoesTogether)
{
    doc* a = make(0);
    doc* b = make(10);
    doc* untouched = make(50);
    {
        // The group is closed when the scope object is destroyed, so the checks on `undo_stack`
        // have to come after the block.
        undomanager_undo_group_scope scope;
        a->change(1);
        b->change(11);
    }
    ASSERT_EQ(undo_stack.size(), 1u);
    // `untouched` is missing from the group because its one checkpoint was stored unregistered.
    EXPECT_EQ(undo_stack.back().widgets.size(), 2u);

    undomanager_global_undo();
    EXPECT_EQ(a->state, 0);
    EXPECT_EQ(b->state, 10);
    EXPECT_EQ(untouched->state, 50);
    // put_state stored nothing under the lock, and the lock is free again.
    EXPECT_TRUE(pending_group.empty());
    EXPECT_FALSE(undomanager_global_store_lock_active());
    EXPECT_EQ(undo_stack.size(), 0u);
    EXPECT_EQ(redo_stack.size(), 1u);
    EXPECT_FALSE(wxIsBusy());

    undomanager_global_redo();
    EXPECT_EQ(a->state, 1);
    EXPECT_EQ(b->state, 11);
    EXPECT_EQ(undo_stack.size(), 1u);
    EXPECT_EQ(redo_stack.size(), 0u);
}

TEST_F(Undo, NothingToUndoOrRedoChangesNothing)
{
    doc* a = make(3);
    undomanager_global_undo();
    undomanager_global_redo();
    a->undo();
    a->redo();
    EXPECT_EQ(a->state, 3);
    // The one entry is the state from the constructor. Cursor 0 is the newest state, and with a
    // single entry there is nothing older or newer to step to.
    EXPECT_EQ(a->history.size(), 1u);
    EXPECT_EQ(a->undo_cursor, 0);
    EXPECT_TRUE(undo_stack.empty());
    EXPECT_TRUE(redo_stack.empty());
}

TEST_F(Undo, ChangeOutsideAnyScopeWaitsForTheNextScope)
{
    doc* a = make(0);
    a->change(1);
    EXPECT_TRUE(undo_stack.empty());
    EXPECT_EQ(pending_group.size(), 1u);
    undomanager_global_undo(); // the pending change is no group yet
    EXPECT_EQ(a->state, 1);

    {
        // Its opening already closes the pending group.
        undomanager_undo_group_scope opened_only;
    }
    // One group, not two: the scope's end found nothing newly gathered and added no empty group.
    ASSERT_EQ(undo_stack.size(), 1u);
    undomanager_global_undo();
    EXPECT_EQ(a->state, 0);
}

TEST_F(Undo, NewCheckpointAfterUndoDropsRedo)
{
    doc* a = make(0);
    for (int v : {1, 2}) {
        undomanager_undo_group_scope scope;
        a->change(v);
    }
    undomanager_global_undo();
    ASSERT_EQ(a->state, 1);
    ASSERT_EQ(redo_stack.size(), 1u);

    {
        undomanager_undo_group_scope scope;
        a->change(5);
    }
    EXPECT_TRUE(redo_stack.empty());
    EXPECT_EQ(a->dropped, std::vector<int>{2}); // the widget's own redo state went
    // The history runs from newest to oldest. It was {2, 1, 0} with the undo standing on 1; the
    // store removed the newer 2 and put 5 in front.
    EXPECT_EQ(a->history, (std::deque<int>{5, 1, 0}));
    EXPECT_EQ(a->undo_cursor, 0);

    undomanager_global_redo();
    a->redo();
    EXPECT_EQ(a->state, 5);

    undomanager_global_undo();
    EXPECT_EQ(a->state, 1);
    undomanager_global_undo();
    EXPECT_EQ(a->state, 0);
}

TEST_F(Undo, TwoStoresInOneScopeAreOneStep)
{
    doc* a = make(0);
    {
        undomanager_undo_group_scope scope;
        a->change(1);
        a->change(2);
    }
    ASSERT_EQ(undo_stack.size(), 1u);
    // The second store finds the widget already in the group and adds no second entry, although
    // the widget's own history grew by two, to {2, 1, 0}.
    EXPECT_EQ(undo_stack.back().widgets.size(), 1u);
    undomanager_global_undo();
    EXPECT_EQ(a->state, 1); // one state back, not to the start of the scope
}

TEST_F(Undo, HistoryFollowsTheUndoStepsSetting)
{
    struct row {
        int64_t setting;
        size_t kept; // after the initial state and 30 changes
    };
    // Each run produces 31 states, 0 to 30. A cap of 25 keeps 30 down to 6 and drops 0 to 5; a cap
    // of 0 keeps nothing, not even the initial state; -1 sets no limit here.
    for (const row& r : {row{25, 25}, row{1, 1}, row{0, 0}, row{-1, 31}}) {
        SCOPED_TRACE(r.setting);
        set_undo_steps(r.setting);
        doc* a = make(0);
        for (int v = 1; v <= 30; ++v)
            a->change(v);
        EXPECT_EQ(a->history.size(), r.kept);
        // Every state is either still in the history or was reported through `on_delete_state`, so
        // the two sizes add up to 31.
        EXPECT_EQ(a->dropped.size(), 31 - r.kept);
        if (r.kept > 0) {
            EXPECT_EQ(a->history.front(), 30);
            EXPECT_EQ(a->history.back(), static_cast<int>(31 - r.kept));
        }
    }
}

TEST_F(Undo, ExhaustedWidgetStaysWhileOlderGroupsUndoTheOthers)
{
    set_undo_steps(25);
    doc* a = make(0);
    doc* b = make(100);
    for (int v = 1; v <= 30; ++v) {
        undomanager_undo_group_scope scope;
        a->change(v);
        if (v == 1)
            b->change(101);
    }
    // The cap limits each widget's history, not the number of groups, so 30 groups remain while
    // `a` holds just the 25 states 30 to 6.
    ASSERT_EQ(undo_stack.size(), 30u);
    for (int i = 0; i < 24; ++i)
        undomanager_global_undo();
    EXPECT_EQ(a->state, 6); // 24 steps back through 25 states
    // These are the groups of v = 6 down to 2. Each is used up although `a` has no older state
    // left, which leaves the v = 1 group that also holds `b`.
    for (int i = 0; i < 5; ++i)
        undomanager_global_undo();
    EXPECT_EQ(a->state, 6);
    EXPECT_EQ(b->state, 101);
    undomanager_global_undo(); // the oldest group: only b can still step
    EXPECT_EQ(a->state, 6);
    EXPECT_EQ(b->state, 100);
    EXPECT_TRUE(undo_stack.empty());
}

TEST_F(Undo, LoweredSettingDropsOneStatePerStore)
{
    set_undo_steps(25);
    doc* a = make(0);
    for (int v = 1; v <= 9; ++v)
        a->change(v);
    ASSERT_EQ(a->history.size(), 10u);
    set_undo_steps(3);
    a->change(10);
    // The store adds 10 and drops the single oldest state, 0, so the length stays at 10 instead of
    // falling to the new cap of 3.
    EXPECT_EQ(a->history.size(), 10u);
    EXPECT_EQ(a->dropped, std::vector<int>{0});
    a->change(11);
    EXPECT_EQ(a->dropped, (std::vector<int>{0, 1}));
}

TEST_F(Undo, StoreLockNestsAndDecidesByBehaviour)
{
    doc* a = make(0);
    undomanager_set_global_store_lock_active(true);
    undomanager_set_global_store_lock_active(true);
    // The lock is a count, not a flag: two calls with true and one with false leave it at 1.
    undomanager_set_global_store_lock_active(false);
    ASSERT_TRUE(undomanager_global_store_lock_active()); // one true still unmatched

    a->change(1, kvl_undo_store_unless_locked);
    EXPECT_EQ(a->history.size(), 1u);
    EXPECT_TRUE(pending_group.empty());

    // This behaviour ignores the lock for the widget's history but leaves the group alone, while
    // `kvl_undo_store_always` below does both.
    a->change(2, kvl_undo_store_always_unregistered);
    EXPECT_EQ(a->history.size(), 2u);
    EXPECT_TRUE(pending_group.empty());

    a->change(3, kvl_undo_store_always);
    EXPECT_EQ(a->history.size(), 3u);
    EXPECT_EQ(pending_group.size(), 1u);

    undomanager_set_global_store_lock_active(false);
    EXPECT_FALSE(undomanager_global_store_lock_active());
    a->change(4);
    // The 1 is absent because its store was refused under the lock, even though the widget's state
    // did change to it.
    EXPECT_EQ(a->history, (std::deque<int>{4, 3, 2, 0}));
}

TEST_F(Undo, StoreEmptiesTheRedoStackEvenForAKnownWidget)
{
    doc* a = make(0);
    {
        undomanager_undo_group_scope scope;
        a->change(1);
    }
    undomanager_global_undo();
    ASSERT_EQ(redo_stack.size(), 1u);
    // Calls the group bookkeeping directly, without a checkpoint of the widget. The repeated call
    // leaves a single entry for `a`.
    undomanager_global_store(kvl_wptr<kvl_widget>(a));
    undomanager_global_store(kvl_wptr<kvl_widget>(a));
    EXPECT_TRUE(redo_stack.empty());
    EXPECT_EQ(pending_group.size(), 1u);
}

TEST_F(Undo, GroupWithADeletedWidgetIsDiscardedAndTheOlderOneUndone)
{
    doc* a = make(0);
    doc* b = make(0);
    doc* c = make(0);
    {
        undomanager_undo_group_scope scope;
        a->change(1);
    }
    {
        undomanager_undo_group_scope scope;
        b->change(1);
        c->change(1);
    }
    destroy(c);
    // One call handles both groups: the newer one fails the check that all its widgets are alive
    // and is dropped without reaching the redo stack, then `a`'s group is undone.
    undomanager_global_undo();
    EXPECT_EQ(b->state, 1); // its group went with c
    EXPECT_EQ(a->state, 0);
    EXPECT_TRUE(undo_stack.empty());
    ASSERT_EQ(redo_stack.size(), 1u);
    EXPECT_EQ(redo_stack.back().widgets.size(), 1u);
}

TEST_F(Undo, UncheckedGroupUndoesItsRemainingWidgets)
{
    doc* b = make(0);
    doc* c = make(0);
    {
        // Without the check, a dead member does not cost the group its remaining widgets, unlike
        // the default in the test above.
        undomanager_undo_group_scope scope(kvl_undo_check_none);
        b->change(1);
        c->change(1);
    }
    destroy(c);
    undomanager_global_undo();
    EXPECT_EQ(b->state, 0);
    ASSERT_EQ(redo_stack.size(), 1u);
    EXPECT_EQ(redo_stack.back().widgets.size(), 2u); // the empty handle moves along
    EXPECT_EQ(redo_stack.back().checkbehaviour, kvl_undo_check_none);
    undomanager_global_redo();
    EXPECT_EQ(b->state, 1);
}

// A member deleted while its group is still being gathered must not upset the
// bookkeeping of the others: each stays recorded once, and a widget that takes
// over the freed id is a member of its own.
TEST_F(Undo, WidgetDeletedWhileGatheringLeavesTheOthersRecordedOnce)
{
    doc* a = make(0);
    doc* b = make(0);
    doc* c = make(0);
    // Read now, since `b` may not be touched after `destroy(b)`.
    const uint32_t b_id = b->runtime_id;
    {
        undomanager_undo_group_scope scope(kvl_undo_check_none);
        a->change(1);
        b->change(1);
        c->change(1);
        destroy(b);
        doc* d = make(0);
        ASSERT_EQ(d->runtime_id, b_id); // the id freed last comes back first
        a->change(2);
        c->change(2);
        d->change(1);
        // The entries are `a`, `c`, `d` and the emptied handle of `b`. The second changes of `a`
        // and `c` added none.
        EXPECT_EQ(pending_group.size(), 4u);
    }
    ASSERT_EQ(undo_stack.size(), 1u);
    undomanager_global_undo();
    // The history is {2, 1, 0}, so a widget recorded twice would have stepped back to 0.
    EXPECT_EQ(a->state, 1); // one step each, not two
    EXPECT_EQ(c->state, 1);
}

TEST_F(Undo, RefusedStepStillMovesTheGroup)
{
    doc* a = make(0);
    {
        undomanager_undo_group_scope scope;
        a->change(1);
    }
    a->handle_steps = false;
    undomanager_global_undo();
    EXPECT_EQ(a->state, 1);
    EXPECT_EQ(a->undo_cursor, 0);
    // The group changes stacks whether or not its widget took the step; the unchanged cursor shows
    // that `a` itself did not move.
    EXPECT_EQ(redo_stack.size(), 1u);
}

TEST_F(Undo, FailingPutStateGivesTheLockBack)
{
    doc* a = make(0);
    {
        undomanager_undo_group_scope scope;
        a->change(1);
    }
    a->throw_on_put = true;
    // The exception passes through the global undo to the caller, so the store lock and the busy
    // cursor have to be released on that path too.
    EXPECT_THROW(undomanager_global_undo(), std::runtime_error);
    EXPECT_FALSE(undomanager_global_store_lock_active());
    EXPECT_FALSE(wxIsBusy());
    a->throw_on_put = false;
    a->change(2); // stores are possible again
    // `change()` stores by default only when unlocked, so 2 at the front proves the lock count is
    // back to zero.
    EXPECT_EQ(a->history.front(), 2);
}

TEST_F(Undo, CheckpointOfAnObjectThatIsNoWidgetDoesNothing)
{
    loose l;
    // Even the behaviour that overrides the lock stores nothing here: neither the object's own
    // history nor the pending group gains an entry.
    l.store_undo_checkpoint(kvl_undo_store_always);
    EXPECT_TRUE(l.history.empty());
    EXPECT_TRUE(pending_group.empty());
}

TEST_F(Undo, ClearEmptiesBothStacksButKeepsThePendingGroup)
{
    doc* a = make(0);
    doc* b = make(0);
    for (int v : {1, 2}) {
        undomanager_undo_group_scope scope;
        a->change(v);
    }
    undomanager_global_undo();
    // Made outside a scope, so it is still waiting when the stacks are cleared, and the next scope
    // to open would turn it into a group.
    b->change(1);
    undomanager_global_clear();
    EXPECT_TRUE(undo_stack.empty());
    EXPECT_TRUE(redo_stack.empty());
    EXPECT_EQ(pending_group.size(), 1u);
}
