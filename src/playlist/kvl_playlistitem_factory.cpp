/*
 * Keeps one maker per kind number in a map and runs it to build a cell, which the shared cell set
 * then owns. A kind has to be registered before create can make it.
 */
#include "playlist/kvl_playlistitem_factory.h"

#include "playlist/kvl_playlistcontainer.h"
#include "playlist/kvl_playlistitem.h"

namespace {
// The table is built on first use, so a registration during static initialisation finds it ready.
std::map<int, kvl_playlistitem_factory::maker>& rows()
{
    static std::map<int, kvl_playlistitem_factory::maker> table;
    return table;
}
} // namespace

kvl_playlistitem_factory::maker kvl_playlistitem_factory::register_kind(int type, maker m)
{
    maker previous;
    auto it = rows().find(type);
    if (it != rows().end()) {
        // Moved out before the erase, which would destroy the maker that the caller is to get
        // back.
        previous = std::move(it->second);
        rows().erase(it);
    }
    if (m)
        rows().emplace(type, std::move(m));
    return previous;
}

bool kvl_playlistitem_factory::has_kind(int type)
{
    return rows().count(type) != 0;
}

kvl_playlistitem* kvl_playlistitem_factory::create(kvl_playlistcontainer* container, t_playlist_item_type kind,
                                                   wxPoint place)
{
    // The markers never name a kind, whatever a table holds.
    if (kind == kvl_plitem_nothing_selected || kind == kvl_plitem_no_common_kind)
        return nullptr;
    auto it = rows().find(kind);
    if (it == rows().end())
        return nullptr;
    // Whole first, owned after: a constructor that throws leaves nothing in the set.
    std::shared_ptr<kvl_playlistitem> cell = it->second(container, place);
    // A maker may return null; nothing is inserted then.
    if (!cell)
        return nullptr;
    kvl_playlistitem* made = cell.get();
    kvl_playlistcontainer::created_playlistitems.insert(std::move(cell));
    return made;
}
