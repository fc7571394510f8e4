#pragma once
// A pivot that belongs to a class-wide selection of the objects of its kind T
// (T derives from kvl_selectablepivot<T>). Whenever the selection changes it is
// copied into the pivot move set, so dragging one selected object moves every
// selected object of that kind. Each kind keeps its own selection, but all of
// them feed the one move set: an operation on one kind replaces the move set
// with that kind's selection. Ctrl held at the moment of a call turns
// replacing into adding. Main thread only; nothing here is guarded.
//
// The selection holds handles, which keep nothing alive; the destruction of
// any object of the kind empties the whole selection of that kind.
#include <set>

#include "widgets/kvl_foreach_vector.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_ptr.h"

template <class T> class kvl_selectablepivot : public kvl_pivot {
public:
    using handle = kvl_wptr<T>;
    using handle_set = std::set<handle>;

    kvl_selectablepivot() : kvl_pivot(0) {}
    ~kvl_selectablepivot() override
    {
        // Not just this object's handle: the handle may already be empty here
        // (its strong reference can go before the destructors run), and an
        // emptied handle no longer sits where the set's order expects it.
        selected_pivots.clear();
    }

    bool is_selected() const
    {
        const void* me = static_cast<const T*>(this);
        for (const handle& h : selected_pivots)
            if (static_cast<const void*>(h.get()) == me)
                return true;
        return false;
    }

    // Already selected: nothing is cleared, so pressing one object of a group
    // keeps the group. Otherwise exclusive (without Ctrl) drops the others.
    void ensure_be_selected(unsigned char exclusive)
    {
        if (!is_selected()) {
            if (exclusive && !ctrl_held())
                selected_pivots.clear();
            selected_pivots.insert(self());
        }
        sync_selected_vector();
    }

    void ensure_be_deselected()
    {
        const void* me = static_cast<const T*>(this);
        for (auto it = selected_pivots.begin(); it != selected_pivots.end();) {
            if (static_cast<const void*>(it->get()) == me)
                it = selected_pivots.erase(it);
            else
                ++it;
        }
        sync_selected_vector();
    }

    void ensure_selection_state(unsigned char selected)
    {
        if (selected)
            ensure_be_selected(1);
        else
            ensure_be_deselected();
    }

    static handle_set get_selected_set() { return selected_pivots; }

    static foreach_vector<handle> get_selected_vector()
    {
        foreach_vector<handle> v;
        v.reserve(selected_pivots.size());
        for (const handle& h : selected_pivots)
            v.push_back(h);
        return v;
    }

    // Replaces the selection by v (adds v to it while Ctrl is held).
    static void set_selected_vector(const foreach_vector<handle>& v)
    {
        clear(1);
        for (const handle& h : v)
            selected_pivots.insert(h);
        update_move_set_to_selection_set(selected_pivots);
    }

    // respect_ctrl set and Ctrl not held: the selection is emptied; otherwise it
    // stays. Either way the move set ends equal to the selection.
    static void clear(unsigned char respect_ctrl)
    {
        if (respect_ctrl && !ctrl_held())
            selected_pivots.clear();
        update_move_set_to_selection_set(selected_pivots);
    }

    static void sync_selected_vector() { set_selected_vector(get_selected_vector()); }

    // The move set becomes the pivots of s. An empty handle throws "Null
    // pointer" (the move set then holds the pivots before it).
    static void update_move_set_to_selection_set(handle_set s)
    {
        kvl_pivot::moveset.clear();
        for (const handle& h : s) {
            kvl_pivot& p = *h;
            kvl_pivot::moveset.insert(&p);
        }
    }

    static inline handle_set selected_pivots;

private:
    handle self() { return handle(static_cast<T*>(this)); }
};
