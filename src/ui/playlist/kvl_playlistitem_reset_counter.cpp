/*
 * Implements the cell that resets the renderer's runtime counter when its action runs. It derives
 * straight from kvl_playlistitem and answers for its colour and texts itself: explanation and
 * tooltip come from shape_row, label and element name from the lookup by kind. It has no settings
 * of its own, so save() and load() leave the content to the base class.
 */
#include "ui/playlist/kvl_playlistitem_reset_counter.h"

#include <exception>

#include <wx/intl.h>

#include "render/kvl_render.h"
#include "ui/playlist/imgui_panel_scope.h"
#include "utils/kvl_log.h"

const kvl_playlistitem_shape kvl_playlistitem_reset_counter::shape_row{
    kvl_plitem_reset_counter,
    "Reset Counter",
    "This Item will Reset the Runtime Counter in the Render Preview",
    true,
    load_error_text,
    false,
    false};

kvl_playlistitem_reset_counter::kvl_playlistitem_reset_counter(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem(c, cell)
{
    item_type = kvl_plitem_reset_counter;
    kvl_playlistitem_shape_join_per_frame(*this);
    check_item_color();
}

kvl_playlistitem_reset_counter::~kvl_playlistitem_reset_counter() = default;

void kvl_playlistitem_reset_counter::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
}

void kvl_playlistitem_reset_counter::save(TiXmlElement& parent)
{
    TiXmlElement e(kvl_playlistitem_shape_row(kvl_plitem_reset_counter).element);
    kvl_playlistitem::save(e);
    // The parent receives a copy of e, hence the base class writes into it first.
    parent.InsertEndChild(e);
}

void kvl_playlistitem_reset_counter::load(TiXmlElement& e, long load_offset)
{
    try {
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        // What isn't derived from std::exception brings no message, so the fixed text is reported
        // instead.
        KVL_ERROR(load_error_text);
    }
}

void kvl_playlistitem_reset_counter::action()
{
    // Without a renderer there is no counter to reset, and the action does nothing.
    if (kvl_widget::rm)
        kvl_widget::rm->reset_runtime_counter();
}

wxString kvl_playlistitem_reset_counter::get_playlist_item_tooltip()
{
    return wxGetTranslation(shape_row.tooltip);
}

wxString kvl_playlistitem_reset_counter::get_playlist_item_explain()
{
    return wxGetTranslation(shape_row.explain);
}

int kvl_playlistitem_reset_counter::check_item_color()
{
    cell_color = kvl_playlistitem_configured_colour(kvl_plitem_reset_counter);
    return item_type;
}

void kvl_playlistitem_reset_counter::set_playlist_item_text()
{
    // The cell's own text wins; the translated label appears just while that is empty.
    setText(cell_text.empty() ? wxGetTranslation(kvl_playlistitem_shape_row(kvl_plitem_reset_counter).label)
                              : cell_text);
}
