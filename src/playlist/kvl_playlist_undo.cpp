// The playlist's undo of whole-grid snapshots: one state per cue list, stored
// on every grid change while playlist undo is switched on.
#include "playlist/kvl_playlist.h"

#include "playlist/kvl_playlistcontainer.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"

bool kvl_playlist::would_handle_undo()
{
    return services.is_playlist_showing();
}

// States stand in the order of the lists, because put_state pairs them by index alone.
kvl_playlist::t_states kvl_playlist::get_state()
{
    t_states states;
    for (auto& l : lists)
        states.push_back(l->save_state());
    return states;
}

void kvl_playlist::put_state(t_states states)
{
    // The scroll position is read before the jumps to the start and written back last, so undo
    // does not move the view.
    const float scroll = vertical_scrollbar.getValue();
    glcontextfence fence;
    gofirst_func();
    {
        kvl_undo_store_lock lock;
        // With three lists and two states the third list keeps its content; surplus states are
        // ignored.
        for (size_t i = 0; i < states.size() && i < lists.size(); ++i)
            lists[i]->load_state(states[i]);
    }
    set_active_list(0);
    gofirst_func();
    vertical_scrollbar.setValue(scroll);
}

void kvl_playlist::trigger_undo_checkpoint_creation(t_lockbehaviour lock)
{
    bool on = true;
    {
        // The configuration reference ends with this block, before the checkpoint is stored.
        kvl_singleton_ref<kvl_config> conf;
        on = conf->getBool(grid_section, "checkbox_playlist_undo", true);
    }
    if (on)
        store_undo_checkpoint(kvl_wptr<kvl_widget>(this), lock);
}

void kvl_playlist::widget_undo()
{
    undo();
}

void kvl_playlist::widget_redo()
{
    redo();
}
