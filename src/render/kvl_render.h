#pragma once
// The output renderer. So far: its named controls, the parameter and colour
// controls of the output effect (handles, filled by their maker), the grammar
// below "/kvl/render", its opacity control, and the per-frame step that lets
// every layer's clip draw, every track composite and then mixes the track
// textures, each through its track's wipe mode, into the mix texture.
// Made after the track manager (it copies the wipe-mode tables then).
// Main (GL) thread only.
#include <GL/glew.h>

#include <cstddef>
#include <memory>
#include <vector>

#include <wx/arrstr.h>
#include <wx/tokenzr.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "widgets/kvl_slider.h"
#include "widgets/kvl_widget.h"

class kvl_render : public kvl_widget {
public:
    // Copies the track manager's wipe tables (when there is one), takes the
    // tracks' wipe-mode notices and bounds every clip's audio level by the
    // output's opacity, until it goes.
    kvl_render();
    ~kvl_render() override;

    kvl_wtype getType() override { return kvl_wt::render; }

    // The rest of an address behind "render"; `total_tokens` counts the whole
    // address. One token: that child. "effect", any token, "param" and a number
    // p: parameter p of the output effect; "effect", any token, "color", p and a
    // name: that child of colour control p. Only for addresses of more than five
    // tokens; anything else is empty.
    kvl_wptr<kvl_widget> resolve_render(wxStringTokenizer& tokens, size_t total_tokens);
    // Zero-based; empty when there is no such control.
    kvl_wptr<kvl_widget> getFXParam(int index) const;
    kvl_wptr<kvl_widget> getFXColor(int index) const;

    // The value of the "Opacity" control.
    float getOpacity() const { return opacity.getValue(); }

    // One frame: every layer's clip texture, every track's texture, the mix.
    void render_frame();
    // Track textures into mix_texture (render size, frame lifetime), track i
    // as "TSAMP<i>" at "TSTAT<i>" = its fader, through its wipe mode. The
    // program is rebuilt first when the rebuild flag is set.
    void mix();
    // The mixing program for tracks whose wipe modes are `modes` (an empty or
    // unknown name mixes by the fader alone).
    static wxString mix_fragment_text(const wxString& library, const wxArrayString& known,
                                      const std::vector<wxString>& modes);
    GLuint getMixTexture() const { return mix_texture; }
    // The output image before keystone correction, `offset` frames back (0:
    // this frame); until the output history exists, the current mix.
    GLuint getResultTextureBeforeCorrection(int /*offset*/) const { return mix_texture; }
    // The averaged luminance of the output; 0 until the output is measured.
    float getAveragedOutputLuminance() const { return 0.0f; }

    foreach_vector<kvl_wptr<kvl_widget>> fx_params;
    foreach_vector<kvl_wptr<kvl_widget>> fx_colors;

    kvl_slider opacity;
    wxArrayString wipemode_names;
    wxString wipemode_library;
    uint8_t mix_program_dirty = 1;
    kvl_glslproxy mix_program;
    // Made by the first mix: the renderer is also made where no GL context
    // is current (address tests, fuzzing).
    std::unique_ptr<FramebufferObject> framebuffer;
    GLuint mix_texture = 0;

private:
    void rebuild_mix_program();
};
