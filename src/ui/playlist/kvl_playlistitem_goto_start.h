#pragma once
// The Go to Start cell (kind 20): its action asks the playlist for a go to
// start at its next per-frame step (every list back to cue 0, their pending
// waits and conditions dropped, every list prepared, a time warp stopped)
// and, with IssuePlayCommand on, for a Go right after it. It keeps nothing
// running. Main thread only.
#include <cstdint>

#include "ui/playlist/kvl_playlistitem.h"
#include "widgets/kvl_undo.h"

struct t_playlistitem_goto_start_data {
    uint8_t IssuePlayCommand = 0; // also fire Go after going to the start
};

struct t_playlistitem_goto_start_undoable_state {
    kvl_playlistitem_state common;
    uint8_t IssuePlayCommand = 0;
};

class kvl_playlistitem_goto_start : public kvl_playlistitem,
                                    public kvl_undoable<t_playlistitem_goto_start_undoable_state>,
                                    public t_playlistitem_goto_start_data {
public:
    static constexpr const char* element_name = "PlaylistItemGotoStart";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_goto_start element. Possibly corrupted file.";

    kvl_playlistitem_goto_start(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_goto_start() override;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    void action() override;
    void post_edit_base_item() override;
    wxString get_playlist_item_tooltip() override;
    wxString get_playlist_item_explain() override;
    int check_item_color() override;
    void set_playlist_item_text() override;

    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    t_playlistitem_goto_start_undoable_state get_state() override;
    void put_state(t_playlistitem_goto_start_undoable_state state) override;
};
