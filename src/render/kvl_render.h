#pragma once
// The output renderer (service pointer `rm`, static name "/kvl/render"): the
// final transform sliders, the final effect choice, the track-mix program, the
// result textures and their history, the luminance probe and the NDI senders.
// Its render() turns the show into the output each frame: every layer's clip,
// every track, the mix with the final transforms, the probe, the final effect,
// the keystone step, then the sinks.
// Made once by the canvas after the track manager and the layer manager, lives
// until the engine shuts down. Main (GL) thread only; it may be made where no
// GL context is current (address tests, fuzzing): GL objects come at first use.
#include <GL/glew.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/tokenzr.h>

#include "render/kvl_luminanceprobe.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_glslproxy.h"
#include "widgets/kvl_combo.h"
#include "widgets/kvl_imgui_window.h"
#include "widgets/kvl_panel.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_slider_ext.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_zoompanctrl.h"

class TiXmlElement;
struct kvl_ndi_library; // media/kvl_ndilibrary.h

class kvl_render : public kvl_widget, public kvl_previewable, public t_kvl_imgui_sizer_member {
public:
    static constexpr const char* static_name = "/kvl/render";
    static constexpr const char* sizer_member_name = "kvl_render";
    static constexpr const char* no_effect = "0-No-Effect";
    static constexpr const char* element_name = "RenderOutput";
    static constexpr const char* final_fx_element = "FinalFX";
    static constexpr const char* audio_slider_element_prefix = "slider_audio_";
    // Callback ids of the renderer's controls.
    enum callback_id : int {
        cb_effects_section = 0,
        cb_transforms_section = 1,
        cb_view = 2,
        cb_runtime = 3,
        cb_reset = 5,
        cb_opacity = 6,
        cb_translation_x = 7,
        cb_translation_y = 8,
        cb_scale = 9,
        cb_scale_ratio = 10,
        cb_effect = 11,
        cb_rotation = 12,
    };
    // Pool internal format of the frame targets without history and of the
    // corrected result (mapped to GL_RGBA8 inside the pool).
    static constexpr uint32_t result_format = GL_BGRA;
    static constexpr uint32_t history_format = GL_RGBA8;

    // One sender per configured NDI sink; the pixel buffers are zero-filled
    // when made, so no first frame sends undefined memory.
    struct ndi_send_item_t {
        std::string name;            // the sink's address: map key and NDI source name
        void* video_frame = nullptr; // the library's video frame description (owned)
        void* sender = nullptr;      // the library's send instance
        GLuint pixel_buffers[2] = {0, 0};
        bool buffer_toggle = false;
        int width = 0, height = 0; // the render size at creation
        // The library reads an asynchronous send's pixels until the next send
        // returns: each send hands over the one of these not sent last time.
        std::vector<uint8_t> sent_pixels[2];
    };

    // Builds the controls, copies the track manager's wipe tables, bounds
    // every clip's audio level by the output opacity and makes the senders.
    kvl_render();
    // Audio channel sliders, this renderer's effect parameters, the senders,
    // then the members.
    ~kvl_render() override;

    kvl_wtype getType() override { return kvl_wt::render; }

    // ---- the widget
    void render() override;
    void callback(KVL_CALLBACK cb) override;
    bool osccallback(const osc::ReceivedMessage& m, wxString idstring) override;
    void save(TiXmlElement& parent) override;
    void load(TiXmlElement& e, long load_offset) override;
    // The widget's own value, then the opacity slider to the same value.
    void setValue(float v) override;
    using kvl_previewable::make_preview;
    using kvl_widget::setValue;
    // From the same result as getResultTextureForProcessing.
    void make_preview(wxSize size, unsigned char fx) override;

    // The six sliders back to their defaults, which become their reset values.
    void reset();
    void reset_runtime_counter();
    // 1: every audio channel slider's volume from "/render/audiocontrol_<i>/"
    // Volume (default 1); 0: stores them there.
    void audiocontrol_check_persistence(unsigned char restore);
    // Keeps the audio channel sliders in step with the audio manager's output
    // channels (at most `/audiomanager/out/` visible_audio_channel_count),
    // shows each channel's level in its slider, draws them and sets each
    // channel's volume factor from its slider.
    void render_audiocontrols();
    // Rebuilds the audio channel sliders for a new count, their volumes kept
    // in the configuration across the rebuild; linked as one group.
    void resize_slider_volume(unsigned count);

    // The rest of an address behind "render"; `total_tokens` counts the whole
    // address. One token: that child. "effect", any token, "param" and a number
    // p: parameter p of the final effect; "effect", any token, "color", p and a
    // name: that child of colour control p. Only for addresses of more than five
    // tokens; anything else is empty.
    kvl_wptr<kvl_widget> resolve_render(wxStringTokenizer& tokens, size_t total_tokens);
    // Zero-based, of the final effect for this renderer; empty when there is none.
    kvl_wptr<kvl_widget> getFXParam(int index);
    kvl_wptr<kvl_widget> getFXColor(int index);

    // Real values of the sliders: v, 5v, 360v, 2v - 1, 2v - 1.
    float getOpacity() const;
    float getScale() const;
    float getRotation() const;
    float getTranslationX() const;
    float getTranslationY() const;

