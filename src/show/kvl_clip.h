#pragma once
// A clip: what a layer plays. It binds one media object, plays it between its
// "KeyIn" and "KeyOut" points at its "Speed" in its "Mode" through its play
// position calculator, makes its picture once per frame through the effect
// manager's passes (its effect slots, then the finalizer once an input set
// it), and answers the decoders' sync questions from a state it publishes
// once per frame. Its effect slots are named by `effect_names`; their choosers
// (`effect_combos`) exist once the panel's widgets were made. In the editor it
// is a movable handle with its slider block and a side panel of media, effect
// and audio controls (kvl_clip_panel.cpp). Main thread,
// except the sync interface and predict_frame_access, which decoder and
// cache-loader threads may call at any time.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include <wx/string.h>

#include "show/kvl_calcframe.h"
#include "show/kvl_calcframe_host.h"
#include "show/kvl_clip_effects.h"
#include "show/kvl_clip_prediction_install.h"
#include "show/kvl_syncmaster.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_ioreceiver_widget.h"
#include "widgets/kvl_ioreceiver_widget_indexed.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_spinctrl.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_valuegenerator.h"
#include "widgets/kvl_widget.h"

class kvl_combo;
class kvl_cached_media;
class kvl_layer;

class kvl_clip : public kvl_pivot, public kvl_calcframe_host, public kvl_syncmaster, public kvl_previewable {
public:
    // Callback ids of the controls.
    static constexpr int play_id = 0;
    static constexpr int mode_id = 1;
    static constexpr int speed_id = 2;
    static constexpr int keyin_id = 3;
    static constexpr int keyout_id = 4;
    static constexpr int position_id = 5;
    static constexpr int first_slot_id = 10; // slot choosers and buttons: 10 + slot
    static constexpr int red_id = 40;        // "Red", "Green", "Blue", "Blur": 40..43
    static constexpr int blur_id = 43;
    static constexpr int effectbank_id = 44;
    static constexpr int file_id = 45;
    static constexpr int folder_id = 46;
    static constexpr int slot_count = 4; // choosers the panel makes
    // Settle times of the input receivers.
    static constexpr long colour_settle_ms = 10;
    static constexpr long index_settle_ms = 100;
    // "Speed" control value of normal speed, and of standstill.
    static constexpr float normal_speed_value = 0.6f;
    static constexpr float standstill_value = 0.5f;
    static constexpr float default_mode_value = 0.2f;
    // seek_before_keyout goes at most this far before key-out.
    static constexpr float seek_before_keyout_ms = 5000.0f;
    // A play head the key points hold from further outside them than this
    // many frames (more than jitter takes it beyond one) moves as a seek.
    static constexpr float keypoint_seek_frames = static_cast<float>(kvl_calcframe::jitter_frames);
    static constexpr const char* no_effect_name = "0-No-Effect";

    kvl_clip();
    ~kvl_clip() override;

    kvl_wtype getType() override { return kvl_wt::clip; }
    // Every event of the clip's controls (kvl_clip_panel.cpp): value changes
    // (the remote side), the operator's sliders and presses, the numeric
    // entry, the play button, the slot choosers, the panel's combos and
    // buttons; the pivot's own position receivers go to the pivot.
    void callback(KVL_CALLBACK cb) override;

    // ---- effect slots
    // The slot an address names: "active" (any case) the active slot, a decimal
    // number n slot n - 1; anything else, and a slot that is not both in
    // effect_names and among the choosers, -33. Makes the choosers first.
    int resolve_fxindex(const wxString& slot);
    // The chooser of the active slot; empty when that slot is out of range.
    kvl_wptr<kvl_combo> getCurrentActiveFX();
    // The chooser of the named slot; empty when the name names none.
    kvl_wptr<kvl_combo> getFX(const wxString& slot);
    // The effect manager's control `index` (zero-based) of the named slot's
    // effect for this clip; empty for no slot or an effect it does not know.
    kvl_wptr<kvl_widget> getFXParam(const wxString& slot, int index);
    kvl_wptr<kvl_widget> getFXColor(const wxString& slot, int index);
    // How many slots an address can name (the track manager's reverse walk).
    int getFXCount() const
    {
        return static_cast<int>(std::min(effect_names.GetCount(), effect_combos.size()));
    }
    // Active slot 0, one "0-No-Effect" slot, every chooser showing it.
    void reset_effects();
    // Makes the side panel's widgets once (kvl_clip_panel.cpp): the six media
    // combos, "Open ...", "Reload media", four choosers of the effect
    // manager's names with their slot buttons, the two tabs, "Index Channel"
    // (1 up to the output channel count, at least 1) and the volume slider.
    // Later calls return at once.
    void create_subwidgets();
    // The choosers show effect_names.
    void update_fx_choices();

