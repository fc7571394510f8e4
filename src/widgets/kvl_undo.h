#pragma once
// Global undo. Every undoable widget keeps its own history of states through
// kvl_undoable<T>; the undo manager records which widgets stored a state during
// one user action and turns them into one undo group. Undo and Redo step one
// group at a time by calling widget_undo / widget_redo on each of its widgets.
//
// Main thread only: nothing here is locked, and the store lock is a plain
// counter, taken by the engine start and shut-down, by loaders while they build
// objects and by every widget while it puts a state back.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include <wx/log.h>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_ptr.h"
#include "widgets/kvl_widget.h"

// How a checkpoint store treats the global store lock.
enum t_lockbehaviour : int {
    kvl_undo_store_unless_locked = 0,       // skipped while the lock is held; registers
    kvl_undo_store_always = 1,              // stored even while locked; registers
    kvl_undo_store_always_unregistered = 2, // stored even while locked; no group entry
};

// What an undo or redo requires of a group's widgets.
enum t_undo_group_checkbehaviour : int {
    kvl_undo_check_all_alive = 0, // a deleted member drops the whole group
    kvl_undo_check_none = 1,      // the remaining members are stepped
};

// The widgets of one group. Keyed by the runtime id each had when it was
// recorded, not by the handle: a handle empties when its widget goes, which
// would move it inside an ordering keyed by the handle. An id can come back
// for a later widget, so a key may hold more than one entry.
using t_undo_widget_set = std::multimap<uint32_t, kvl_wptr<kvl_widget>>;

// One undo step.
struct t_undo_group {
    t_undo_widget_set widgets;
    t_undo_group_checkbehaviour checkbehaviour = kvl_undo_check_all_alive;
};

// The manager's state, alive for the whole process.
namespace kvl_undo_state {
extern std::deque<t_undo_group> undo_stack; // newest at the back
extern std::deque<t_undo_group> redo_stack; // newest at the back
extern t_undo_widget_set pending_group;     // stored since the last group was closed
extern t_undo_group_checkbehaviour current_checkbehaviour;
extern int32_t store_lock_count; // the lock is held while above 0
} // namespace kvl_undo_state

// true takes the store lock once more, false gives one back; calls nest.
void undomanager_set_global_store_lock_active(bool active);
bool undomanager_global_store_lock_active();
// Records the widget in the pending group (once) and empties the redo stack.
void undomanager_global_store(kvl_wptr<kvl_widget> w);
// Turns the pending group into an undo step now, if it holds anything.
void undomanager_close_undo_group();
// Undo or redo one group, under the busy cursor.
void undomanager_global_undo();
void undomanager_global_redo();
// Empties the undo and redo stacks; the pending group stays.
void undomanager_global_clear();
// Moves the newest usable group of `from` to `to`, calling `step` on its widgets.
void undo_redo_group(std::deque<t_undo_group>& from, std::deque<t_undo_group>& to,
                     void (kvl_widget::*step)());

// Everything stored while one of these lives becomes one undo step with its
// behaviour. Stores made outside any scope wait for the next scope to open or
// close.
class undomanager_undo_group_scope {
public:
    explicit undomanager_undo_group_scope(t_undo_group_checkbehaviour behaviour = kvl_undo_check_all_alive);
    ~undomanager_undo_group_scope();
    undomanager_undo_group_scope(const undomanager_undo_group_scope&) = delete;
    undomanager_undo_group_scope& operator=(const undomanager_undo_group_scope&) = delete;

private:
    t_undo_group_checkbehaviour behaviour;
};

// Holds the store lock for a scope, given back also when an exception passes.
class kvl_undo_store_lock {
public:
    kvl_undo_store_lock() { undomanager_set_global_store_lock_active(true); }
    ~kvl_undo_store_lock() { undomanager_set_global_store_lock_active(false); }
    kvl_undo_store_lock(const kvl_undo_store_lock&) = delete;
    kvl_undo_store_lock& operator=(const kvl_undo_store_lock&) = delete;
};

// Per-object history of states of type T, newest first. A base of the widget
// classes that use it, beside kvl_widget.
template <class T> class kvl_undoable {
public:
    kvl_undoable() = default;
    kvl_undoable(const kvl_undoable&) = delete;
    kvl_undoable& operator=(const kvl_undoable&) = delete;
    virtual ~kvl_undoable() = default;

    virtual T get_state() = 0;
    virtual void put_state(T state) = 0;
    // Called for every state that a store drops (not for those freed with the object).
    virtual void on_delete_state(T state) { (void)state; }
    // A class says false to refuse a step (its group still moves on).
    virtual bool would_handle_undo() { return true; }
    virtual bool would_handle_redo() { return true; }

    void store_undo_checkpoint(kvl_wptr<kvl_widget> owner, t_lockbehaviour lockbehaviour)
    {
        if (lockbehaviour == kvl_undo_store_unless_locked && undomanager_global_store_lock_active())
            return;
        if (undo_cursor > 0) {
            // The redo states go: a new state makes them unreachable.
            const size_t n = std::min<uint64_t>(static_cast<uint64_t>(undo_cursor), history.size());
            for (size_t i = 0; i < n; ++i) {
                T gone = std::move(history.front());
                history.pop_front();
                on_delete_state(std::move(gone));
            }
            undo_cursor = 0;
        }
        history.push_front(get_state());

        int64_t steps = 25;
        {
            kvl_singleton_ref<kvl_config> conf;
            steps = conf->getLong("/performance/", "undo_steps", 25);
        }
        // Compared unsigned: a negative setting never trims. One state per store,
        // so a lowered setting shrinks the history gradually.
        if (static_cast<uint64_t>(history.size()) > static_cast<uint64_t>(steps)) {
            T gone = std::move(history.back());
            history.pop_back();
            on_delete_state(std::move(gone));
        }

        if (lockbehaviour != kvl_undo_store_always_unregistered)
            undomanager_global_store(owner);
    }

    // The object itself as the owner. Nothing for an object that is no widget;
    // throws "No strong pointer yet" for a widget the registry does not hold yet.
    void store_undo_checkpoint(t_lockbehaviour lockbehaviour)
    {
        kvl_widget* w = dynamic_cast<kvl_widget*>(this);
        if (!w)
            return;
        store_undo_checkpoint(kvl_wptr<kvl_widget>(w), lockbehaviour);
    }

    void undo()
    {
        if (!(static_cast<uint64_t>(undo_cursor) + 1 < history.size()))
            return;
        if (!would_handle_undo())
            return;
        ++undo_cursor;
        put_back(history[static_cast<size_t>(undo_cursor)]);
    }

    void redo()
    {
        if (undo_cursor < 1) {
            wxLogDebug("Warning: template <class T> class kvl_undoable::redo() - redo beyond history");
            return;
        }
        if (!would_handle_redo())
            return;
        --undo_cursor;
        if (static_cast<uint64_t>(undo_cursor) < history.size())
            put_back(history[static_cast<size_t>(undo_cursor)]);
    }

    // The history starts anew at the current state, unregistered: after a
    // load, so that an undo after the first edit gives what was read.
    void restart_history()
    {
        history.clear();
        undo_cursor = 0;
        store_undo_checkpoint(kvl_undo_store_always_unregistered);
    }

    std::deque<T> history;   // index 0 is the state stored last
    int64_t undo_cursor = 0; // states undone; the shown state is history[undo_cursor]

private:
    void put_back(const T& state)
    {
        // The lock keeps put_state from recording a checkpoint of its own.
        kvl_undo_store_lock lock;
        put_state(T(state));
    }
};
