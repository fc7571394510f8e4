#pragma once
// One cell of a cue list. So far only what a patch dropped on the playlist
// asks of it: turning the cell into a trigger of that patch, which the cells
// can't be yet. Main thread only.
#include "widgets/kvl_widget.h"

class kvl_patch;

class kvl_playlistitem : public kvl_widget {
public:
    kvl_playlistitem() = default;
    kvl_wtype getType() override { return kvl_wt::playlistitem; }

    // Makes the cell a trigger of the patch; false: nothing was made.
    bool create_from_patch(const kvl_patch&) { return false; }
};
