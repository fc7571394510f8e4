#pragma once
// What the dome correction pass of the keystone manager keeps for the run:
// the three joined maps as rectangle textures (read from the vaultmapping
// folder at the first frame with the correction on; a new import takes effect
// after a restart), the program that applies them, and the target texture it
// draws into, kept at the render size. The manager holds one and draws
// through it (kvl_keystone2::draw_vaultmapping). Main thread, with the GL
// context current.
#include <GL/glew.h>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "utils/kvl_glslproxy.h"

class kvl_vaultmap_pass {
public:
    kvl_vaultmap_pass() = default;
    ~kvl_vaultmap_pass();
    kvl_vaultmap_pass(const kvl_vaultmap_pass&) = delete;
    kvl_vaultmap_pass& operator=(const kvl_vaultmap_pass&) = delete;

    // The fragment stage: the keystone result ("fbo_content") read where the
    // warp map points, times the blend map, the black-level map screened on.
    static const char* const fragment_text;
    // Sampler names, in the order of texture units 0 to 3.
    static constexpr const char* sampler_names[4] = {"fbo_content", "kvl_tex_warpmap_png_kvl",
                                                     "kvl_tex_blendmap_png_kvl",
                                                     "kvl_tex_blackadjustmap_png_kvl"};

    // The target at `size`, made or reallocated when the size changed.
    GLuint target(wxSize size);

    kvl_glslproxy vaultmap_shader;
    // The maps, 0 for one that was missing or unreadable.
    GLuint warpmap = 0, blendmap = 0, blackmap = 0;
    bool maps_loaded = false;
    GLuint vaultmap_texture = 0;
    wxSize vaultmap_size{0, 0};
};
