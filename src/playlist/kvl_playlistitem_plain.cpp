/*
 * Saves, loads and draws a cell that has no settings of its own. The work goes to the base class;
 * the shape row given to the constructor supplies the element name and a load message.
 */
#include "playlist/kvl_playlistitem_plain.h"

#include <exception>

#include <tinyxml.h>

#include "playlist/imgui_panel_scope.h"
#include "utils/kvl_log.h"

kvl_playlistitem_plain::kvl_playlistitem_plain(const kvl_playlistitem_shape& shape, kvl_playlistcontainer* c,
                                               wxPoint cell)
    : kvl_playlistitem_described<kvl_playlistitem>(shape, c, cell)
{
}

kvl_playlistitem_plain::~kvl_playlistitem_plain() = default;

void kvl_playlistitem_plain::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
}

void kvl_playlistitem_plain::save(TiXmlElement& parent)
{
    // InsertEndChild stores a copy, so e must be complete before it is inserted.
    TiXmlElement e(kvl_playlistitem_shape_row(shape.type).element);
    kvl_playlistitem::save(e);
    parent.InsertEndChild(e);
}

void kvl_playlistitem_plain::load(TiXmlElement& e, long load_offset)
{
    try {
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(shape.load_error);
    }
}
