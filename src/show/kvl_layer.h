#pragma once
// A layer: one slot of a track's layer stack. It holds one clip and decides how
// that clip's texture is placed on the output (opacity, scale, ratio, rotation,
// translation, a scale mode or a pixel rectangle, a repeat mode) and by which
// blend mode the track composites it; every frame the track asks it for those
// and for its texture matrix. The same class is the template layer of every
// preload place. It draws its strip and control column for the layer manager,
// fades in and out, removes itself through the track manager, reads and writes
// the "Layer" element and answers its own OSC commands.
//
// The track owns the layers of its slots; a preload place owns its template.
// Main (GL) thread only: the matrix, the binding and the preview need the main
// GL context current; everything else works without one.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/tokenzr.h>

#include "show/kvl_layer_services.h"
#include "show/kvl_layer_transform.h"
#include "utils/kvl_instancecounted.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_intcontrol.h"
#include "widgets/kvl_pivot.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"

class kvl_clip;
class kvl_glslproxy;
class kvl_preloadclip;
class kvl_track;
class TiXmlElement;

class kvl_layer : public kvl_widget, public kvl_previewable, public kvl_instancecounted<kvl_layer> {
public:
    // Callback ids the layer gives its controls (and its removal condition).
    static constexpr int reset_id = 0;
    static constexpr int first_pivot_id = 1;
    static constexpr int second_pivot_id = 2;
    static constexpr int mode_id = 3;
    static constexpr int opacity_id = 4;
    static constexpr int translationx_id = 5;
    static constexpr int translationy_id = 6;
    static constexpr int scale_id = 7;
    static constexpr int scaleratio_id = 8;
    static constexpr int chain_id = 9;
    static constexpr int delete_id = 10;
    static constexpr int copytopreload_id = 11;
    static constexpr int removal_id = 12;
    static constexpr int rotation_id = 13;

    // Repeat-mode indexes of the "Tiling" list.
    static constexpr int repeat_none = 0;
    static constexpr int repeat_x = 1;
    static constexpr int repeat_y = 2;
    static constexpr int repeat_xy = 3;

    // Fades of this length or shorter are not run: the change is immediate.
    static constexpr int shortest_fade_ms = 100;
    static constexpr int default_fade_ms = 500;
    // A slider row of the layer's 10 units: the label column holds the longest
    // name ("TranslationX") whole at the first window size, where a unit is
    // about 20 pixels; the slider gives up the difference.
    static constexpr float slider_label_w = 6.0f;
    static constexpr float slider_track_w = 1.5f;
    static constexpr float slider_field_w = 2.5f;
    // "-33": the configured default, in fade times and stack positions.
    static constexpr int kvl_default = -33;
    // Transitions of a kept layer glide for this long.
    static constexpr double transition_ms = 1000;
    // Neutral normalised slider values.
    static constexpr float neutral_scale = 0.2f; // 100 %
    static constexpr float neutral_value = 0.5f; // ratio, translations, rotation
    // An unused preload template renders at no more than this width.
    static constexpr int unused_preload_max_width = 512;
    // Files saved before these versions get the fixes V001 and V002.
    static constexpr int v001_last_version = 2600;
    static constexpr int v002_last_version = 3000;

    kvl_layer();
    ~kvl_layer() override;

    kvl_wtype getType() override { return kvl_wt::layer; }
    // The strip: the layer's picture as it will be placed, the outline and the
    // two scale handles.
    void render() override;
    void callback(KVL_CALLBACK cb) override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    // The clip's element and then the "Layer" element, into parent; nothing
    // without a clip.
    void save(TiXmlElement& parent) override;
    // e is the "Layer" element. Every attribute and child is checked: a missing
    // or unreadable one keeps its default, and the element is reported once
    // (LS002) when a child is missing. The clip of the pair must have been
    // loaded before in the same pass.
    void load(TiXmlElement& e, long load_offset) override;
    using kvl_previewable::make_preview;
    void make_preview(wxSize size, unsigned char with_fx) override;
    // "preview" (any case) and "load" (with a place number, a path or nothing);
    // anything else goes to the widget base.
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    void preview_apply_fx(unsigned char on) override;

    // ---- what the track, the playlist, the preload places and CITP read
    float getOpacity() const;
    float getScale() const;      // 5 v, at least 1e-7
    float getScaleRatio() const; // v, at least 1e-7
    float getRotation() const;   // degrees, -180..180
    std::pair<double, double> getTranslationXY() const;
    int getMode() const; // index into layermodes
    // The audio level this layer lets through for its clip: its opacity, its
    // track's value and the track's "Fader" control (when it has one), the
    // least of them; 0 without a track. What kvl_clip::layer_audio_level is.
    static double audio_level_of(kvl_layer& layer);
    bool is_part_of_transformset() const;
    bool clipIsSameAs(kvl_wptr<kvl_clip> other) const;
    int getScaleModeIndex() const { return scalemode_list.getSelectionInt(); }
    int getRepeatModeIndex() const { return repeatmode_list.getSelectionInt(); }

    // ---- texture and matrix
    // Binds the clip texture on the active unit (bind_texture) and returns the
    // matrix; the identity, binding nothing, without a clip or media.
    glm::mat4 get_texture_transform_matrix();
    // The matrix (identity when compute is 0) loaded into the GL texture matrix.
    void apply_texture_transform_matrix(unsigned char compute);
    // Binds the clip's texture with the repeat mode's wrap parameters; the
    // black texture, binding nothing, while the clip has none. Throws
    // "Null pointer" without a clip.
    unsigned int bind_texture();
    // The clip renders this frame's texture (at most once per frame).
    void updatecliptex();
    // The inputs of the matrix as they stand now (no GL): for the matrix, the
    // preview and tests.
    t_layer_transform_input transform_input();

