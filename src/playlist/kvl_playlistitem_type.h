#pragma once
// The kinds of playlist cells by number (t_playlist_item_type), as saved in a
// cell's "Type" attribute, and the table of what every kind is called, how its
// element is named and which colour it has by default. The table is data only:
// which class makes a kind is the factory's row (kvl_playlistitem_factory).
// Main thread only, like the cells.
#include <cstdint>

#include "utils/kvl_geometry.h"

enum t_playlist_item_type : int32_t {
    kvl_plitem_none = 0,
    kvl_plitem_trigger = 1,
    kvl_plitem_fade = 2,
    kvl_plitem_advance = 3,
    kvl_plitem_clear = 4,
    kvl_plitem_io = 5,
    kvl_plitem_keystone = 6,
    kvl_plitem_cond_time = 7,
    kvl_plitem_cond_date = 8,
    kvl_plitem_send_dmx = 9,
    kvl_plitem_send_midi = 10,
    kvl_plitem_timeline = 11,
    kvl_plitem_timeline_stop = 12,
    kvl_plitem_frame_step = 13,
    kvl_plitem_sys_command = 14,
    kvl_plitem_send_osc = 15,
    kvl_plitem_reset_counter = 16,
    kvl_plitem_pjlink = 17,
    kvl_plitem_shutdown = 18,
    kvl_plitem_load_show = 19,
    kvl_plitem_goto_start = 20,
    // Markers of get_selected_items_common_type; no cell has them.
    kvl_plitem_nothing_selected = 21,
    kvl_plitem_javascript = 22,
    kvl_plitem_no_common_kind = 23,
};

// One row of the kind table.
struct kvl_playlistitem_kind_info {
    t_playlist_item_type type;
    const char* element;    // written by the kind's save
    const char* menu_label; // the context menu's entry (untranslated)
    const char* colour_key; // under /windows/misc/playlistgrid/plitemcolor
    glcolor default_colour;
    const char* label; // the label while the cell text is empty (untranslated); "" for none
};

// The configuration section of the kinds' colours and the colour favourites.
inline constexpr const char* kvl_plitem_color_section = "/windows/misc/playlistgrid/plitemcolor";

// The row of a kind number, or null for 21, 23 and numbers outside the table.
const kvl_playlistitem_kind_info* kvl_playlistitem_kind(int type);
// The colour configured for a kind (read at every call; default the table's).
// A number without a row gives the empty cell's grey.
glcolor kvl_playlistitem_configured_colour(int type);
