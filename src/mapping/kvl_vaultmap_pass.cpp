// The keystone manager's dome correction pass.
#include "mapping/kvl_vaultmap_pass.h"

#include <algorithm>

#include <wx/filename.h>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_vaultmap_maps.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"

// Last: its header defines _WINDOWS_, which the toolkit's headers take for Windows.
#include <FreeImage.h>

namespace {

const char* const program_name = "vaultmap";
// One file mask per shader stage, in the order of the sources' text slots; slot 1, the only one
// do_vaultmapshader fills with text, goes with "*.kvf".
const char* const stage_masks[glsl_shader_sources::stage_count] = {"*.kvv", "*.kvf", "*.kvtc", "*.kvte",
                                                                   "*.kvg"};

} // namespace

const char* const kvl_vaultmap_pass::fragment_text = R"(#version 120
#extension GL_ARB_texture_rectangle : enable
uniform vec2 rendersize;
uniform sampler2DRect fbo_content;
uniform sampler2DRect kvl_tex_warpmap_png_kvl;
uniform sampler2DRect kvl_tex_blendmap_png_kvl;
uniform sampler2DRect kvl_tex_blackadjustmap_png_kvl;

void main()
{
    vec2 t = gl_TexCoord[0].st;
    vec4 black = texture2DRect(kvl_tex_blackadjustmap_png_kvl, t);
    vec4 warp = texture2DRect(kvl_tex_warpmap_png_kvl, t + vec2(0.5, 0.5));
    vec4 blend = texture2DRect(kvl_tex_blendmap_png_kvl, t);
    vec2 offset = vec2((warp.r * 256.0 + warp.g) * 256.0, (warp.b * 256.0 + warp.a) * 256.0);
    offset = offset / (0.5 * 65536.0) - 0.5;
    offset = offset * rendersize;
    offset.y = rendersize.y - offset.y;
    vec4 colour = texture2DRect(fbo_content, offset);
    colour.rgb = colour.rgb * blend.rgb;
    gl_FragColor = vec4(1.0 - (1.0 - colour.rgb) * (1.0 - black.rgb), 1.0);
}
)";

kvl_vaultmap_pass::~kvl_vaultmap_pass()
{
    // Without a current context no GL call may be made, so the names are then not deleted here.
    if (!kvl_gl_context_current())
        return;
    for (GLuint* t : {&warpmap, &blendmap, &blackmap, &vaultmap_texture})
        if (*t)
            glDeleteTextures(1, t);
}

GLuint kvl_vaultmap_pass::target(wxSize size)
{
    if (!vaultmap_texture)
        glGenTextures(1, &vaultmap_texture);
    // The size starts at 0 x 0, so the first real size allocates. A later change reallocates the
    // storage under the same texture name, and an unchanged size costs nothing.
    if (size != vaultmap_size) {
        kvl_allocate_rectangle_target(vaultmap_texture, size);
        vaultmap_size = size;
    }
    return vaultmap_texture;
}

// Returns the texture that holds the finished picture: the keystone result itself when the
// correction is off, otherwise the pass's target. The caller has to go on with the returned name.
// The setting is read at each call.
GLuint kvl_keystone2::draw_vaultmapping(wxSize size)
{
    bool on = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        on = conf->getBool("/windows/vaultmapping/", "open_on_start", false);
    }
    if (!on)
        return keystone_texture;
    const GLuint target = vaultmap.target(size);
    keystone_fbo->Bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // The shader samples keystone_texture, so the framebuffer must write to another texture;
    // reading and writing the same one gives undefined results.
    keystone_fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, target);
    // The depth buffer is the result size; this target is the render size.
    if (depth_attached) {
        keystone_fbo->AttachRenderBuffer(GL_DEPTH_ATTACHMENT, 0);
        depth_attached = false;
    }
    kvl_glViewport(0, 0, size.x, size.y);
    do_vaultmapshader();
    return target;
}

