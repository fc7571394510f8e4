#pragma once
// The window in which a cell kind draws its editor, opened for one call of the
// cell's render_in_panel inside one ImGui frame. The scope places the window
// in the playlist's editor area, gives the editor its column widths, applies
// an edited field to every selected cell of the editor's kind, and decides how
// a finished edit becomes undo steps. Main thread only, inside the ImGui frame.
#include <set>

#include "playlist/kvl_playlistitem.h"

class kvl_playlistcontainer;

class imgui_panel_scope {
public:
    static constexpr float margin = 5;
    static constexpr const char* window_name = "playlistitem_panel";
    static inline const glcolor background{0.25f, 0.25f, 0.25f, 1};

    // Opens the window; pair with the destructor in the same frame.
    // Whether an ImGui frame is open: panels and tooltips are drawn only then.
    static bool frame_open();
    explicit imgui_panel_scope(kvl_playlistcontainer* container);
    ~imgui_panel_scope();
    imgui_panel_scope(const imgui_panel_scope&) = delete;
    imgui_panel_scope& operator=(const imgui_panel_scope&) = delete;

    // Widths in pixels from the panel width W (unclamped).
    float one_column_width() const;    // (W - 15) / 2.5
    float two_column_width() const;    // (W - 15) * 0.25
    float four_column_width() const;   // (W - 40) * 0.25
    float double_column_width() const; // (W - 10) / 1.3
    float full_width() const;          // content-region width - 15

    // An editor field reported a change.
    static void set_some_edit_flag() { some_edit_flag = true; }

    // Assigns v to member m of every selected cell that is a T, refreshes every
    // selected cell and marks the edit. Handles of cells that are gone (a
    // selection outlives cells replaced through the menu) are passed over:
    // the panel runs inside every frame.
    template <class T, class V, class A> void update_values(V T::*m, const A& v)
    {
        const std::set<kvl_wptr<kvl_playlistitem>> cells = selection();
        for (const kvl_wptr<kvl_playlistitem>& h : cells) {
            kvl_playlistitem* cell = h.get();
            if (!cell)
                continue;
            if (T* t = dynamic_cast<T*>(cell))
                t->*m = v;
            cell->on_update_member_variables();
        }
        set_some_edit_flag();
    }

    // Whether the editing cell is to store its own checkpoint now. With several
    // cells selected each of them stores its own and the answer is false.
    bool should_undo();

    bool edit_finished() const { return finished; }
    float width() const { return panel_width; }
    float height() const { return panel_height; }

    // An edit happened and is not an undo step yet.
    static inline bool some_edit_flag = false;

private:
    const std::set<kvl_wptr<kvl_playlistitem>>& selection() const;

    kvl_playlistcontainer* container;
    bool finished = false;
    float panel_width = 0;
    float panel_height = 0;
};
