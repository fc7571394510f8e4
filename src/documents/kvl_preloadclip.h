#pragma once
// The preload clip: the prepared content of one preload place. It is a clip
// (media, speed, mode, key points, effects) with a template layer (the layer
// settings every layer it places takes) and a placement (track and slot,
// chosen in two combos, or fixed by the place index in fixture mode). Its four
// trigger buttons place copies of the clip on new layers: Add (one more
// untracked layer per click), Once (a tracked layer that goes when its clip
// has played to the end), Trigger (a tracked layer while the button is held)
// and Flipflop (each click switches the tracked layer on or off). In fixture
// mode the template opacity switches the tracked layer on (above 0) and off.
// It also draws itself in the preload bank (closed: a grid cell; open: the
// settings view), refreshes its preview for a few frames after a change, asks
// the cache loader for a look-ahead by its state, and handles being dragged
// onto other widgets and files dropped on it.
//
// Owned by its preload place (held by value); the layers it places belong to
// their tracks, the clip copies to the editor's clip list. Main thread only,
// except predict_frame_access, which the cache loader calls from its thread.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_ioreceiver_widget_indexed.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_textbutton.h"

class kvl_button;
class kvl_cached_media;
class TiXmlElement;

// How importing a media file treats the preload's settings.
enum t_clip_setmedia_behaviour : int {
    setmedia_reset = 0, // reset the preload first
    setmedia_keep = 1,  // keep the settings (every value but 0 and 4 does so)
    setmedia_ask = 4,   // ask when the preload was modified
};

// "Cancel All" of the reset question: the preload bank's load queue catches
// exactly this type and drops every pending load; any other exception is a
// failure of that one entry.
class kvl_preload_cancel_all : public std::exception {
public:
    const char* what() const noexcept override { return "Cancel All"; }
};

class kvl_preloadclip : public kvl_clip {
public:
    // Callback ids of the preload's own controls and conditions.
    static constexpr int add_button_id = 47;
    static constexpr int once_button_id = 48;
    static constexpr int trigger_button_id = 49;
    static constexpr int flipflop_button_id = 50;
    static constexpr int clear_button_id = 52;
    static constexpr int once_end_id = 53; // the Once layer's clip reached its end
    static constexpr int name_label_id = 54;
    static constexpr int tracknumber_id = 55;
    static constexpr int layernumber_id = 56;
    static constexpr int opacity_id = 57; // template (or fixture layer) opacity
    static constexpr int receiver_settle_ms = 10;
    // Frames a closed preload may spend refreshing its preview after a change.
    static constexpr int preview_refresh_frames = 10;
    // A one-shot stopped preload of at most this many frames asks on closing
    // whether its speed should be reset.
    static constexpr int reset_speed_max_frames = 124;
    static constexpr const char* once_end_condition = "(progress_as_ms)>=(end_as_ms)";
    static constexpr const char* static_root = "/kvl/preload/";
    // A place above this is refused by the preload file's reader; placements
    // and indexes are held below it too.
    static constexpr unsigned max_place = 10000;

    // Who places a layer: untracked (Add, add_preload, a drop on a layer) or
    // tracked in created_layer (Trigger and fixture mode; Once and Flipflop).
    enum t_caller : int {
        caller_untracked = 0,
        caller_tracked = 1,
        caller_tracked_toggle = 2,
    };

    // Answers of the reset question, in the order of its buttons.
    enum t_reset_answer : int {
        reset_answer_reset = 0,
        reset_answer_keep = 1,
        reset_answer_skip = 2,
        reset_answer_cancel_all = 3,
    };

    explicit kvl_preloadclip(unsigned int place_index = 0);
    ~kvl_preloadclip() override;
    kvl_preloadclip(const kvl_preloadclip&) = delete;
    kvl_preloadclip& operator=(const kvl_preloadclip&) = delete;

    kvl_wtype getType() override { return kvl_wt::preloadclip; }
    // Dispatches the preload's ids; every other id goes to the clip.
    void callback(KVL_CALLBACK cb) override;

    // ---- name and description
    // The label's text when set, else the media's display name; false and
    // nothing written when there is neither.
    bool getName(wxString& name);
    void setName(wxString name);
    // The bank's cached label list is out of date.
    void clear_comments_array();
    // Empty while open, else the closed place's hint.
    void set_description();