    // One effect name per slot, "0-No-Effect" for an empty one.
    wxArrayString effect_names;
    int32_t active_fx_index = 0;
    std::vector<kvl_wptr<kvl_combo>> effect_combos;
    std::vector<kvl_wptr<kvl_textbutton>> effect_slot_buttons;
    uint8_t subwidgets_created = 0;

    // ---- media binding and reset
    // Binds the media (null releases it); with jump set the play head goes to
    // key-in. The clip joins the media's clips and reset list.
    virtual void setMedia(kvl_cached_media* m, unsigned char jump_to_keyin);
    kvl_cached_media* getMedia() const { return media; }
    // Opens the path through the global media cache (flags 0, 0) and binds the
    // result, or no media when it cannot be opened.
    void setMedia(const wxString& path, unsigned char jump_to_keyin);
    // The media cache reopens the media's source file (a kind that cannot
    // reload stays as it is) and the clip binds what it gives through setMedia,
    // keeping its position, so the object it plays counts it. Without media,
    // or when the cache knows no such path, nothing changes.
    void reload_media();

    // ---- remote control (kvl_clip_osc.cpp)
    // The clip's own address: an address ending "media" goes to the bound
    // media; then, after the id argument, a string: "clipinfo" (deprecated,
    // logged), "clear", "preview" (with media) and otherwise a media path,
    // each answered with the "info" reply; anything else to the base handler.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // Frame count, width, height, whole frame ms (int64 each), cache state and
    // source path; without media 0, 0, 0, 0, "empty", "empty".
    void osc_handle_query_info(ostreampacket_ready_for_reply& reply) override;
    // Opens a reply for the request, fills it through osc_handle_query_info
    // and sends it.
    void oscsendclipinfo(const osc::ReceivedMessage& m, const wxString& idstring);
    // Binds what the DMX media library names for the "File" and "Folder"
    // inputs; no answer unbinds the media and zeroes both library numbers.
    virtual void setMediaByCallback();
    // Installed by the application: the DMX IO handler's library lookup,
    // (file, folder) to a path, empty for none. Missing, nothing is found.
    static inline std::function<wxString(int file, int folder)> media_library_path;
    int library_folder_index = 0;
    int library_file_index = 0;
    // The raw numbers the "File" and "Folder" inputs last passed on (their
    // receivers give them in the notice only); -33 before the first.
    float file_input_raw = -33;
    float folder_input_raw = -33;
    // The one-line information text under the clip; the number forms format
    // ("%04i", "%.3f") and hand the text to the text form.
    virtual void clip_info(wxString text);
    virtual void clip_info(int n);
    virtual void clip_info(float f);
    wxString getClipInfo() const;
    // Controls to their reset values, the clip clock restarted.
    void reset_sliders();
    // Sliders, no media, cascading fade from the configuration, effects,
    // tooltip and mode label; what a new clip starts as.
    void reset_full();
    // Runs after every change of the bound media; a preload clip adds its own.
    virtual void setMediaDefaults();

    // ---- play state
    void setSpeed(float speed);
    double getCurrentspeed() const;
    bool is_stopped() const;
    // A name of kvl_calcframe::modename; any other name changes nothing.
    void setPlayMode(const wxString& name);
    wxString getModeAsString() const;
    bool is_oneshot() const;
    // 1 pauses into "stop" remembering the mode, 0 resumes it.
    void goPaused(unsigned char pause);
    void setSpeedToValueBeforeOneshotResetted();

