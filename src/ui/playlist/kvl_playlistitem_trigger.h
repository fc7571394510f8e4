#pragma once
// The clip-trigger cell (kind 1), as far as the cue list and the menu need it:
// its settings as saved, the layer it triggered last (removed again when the
// cell's running state is cleared), arming the list's advance at the end of
// that layer's clip, and the text mode. Playing media is not its business
// here: its action changes nothing. Main thread only.
#include <cstdint>

#include <wx/string.h>

#include "ui/playlist/kvl_playlistitem.h"
#include "widgets/kvl_undo.h"

class kvl_layer;

// The trigger's settings, by their attribute names.
struct t_playlistitem_trigger_data {
    int64_t preload_index = -33;               // "PreloadIndex": preload place from 1; -33 none
    wxString trigger_text_or_media = "media";  // "PreloadTriggerTextOrMedia": "media" or "text"
    wxString title_text;                       // "PreloadTitleTextString"
    bool clear_on_end = false;                 // "ClearOnEnd"
    int64_t start_delay = 0;                   // "StartDelay", ms
    int64_t fade_in_time = 0;                  // "FadeInTime", ms
    int64_t fade_out_time = 0;                 // "FadeOutTime", ms
    wxString clip_play_mode = "oneshot";       // "ClipPlayMode": "loop", "oneshot"
    wxString clip_trigger_mode = "default";    // "ClipTriggerMode": "default", "auto", "manual", "manual, end clip"
};

// One step of the trigger's history: the common state and the settings.
struct t_playlistitem_trigger_undoable_state {
    kvl_playlistitem_state common;
    t_playlistitem_trigger_data data;
};

class kvl_playlistitem_trigger : public kvl_playlistitem,
                                 public t_playlistitem_trigger_data,
                                 public kvl_undoable<t_playlistitem_trigger_undoable_state> {
public:
    static constexpr const char* element_name = "PlaylistItemTrigger";
    static constexpr int clip_end_callback_id = 35;

    kvl_playlistitem_trigger(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_trigger() override;

    void render_in_panel() override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    void post_edit_base_item() override;
    wxString get_playlist_item_tooltip() override;
    wxString get_playlist_item_explain() override;
    int check_item_color() override;
    // The cell text, or "Trigger Clip" / "Trigger Text" by mode.
    void set_playlist_item_text() override;
    // Takes the layer it triggered off its track and forgets it.
    void remove_layer_and_restore_values() override;

    void widget_undo() override { undo(); }
    void widget_redo() override { redo(); }
    t_playlistitem_trigger_undoable_state get_state() override;
    void put_state(t_playlistitem_trigger_undoable_state state) override;

    // The layer it triggered last; empty when none or gone.
    kvl_wptr<kvl_layer> get_triggered_layer() const { return triggered_layer; }
    // While the triggered layer's clip exists, puts on it the condition that
    // calls this cell (id 35, once) fade-out time before the clip's end.
    void set_set_callbackforadvancewhenclipend();
    // The condition text of that callback.
    wxString clip_end_condition() const;
    // Makes it a text (subtitle) trigger; asks for no text.
    void init_as_textitem();

    kvl_wptr<kvl_layer> triggered_layer;
};
