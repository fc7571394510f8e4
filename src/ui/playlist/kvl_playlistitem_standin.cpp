/*
 * Carries a playlist cell through load, undo and save without interpreting the settings of its
 * kind. load divides the element in two: the base class reads the common part, and a copy of the
 * rest goes into own. save joins both halves again under the kind's element name. An undo state
 * holds just the common part, so undo and redo leave own as it is.
 */
#include "ui/playlist/kvl_playlistitem_standin.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include <wx/intl.h>

#include "ui/playlist/imgui_panel_scope.h"
#include "utils/kvl_log.h"

namespace {
// load leaves these attribute names out of own.
const char* const common_attributes[] = {"PreviousPosCol", "PreviousPosCue", "Type", "Comment", "CellText"};

bool is_common(const char* name)
{
    for (const char* c : common_attributes)
        if (std::strcmp(c, name) == 0)
            return true;
    return false;
}

const kvl_playlistitem_kind_info& row_of(t_playlist_item_type type)
{
    // row_of runs in the constructor's initializer list, so an unknown type throws before the kind
    // reference can bind to a null row.
    const kvl_playlistitem_kind_info* row = kvl_playlistitem_kind(type);
    if (!row)
        throw std::invalid_argument("kvl_playlistitem_standin: no such kind");
    return *row;
}
} // namespace

kvl_playlistitem_standin::kvl_playlistitem_standin(kvl_playlistcontainer* c, wxPoint cell, t_playlist_item_type type)
    : kvl_playlistitem(c, cell), kind(row_of(type))
{
    item_type = type;
    check_item_color();
    // Stored last, when the type and colour are already set, so the history starts from a finished
    // cell.
    store_undo_checkpoint(kvl_undo_store_always);
}

kvl_playlistitem_standin::~kvl_playlistitem_standin() = default;

void kvl_playlistitem_standin::render_in_panel()
{
    imgui_panel_scope scope(container);
    render_explain();
}

void kvl_playlistitem_standin::save(TiXmlElement& parent)
{
    TiXmlElement e(kind.element);
    // The kept attributes go in before the base class writes, so if both set the same name, the
    // base class's value stands.
    for (const TiXmlAttribute* a = own.FirstAttribute(); a; a = a->Next())
        e.SetAttribute(a->Name(), a->Value());
    kvl_playlistitem::save(e);
    for (const TiXmlElement* child = own.FirstChildElement(); child; child = child->NextSiblingElement())
        e.InsertEndChild(*child);
    // InsertEndChild copies e, so e must be complete by now.
    parent.InsertEndChild(e);
}

void kvl_playlistitem_standin::load(TiXmlElement& e, long load_offset)
{
    try {
        // Built aside, so an exception while copying leaves the former own in place. An element
        // with Type, an attribute X and the children CellColor and Y leaves X and Y here.
        TiXmlElement kept("own");
        for (const TiXmlAttribute* a = e.FirstAttribute(); a; a = a->Next())
            if (!is_common(a->Name()))
                kept.SetAttribute(a->Name(), a->Value());
        for (const TiXmlElement* child = e.FirstChildElement(); child; child = child->NextSiblingElement())
            if (std::strcmp(child->Value(), "CellColor") != 0)
                kept.InsertEndChild(*child);
        // Assigned before the base class reads its part: if that throws, own already holds the new
        // content.
        own = kept;
        kvl_playlistitem::load(e, load_offset);
    } catch (const std::exception& ex) {
        KVL_ERROR(ex.what());
    } catch (...) {
        KVL_ERROR(load_error_text);
    }
}

void kvl_playlistitem_standin::post_edit_base_item()
{
    store_undo_checkpoint(kvl_undo_store_unless_locked);
}

wxString kvl_playlistitem_standin::get_playlist_item_tooltip()
{
    return wxGetTranslation(kind.label);
}

wxString kvl_playlistitem_standin::get_playlist_item_explain()
{
    return wxGetTranslation(kind.menu_label);
}

int kvl_playlistitem_standin::check_item_color()
{
    cell_color = kvl_playlistitem_configured_colour(kind.type);
    // The result is the cell's type, not the colour just set.
    return item_type;
}

void kvl_playlistitem_standin::set_playlist_item_text()
{
    setText(cell_text.empty() ? wxGetTranslation(kind.label) : cell_text);
}

kvl_playlistitem_state kvl_playlistitem_standin::get_state()
{
    return common_state();
}

void kvl_playlistitem_standin::put_state(kvl_playlistitem_state state)
{
    put_common_state(state);
    // Needed after the state is put back, as the shown text depends on cell_text.
    set_playlist_item_text();
}