bool kvl_keystone2::do_vaultmapshader()
{
    if (!vaultmap.maps_loaded) {
        // Set before the loads, so a missing or broken map is tried and logged once and not again
        // at each frame.
        vaultmap.maps_loaded = true;
        vaultmap.warpmap = load_texture(kvl_vaultmap::warp.output);
        vaultmap.blendmap = load_texture(kvl_vaultmap::blend.output);
        vaultmap.blackmap = load_texture(kvl_vaultmap::black.output);
    }
    kvl_glslproxy& shader = vaultmap.vaultmap_shader;
    if (!shader.compiled) {
        glsl_shader_sources sources;
        sources.text[1] = kvl_vaultmap_pass::fragment_text;
        for (size_t i = 0; i < glsl_shader_sources::stage_count; ++i)
            sources.mask[i] = stage_masks[i];
        shader.compileProgram(program_name, sources);
    }
    const wxSize rs = kvl_render_size();
    // The order must match sampler_names: index 2, for example, is the blend map, bound to unit 2
    // and given to the sampler of that index.
    const GLuint textures[4] = {keystone_texture, vaultmap.warpmap, vaultmap.blendmap, vaultmap.blackmap};
    // Blending is off while the quad is drawn, so the result replaces the target's old content
    // instead of mixing with it.
    glautorestorer blend(GL_BLEND, 0);
    shader.bindProgram(1);
    glUniform2f(shader.getUniformLocation("rendersize"), float(rs.x), float(rs.y));
    for (int u = 0; u < 4; ++u) {
        glActiveTexture(GL_TEXTURE0 + u);
        enable_state(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, textures[u]);
        glUniform1i(shader.getUniformLocation(kvl_vaultmap_pass::sampler_names[u]), u);
    }
    glcolor(1, 1, 1, 1).set_color();
    // Rectangle textures are addressed in pixels, so the coordinates run to the render size, for
    // example 1920 x 1080, and not to 1.
    BBOX quad(0, 0, 1, 1), tex(0, 0, float(rs.x), float(rs.y));
    draw_multitexturednormalquad(4, quad, tex);
    // Counting down leaves unit 0 as the active one at the end.
    for (int u = 3; u >= 0; --u) {
        glActiveTexture(GL_TEXTURE0 + u);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        disable_state(GL_TEXTURE_RECTANGLE);
    }
    shader.bindProgram(0);
    return true;
}

// Returns a new texture that the caller owns, or 0. The GL name is made only after all checks have
// passed, so a refused file leaves nothing to delete.
GLuint kvl_keystone2::load_texture(const wxString& name)
{
    const wxString dir = kvl_vaultmap::folder();
    kvl_paths_detail::make_private_dirs(dir);
    const wxString path = wxFileName(dir, name).GetFullPath();
    if (!wxFileName::FileExists(path)) {
        KVL_INFO(wxString("Vaultmap: no ") + path + ", its map is left out");
        return 0;
    }
    wxString why;
    kvl_fibitmap map = kvl_vaultmap::read_image_file(path, why);
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &max_side);
    if (map && (map.width() > max_side || map.height() > max_side)) {
        // The message needs the map's size, so it is built before the map is dropped.
        why =
            wxString::Format("size %d x %d beyond the driver's %d", map.width(), map.height(), int(max_side));
        map.reset();
    }
    if (!map) {
        KVL_INFO(wxString("Vaultmap: ") + path + ": " + why + ", its map is left out");
        return 0;
    }
    // A different size is only logged. The shader still addresses the map in output pixels, so a
    // smaller map repeats its edge texels over the rest.
    const wxSize rs = kvl_render_size();
    if (map.width() != rs.x || map.height() != rs.y)
        KVL_INFO(wxString::Format("Vaultmap: %s is %d x %d, the output renders at %d x %d", path, map.width(),
                                  map.height(), rs.x, rs.y));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    GLint row_length = 0, alignment = 4;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // GL counts the row length in pixels, FreeImage's pitch is in bytes, and each pixel has 4: a
    // pitch of 7680 gives 1920.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(FreeImage_GetPitch(map.get()) / 4));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // FreeImage keeps the rows bottom-up, as GL wants them.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, map.width(), map.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 FreeImage_GetBits(map.get()));
    // Both unpack settings are global to the context, so the earlier values go back for other
    // uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // Filtered: the warp map is read half a pixel off its texel centres, where
    // a nearest read would jump between neighbours.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The warp lookup is shifted by half a pixel and passes the last texel centre at the far
    // edges; clamping makes it read the edge texel there.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return texture;
}
