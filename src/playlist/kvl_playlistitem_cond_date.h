#pragma once
// The Date Condition cell (kind 8): a point in time and the switch. When its
// row fires it compares the timer clock with its date as instants and jumps
// when "Before" or "After" holds; an unset date satisfies neither. Its editor
// picks the date in the date dialog. Main thread only.
#include <cstdint>

#include <wx/datetime.h>

#include "playlist/kvl_playlistitem_cond_base.h"
#include "playlist/kvl_playlistitem_described.h"
#include "widgets/kvl_undo.h"

struct t_playlistitem_cond_date_data {
    wxDateTime CondDateToken; // unset: the wxDateTime invalid value
};

struct t_playlistitem_cond_date_undoable_state {
    kvl_playlistitem_state common;
    wxDateTime CondDateToken;
    t_playlistitem_advance_base_data jump;
    t_playlistitem_cond_base_data cond;
};

class kvl_playlistitem_cond_date : public kvl_playlistitem_described<kvl_playlistitem_cond_base>,
                                   public kvl_undoable<t_playlistitem_cond_date_undoable_state>,
                                   public t_playlistitem_cond_date_data {
public:
    static constexpr const char* element_name = "PlaylistItemAdvance";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_cond_date element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;
    // Reported when a loaded cell holds no date, with its place.
    static constexpr const char* unset_date_text = "PL011: Date Condition holds no date and never jumps";

    kvl_playlistitem_cond_date(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_cond_date() override;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    void post_edit_base_item() override;

    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    t_playlistitem_cond_date_undoable_state get_state() override;
    void put_state(t_playlistitem_cond_date_undoable_state state) override;

    bool holds_at(int64_t clock_ms) const override;
    // The date button's click: the date dialog, set to this cell's date with
    // the time field disabled; after OK the picked date reaches every selected
    // Date Condition still there. False when this cell went meanwhile.
    static bool open_date_dialog(kvl_wptr<kvl_playlistitem_cond_date> cell);
};
