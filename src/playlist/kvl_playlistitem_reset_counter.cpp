/*
 * Describes the reset counter cell through its shape row and passes the reset on to the renderer
 * when the cell fires.
 */
#include "playlist/kvl_playlistitem_reset_counter.h"

#include "render/kvl_render.h"

const kvl_playlistitem_shape kvl_playlistitem_reset_counter::shape_row{
    kvl_plitem_reset_counter,
    "Reset Counter",
    "This Item will Reset the Runtime Counter in the Render Preview",
    true,
    load_error_text,
    false,
    false};

kvl_playlistitem_reset_counter::kvl_playlistitem_reset_counter(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_plain(shape_row, c, cell)
{
}

kvl_playlistitem_reset_counter::~kvl_playlistitem_reset_counter() = default;

void kvl_playlistitem_reset_counter::action()
{
    // With rm null the firing does nothing and reports nothing.
    if (kvl_widget::rm)
        kvl_widget::rm->reset_runtime_counter();
}