    // ---- placement
    // Selects that entry (clamped to the combo); fixture mode keeps its own.
    void set_track_position(int selection);
    void set_layer_position(int selection);
    // The combo takes the receiver's last raw value (fixture mode its own).
    void callBackTrackChanged(KVL_CALLBACK cb);
    void callBackLayerChanged(KVL_CALLBACK cb);
    int get_track_selection() const { return track_combo.getSelectionInt(); }
    int get_layer_selection() const { return layer_combo.getSelectionInt(); }
    // The selections fixture mode derives from the place index: track
    // place / L + 1, slot place mod L + 1, L the layers per track.
    int fixture_track_selection() const;
    int fixture_layer_selection() const;
    // The placed tracked layer when there is one, else the template layer.
    kvl_wptr<kvl_layer> get_fixturelayer();

    // ---- template layer
    float getLayerOpacity() const { return template_layer.getOpacity(); }
    // Sets the template opacity without the preload hearing of it.
    void setLayerOpacity(float opacity);
    // The template layer takes the layer's settings; the preload hears
    // nothing of it. An empty handle throws "Null pointer".
    void doLayerCopyOver(kvl_wptr<kvl_layer> layer);
    void doLayerCopyOver(kvl_layer& layer);
    kvl_textbutton* get_closebutton() { return &close_preview_button; }

    // ---- media
    // Binds the media; restarts the preview and lets the name follow a new
    // media unless the user named the preload. Live media loop; text media
    // take their configured placement.
    void setMedia(kvl_cached_media* m, unsigned char jump_to_keyin) override;
    // Imports the file under the reset policy; the reset question's Skip
    // leaves the preload untouched, its Cancel All throws
    // kvl_preload_cancel_all. "null" (or any path that opens nothing) leaves
    // the preload without media.
    void setMedia(const wxString& path, t_clip_setmedia_behaviour behaviour);
    void setMediaDefaults() override;
    void setMediaByCallback() override;
    // The speed as the cache loader reads it follows every change.
    void on_set_speed() override;
    // Name, clip, template layer and placement back to their defaults
    // (fixture mode keeps its opacity and placement); not modified.
    void reset_full();

    // ---- placing and removing
    // Places a copy of this clip by the placement; empty when nothing was
    // placed (no media, the target track full or missing).
    kvl_wptr<kvl_layer> add_layer(t_caller caller);
    // The placing step with an existing copy: the copy goes to the target
    // track and slot, or is removed again when no layer comes of it.
    kvl_wptr<kvl_layer> add_layer(kvl_wptr<kvl_clip> copy);
    kvl_wptr<kvl_layer> add_preload() { return add_layer(caller_untracked); }
    // A press of the Trigger button; the tracked layer.
    kvl_wptr<kvl_layer> trigger_preload();
    // Asks the track manager to remove the tracked layer (at the end of the
    // frame); fixture mode also brings the template opacity back to 0.
    void remove_created_layer();
    // A layer linked to this preload is going.
    void on_created_layer_deleted() { created_layer.release(); }
    void go_fixture_mode(unsigned char on);

    // ---- persistence: the content of one "clipdescription" element
    // A medium that is missing is written as it was read.
    void fullsave(TiXmlElement& e);
    // The content the import of the media file queued for this place leaves:
    // the settings reset, or kept (also when the reset question would be
    // asked: it is not asked here), the name following the file unless the
    // operator gave one.
    void fullsave_importing(TiXmlElement& e, const wxString& path, t_clip_setmedia_behaviour behaviour);
    void load(TiXmlElement& e, long load_offset) override;
    // Reads either element (null: that part stays), then the selections.
    void load_clip_and_layer(TiXmlElement* clip_element, TiXmlElement* layer_element, int track_selection,
                             int layer_selection, long load_offset);
    // A medium the clip element named that could not be opened (a drive not
    // mounted yet): its path as the load tried it and its "media" element as
    // read. Kept, and saved again, until the place is given media or none.
    struct t_missing_medium {
        wxString path;
        std::shared_ptr<const TiXmlElement> media;
    };
    std::optional<t_missing_medium> missing_medium;
    // Whether the place holds anything a save keeps: a medium, or a missing one.
    bool holds_medium() const { return getMedia() || missing_medium; }

    // ---- views: opening and closing
    void on_activate();
    void on_deactivate();
    bool is_activated() override { return active != 0; }

