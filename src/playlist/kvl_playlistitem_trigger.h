#pragma once
// The clip-trigger cell (kind 1): when its row fires it puts a copy of a
// preload place's clip (or a text clip of its subtitle) on a new layer, fades
// it in, gives it its play mode and, by its trigger mode, arms the conditions
// that fade it out and remove it at its end; a later row of its column fades
// it out. Every start carries its own number in the ids of the conditions it
// arms, so the conditions of an earlier start act on that start's layer only.
// Reaches the preload bank and the editor only through kvl_playlist::services.
// Owned like every cell by the core's set; main thread only (Go, the frame's
// before-render step, the ImGui pass).
#include <cstdint>
#include <map>
#include <optional>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "playlist/kvl_playlistitem_shaped.h"

class kvl_cached_media;
class kvl_clip;
class kvl_layer;

// The trigger's settings, by their attribute names.
struct t_playlistitem_trigger_data {
    int64_t PreloadIndex = 1;             // preload place from 1
    wxString PreloadIndexString;          // "Random Range" text such as "1-12"; empty: fixed
    int32_t TriggerLayer = 0;             // the place's layer placement (not saved)
    int32_t TriggerTrack = 0;             // the place's track placement (not saved)
    int64_t RepeatPlayback = 0;           // passes after the first before the end actions
    int64_t StartDelay = 0;               // ms
    int64_t FadeInTime = 1000;            // ms
    int64_t FadeOutTime = 1000;           // ms
    int64_t RehearsalInTime = -33;        // ms in the clip; -33 not set
    int64_t RehearsalOutTime = -33;       // ms in the clip; -33 not set
    wxString PreloadTriggerTextOrMedia = "media"; // anything but "media" is text mode
    wxString PreloadTitleTextString;      // subtitle, line breaks stored as ";"
    wxString ClipPlayMode = "oneshot";    // "loop", "oneshot", "stop"
    wxString ClipTriggerMode = "manual";  // "default", "auto", "manual", "manual, end clip"
    unsigned char ClearOnEnd = 1;         // remove the layer at the clip's end or after its fade-out
};

using t_playlistitem_trigger_undoable_state = kvl_playlistitem_undoable_state<t_playlistitem_trigger_data>;

class kvl_playlistitem_trigger : public kvl_playlistitem_shaped<t_playlistitem_trigger_data> {
public:
    // Callback ids; a clip's conditions add start_id_step times their start's number.
    static constexpr int fadeout_id = 33;
    static constexpr int remove_id = 34;
    static constexpr int clip_end_callback_id = 35;
    static constexpr int start_delay_id = 36;
    static constexpr int start_id_step = 100;
    // Start numbers wrap below this, so that ids stay exact in a float.
    static constexpr uint32_t start_number_wrap = 100000;
    static constexpr int64_t not_set = -33;

    static constexpr const char* media_mode = "media";
    static constexpr const char* text_mode = "text";
    static constexpr const char* mode_default = "default";
    static constexpr const char* mode_auto = "auto";
    static constexpr const char* mode_manual = "manual";
    static constexpr const char* mode_manual_end_clip = "manual, end clip";
    static constexpr const char* play_stop = "stop";
    static constexpr const char* text_media_path = "(kvl_text)";
    static constexpr const char* no_layer_text = "Playlist warning: cannot create layer, layer place probably already taken";
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_trigger element. Possibly corrupted file.";
    static const kvl_playlistitem_shape shape_row;

    // The editor opens its subtitle popup when this is set (text mode).
    static inline bool open_imgui_subtitle_input_dialog = false;

    // The clip strip's state, shared by every trigger's panel: the play/pause
    // button's choice (-1 until read from the configuration), what a drag of
    // the strip's slider moves, and whether a drag is under way.
    static constexpr int drag_scrub = 1;
    static constexpr int drag_rehearsal_in = 2;
    static constexpr int drag_rehearsal_out = 3;
    // A drag starting this near a rehearsal point (of the clip's length) moves it.
    static constexpr double rehearsal_grab_fraction = 0.02;
    static constexpr int64_t preload_index_floor_cap = 500;
    static inline int autopause = -1;
    static inline int slider_drag_mode = drag_scrub;
    static inline bool slider_dragging = false;
    static constexpr const char* autopause_key = "checkbox_playlist_triggeritem_autopause";
    static inline const glcolor progress_colour{1, 1, 0, 1};
    static inline const glcolor preloaded_colour{0, 1, 0, 1};
    static inline const glcolor not_preloaded_colour{0.6f, 0, 0, 1};
    static inline const glcolor rehearsal_marker_colour{1, 161.0f / 255, 0, 1};

