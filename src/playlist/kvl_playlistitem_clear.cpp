/*
 * Describes the cell to the grid through its shape row and leaves the clip stopping to the
 * container when the row fires.
 */
#include "playlist/kvl_playlistitem_clear.h"

#include "playlist/kvl_playlistcontainer.h"

const kvl_playlistitem_shape kvl_playlistitem_clear::shape_row{
    kvl_plitem_clear,
    "Clear Clips",
    "This Item will Stop Running Clips Triggered in this Playlist Column",
    true,
    load_error_text,
    false,
    true};

kvl_playlistitem_clear::kvl_playlistitem_clear(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_plain(shape_row, c, cell)
{
}

kvl_playlistitem_clear::~kvl_playlistitem_clear() = default;

void kvl_playlistitem_clear::action()
{
    // Only the column is passed; a cell without a container does nothing.
    if (container)
        container->clear_running_clips_of_item_cue(pos.x);
}
