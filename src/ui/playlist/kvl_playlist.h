#pragma once
// The cue playlist. For now the part that remote-control addresses reach: its
// transport children, its active cue list and the grammar below
// "/kvl/playlist", and the two calls the editor makes: going to the start and
// a whole-grid undo checkpoint (nothing to store yet: the last request is
// kept).
#include <wx/tokenzr.h>

#include "widgets/kvl_undo.h"
#include "widgets/kvl_widget.h"

class kvl_playlistcontainer;

class kvl_playlist : public kvl_widget {
public:
    kvl_playlist();
    ~kvl_playlist() override;

    kvl_wtype getType() override { return kvl_wt::playlist; }

    // The rest of an address behind "playlist": nothing, the playlist; a child
    // name, that child; "container" and "active" or "1", the active cue list;
    // "container" and five tokens of which the third and fifth are a column c and
    // a row r, the cell at (c, r) of the active list, or for c = 0 the comment of
    // row r (both counted from 1). Anything else: empty.
    kvl_wptr<kvl_widget> resolve_playlist(wxStringTokenizer& tokens);

    // Back to the first cue.
    void gofirst_func() { at_start = true; }
    // A whole-grid undo checkpoint when playlist undo is on.
    void trigger_undo_checkpoint_creation(t_lockbehaviour behaviour)
    {
        last_checkpoint_request = behaviour;
        ++checkpoint_requests;
    }
    bool at_start = true;
    int checkpoint_requests = 0;
    t_lockbehaviour last_checkpoint_request = kvl_undo_store_unless_locked;

    kvl_wptr<kvl_playlistcontainer> active_container;
};