    // ---- key points and position, 0..1 of the media
    void setKeyInValue(float v) { keyin.setValue(v); }
    void setKeyOutValue(float v) { keyout.setValue(v); }
    float getKeyInValue() const { return keyin.getValue(); }
    float getKeyOutValue() const { return keyout.getValue(); }
    float getKeyInFrame() const;
    float getKeyOutFrame() const;
    void set_position(double p);
    double get_position() const { return position; }
    float getCurrentframe() const { return current_frame; }
    void goToKeyIn();
    void setMediaPositionMillis(double ms);
    // Key points at a time in the media at the current speed, held to 0..1;
    // nothing without media of a length or for a time that is not finite.
    void setMediaKeyInPositionInMillis(double ms);
    void setMediaKeyOutPositionInMillis(double ms);
    void seek_before_keyout();
    void seek_ms_before_keyout(float ms);

    // ---- durations in ms at the current speed; 0 without usable media
    float getDurationOfClipInMillis() const;
    float getRemainingDurationOfClipInMillis() const;
    float getBeginEndRespectingDurationOfClipInMillis() const;
    double getLengthInMillis() const;

    // Animates the "Position" control by `frames` over `duration_ms` with
    // value-generator behaviour b: 3-5 to a whole frame that far on, 6-8 by
    // that many frames; other behaviours do nothing.
    void advance_frame(int frames, unsigned long duration_ms, ::behaviour b);

    // ---- per frame
    // Once per frame counter: advance, then the picture through the first
    // pass (the media's default or slow-motion effect, or the override), the
    // effect slots and, once switched on, the finalizer. A pass the effect
    // manager does not know keeps its input texture.
    // The GL state it changes (colour, scissor, viewport, the model-view and
    // projection matrices, the bound framebuffer) is as before afterwards.
    void updatecliptex();
    // The size the effect passes work at for the media: its own, never larger
    // than the texture holding its frames, and with a shorter side no longer
    // than the render size's longer one (what still covers the output texel
    // for pixel). The passes' built-ins still give the media's own size.
    static wxRealPoint effect_pass_size(kvl_cached_media& media, wxSize render);
    // The layer's entry.
    void update_cliptex_from_layer() { updatecliptex(); }
    // The picture of this frame as the preview, at that size.
    void make_preview(wxSize size, unsigned char with_fx) override;
    using kvl_previewable::make_preview;
    // A preload clip whose preview refresh is pending answers true: its
    // effect passes then read no earlier frame than the current one.
    virtual bool needs_preview_update(unsigned char) { return false; }
    // Whether this clip shows at full size: a preload clip never activated
    // renders its effect passes at most 512 pixels wide.
    virtual bool is_activated() { return true; }
    // The clip in the editor at its pivot position: while dragged, its picture
    // in a small window at the pointer; else the chessboard and the picture.
    void renderclip();
    // Whether the pointer is over the layer manager (a drop there adds a
    // layer); installed by the layer manager.
    static inline std::function<bool()> pointer_in_layermanager;
    static inline kvl_clip_effects* effects = nullptr;
    static constexpr const char* finalizer_name = "sys_visual_finalizer";
    uint32_t clip_texture = 0;
    int64_t last_framecounter = -33;
    wxString default_fx_override;
    uint8_t finalizer_on = 0;
    // The next play position: from a route on "Position", from OSC play
    // position sync, else from the calculator; key points kept ordered.
    void advance();
    // The OSC server's synchronised position for an address (-33 for none)
    // and its forgetting; installed by whoever holds the OSC server.
    static inline std::function<double(const wxString&)> synced_playback_position_get;
    static inline std::function<void(const wxString&)> synced_playback_position_clear;
    static constexpr double no_synced_position = -33;
    wxString sync_address;
    bool getIsReadyForPlayback();
    void on_set_position();
    void on_set_speed() override;

    // ---- layers
    // Adds (has 1) or drops the layer; the number of layers left. When the
    // last one goes without Shift held, the editor is asked to remove the
    // clip, which may delete it: 0 is returned and nothing else is touched.
    unsigned sethasLayer(kvl_wptr<kvl_layer> layer, unsigned char has);
    std::set<kvl_wptr<kvl_layer>> layers;
    // The editor's removeClip and its stored and opened forms of media paths;
    // installed by the editor while it exists. Without them paths stay as
    // they are and nobody removes the clip.
    static inline std::function<bool(kvl_wptr<kvl_clip>)> removeClip;
    static inline std::function<wxString(const wxString&)> getMediaSavePath;
    static inline std::function<wxString(const wxString&)> getMediaOpenPath;
    // A media path as the show file names it, and a stored one as it opens,
    // through those forms where they are installed.
    static wxString stored_media_path(const wxString& path)
    {
        return getMediaSavePath ? getMediaSavePath(path) : path;
    }
    static wxString opened_media_path(const wxString& stored)
    {
        return getMediaOpenPath ? getMediaOpenPath(stored) : stored;
    }

