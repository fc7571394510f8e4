// Fuzz target of the playlist cell reader: the input is an XML document whose
// top-level elements are saved cells of any kind. Each element goes to the
// cell factory by its "Type" number as a cue list reads it (by its element
// name when the number names no kind), and into the new cell's load. What the
// cells then save reads back into cells of the same kinds, which save the same
// document again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"
#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"
#include "playlist/kvl_playlistitem_factory.h"

namespace {

constexpr int max_cells = 32;

// The kind an element makes: its "Type" when that has a row, else the first
// kind written under its element name; -1 for none.
int kind_of(const TiXmlElement& e)
{
    int type = 0;
    if (e.QueryIntAttribute("Type", &type) == TIXML_SUCCESS && kvl_playlistitem_factory::has_kind(type) &&
        kvl_playlistitem_kind(type))
        return type;
    for (int t = 0; t <= kvl_plitem_no_common_kind; ++t)
        if (const kvl_playlistitem_kind_info* row = kvl_playlistitem_kind(t))
            if (std::strcmp(row->element, e.Value()) == 0)
                return t;
    return -1;
}

std::string load_and_save(TiXmlElement& top)
{
    std::vector<kvl_playlistitem*> cells;
    for (TiXmlElement* e = top.FirstChildElement(); e && int(cells.size()) < max_cells; e = e->NextSiblingElement()) {
        const int kind = kind_of(*e);
        if (kind < 0)
            continue;
        kvl_playlistitem* cell = kvl_playlistitem_factory::create(nullptr, kind, wxPoint(0, int(cells.size())));
        kvl_fuzz::expect(cell != nullptr, "a kind with a row made no cell");
        cell->load(*e, 0);
        cell->set_playlist_item_text();
        cell->check_item_color();
        cell->get_playlist_item_explain();
        cell->get_playlist_item_tooltip();
        cells.push_back(cell);
    }
    TiXmlElement out("cells");
    for (kvl_playlistitem* cell : cells)
        cell->save(out);
    kvl_playlistcontainer::created_playlistitems.clear();
    TiXmlDocument doc;
    doc.InsertEndChild(out);
    TiXmlPrinter printer;
    doc.Accept(&printer);
    return printer.Str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_register_playlistitem_kinds();
    kvl_fuzz::with_widget_document(data, size, [](TiXmlElement& top, kvl_fuzz::widget_scope&) {
        const std::string first = load_and_save(top);
        TiXmlDocument again;
        again.Parse(first.c_str(), nullptr, TIXML_ENCODING_UTF8);
        kvl_fuzz::expect(!again.Error() && again.RootElement(), "what the cells saved does not parse");
        const std::string second = load_and_save(*again.RootElement());
        kvl_fuzz::expect(kvl_fuzz::without_drawn_amounts(kvl_fuzz::without_widget_ids(first)) ==
                             kvl_fuzz::without_drawn_amounts(kvl_fuzz::without_widget_ids(second)),
                         "cells read from what cells saved save something else");
    });
    return 0;
}
