#include "playlist/kvl_playlistitem_none.h"

#include <exception>

#include <wx/intl.h>

#include "playlist/imgui_panel_scope.h"
#include "utils/kvl_log.h"

kvl_playlistitem_none::kvl_playlistitem_none(kvl_playlistcontainer* c, wxPoint cell) : kvl_playlistitem(c, cell)
{
    item_type = kvl_plitem_none;
    // No before-render step of its own: the widget base adds one when the cell
    // gets a generator, a route or a condition.
    check_item_color();
    // Also while loading holds the store lock: the oldest state is the fresh one.
    store_undo_checkpoint(kvl_undo_store_always);
}

kvl_playlistitem_none::~kvl_playlistitem_none() = default;

void kvl_playlistitem_none::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
}

void kvl_playlistitem_none::save(TiXmlElement& parent)
{
    TiXmlElement e(element_name);
    kvl_playlistitem::save(e);
    parent.InsertEndChild(e);
}

void kvl_playlistitem_none::load(TiXmlElement& e, long load_offset)
{
    try {
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error_text);
    }
}

void kvl_playlistitem_none::post_edit_base_item()
{
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

wxString kvl_playlistitem_none::get_playlist_item_explain()
{
    return wxGetTranslation("Select Playlist Item Action with Context Menu");
}

int kvl_playlistitem_none::check_item_color()
{
    cell_color = kvl_playlistitem_configured_colour(kvl_plitem_none);
    return item_type;
}

kvl_playlistitem_state kvl_playlistitem_none::get_state()
{
    return common_state();
}

void kvl_playlistitem_none::put_state(kvl_playlistitem_state state)
{
    put_common_state(state);
    set_playlist_item_text();
}
