// The undo manager: pending group, undo and redo stacks, store lock.
#include "widgets/kvl_undo.h"

#include <wx/app.h>
#include <wx/utils.h>

namespace kvl_undo_state {
std::deque<t_undo_group> undo_stack;
std::deque<t_undo_group> redo_stack;
t_undo_widget_set pending_group;
t_undo_group_checkbehaviour current_checkbehaviour = kvl_undo_check_all_alive;
int32_t store_lock_count = 0;
} // namespace kvl_undo_state

using namespace kvl_undo_state;

namespace {

// Copies the pending set into a new group on the undo stack, then empties the set for the next
// action. With nothing pending it pushes nothing, so scopes that stored no state leave no empty
// steps behind.
void close_pending_group()
{
    if (pending_group.empty())
        return;
    t_undo_group g;
    g.widgets = pending_group;
    // A scope's destructor sets this value just before it calls here; the other callers take
    // whatever was left in it.
    g.checkbehaviour = current_checkbehaviour;
    undo_stack.push_back(std::move(g));
    pending_group.clear();
}

// The hourglass for the length of one undo or redo; only where there is a GUI.
class busy_cursor {
public:
    // Decided once and kept, so the destructor ends the cursor exactly when the constructor began
    // it, even if wxTheApp has changed in between.
    busy_cursor() : active(wxTheApp && wxTheApp->IsGUI())
    {
        if (active)
            wxBeginBusyCursor();
    }
    ~busy_cursor()
    {
        if (active)
            wxEndBusyCursor();
    }
    busy_cursor(const busy_cursor&) = delete;
    busy_cursor& operator=(const busy_cursor&) = delete;

private:
    const bool active;
};

} // namespace

void undomanager_set_global_store_lock_active(bool active)
{
    if (active)
        ++store_lock_count;
    else
        --store_lock_count;
}

bool undomanager_global_store_lock_active()
{
    return store_lock_count > 0;
}

void undomanager_global_store(kvl_wptr<kvl_widget> w)
{
    if (kvl_widget* target = w.get()) {
        const uint32_t id = target->runtime_id;
        bool known = false;
        // The key alone does not prove a widget known, so the handles under it are compared too.
        // An entry whose widget is gone reads null and never matches, and the new widget gets an
        // entry of its own.
        auto [first, last] = pending_group.equal_range(id);
        for (auto it = first; it != last; ++it)
            if (it->second.get() == target)
                known = true;
        if (!known)
            pending_group.emplace(id, w);
    }
    // Also runs for an empty handle and for a widget already recorded.
    redo_stack.clear();
}

void undomanager_close_undo_group()
{
    close_pending_group();
}

undomanager_undo_group_scope::undomanager_undo_group_scope(t_undo_group_checkbehaviour b) : behaviour(b)
{
    // Closes off what was stored before the scope opened, so that it stays a step apart from the
    // scope's own stores.
    close_pending_group();
}

undomanager_undo_group_scope::~undomanager_undo_group_scope()
{
    // Has to come before the close, which copies this value into the group.
    current_checkbehaviour = behaviour;
    close_pending_group();
}

void undo_redo_group(std::deque<t_undo_group>& from, std::deque<t_undo_group>& to, void (kvl_widget::*step)())
{
    for (;;) {
        if (from.empty()) {
            wxLogDebug("undo warning: stack empty");
            return;
        }
        // Each pass takes one group off the stack, so the loop ends at the latest when `from` is
        // empty. A group dropped by the check below goes to neither stack.
        t_undo_group g = from.back();
        from.pop_back();

        if (g.checkbehaviour != kvl_undo_check_none) {
            bool complete = true;
            for (const auto& [id, h] : g.widgets)
                if (!h.get()) {
                    complete = false;
                    break;
                }
            // A member was deleted since: this step cannot be repeated as it was.
            if (!complete)
                continue;
        }

        for (const auto& [id, h] : g.widgets) {
            // A copy: the step may end the widget's life and so empty the stored handle.
            kvl_wptr<kvl_widget> w = h;
            if (kvl_widget* target = w.get())
                (target->*step)();
        }
        // The group changes stacks even if some widgets were gone or refused the step, so the
        // opposite call finds the same members.
        to.push_back(std::move(g));
        return;
    }
}

void undomanager_global_undo()
{
    busy_cursor busy;
    undo_redo_group(undo_stack, redo_stack, &kvl_widget::widget_undo);
}

void undomanager_global_redo()
{
    busy_cursor busy;
    undo_redo_group(redo_stack, undo_stack, &kvl_widget::widget_redo);
}

void undomanager_global_clear()
{
    undo_stack.clear();
    redo_stack.clear();
}
