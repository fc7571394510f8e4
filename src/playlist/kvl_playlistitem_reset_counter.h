#pragma once
// The reset counter cell (kind 16): when its row fires the render preview's
// runtime counter counts again from that frame. No settings, no undo history.
// Owned like every cell by the core's set; main thread only.
#include "playlist/kvl_playlistitem_plain.h"

class kvl_playlistitem_reset_counter : public kvl_playlistitem_plain {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_reset_counter element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_reset_counter(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_reset_counter() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }
};