    // ---- conditions
    // Registers a condition that fires once, whatever `once` says, with the
    // five time variables below besides the base's "value" and "millis".
    void set_conditional_callback(wxString condition, kvl_wptr<kvl_widget> target, int id,
                                  unsigned char once) override;
    // The time variables from the media's length at the current speed.
    void update_conditional_vars();
    double one_frame_in_ms = 0, progress_as_ms = 0, position_as_ms = 0, begin_as_ms = 0, end_as_ms = 0;

    // ---- cache loader, any thread
    // Appends the starts of the 50-frame blocks the next `seconds` of playing
    // need (the configured look-ahead when below 0); 0 when the cache loader
    // does not serve the media's kind, else 1. Reads the published state.
    virtual int predict_frame_access(std::list<int>& blocks, int seconds);
    static constexpr int cache_block_frames = 50;

    // ---- kvl_syncmaster, any thread
    // The level the last advance worked out (cascading fade, no layer, the
    // clip's own fade).
    double getAudioFade() override { return audio_fade.load(); }
    void getSyncTime(double* position_ms, double* jump_ms, double* position_frames) override;
    void getSyncTimeAndFrame(double* position_ms, double* jump_ms, double* position_frames,
                             double* frame_clock_ms) override;
    int getAudioStartChannel() override { return audio_start_channel.load(); }

    // ---- kvl_calcframe_host
    bool calc_has_media() const override { return media != nullptr; }
    uint32_t calc_framecount() const override;
    float calc_frameduration() const override;
    bool calc_media_is_movie() const override;
    double calc_speed_value() const override { return speed.getValue(); }
    void calc_set_speed_value(float v) override { speed.setValue(v); }
    double calc_keyin_value() const override { return keyin.getValue(); }
    double calc_keyout_value() const override { return keyout.getValue(); }
    double calc_mode_value() const override { return mode.getValue(); }
    void calc_set_mode_value(float v) override { mode.setValue(v); }
    double calc_position() const override { return position; }
    double getMyMillisDouble() override;
    double calc_last_advance_millis() const override { return last_advance_millis; }
    void calc_set_last_advance_millis(double ms) override { last_advance_millis = ms; }
    bool calc_has_wrapped() const override { return has_wrapped.load() != 0; }
    void calc_raise_wrapped() override { has_wrapped.store(1); }
    void calc_set_speed_before_oneshot(double s) override { speed_before_oneshot = s; }

    // ---- persistence and copies
    // A "Clip" element appended to parent.
    void save(TiXmlElement& parent) override;
    // e is the "Clip" element itself. Attributes that are not finite numbers
    // count as missing; a loaded clip starts at its key-in point.
    void load(TiXmlElement& e, long load_offset) override;
    // The controls' values under prefix + their lower-case names.
    void storeState(const wxString& prefix, std::map<std::string, float>& state);
    // This clip becomes a copy of `from`; with the flag also its one-shot speed.
    void copy_over(kvl_clip& from, unsigned char with_speed_before_oneshot);
    // Whether e's "movie" names the file of this clip's media.
    bool has_same_attributes_for_transition(TiXmlElement& e) const;

    double clip_audio_fade = 1.0;
    uint8_t use_cascading_fade = 1;
    // The level one layer lets through (its opacity, its track's fader; 0
    // without a track) and the output's opacity; installed by their owners.
    // Missing ones let everything through.
    static inline std::function<double(kvl_layer&)> layer_audio_level;
    static inline std::function<double()> output_opacity;
    // Works out getAudioFade's level; main thread.
    double audio_level();

