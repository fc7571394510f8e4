#pragma once
// The clip-stop cell (kind 4): when its row fires, the layers that the clip
// triggers of its own column started and still hold are removed at once, and
// those triggers leave the column's record. No settings, no undo history.
// Owned like every cell by the core's set; main thread only.
#include "playlist/kvl_playlistitem_plain.h"

class kvl_playlistitem_clear : public kvl_playlistitem_plain {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_clear element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_clear(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_clear() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }
};
