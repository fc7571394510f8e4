#pragma once
// The common state of a playlist cell: its kind number, its colour and the
// text the user gave it. A base of every cell (the live copy) and one step of a
// cell's own undo history. A plain record; main thread only, like the cells.
#include <cstdint>

#include <wx/string.h>

#include "utils/kvl_geometry.h"

struct kvl_playlistitem_state {
    // The grey of a cell without a kind colour of its own.
    static inline const glcolor default_cell_color{0.45f, 0.45f, 0.45f, 1.0f};

    int32_t item_type = 0; // a t_playlist_item_type number
    glcolor cell_color = default_cell_color;
    wxString cell_text;

    bool operator==(const kvl_playlistitem_state& o) const
    {
        return item_type == o.item_type && cell_color.r == o.cell_color.r && cell_color.g == o.cell_color.g &&
               cell_color.b == o.cell_color.b && cell_color.a == o.cell_color.a && cell_text == o.cell_text;
    }
};