    // ---- links
    // Old clip told it lost the layer, new clip told it has it, the track marked
    // dirty, the position fields reset. The clip the layer already has is not
    // told anything, so it is never asked to go.
    void setClip(kvl_wptr<kvl_clip> c);
    kvl_wptr<kvl_clip> getClip() const { return clip; }
    void setTrack(kvl_wptr<kvl_track> t);
    kvl_wptr<kvl_track> getTrack() const { return track; }
    // Stores the link, then on_activate().
    void setPreloadclip(kvl_wptr<kvl_preloadclip> p);
    kvl_wptr<kvl_preloadclip> getPreloadclip() const { return preloadclip; }
    // Motor-fader feedback of the six sliders (when /io/midi/ send_to_motorfader is on).
    void on_activate();
    void setSliderOpacityCallback(kvl_wptr<kvl_widget> target, int id);

    // ---- transform sets and class-wide data
    // Links the same sliders of the chained layers among the given ones and
    // unlinks the others.
    static void set_transformset(std::set<kvl_wptr<kvl_layer>> layers);
    void renderpartofset();
    static void on_first_instance();
    static void on_last_instance();
    static int get_default_layerscale_mode();
    static wxString get_default_layer_predefined_positions();

    // ---- persistence, transitions, state, copies
    // The named integer attribute; 0 when it is missing or not a finite number
    // within int.
    static int load_int(TiXmlElement& e, wxString name);
    bool is_clip_transible(TiXmlElement& clip_element);
    // The six sliders glide to the element's values over a second.
    void load_transition(TiXmlElement& layer_element);
    void load_transition_helper_slider(kvl_wptr<kvl_widget> slider, wxString child_name,
                                       TiXmlElement& layer_element);
    void storeState(wxString prefix, std::map<std::string, float>& state);
    void copy_over(kvl_layer& other);
    void updatePreloadclip(unsigned char force);
    // The place the layer came from takes other content: the layer no longer
    // copies itself back there nor hands its opacity to it.
    void leave_preloadclip(const kvl_widget& place);
    void reset();

    // The file version that decides the fixes V001 and V002: the loader of a
    // preload file opens one of these with that file's version for the time it
    // loads; every other document loads without one (version 0, no fix).
    class t_document_version_scope {
    public:
        explicit t_document_version_scope(int version);
        ~t_document_version_scope();
        t_document_version_scope(const t_document_version_scope&) = delete;
        t_document_version_scope& operator=(const t_document_version_scope&) = delete;

    private:
        int m_previous;
    };
    static int loading_document_version() { return document_version; }

    // ---- panel, removal, fades
    void set_initial_bbox();
    void render_widgets();
    void render_deletebutton();
    // With Ctrl the active track is cleared; else a fade-out of
    // layer_default_fadein ms and then the removal, or the removal at once.
    void handle_delete();
    // Fades the opacity in from 0 over ms (-33: the configured default).
    void setFadeInTime(int ms);
    void raiseClipInEditor();
    void setScaleMode1x1();
    void reset_position_controls();
    void update_scalepivot();

    // The rest of an address below `layer`: nothing, the layer; a child name;
    // "clip" with nothing or "media" (the clip), an effect path or a child name
    // of the clip. Static so that it can be handed an empty layer: that gives an
    // empty handle when no token is left and throws "Null pointer" otherwise.
    static kvl_wptr<kvl_widget> resolve_layer(kvl_wptr<kvl_layer> layer, wxStringTokenizer& tokens);

    // What the layer asks of its neighbours; installed by their owners.
    static inline kvl_layer_services services;

    // ---- class-wide lists
    static inline wxArrayString layermodes;
    static inline wxArrayString scalemodes;
    static inline wxArrayString repeatmodes;
    static inline wxArrayString positioners_names;
    static inline kvl_glslproxy* preview_shader = nullptr;
    static inline bool layer_affect_preload = true;

    // ---- controls (children), in declaration order
    kvl_slider_ext slider_scale, slider_scaleratio, slider_opacity, slider_rotation, slider_translationX,
        slider_translationY;
    // opacity, translation X, translation Y, scale, scale ratio, rotation: the
    // order of transform sets and state export.
    std::vector<kvl_slider_ext*> sliders;
    kvl_textbutton reset_button, copytopreload_button;
    kvl_combo mode_list, scalemode_list, repeatmode_list;
    kvl_choice chain;
    kvl_deletebutton delete_button;
    kvl_intcontrol pos_x, pos_y, size_x, size_y;
    std::vector<kvl_intcontrol*> positioners;
    kvl_pivot first_pivot, second_pivot;

    // Pointer position and translation values at the last press.
    double press_x = 0, press_y = 0;
    double press_tx = 0, press_ty = 0;

    kvl_wptr<kvl_clip> clip;
    kvl_wptr<kvl_preloadclip> preloadclip;
    kvl_wptr<kvl_track> track;

    int32_t remembered_mode = 0;
    int32_t position_in_stack = 0; // written by the track, saved with the layer

private:
    void mark_track_dirty();
    void rebuild_transformset();
    // Tests the clip's media; null without clip or media.
    kvl_cached_media* clip_media() const;

    static inline int document_version = 0;
};
