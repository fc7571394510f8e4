#pragma once
// A track: a fixed number of layer slots whose layers are composited every
// frame, by a GLSL program generated from the occupied slots and their blend
// modes, into one texture, the track texture. Its fader is the track's value in
// the output mix; its wipe mode says how the renderer mixes it; its crossfade
// toggle shows whether it belongs to the track manager's crossfade pair.
//
// The track owns the layers of its slots and deletes them itself, at once or
// one per frame from its deferred-delete list. The track manager makes and
// deletes tracks. Main (GL) thread only.
#include <GL/glew.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <wx/arrstr.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widget.h"

class kvl_layer;
class kvl_clip;
class kvl_cached_media;
class kvl_track_patchinterface;

class alignas(64) kvl_track : public kvl_widget, public kvl_previewable, public kvl_glslproxy {
public:
    // Callback ids of the three controls.
    static constexpr int wipemode_id = 0;
    static constexpr int crossfade_id = 1;
    static constexpr int fader_id = 2;
    static constexpr int max_visible_wipemodes = 6;
    // Fade times of a played patch up to this many ms do not fade the track.
    static constexpr int patch_fade_threshold_ms = 10;

    // Makes the controls and the empty slots (the layer-slot count); the
    // fader and the value at 1.0. Needs the track manager (tr) for the wipe modes.
    kvl_track();
    // Every layer goes (clear_layers, then the whole deferred-delete list)
    // before the programs and the framebuffer.
    ~kvl_track() override;

    kvl_wtype getType() override { return kvl_wt::track; }
    bool on_drop_files(const std::set<wxString>& files) override;
    void pointer_callback(ZEIGERSTATUS& zs) override;
    void render() override;
    void before_render_frame() override;
    void callback(KVL_CALLBACK cb) override;
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    // Appends a "Track" element: "Value", "Layermodes", "Crossfade", widget data.
    void save(TiXmlElement& parent) override;
    // e is the "Track" element itself.
    void load(TiXmlElement& e, long load_offset) override;
    // The fader and the value to v, then the crossfade partner (when in the pair).
    void setValue(float v) override;
    using kvl_widget::setValue;

    using kvl_previewable::make_preview;
    void make_preview(wxSize size, unsigned char fx) override;
    void preview_apply_fx(unsigned char on) override;

    // ---- programs
    void compile();
    void on_change_wipemode();
    // Selects the wipe mode of exactly that name (nothing when not listed; no
    // callback) and marks the renderer's mixing program for rebuilding.
    void setWipeMode(const wxString& name);
    int getWipemodeIntVal() const { return wipemode.getSelectionInt(); }
    wxString getWipemodeName() const { return wipemode.getStringSelection(); }
    // The blend index of each slot, kvl_track_program::empty_slot for an empty one.
    std::vector<int> slot_modes() const;
    // Set by the renderer: called whenever a track's wipe mode changed.
    static inline std::function<void()> wipemode_changed_hook;
    // Set by the editor: makes a clip for a media (null: a clip without media,
    // loaded afterwards) and gives a handle to it; tracks make the clips of
    // dropped files and played patches through it.
    static inline std::function<kvl_wptr<kvl_clip>(kvl_cached_media*)> create_clip_hook;

    // ---- per frame
    // Composites the occupied slots into a new frame-lifetime pool texture.
    void updatetracktexture();
    GLuint getTextureHandle() const { return track_texture; }

    // ---- value and controls
    float getSliderValue() const { return fader.getValue(); }
    // The fader and the value, passed on to nobody (the crossfade partner's path).
    void setValueByCrossfade(float v);
    // The toggle on (1) or off without a callback.
    void checkCrossFader(unsigned char on);
    void setActive(unsigned char) {}
    int getLayerCount() const;
    int getActiveLayerIndex() const { return active_layer_index; }

    // ---- layer stack
    kvl_wptr<kvl_layer> create_new_layer();
    // Slot -33: the lowest empty one (none free: empty handle). Other positions
    // are clamped to the slots; a layer already there is deleted at once.
    kvl_wptr<kvl_layer> addLayer(kvl_wptr<kvl_clip> clip, int position);
    int removeLayer(int slot);
    int removeLayer(kvl_wptr<kvl_layer> layer);
    int removeLayerDeferred(kvl_wptr<kvl_layer> layer);
    void clear_layers();
    void clear_deletearray(unsigned char all);
    void changeLayerOrder(unsigned a, unsigned b);
    void set_layerstackpositions();
    void check_transformset();
    void setActiveLayerByIndex(int index);
    kvl_wptr<kvl_layer> getLayer(unsigned slot) const;
    // The lowest slot holding the layer (an empty handle: the lowest empty
    // slot), or -33.
    int getLayer(kvl_wptr<kvl_layer> layer) const;
    kvl_wptr<kvl_layer> getActiveLayer() const;
    int getUsedLayerCount() const;
    size_t deferred_count() const { return deletearray.size(); }

    // ---- persistence, state and patches
    void storeSet(TiXmlElement& e);
    void storeState(const wxString& prefix, std::map<std::string, float>& state);
    // Throws "Null pointer" for a null patch.
    void makePatch(kvl_track_patchinterface* patch);
    void makeScreenshot(int count, int index, kvl_track_patchinterface* patch);
    void load_patch(kvl_track_patchinterface* patch, TiXmlElement& e, long offset);
    void load_patch_keep_running(kvl_track_patchinterface* patch, TiXmlElement& e, long offset);
    void load_patch_transition(kvl_track_patchinterface* patch, TiXmlElement& e, long offset);

    // ---- members, in the order of the model
    uint8_t program_dirty = 1;
    kvl_slider fader;
    kvl_combo wipemode;
    wxArrayString wipemode_names;
    kvl_choice crossfade;
    int32_t active_layer_index = 0;
    std::vector<kvl_wptr<kvl_layer>> slots;
    std::vector<kvl_wptr<kvl_layer>> deletearray;
    // Made by the first pass or screenshot: tracks are also made where no GL
    // context is current (show loading in tests and fuzzing).
    std::unique_ptr<FramebufferObject> framebuffer;
    GLuint track_texture = 0;
    uint8_t wipe_dirty = 1;
    kvl_glslproxy wipe_preview_program;

private:
    // Applies v to the fader and the value; true when the caller may pass it on.
    void apply_value(float v);
    void delete_layer(kvl_wptr<kvl_layer>& slot);
    FramebufferObject& render_target();
    // Set while the track itself moves its fader, so the fader's report of that
    // move does not come back as a new value.
    uint8_t setting_fader = 0;
};
