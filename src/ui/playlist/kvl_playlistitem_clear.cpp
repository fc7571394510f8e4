/*
 * Implements the cell whose action has its cue list clear the running clips for pos.x. shape_row
 * describes the kind and goes to the base class, so just the panel, the file element and the
 * action are written here.
 */
#include "ui/playlist/kvl_playlistitem_clear.h"

#include <exception>

#include <wx/intl.h>

#include "ui/playlist/imgui_panel_scope.h"
#include "ui/playlist/kvl_playlistcontainer.h"
#include "utils/kvl_log.h"

const kvl_playlistitem_shape kvl_playlistitem_clear::shape_row{
    kvl_plitem_clear,
    "Clear Clips",
    "This Item will Stop Running Clips Triggered in this Playlist Column",
    true,
    load_error_text,
    false,
    true};

kvl_playlistitem_clear::kvl_playlistitem_clear(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_described<kvl_playlistitem>(shape_row, c, cell)
{
}

kvl_playlistitem_clear::~kvl_playlistitem_clear() = default;

void kvl_playlistitem_clear::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
}

void kvl_playlistitem_clear::save(TiXmlElement& parent)
{
    TiXmlElement e(kvl_playlistitem_shape_row(kvl_plitem_clear).element);
    kvl_playlistitem::save(e);
    // InsertEndChild() copies e, so the common part has to be written into it beforehand.
    parent.InsertEndChild(e);
}

void kvl_playlistitem_clear::load(TiXmlElement& e, long load_offset)
{
    try {
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        // The error is reported and ends here, so one bad cell doesn't interrupt the caller.
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error_text);
    }
}

void kvl_playlistitem_clear::action()
{
    if (container)
        container->clear_running_clips_of_item_cue(pos.x);
}
