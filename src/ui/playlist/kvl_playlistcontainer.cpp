#include "ui/playlist/kvl_playlistcontainer.h"

kvl_playlistcontainer::kvl_playlistcontainer() = default;

kvl_playlistcontainer::~kvl_playlistcontainer() = default;

kvl_wptr<kvl_widget> kvl_playlistcontainer::get_item_at(int column, int row) const
{
    if (column < 0 || row < 0 || static_cast<size_t>(column) >= grid.size())
        return {};
    const auto& cells = grid[static_cast<size_t>(column)];
    if (static_cast<size_t>(row) >= cells.size())
        return {};
    return cells[static_cast<size_t>(row)];
}

kvl_wptr<kvl_widget> kvl_playlistcontainer::get_cuecomment_at(unsigned int row) const
{
    if (row >= cuecomments.size())
        return {};
    return cuecomments[row];
}
