/*
 * Builds a cue list's grid and hands out its cells by place. Cells come from
 * kvl_playlistitem_factory and are owned by the static set created_playlistitems, which all lists
 * share, while grid, active_item and selected_items hold just handles. Lookups outside the grid
 * give an empty handle, whereas grid_create_item_at() and set_column_width() throw
 * std::out_of_range there.
 */
#include "ui/playlist/kvl_playlistcontainer.h"

#include <stdexcept>

#include "ui/playlist/kvl_playlist.h"
#include "ui/playlist/kvl_playlistitem.h"
#include "ui/playlist/kvl_playlistitem_factory.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

kvl_playlistcontainer::kvl_playlistcontainer(kvl_playlist& p) : playlist(p)
{
    long cols = 10, cues = 100;
    {
        kvl_singleton_ref<kvl_config> conf;
        cols = static_cast<long>(conf->getLong("/windows/misc/playlistgrid", "cols", 10));
        cues = static_cast<long>(conf->getLong("/windows/misc/playlistgrid", "cues", 100));
    }
    for (long c = 0; c < cols; ++c) {
        grid.emplace_back();
        for (long r = 0; r < cues; ++r)
            grid.back().push_back(kvl_wptr<kvl_widget>(
                kvl_playlistitem_factory::create(this, kvl_plitem_none, wxPoint(int(c), int(r)))));
    }
    // 100 cue rows start at cue 0, while one row or none keeps the member's default of -33.
    active_cue = cues >= 2 ? 0 : -33;
}

kvl_playlistcontainer::~kvl_playlistcontainer()
{
    // The handles go first, then the cells. erase() returns the next iterator, so the walk through
    // the shared set goes on and the cells of other lists stay.
    active_item.release();
    selected_items.clear();
    grid.clear();
    for (auto it = created_playlistitems.begin(); it != created_playlistitems.end();) {
        if ((*it)->container == this)
            it = created_playlistitems.erase(it);
        else
            ++it;
    }
}

kvl_wptr<kvl_widget> kvl_playlistcontainer::get_item_at(int column, int row) const
{
    if (column < 0 || row < 0 || static_cast<size_t>(column) >= grid.size())
        return {};
    const auto& cells = grid[static_cast<size_t>(column)];
    if (static_cast<size_t>(row) >= cells.size())
        return {};
    return cells[static_cast<size_t>(row)];
}

kvl_wptr<kvl_playlistitem> kvl_playlistcontainer::get_item_at(wxPoint p) const
{
    const kvl_wptr<kvl_widget> w = get_item_at(p.x, p.y);
    return kvl_wptr<kvl_playlistitem>(dynamic_cast<kvl_playlistitem*>(w.get()));
}

kvl_wptr<kvl_widget> kvl_playlistcontainer::get_cuecomment_at(unsigned int row) const
{
    if (row >= cuecomments.size())
        return {};
    return cuecomments[row];
}

wxPoint kvl_playlistcontainer::get_elementgrid_size() const
{
    return wxPoint(int(grid.size()), grid.empty() ? 0 : int(grid[0].size()));
}

kvl_wptr<kvl_playlistitem> kvl_playlistcontainer::grid_create_item_at(wxPoint p, t_playlist_item_type type)
{
    kvl_wptr<kvl_playlistitem> cell(kvl_playlistitem_factory::create(this, type, p));
    grid.at(size_t(p.x)).at(size_t(p.y)) = kvl_wptr<kvl_widget>(cell);
    return cell;
}

void kvl_playlistcontainer::grid_alter(wxPoint, unsigned char, unsigned char, unsigned char) {}

// With A and B selected, making B active keeps both, while making C active leaves just C selected.
// active_item is set before on_set_active() runs, so the cell already finds itself active there.
void kvl_playlistcontainer::set_active_item(kvl_wptr<kvl_playlistitem> cell)
{
    if (!selected_items.count(cell))
        selected_items.clear();
    active_item = cell;
    if (cell) {
        cell->on_set_active();
        selected_items.insert(cell);
    }
}

void kvl_playlistcontainer::set_active_item_at(wxPoint p)
{
    set_active_item(get_item_at(p));
}

int kvl_playlistcontainer::get_selected_items_common_type() const
{
    return kvl_playlistitem::common_type_of(selected_items);
}

double kvl_playlistcontainer::get_column_width(int c) const
{
    // Entry 0 belongs to the comment column, so column 3 is found at index 4; without a stored
    // width the defaults 4.5 and 9 apply.
    const size_t i = size_t(c + 1);
    if (c >= -1 && i < col_widths.size())
        return col_widths[i];
    return c == -1 ? 4.5 : 9;
}

void kvl_playlistcontainer::set_column_width(int c, double w)
{
    // Ten columns need eleven entries. When the size doesn't fit the grid, column widths still in
    // range are kept, but the comment column goes back to 4.5.
    if (col_widths.size() != grid.size() + 1) {
        col_widths.resize(grid.size() + 1, 9);
        col_widths[0] = 4.5;
    }
    col_widths.at(size_t(c + 1)) = w;
}

bool kvl_playlistcontainer::create_from_patch(const TiXmlElement&, int, kvl_playlistitem&)
{
    return false;
}
