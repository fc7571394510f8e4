#pragma once
// One cue list of the playlist: a grid of cells by columns and cue rows, with
// one cue comment per row. For now the part that remote-control addresses
// reach: the cells and comments (handles) by their zero-based place.
#include <vector>

#include "widgets/kvl_widget.h"

class kvl_playlistcontainer : public kvl_widget {
public:
    kvl_playlistcontainer();
    ~kvl_playlistcontainer() override;

    kvl_wtype getType() override { return kvl_wt::playlistcontainer; }

    // The cell at (column, cue row); empty when there is none there.
    kvl_wptr<kvl_widget> get_item_at(int column, int row) const;
    // The comment of a cue row; empty past the end.
    kvl_wptr<kvl_widget> get_cuecomment_at(unsigned int row) const;

    // grid[column][row]; a column is a vector of cells.
    std::vector<foreach_vector<kvl_wptr<kvl_widget>>> grid;
    foreach_vector<kvl_wptr<kvl_widget>> cuecomments;
};