    kvl_playlistitem_trigger(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_trigger() override;

    void action() override;
    void post_action() override;
    void on_set_active() override;
    void prepare_play_func() override;
    void pause(unsigned char paused) override;
    long get_item_action_duration() override;
    wxString get_playlist_item_tooltip() override;
    // In media mode the place's name, else "Trigger Clip"; in text mode the
    // subtitle, or "Trigger Text" without one.
    wxString default_label() override;
    // The label; a place with a length first gives unset rehearsal points
    // the whole clip.
    void set_playlist_item_text() override;
    // The media's lines in the tooltip: path, size, length, streams.
    static wxString get_media_info(kvl_cached_media* media);
    void render_progressbar(double const& height) override;
    void render_in_grid_callback() override;
    // In rehearsal mode the in and out points, pulled back to the clip's length.
    void render_rehearsal_markers(double const& marker_width);
    // The bar's fraction: the running clip's position, 0.1 for a pending
    // start delay, else 0.
    double progress_fraction() const;

    // The panel's clip strip and subtitle field (true when Enter confirmed it).
    void ImGui_Slider(imgui_panel_scope& scope);
    bool render_subtitle_input(float width, float height, imgui_panel_scope& scope);
    // A typed index held to 1 .. the greater of the bank's size and 500.
    static int64_t limit_preload_index(int64_t index, long bank_size);
    // What a drag of the strip starting at ms grabs, in a clip of d ms.
    int drag_mode_at(double ms, double d) const;
    // New rehearsal points for every selected trigger; the other point moves
    // along when passed.
    void put_rehearsal_in(int64_t ms, imgui_panel_scope& scope);
    void put_rehearsal_out(int64_t ms, imgui_panel_scope& scope);
    // A frame time text of the strip as milliseconds at frame duration f;
    // nothing for a text that does not parse.
    static std::optional<int64_t> ms_from_time_text(const wxString& text, float f);
    void remove_layer_and_restore_values() override;
    void callback(KVL_CALLBACK cb) override;

    kvl_wptr<kvl_layer> get_triggered_layer() const { return triggered_layer; }
    kvl_wptr<kvl_clip> get_triggered_clip() const;
    // Removes the layers of every trigger recorded as running in this column.
    void clear_clip_internal();
    // Starts the clip now.
    void do_trigger_clip_internal();
    void trigger_fadeout_internal();
    void trigger_clear_clip() { remove_layer_and_restore_values(); }

    // Whether Go is held by this trigger: mode "manual, end clip", its layer
    // alive and its clip's end not reached yet.
    bool holds_go() const;
    // Arms the advance at the clip's end (id 35) unless one is pending.
    void set_set_callbackforadvancewhenclipend();
    wxString clip_end_condition() const;
    // The end-condition texts a start arms on a clip of that media kind;
    // empty when the mode and the row below arm none.
    wxString fadeout_condition(int media_kind, bool row_below) const;
    wxString remove_condition(int media_kind, bool row_below) const;

    // A range text draws a new PreloadIndex.
    void update_preload_index();
    void init_as_textitem();

    kvl_wptr<kvl_layer> triggered_layer;
    float saved_key_in = -33;
    float saved_key_out = -33;
    // The number of the last start, and layers of earlier starts on their way out.
    uint32_t start_number = 0;
    std::map<uint32_t, kvl_wptr<kvl_layer>> retiring_layers;
    // Condition 35 is pending; its end was reached (Go passes).
    bool advance_armed = false;
    bool advance_released = false;

    // The placement lists for that many layers and tracks, by whoever knows
    // them (the panel); a new cell holds only their first entries.
    void fill_placement_choices(int layers, int tracks);
    wxArrayString text_or_media_choices, play_mode_choices, trigger_mode_choices, layer_choices, track_choices;

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void after_load() override { update_preload_index(); }
    void render_fields(imgui_panel_scope& scope) override;
    // The restored placement goes back to the preload place.
    void on_state_put() override;

private:
    bool is_media_mode() const { return PreloadTriggerTextOrMedia == media_mode; }
    bool repeats() const { return ClipTriggerMode == mode_default || ClipTriggerMode == mode_auto; }
    wxString end_term() const;
    // The layer of a start: the current one, a retiring one, or empty.
    kvl_wptr<kvl_layer> layer_of_start(uint32_t start) const;
    void fade_out(kvl_wptr<kvl_layer> layer) const;
    void remove_layer(kvl_wptr<kvl_layer> layer);
    // The current layer goes out like a post_action: faded, then removed.
    void retire_current_layer();
    void arm_on_clip(kvl_wptr<kvl_clip> clip, const wxString& condition, int id, uint32_t start);
};