    // ---- controls (children), in the order they are made
    kvl_playpausebutton play_button; // "Play": toggled means playing
    kvl_slider keyin, keyout, speed;
    kvl_slider position_mirror; // no name: mirrors the play head every frame
    kvl_slider position_control, mode;
    kvl_ioreceiver_widget red{colour_settle_ms}, blue{colour_settle_ms}, green{colour_settle_ms},
        blur{colour_settle_ms};
    kvl_ioreceiver_widget_indexed effectbank{index_settle_ms}, file{index_settle_ms}, folder{index_settle_ms};
    kvl_textbutton info_button; // drawn under the clip by its panel
    bool is_playing() const { return play_button.toggled != 0; }
    float remembered_mode_value = -33;
    // Play button: resumes the remembered mode, or stops remembering it and
    // binds the numeric entry to the position for typing where to stop.
    void handle_start_stop_button();
    // The "Mode" control's tooltip (and the bottom-left info) after a change.
    void handle_playmode(int kind);

    // ---- panel (kvl_clip_panel.cpp)
    // Callback ids of the panel's and the editor's widgets.
    static constexpr int media_tab_id = 21;
    static constexpr int effects_tab_id = 22;
    static constexpr int panel_id = 23;
    static constexpr int first_media_combo_id = 24; // "Video Media" .. "Rich Text": 24..29
    static constexpr int text_combo_id = 28;
    static constexpr int richtext_combo_id = 29;
    static constexpr int open_id = 30;
    static constexpr int delete_id = 32;
    static constexpr int reload_id = 33;
    static constexpr int add_id = 34;
    static constexpr int index_channel_id = 36;
    static constexpr int volume_id = 37;
    static constexpr int value_setter_id = 38;
    static constexpr int valuesetter_choice_id = 39;
    static constexpr int media_combo_count = 6;
    // Sizes of the panel, in its units.
    static constexpr float unit = 0.625f;        // one control row
    static constexpr float unit_minor = 0.1875f; // the gap between rows
    static constexpr float shrinkbox = 0.2f;     // preview pictures shrink by this in their box
    static constexpr float minimized_scale = 0.3f;
    static constexpr float info_button_width = 12;
    static constexpr float valuesetter_choice_width = 6.25f;
    static constexpr float panel_closed_width = 1.1f;
    static constexpr float panel_open_width = 11;
    static constexpr float panel_height = 10;
    float get_unit() const { return unit; }
    float get_unit_minor() const { return unit_minor; }
    float get_shrinkbox() const { return shrinkbox; }
    bool is_minimized() const { return std::fabs(scale - minimized_scale) < FLT_EPSILON; }

    // Deletes what create_subwidgets made; subwidgets_created stays set.
    void delete_subwidgets();
    void open_panel() { fx_panel.setFullOpen(); }
    // The bound media shown in the combo of its kind; "Rich Text" shows
    // "Edit Richtext" for rich text, else "New Richtext".
    void update_choices();
    // Key points and the position mirror 0 .. frames - 1, "Speed" -5 .. 5.
    void update_slider_limits();
    // "Index Channel" and the volume slider show the clip's audio settings.
    void update_ASIO_controls();
    // Parts of callback: the operator's sliders (kinds -1 and 1), the remote
    // side (kind 4), the numeric entry and its choice, the play button.
    void handle_slider_input(int id);
    void handle_internal(int id, const KVL_CALLBACK& cb);
    void handle_valuesetter_input();
    void handle_choice_valuesetter();
    void activate_valuesetter();
    // Binds the numeric entry to a control: time codes count frames of the
    // media's duration (1 ms without media).
    void bind_valuesetter(kvl_widget& control, kvl_spinctrl::t_spinctrl_type type);
    // Resumes the remembered mode; stops remembering it; either by is_playing.
    void start_stop_button_reset();
    void start_stop_button_go_stop();
    void start_stop_button_toggle();
    // Moves, minimises, drops on a layer or the layer manager, drags onto the
    // bottom-left panel to delete.
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // Binds the first file; always handled.
    bool on_drop_files(const std::set<wxString>& files) override;
    // Where the editor places a new clip, from the width of its extents.
    void setCenterPosition();
    void set_initial_bbox() { box = BBOX{-5, -5, 5, 5}; }
    void setActiveFXByIndex(unsigned i) { active_fx_index = static_cast<int32_t>(i); }
    // The information text shown while the pointer is over `control` (one of
    // the playback controls, or none): time and frame, mode, speed or the
    // media's name; empty without media.
    wxString hover_info_text(const kvl_widget* control) const;