    // ---- views: cache look-ahead, any thread
    // Open: the clip's default; closed: a short one by speed and frame rate.
    int predict_frame_access(std::list<int>& blocks, int seconds) override;
    // The closed look-ahead in seconds: |speed| x (1000 / fps) / 50 + 1;
    // 1 for a frame rate that is not a positive finite number.
    static int closed_lookahead_seconds(double speed, float fps);

    // ---- views: preview refresh
    void make_preview(wxSize size, unsigned char with_fx) override;
    using kvl_clip::make_preview;
    // Counts the refresh down (with the flag); gives up the media at 0.
    bool needs_preview_update(unsigned char count_down) override;
    void check_preview();
    void retrigger_update(unsigned char restart);

    // ---- views: drawing
    void render_in_grid_inactive();
    void render_in_grid_active();
    void render_mindelbutton();
    // Whether the clip's pixel box meets the viewport vertically; when not,
    // only the widget base is drawn.
    bool check_visibility();
    // The place number's font size for a box that many pixels wide.
    static float place_number_font_size(float box_pixel_width, float large, float medium, float small);
    // The open view's sizes for a box W x H pixels.
    struct t_open_layout {
        float square = 0;       // c = (W - 30) / 2
        float close_width = 0;  // d = (W - 50) / 4
        float row_height = 0;   // h = (W - 90) / 8
        float strip_width = 0;  // e = 10 + c + d
        float space_height = 0; // 40 + 2c + d
    };
    static t_open_layout open_layout(float w);

    // ---- views: pointer and drops
    // A release over another widget drops the preload on it (by its type);
    // everything else goes to the callback target.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Copies this preload into the target (name, clip, media, and without
    // Shift also template layer and placement). An empty or vanishing target
    // throws "Null pointer".
    void handle_preload_drop_copy(kvl_wptr<kvl_preloadclip> target);
    // Hands the paths to the bank, filling places from this one; always taken.
    bool on_drop_files(const std::set<wxString>& files) override;

    // ---- what the preload asks of the bank that holds it; installed by the
    // bank while it lives. Missing entries do nothing.
    struct t_bank_hooks {
        std::function<void()> clear_comments;
        std::function<void(const std::set<wxString>&, unsigned int)> openmanyfiles;
        std::function<void()> ensure_free_place;
        std::function<void()> render_close_button;
    };
    static inline t_bank_hooks bank;
    // The per-preload reset question (the question text in, an answer out);
    // installed by whoever owns the dialog. Missing, or a window closed
    // without an answer: keep the settings.
    static inline std::function<int(const wxString&)> ask_reset_question;

    // ---- members, in construction order
    const uint32_t place_index;
    wxString place_number_text;
    // Settings copied to every layer this preload places; its clip is this.
    kvl_layer template_layer;
    uint8_t active = 0;
    int32_t preview_countdown = preview_refresh_frames;
    uint8_t fixture_mode = 0;
    kvl_editabletextbutton name_label;
    kvl_skinnedbutton add_button{114, 179, 0, 64, 1};
    kvl_skinnedbutton once_button{180, 243, 0, 64, 1};
    kvl_skinnedbutton trigger_button{244, 307, 0, 64, 1};
    kvl_playbutton flipflop_button;
    kvl_deletebutton clear_button;
    kvl_textbutton close_preview_button;
    std::vector<kvl_wptr<kvl_button>> grid_buttons;
    kvl_ioreceiver_widget_indexed tracknumber_receiver{receiver_settle_ms};
    kvl_ioreceiver_widget_indexed layernumber_receiver{receiver_settle_ms};
    kvl_combo layer_combo;
    kvl_combo track_combo;
    kvl_wptr<kvl_layer> created_layer;
    uint8_t modified = 0;

    // Entries of the placement combos, built once by the first preload.
    static inline wxArrayString track_items;
    static inline wxArrayString layer_items;

private:
    // Detaches the template opacity callback, sets it, attaches it again.
    void set_template_opacity_quietly(float opacity);
    void attach_template_opacity();
    void detach_template_opacity();
    // What the cache loader reads of the main thread's state.
    void publish_lookahead();
    std::atomic<uint8_t> lookahead_active{0};
    std::atomic<double> lookahead_speed{0};
    std::atomic<float> lookahead_fps{0};
};