    // ---- the render pass
    // Regenerates the mix program when flagged, updates every layer's clip
    // texture and every track's texture, binds the program with each track's
    // texture and fader.
    void render_traversal_all_tracks();
    // Clears the flag and regenerates the mix program (an empty wipe list
    // keeps the previous one).
    void compile();
    // A fresh target for this frame's mix; with history, also its newest entry.
    GLuint get_fbotarget();
    // Copies the current read framebuffer into the newest history texture.
    void update_fbotargets();
    // offset >= 0: the uncorrected result; offset < 0: -offset frames back
    // (asking raises the history depth; deeper than held gives the oldest).
    GLuint getResultTextureBeforeCorrection(int offset);
    // before_keystone 1: the uncorrected result; 0: the corrected one.
    GLuint getRenderResultTexture(unsigned char before_keystone) const;
    void bindRenderResult(unsigned char before_keystone) const;
    // The uncorrected result when the application renders before keystone,
    // else the corrected result.
    GLuint getResultTextureForProcessing() const;
    GLuint getPreviewTexture() const { return preview_texture; }

    // ---- luminance
    void evaluate_result_luminance();
    float getAveragedOutputLuminance() { return luminance.averaged_luminance(); }
    glcolor getOutputColor1x1() { return luminance.output_color_1x1(); }

    // ---- NDI senders
    void init_ipc_and_syphon_and_ndi();
    void shutdown_ipc_and_syphon_and_ndi();
    // The NDI library the senders use; null (the default) makes none. The
    // application installs the loaded library, tests a fake one.
    static inline kvl_ndi_library* ndi_library = nullptr;
    // The configured NDI sinks' widget addresses, in the sinks' order
    // (installed by the media dialog's owner); none: no sinks.
    static inline std::vector<std::string> (*ndi_sinks_hook)() = nullptr;

    // ---- sinks: run at the end of render() while /media/virtual/ open holds
    // Stores name and crop and arms a PNG screenshot for the next sink step.
    void make_screenshot_pngfile_set_flags(const wxString& name, const wxRect& crop);
    // The sink step: the NDI senders, the virtual output texture, the armed
    // screenshot, all from getResultTextureForProcessing().
    void makeScreenshot();
    // One frame on every sender, in address order: the preview of the widget
    // at the sender's address, read back a frame late.
    void make_screenshot_ndi_worker();
    // Writes the armed screenshot of `source`, if any, and disarms.
    void make_screenshot_pngfile_worker(GLuint source);
    // Other platforms' sinks: nothing on this one, and nothing calls them.
    void make_screenshot_spout_worker() {}
    void make_screenshot_syphon_worker(GLuint) {}

    bool screenshot_armed = false;
    wxString screenshot_name;
    // With a trailing path separator; chosen once per run by the menu command.
    wxString screenshot_dir;
    wxRect screenshot_crop{0, 0, 0, 0};
    // Made at the first sink step at that step's render size, kept for the run.
    GLuint virtual_output_texture = 0;
    wxSize sink_size{0, 0};

    // ---- seams the application installs
    // Whether results are taken before keystone ("Record before keystone");
    // none: true, as without a Capture menu.
    static inline bool (*render_before_keystone_hook)() = nullptr;
    // Draws the texture bound on the active unit through the keystone mapping
    // into `target` (render size). None (no editor yet): drawn unchanged.
    static inline void (*correction_draw_hook)(GLuint target) = nullptr;
    // The texture-bound output unchanged into `target`: the pass without a
    // correction, for a hook that has none to run.
    void draw_uncorrected(GLuint target);

    // ---- state
    wxString wipe_source;
    wxArrayString wipe_names;
    bool mix_program_dirty = true;
    kvl_glslproxy mix_program;
    // Made at the first pass: the renderer may be made without a GL context.
    std::unique_ptr<FramebufferObject> mix_framebuffer;
    GLuint uncorrected_result = 0;
    GLuint corrected_result = 0;
    GLuint preview_texture = 0;
    std::deque<GLuint> result_history;
    uint32_t history_depth = 0;
    kvl_luminanceprobe luminance;

    wxString final_effect_name = no_effect;
    kvl_combo effect_chooser;
    kvl_slider_ext slider_opacity, slider_scale, slider_scaleratio, slider_rotation, slider_translationX,
        slider_translationY;
    // Panel drawing order: opacity, translation X, translation Y, scale, ratio, rotation.
    std::vector<kvl_wptr<kvl_slider_ext>> slider_list;
    kvl_textbutton reset_button, clock_text, section_label;
    kvl_panel effects_panel, transforms_panel;
    kvl_zoompanctrl zoompan;
    kvl_openpanelchoice effects_toggle, transforms_toggle;
    kvl_choice preview_final_effect{kvl_choice::default_cell};
    kvl_textbutton preview_final_effect_label;
    kvl_toggleabletextbutton view_toggle;
    int64_t runtime_start = 0;
    kvl_textbutton runtime_text;
    std::vector<std::unique_ptr<kvl_audioslider>> audio_sliders;
    std::map<std::string, ndi_send_item_t> ndi_senders;

private:
    void mix_tracks(int w, int h, size_t track_count);
    void apply_final_effect();
    void keystone_step(int w, int h);
};