    // ---- drawing (kvl_clip_panel.cpp)
    void render_from_editor();
    void render() override;
    void render_widgets();
    void render_fxpanel();
    void render_mediawidgets();
    void render_effectwidgets();
    void render_clipinfo();
    void render_audio();
    void render_infobutton();
    void render_mindelbutton();
    void render_outline() override;
    void set_outline_color();
    void render_chessboard_bg();
    void render_from_preview(unsigned char use_preview);
    // Where the picture goes inside the last drawn extents: 4 pixels in on
    // every side, then the lower edge up by a fifth of the height and the
    // upper edge down by that share of what is left.
    BBOX picture_extents(float upper_share) const;
    // The information lines as they read now: name, size, length, then video
    // and audio properties of the movie kinds.
    wxArrayString clip_info_lines() const;

    // The editor's side, installed while an editor lives: putting the clip on
    // top of the drawing order, and the editor's extents (window pixels).
    static inline std::function<void(kvl_wptr<kvl_clip>)> setHighestClip;
    static inline std::function<BBOX()> editor_extents;
    // The audio manager's output channel count; installed by the application.
    // Missing, the device has no channels.
    static inline std::function<int()> output_channel_count;
    // "Copy to Key In", "Copy to Key Out", filled by the first clip.
    static inline wxArrayString choice_valuesetter_slider;

    kvl_addbutton add_button;
    kvl_deletebutton delete_button;
    kvl_spinctrl value_setter;
    kvl_combo valuesetter_choice;
    kvl_panel fx_panel;
    kvl_choice cascading_fade_choice{kvl_choice::default_cell};
    int32_t active_tab = media_tab_id;
    float remembered_scale = 1.0f;
    wxRealPoint translation_at_press{0, 0};
    // Made by create_subwidgets; empty before.
    std::vector<kvl_wptr<kvl_combo>> media_combos;
    kvl_wptr<kvl_textbutton> media_tab, effects_tab, open_button, reload_button;
    kvl_wptr<kvl_intcontrol> index_channel;
    kvl_wptr<kvl_slider> volume_slider;
    kvl_wptr<kvl_textbutton> label_button; // draws the panel's labels
    // Made on the first drawing of the "Media" tab after a media change.
    std::vector<kvl_wptr<kvl_textbutton>> info_lines;

    kvl_calcframe calcframe;
    double position = 0;
    float current_frame = 0;
    double last_advance_millis = 0;
    int64_t clip_start_millis = 0;
    double speed_before_oneshot = 1;
    wxString paused_mode_name;
    std::atomic<int32_t> audio_start_channel{0};
    // Raised by the calculator; cleared by whichever reader takes the jump.
    std::atomic<uint8_t> has_wrapped{0};
    std::atomic<double> audio_fade{1.0};

private:
    // What the sync interface reads: written by the main thread after each
    // advance and seek.
    struct t_sync_snapshot {
        bool has_media = false;
        double frames = 0;
        double frame_ms = 0;
        double position = 0;
        float keyin = 0, keyout = 1;
        float speed = 0;
        bool oneshot = false;
        double speed_before_oneshot = 0;
        float current_frame = 0;
        int media_type = 0;
        // The frame clock (ms) when the position was set.
        double frame_clock_ms = -1;
    };
    void publish_sync_snapshot();
    // Asks the media for the picture at p (0..1, media bound) as a seek does;
    // where it landed, 0..1.
    double seek_media(double p);
    // L: N x d divided by the speed (1 at standstill); 0 for unusable media.
    float media_length_at_speed() const;

    // Keeps the loader's question to the clips installed while this clip lives.
    kvl_clip_prediction_install prediction_install;
    kvl_cached_media* media = nullptr;
    std::vector<std::unique_ptr<kvl_widget>> subwidgets; // what create_subwidgets made
    std::vector<std::unique_ptr<kvl_textbutton>> info_line_widgets;
    mutable std::mutex sync_mutex;
    t_sync_snapshot sync_snapshot;
};
