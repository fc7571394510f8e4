#include "ui/playlist/kvl_playlistitem_clear.h"

#include <exception>

#include <wx/intl.h>

#include "ui/playlist/imgui_panel_scope.h"
#include "ui/playlist/kvl_playlistcontainer.h"
#include "utils/kvl_log.h"

const kvl_playlistitem_shape kvl_playlistitem_clear::shape_row{
    kvl_plitem_clear, "Clear Clips", "This Item will Stop Running Clips Triggered in this Playlist Column", true,
    load_error_text, false, true};

kvl_playlistitem_clear::kvl_playlistitem_clear(kvl_playlistcontainer* c, wxPoint cell) : kvl_playlistitem(c, cell)
{
    item_type = kvl_plitem_clear;
    kvl_playlistitem_shape_join_per_frame(*this);
    check_item_color();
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
    parent.InsertEndChild(e);
}

void kvl_playlistitem_clear::load(TiXmlElement& e, long load_offset)
{
    try {
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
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

wxString kvl_playlistitem_clear::get_playlist_item_tooltip()
{
    return wxGetTranslation(shape_row.tooltip);
}

wxString kvl_playlistitem_clear::get_playlist_item_explain()
{
    return wxGetTranslation(shape_row.explain);
}

int kvl_playlistitem_clear::check_item_color()
{
    cell_color = kvl_playlistitem_configured_colour(kvl_plitem_clear);
    return item_type;
}

void kvl_playlistitem_clear::set_playlist_item_text()
{
    setText(cell_text.empty() ? wxGetTranslation(kvl_playlistitem_shape_row(kvl_plitem_clear).label) : cell_text);
}
