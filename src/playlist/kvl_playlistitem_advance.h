#pragma once
// The Auto Step cell (kind 3): when its row fires it waits FadeTargetTime
// milliseconds of warped time, then jumps as its jump model says (by default
// to the row below, which it fires). A later row cancels the wait, a pause
// drops it and the resume starts it anew. Draws its waiting progress, gives
// the list's countdown, edits, saves and undoes its settings. Main thread only.
#include <cstdint>

#include "playlist/kvl_playlistitem_advance_base.h"
#include "playlist/kvl_playlistitem_described.h"
#include "widgets/kvl_imgui_helpers.h"
#include "widgets/kvl_undo.h"

struct t_playlistitem_advance_data {
    int64_t FadeTargetTime = 1000; // ms between the row's firing and the jump
};

// One step of the cell's history.
struct t_playlistitem_advance_undoable_state {
    kvl_playlistitem_state common;
    int64_t FadeTargetTime = 1000;
    t_playlistitem_advance_base_data jump;
};

class kvl_playlistitem_advance : public kvl_playlistitem_described<kvl_playlistitem_advance_base>,
                                 public kvl_undoable<t_playlistitem_advance_undoable_state>,
                                 public t_playlistitem_advance_data {
public:
    static constexpr const char* element_name = "PlaylistItemAdvance";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_advance element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;
    static constexpr int64_t max_delay_ms = 3600000;
    static inline const glcolor progress_colour{1, 1, 0, 1};
    // The delay field's unit, one for every Auto Step editor of the run.
    static inline t_time_units delay_units = kvl_time_units_ms;

    kvl_playlistitem_advance(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_advance() override;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    void action() override;
    // true pauses a waiting cell (the wait is dropped); false resumes one
    // paused so, with the whole delay from now. A second pause changes nothing.
    void pause(unsigned char paused) override;
    // Frame-clock ms left while waiting (the delay in warped time, as it
    // fires), else the delay under the current warp.
    long get_item_action_duration() override;
    void post_edit_base_item() override;
    void render_progressbar(double const& height) override;

    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    t_playlistitem_advance_undoable_state get_state() override;
    void put_state(t_playlistitem_advance_undoable_state state) override;

    // The bar's filled fraction now (unclamped); 0 while idle.
    double progress_fraction() const;
};
