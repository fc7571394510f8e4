#pragma once
// The Time Condition cell (kind 7): a time of day T and the switch. When its
// row fires it compares the timer clock with T on the clock's own local day
// and jumps when "Before" or "After" holds. T on a day is the first instant
// at which the local wall clock reads that day's date plus T or later: in a
// spring-forward gap the gap's end, in the repeated autumn hour its first
// pass; so every cell changes its answer exactly once between midnights.
// Main thread only.
#include <climits>
#include <cstdint>

#include <wx/datetime.h>

#include "playlist/kvl_playlistitem_cond_base.h"
#include "playlist/kvl_playlistitem_described.h"
#include "widgets/kvl_undo.h"

struct t_playlistitem_cond_time_data {
    wxTimeSpan CondTimeToken = wxTimeSpan::Milliseconds(0); // since local midnight
};

struct t_playlistitem_cond_time_undoable_state {
    kvl_playlistitem_state common;
    wxTimeSpan CondTimeToken = wxTimeSpan::Milliseconds(0);
    t_playlistitem_advance_base_data jump;
    t_playlistitem_cond_base_data cond;
};

class kvl_playlistitem_cond_time : public kvl_playlistitem_described<kvl_playlistitem_cond_base>,
                                   public kvl_undoable<t_playlistitem_cond_time_undoable_state>,
                                   public t_playlistitem_cond_time_data {
public:
    static constexpr const char* element_name = "PlaylistItemAdvance";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_cond_time element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;
    static constexpr int64_t default_time_ms = 86399000; // 23:59:59
    // Stored seconds beyond this are unreadable (their milliseconds overflow).
    static constexpr long long max_span_s = INT64_MAX / 1000;

    kvl_playlistitem_cond_time(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_cond_time() override;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    void post_edit_base_item() override;

    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    t_playlistitem_cond_time_undoable_state get_state() override;
    void put_state(t_playlistitem_cond_time_undoable_state state) override;

    bool holds_at(int64_t clock_ms) const override;
    // The instant (ms since 1970 UTC) of span_ms on the local day of clock_ms.
    static int64_t instant_on_day_of(int64_t clock_ms, int64_t span_ms);
};
