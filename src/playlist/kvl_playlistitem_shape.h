#pragma once
// What a shaped cell kind states of itself beside the core's kind table: its
// explanation line, tooltip, load failure message and whether it stores a
// first checkpoint and joins the per-frame list. One constant row per kind;
// main thread only, like the cells.
#include <cstdint>

#include "playlist/kvl_playlistitem_type.h"

class TiXmlElement;

class kvl_playlistitem;

struct kvl_playlistitem_shape {
    t_playlist_item_type type;
    const char* explain;    // untranslated
    const char* tooltip;    // untranslated
    bool translate_tooltip; // false: shown as written
    const char* load_error; // reported when a read fails with anything but a std::exception
    bool first_checkpoint;  // the new cell's defaults are an undo step
    bool per_frame;         // tested every frame (its conditions)
};

// The core's row of a kind; std::invalid_argument for a number without one.
const kvl_playlistitem_kind_info& kvl_playlistitem_shape_row(int type);
// Puts the cell on the registry's before-render list (nothing without a registry).
void kvl_playlistitem_shape_join_per_frame(kvl_playlistitem& cell);

// The kinds' number attributes, as the file's 32-bit integers: a whole
// decimal number in that range is taken, anything else (missing, "12x",
// beyond 32 bits) leaves the field. A flag is on for 1 and off for any other
// whole number.
bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, int64_t& v);
// The same within lo..hi instead of the 32-bit range.
bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, int64_t& v, int64_t lo, int64_t hi);
bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, int32_t& v);
bool kvl_playlistitem_shape_read(const TiXmlElement& e, const char* name, unsigned char& flag);
