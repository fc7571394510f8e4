#pragma once
// One cue list of the playlist: a grid of cells by columns and cue rows, with
// one cue comment per row. For now the part that remote-control addresses and
// the cells reach: the cells and comments (handles) by their zero-based place,
// the owner set of all cells, the active cell, the selection and the column
// widths. Main thread only.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <tinyxml.h>
#include <wx/gdicmn.h>

#include "ui/playlist/kvl_playlistitem_type.h"
#include "widgets/kvl_widget.h"

class kvl_playlist;
class kvl_playlistitem;

class kvl_playlistcontainer : public kvl_widget {
public:
    // Fills the list with empty cells, `/windows/misc/playlistgrid` `cols` by `cues`.
    explicit kvl_playlistcontainer(kvl_playlist& playlist);
    // Releases the cells it owns.
    ~kvl_playlistcontainer() override;

    kvl_wtype getType() override { return kvl_wt::playlistcontainer; }

    // The cell at (column, cue row); empty when there is none there.
    kvl_wptr<kvl_widget> get_item_at(int column, int row) const;
    kvl_wptr<kvl_playlistitem> get_item_at(wxPoint p) const;
    // The comment of a cue row; empty past the end.
    kvl_wptr<kvl_widget> get_cuecomment_at(unsigned int row) const;

    // x columns, y cue rows.
    wxPoint get_elementgrid_size() const;
    // A new cell of the kind at p (inside the grid) in place of the one there.
    kvl_wptr<kvl_playlistitem> grid_create_item_at(wxPoint p, t_playlist_item_type type);
    // Not yet: the grid keeps its shape.
    void grid_alter(wxPoint p, unsigned char insert, unsigned char cue, unsigned char column);
    // Makes the cell active: a cell outside the selection empties it first,
    // then the cell is told and selected.
    void set_active_item(kvl_wptr<kvl_playlistitem> cell);
    void set_active_item_at(wxPoint p);
    // The common kind of the selection.
    int get_selected_items_common_type() const;
    // Column c's width; c = -1 is the cue-comment column.
    double get_column_width(int c) const;
    void set_column_width(int c, double w);
    // Not yet: nothing is made.
    bool create_from_patch(const TiXmlElement& snapshot, int fade_in_ms, kvl_playlistitem& cell);

    // Owner of every cell of every list.
    static inline std::set<std::shared_ptr<kvl_playlistitem>> created_playlistitems;

    kvl_playlist& playlist;
    // grid[column][row]; a column is a vector of cells.
    std::vector<foreach_vector<kvl_wptr<kvl_widget>>> grid;
    std::vector<double> col_widths;
    foreach_vector<kvl_wptr<kvl_widget>> cuecomments;
    int32_t active_cue = -33;
    kvl_wptr<kvl_playlistitem> active_item;
    std::set<kvl_wptr<kvl_playlistitem>> selected_items;
};
