// The 3D projection element's rendering: its render-resolution textures and
// buffers, its four programs, the per-frame choice of views, the output view
// with its eight content slots and facet table, the output-pass and editor
// drawing, and the interactive, shadow and picking views with the orbit
// camera.
#include "mapping/kvl_keystone2element_3D.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <wx/string.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/kvl_globalmediacache.h"
#include "render/kvl_render.h"
#include "show/kvl_layer.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_texturepool.h"
#include "widgets/kvl_skin.h"

namespace {

// One row per program: proxy points at the class's static pointer, so a loop over the rows can
// create, compile and delete the programs without naming them. The tried flag lives here between
// frames and is cleared together with the program.
struct t_program {
    kvl_glslproxy** proxy;
    const char* name;
    const char* vertex;
    const char* fragment;
    bool tried;
};
t_program programs[] = {
    {&kvl_keystone2element_3D::shader_interactive, "kvl_keystone2element_3D shader_interactive",
     "shaders/keystone3D_interactive.vert", "shaders/keystone3D_interactive.frag", false},
    {&kvl_keystone2element_3D::shader_interactive_base, "kvl_keystone2element_3D shader_interactive_base",
     "shaders/keystone3D_interactive_base.vert", "shaders/keystone3D_interactive_base.frag", false},
    {&kvl_keystone2element_3D::shader_interactive_shadow, "kvl_keystone2element_3D shader_interactive_shadow",
     "shaders/keystone3D_interactive_shadow.vert", "shaders/keystone3D_interactive_shadow.frag", false},
    {&kvl_keystone2element_3D::shader_output, "kvl_keystone2element_3D shader_output",
     "shaders/keystone3D_output.vert", "shaders/keystone3D_output.frag", false},
};

// The eight content slots take texture units 0 to 7, so the facet table gets the next one. More
// slots would run into this unit.
constexpr int lookup_unit = 8;
// This is GL's own default for the highest level. It has to be set again because release_texture
// lowers it to 0.
constexpr int mipmap_max_level = 1000;
const glcolor interactive_clear(0.2f, 0.2f, 0.2f, 1);
const glcolor cross_colour(1, 1, 0, 1);
const glcolor editor_colour(0, 0, 0, 0);
const glcolor ruler_colour(1, 1, 1, 1);
// Half of a 50 degree vertical field of view. get_interactive_perspective uses it directly as the
// y scale and divides it by the aspect ratio for the x scale.
constexpr float fov_half_tan_inverse = 2.1445069f; // 1 / tan(25 degrees)
constexpr float view_near = 0.1f, view_far = 50.0f;
// Cosine and sine of one angle, about 7.6 degrees. Change them as a pair: if their squares don't
// add up to 1, the light's turn matrix also scales the scene.
constexpr float light_cos = 0.99120283f, light_sin = 0.13235176f;
constexpr float ground_size = 16;
const float light_ambient[4] = {0.2f, 0.2f, 0.2f, 1};
const float light_diffuse[4] = {0.4f, 0.4f, 0.4f, 1};
// The offset from look to eye is (10, 9, 10), a distance of about 16.8, which lies inside the zoom
// range below.
const glm::vec3 reset_eye(10, 10, 10), reset_look(0, 1, 0), reset_up(0, 1, 0);
constexpr float zoom_min = 0.5f, zoom_max = 25.0f;
constexpr float orbit_degrees_per_pixel = 0.01f, pan_per_pixel = 0.001f, zoom_per_pixel = 0.001f;
// One drag event zooms by at most this factor either way, so the eye can
// never reach the point it looks at.
constexpr float drag_zoom_min = 0.5f, drag_zoom_max = 2.0f;

// Maps clip coordinates from -1..1 to the 0..1 range of a texture lookup: -1 becomes 0.5 * -1 +
// 0.5 = 0, and 1 becomes 1. glm stores columns, so the last four numbers are the translation.
const glm::mat4 bias_matrix(0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1);

// Like its two siblings below, this writes to the program that is bound at the time, so
// bindProgram(1) must come first. A location of -1 means the linked program has no such active
// uniform, and the value is dropped quietly. No transpose is needed, as glm is column-major like
// GL.
void set_mat4(kvl_glslproxy& p, const char* name, const glm::mat4& m)
{
    const int32_t loc = p.getUniformLocation(name);
    if (loc != -1)
        glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(m));
}

void set_int(kvl_glslproxy& p, const char* name, int v)
{
    const int32_t loc = p.getUniformLocation(name);
    if (loc != -1)
        glUniform1i(loc, v);
}

void set_float(kvl_glslproxy& p, const char* name, float v)
{
    const int32_t loc = p.getUniformLocation(name);
    if (loc != -1)
        glUniform1f(loc, v);
}

GLuint black_texture()
{
    return kvl_texturepool::black();
}

// The camera moves test their result with this before storing it. One NaN in eye or look would
// otherwise spread into every later view matrix.
bool finite_vec(const glm::vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// Runs every frame from before_draw_and_render, and does nothing until a GL context is current.
// The proxy object exists even if its compilation failed, so users must test both the pointer and
// its compiled flag.
void kvl_keystone2element_3D::ensure_programs()
{
    if (!kvl_gl_context_current())
        return;
    for (t_program& p : programs) {
        if (!*p.proxy)
            *p.proxy = new kvl_glslproxy;
        (*p.proxy)->compile_once_from_resource_path(p.tried, p.name, p.vertex, p.fragment);
    }
}

// Nothing is created here, because a context may not be current yet; ensure_programs does the work
// on a later frame.
void kvl_keystone2element_3D::on_first_instance() {}

void kvl_keystone2element_3D::on_last_instance()
{
    // The next element may live on another context: it compiles anew.
    for (t_program& p : programs) {
        // Setting the pointer to null matters as much as the delete: ensure_programs allocates
        // only for null pointers, and the render methods skip a null program.
        delete *p.proxy;
        *p.proxy = nullptr;
        p.tried = false;
    }
}

// ---------------------------------------------------------------- resources

GLuint kvl_keystone2element_3D::get_texture(int width, int height, bool mipmapped)
{
    // The texture comes from the shared cache and goes back through release_texture. The call
    // leaves it bound to the active texture unit, and set_render_resolution unbinds at its end.
    const GLuint t = kvl_globalmediacache::giveTexture(uint32_t(width), uint32_t(height),
                                                       kvl_texturepool::texlifetime_release,
                                                       kvl_texturepool::compression_raw, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, t);
    if (mipmapped) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mipmap_max_level);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        if (GLEW_EXT_texture_filter_anisotropic)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            get_gl_max_texture_anisotropy_size());
        // The levels exist from the start, so the texture is complete before
        // its first view.
        glGenerateMipmap(GL_TEXTURE_2D);
    } else {
        // The facet table: one exact byte per facet, never blended.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // With base and maximum level both 0 the texture is complete with its single level, so no
        // mipmaps are needed.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return t;
}

// Undoes the sampling parameters that get_texture set, before the cache gets the texture back, so
// that a later user doesn't inherit nearest filtering or anisotropy. A name of 0 is skipped and
// the name is zeroed afterwards, so a second call is harmless.
void kvl_keystone2element_3D::release_texture(GLuint* name)
{
    if (!*name)
        return;
    glBindTexture(GL_TEXTURE_2D, *name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (GLEW_EXT_texture_filter_anisotropic)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    kvl_globalmediacache::release_texture(name);
    *name = 0;
}

void kvl_keystone2element_3D::set_render_resolution(const wxRect& r)
{
    // The rectangle is stored even without a context; the GL resources change only when one is
    // current. An empty rectangle frees the textures and creates no new ones.
    render_rect = r;
    if (!kvl_gl_context_current())
        return;
    for (GLuint* t : {&interactive_texture, &selection_texture, &output_texture, &lookup_texture})
        release_texture(t);
    // This texture is made with glGenTextures rather than taken from the cache, so it is deleted
    // directly.
    if (shadow_depth_texture) {
        glDeleteTextures(1, &shadow_depth_texture);
        shadow_depth_texture = 0;
    }
    // The limit is the renderbuffer maximum because the views' depth buffer is a renderbuffer of
    // the same size as their colour textures.
    if (r.width > 0 && r.height > 0 && r.width <= Renderbuffer::GetMaxSize() &&
        r.height <= Renderbuffer::GetMaxSize()) {
        interactive_texture = get_texture(r.width, r.height, true);
        selection_texture = get_texture(r.width, r.height, true);
        output_texture = get_texture(r.width, r.height, true);
        lookup_texture = get_texture(lookup_edge, lookup_edge, false);
        // These three objects are created once and then kept across size changes; only the depth
        // storage is allocated anew below.
        if (!depth_renderbuffer) {
            depth_renderbuffer = std::make_unique<Renderbuffer>();
            view_fbo = std::make_unique<FramebufferObject>();
            shadow_fbo = std::make_unique<FramebufferObject>();
        }
        // One depth buffer serves the interactive, picking and output views. It stays attached to
        // view_fbo, so each view has to clear it before drawing.
        depth_renderbuffer->Set(GL_DEPTH_COMPONENT, r.width, r.height);
        view_fbo->AttachRenderBuffer(GL_DEPTH_ATTACHMENT, depth_renderbuffer->GetId());
        glGenTextures(1, &shadow_depth_texture);
        glBindTexture(GL_TEXTURE_2D, shadow_depth_texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, r.width, r.height, 0, GL_DEPTH_COMPONENT,
                     GL_FLOAT, nullptr);
        // Only level 0 exists. GL's default minifying filter expects mipmaps and would make this
        // texture incomplete, so a plain filter must be set.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The new table texture holds no valid assignments yet. The flag makes the next
        // before_draw_and_render fill it before any view reads it.
        lookup_dirty = true;
    } else if (r.width != 0 || r.height != 0) {
        KVL_ERROR(wxString::Format(
                      "M024: 3D keystone element error: render size %d x %d is beyond what GL can render",
                      r.width, r.height)
                      .utf8_string()
                      .c_str());
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---------------------------------------------------------------- facet table

void kvl_keystone2element_3D::rebuild_lookup_table()
{
    // The flag is set first so that the request survives when there is no context or texture. The
    // upload then happens in a later frame, and only a completed upload clears the flag.
    lookup_dirty = true;
    if (kvl_gl_context_current() && lookup_texture)
        upload_lookup_table();
}

void kvl_keystone2element_3D::upload_lookup_table()
{
    kvl_singleton_ref<kvl_heapmanager> heap;
    auto* bytes = static_cast<uint8_t*>(heap->cachemalloc(lookup_entries));
    // Returning here leaves lookup_dirty as it was, so a pending upload is tried again on the next
    // frame.
    if (!bytes)
        return;
    // Facets that appear in no assignment keep slot 0.
    std::memset(bytes, 0, lookup_entries);
    size_t left_out = 0;
    // Each facet number is a byte index, and four bytes make one RGBA texel. Facet 6 is byte 2 of
    // texel 1, its blue channel. If a facet is listed under two slots, the one visited last wins.
    for (const auto& [slot, facets] : facet_assignments)
        for (unsigned f : facets) {
            if (f < lookup_entries)
                bytes[f] = uint8_t(slot);
            else
                ++left_out;
        }
    if (left_out)
        KVL_INFO(
            wxString::Format("M007: Object has too many polygons for facet selection. Please optimize model. "
                             "(<1048576 triangles) %zu facets are left out.",
                             left_out));
    glBindTexture(GL_TEXTURE_2D, lookup_texture);
    // Pixel store settings are global GL state, so the alignment is set here rather than assumed.
    // Rows of 4-byte texels always meet it without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, lookup_edge, lookup_edge, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
    glBindTexture(GL_TEXTURE_2D, 0);
    heap->cachefree(bytes);
    lookup_dirty = false;
}

// ---------------------------------------------------------------- per frame

void kvl_keystone2element_3D::before_draw_and_render()
{
    ensure_programs();
    // Picks up uploads that were put off because there was no context, no texture or no memory.
    if (lookup_dirty && lookup_texture)
        upload_lookup_table();
    const bool moved =
        object.redraw_needed() || uv_projector.redraw_needed() || projector_camera.redraw_needed();
    // Object picking stands apart from the chain below, so it can run in the same frame as vertex
    // or facet picking.
    if (redraw_requests & render_object_selection)
        render_interactive_view(render_object_selection);
    // Read after the object pick, so any bits set during that pass are still seen by the chain
    // below.
    const int r = redraw_requests;
    if (r & render_vertex_selection) {
        render_interactive_view(render_vertex_selection);
        if (r & render_facet_selection)
            render_interactive_view(render_facet_selection);
        // The shadow pass must come before the interactive one, which samples the depth texture it
        // fills. The picks run earlier still, so the interactive view already shows the new
        // selection.
        render_interactive_view(render_shadow);
        render_interactive_view(render_interactive_view_type);
    } else if (r & render_facet_selection) {
        render_interactive_view(render_facet_selection);
        render_interactive_view(render_shadow);
        render_interactive_view(render_interactive_view_type);
    } else if ((r & render_interactive_view_type) || moved) {
        render_interactive_view(render_shadow);
        render_interactive_view(render_interactive_view_type);
    }
    // The output view is drawn every frame, whatever was requested, because the tracks and layers
    // shown in its slots can change without any request to this element.
    render_interactive_view(render_output_view);
    redraw_requests = 0;
}

void kvl_keystone2element_3D::render_output()
{
    if (!shader_output || !shader_output->compiled)
        return;
    const wxSize size(render_rect.width, render_rect.height);
    kvl_track* tracks[max_slots] = {};
    kvl_layer* layers[max_slots] = {};
    // The previews are finished before the program is bound and the units are filled, so whatever
    // GL state make_preview touches can't disturb the bindings made below. A slot whose track or
    // layer can't be found keeps a null entry.
    for (unsigned s = 0; s < max_slots; ++s) {
        const t_facetcontent& c = facet_content[s];
        kvl_track* t = (kvl_widget::tr && c.track_index >= 0)
                           ? kvl_widget::tr->getTrack(unsigned(c.track_index)).get()
                           : nullptr;
        if (!t)
            continue;
        if (c.render_track_layer == t_facetcontent::track_preview) {
            t->make_preview(size, 1);
            tracks[s] = t;
        } else if (c.render_track_layer == t_facetcontent::layer_preview && c.layer_index >= 0) {
            if (kvl_layer* l = t->getLayer(unsigned(c.layer_index)).get()) {
                l->make_preview(size, 1);
                layers[s] = l;
            }
        }
    }
    kvl_glslproxy& p = *shader_output;
    p.bindProgram(1);
    static const char* const samplers[max_slots] = {
        "result_texture_0", "result_texture_1", "result_texture_2", "result_texture_3",
        "result_texture_4", "result_texture_5", "result_texture_6", "result_texture_7"};
    // The slot number serves as texture unit and as sampler value alike. A slot without a usable
    // source gets the black texture, so no sampler is left with an old binding. The main result
    // needs no track, so it is handled here only.
    for (unsigned s = 0; s < max_slots; ++s) {
        glActiveTexture(GL_TEXTURE0 + s);
        GLuint t = black_texture();
        const int kind = facet_content[s].render_track_layer;
        if (kind == t_facetcontent::main_result)
            t = kvl_widget::rm ? kvl_widget::rm->getResultTextureBeforeCorrection(0) : black_texture();
        else if (kind == t_facetcontent::track_preview && tracks[s])
            t = tracks[s]->get_preview_texture();
        else if (kind == t_facetcontent::layer_preview && layers[s])
            t = layers[s]->get_preview_texture();
        glBindTexture(GL_TEXTURE_2D, t);
        set_int(p, samplers[s], int(s));
    }
    glActiveTexture(GL_TEXTURE0 + lookup_unit);
    glBindTexture(GL_TEXTURE_2D, lookup_texture);
    set_int(p, "lookup_texture", lookup_unit);
    set_int(p, "lookup_mode_active", current_mode == mode_3D_facets ? 1 : 0);
    set_int(p, "lookup_texture_edge_size", lookup_edge);
    set_float(p, "use_texture_projector",
              current_projector_mode == projector_uv_from_texture_object ? 1.0f : 0.0f);
    set_mat4(p, "proj_matrix", uv_projector.get_projection_matrix());
    // view_matrix holds the projector camera's view at this point, set by render_interactive_view
    // just before this call. Its inverse leads from eye space back to world space.
    set_mat4(p, "view_matrix_inverse", glm::inverse(view_matrix));
    glActiveTexture(GL_TEXTURE0);
    {
        // Blending is off so that surfaces overwrite the cleared target instead of mixing with it;
        // the depth test then decides which surface is seen. Both settings return to their former
        // state at the end of the block.
        glautorestorer blend(GL_BLEND, 0);
        glautorestorer depth(GL_DEPTH_TEST, 1);
        object.render(0);
    }
    p.bindProgram(0);
    glActiveTexture(GL_TEXTURE0 + lookup_unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    reset_texture_slots();
}

void kvl_keystone2element_3D::draw()
{
    kvl_keystone2element::draw();
    render_2D_calibration_cross();
}

void kvl_keystone2element_3D::bind_current_draw_texture()
{
    // The drawn output shows the projector's picture in every mode, unlike
    // bind_current_render_texture, which switches to the interactive view while a 3D mode is being
    // edited.
    glBindTexture(GL_TEXTURE_2D, output_texture);
}

void kvl_keystone2element_3D::bind_current_render_texture()
{
    // The range test relies on the order of the enumerators: any mode placed between calibrate and
    // facets counts as a 3D mode, here and in render.
    const bool in_3D = current_mode >= mode_3D_calibrate && current_mode <= mode_3D_facets;
    glBindTexture(GL_TEXTURE_2D, in_3D ? interactive_texture : output_texture);
}

void kvl_keystone2element_3D::render()
{
    editor_colour.set_color();
    // A tiny lift along z keeps the editor's picture from fighting for depth with something drawn
    // in the same plane. It is undone by hand at the end, so a return in between would leave the
    // matrix shifted.
    kvl_glTranslated(0, 0, 0.0001f);
    if (current_mode >= mode_3D_calibrate && current_mode <= mode_3D_facets) {
        glmodelmatrixpusher keep;
        render_base_translated(0);
        draw_textured_rect(box, BBOX(0, 0, 1, 1), interactive_texture);
        render_2D_calibration_cross();
    } else if (current_mode == mode_2D_warp) {
        kvl_keystone2element::render();
    }
    kvl_glTranslated(0, 0, -0.0001f);
}

void kvl_keystone2element_3D::draw_base()
{
    // With the eye at or below the ground plane the checkerboard would cover the object, so it is
    // left out.
    if (eye.y <= 0)
        return;
    glmodelmatrixpusher keep;
    // The grid is drawn in the xy plane; this turn lays it flat into the xz plane.
    kvl_glRotated(90, 1, 0, 0);
    draw_3D_base_grid_checkertexture(wxRealPoint(ground_size, ground_size));
}

GLuint kvl_keystone2element_3D::get_preview_texture()
{
    if (keystone3D_element_preview_texture == preview_render_output)
        return kvl_widget::rm ? kvl_widget::rm->getResultTextureBeforeCorrection(0) : black_texture();
    const char* name =
        keystone3D_element_preview_texture == preview_black_raster ? "Raster_Black" : "Raster_White";
    if (!kvl_widget::sk)
        return black_texture();
    return kvl_widget::sk->get_skin_media("keystone", "1920x1080", name).texture;
}

// ---------------------------------------------------------------- views

void kvl_keystone2element_3D::render_interactive_view(t_rendertype t)
{
    // The textures are created together in set_render_resolution, so testing one of them stands
    // for all.
    if (render_rect.width <= 0 || render_rect.height <= 0 || !view_fbo || !output_texture)
        return;
    glviewportrestorer viewport;
    kvl_glViewport(render_rect.x, render_rect.y, render_rect.width, render_rect.height);
    // glClear obeys the scissor box, so one left over from the caller would leave part of the
    // texture uncleared. The restorer brings the caller's setting back on return.
    glscissorrestorer scissor;
    disable_scissor();

    FramebufferObject& fbo = t == render_shadow ? *shadow_fbo : *view_fbo;
    fbo.Bind();
    if (t == render_shadow) {
        fbo.AttachTexture(GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_depth_texture);
        // The colour texture is attached, but with the draw buffer set to none neither the clear
        // nor the drawing changes its contents. Only depth is written.
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, interactive_texture);
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    } else {
        // The three picking passes share this texture, and each clears it. Every pass must
        // therefore read its ids back before the next one starts.
        GLuint target = selection_texture;
        if (t == render_interactive_view_type) {
            glClearColor(interactive_clear.r, interactive_clear.g, interactive_clear.b, interactive_clear.a);
            target = interactive_texture;
        } else if (t == render_output_view) {
            target = output_texture;
        }
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Puts back the zero colour that the picking and output passes clear with, since only the
    // interactive view sets its own.
    glClearColor(0, 0, 0, 0);

    // Both matrices are members and are overwritten by every view. The methods called below read
    // view_matrix, so it must be set before the switch.
    if (t == render_shadow)
        get_shadow_light_matrix(projection_matrix, view_matrix);
    else if (t == render_output_view)
        projector_camera.get_modelview_matrix(projection_matrix, view_matrix);
    else {
        view_matrix = glm::lookAt(eye, look, up);
        projection_matrix = get_interactive_perspective();
    }
    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadMatrix(projection_matrix);
    set_modelview_matrix();
    kvl_glPushMatrix();
    kvl_glLoadMatrix(view_matrix);

    // Stays 0 for the shadow and picking passes. Only the two textures shown on screen get their
    // smaller levels rebuilt.
    GLuint mipmapped = 0;
    {
        glautorestorer depth(GL_DEPTH_TEST, 1);
        switch (t) {
        case render_object_selection:
            render_selection();
            break;
        case render_interactive_view_type:
            if (current_mode == mode_3D_calibrate)
                render_interactive_vertex();
            else if (current_mode == mode_3D_setup)
                render_interactive();
            else if (current_mode == mode_3D_facets)
                render_interactive_facet();
            mipmapped = interactive_texture;
            break;
        case render_shadow:
            render_interactive_shadow();
            break;
        case render_output_view:
            render_output();
            mipmapped = output_texture;
            break;
        case render_vertex_selection:
            render_selection_vertex();
            break;
        case render_facet_selection:
            render_selection_facet();
            break;
        }
    }
    // Detaching leaves neither framebuffer holding a texture that set_render_resolution may
    // release before the next view.
    fbo.Unattach(GL_COLOR_ATTACHMENT0);
    if (t == render_shadow)
        fbo.Unattach(GL_DEPTH_ATTACHMENT);
    FramebufferObject::Disable();
    if (mipmapped) {
        // Drawing changed level 0 only. Without this step a reduced display would sample smaller
        // levels from an earlier frame.
        glBindTexture(GL_TEXTURE_2D, mipmapped);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // Pops the two matrices pushed above, each in its own matrix mode. A return between push and
    // pop would leave the stacks unbalanced.
    set_projection_matrix();
    kvl_glPopMatrix();
    set_modelview_matrix();
    kvl_glPopMatrix();
}

void kvl_keystone2element_3D::reset_view()
{
    eye = reset_eye, look = reset_look, up = reset_up;
    redraw_requests |= render_interactive_view_type;
}

glm::mat4 kvl_keystone2element_3D::get_interactive_perspective() const
{
    // The aspect ratio comes from the element's extents: 2 wide by 1 high gives a = 2 and an x
    // scale of about 1.07. A flat, mirrored or non-finite extent falls back to the render size,
    // and then to 1.
    const BBOX e = getExtents();
    float a = (e.y2 - e.y1) != 0 ? (e.x2 - e.x1) / (e.y2 - e.y1) : 0;
    if (!std::isfinite(a) || a <= 0)
        a = render_rect.height > 0 ? float(render_rect.width) / float(render_rect.height) : 1.0f;
    glm::mat4 m(0.0f);
    // Indices are column, then row. The -1 puts the negated eye z into w, so a point at the near
    // distance 0.1 ends at depth -1 and one at 50 ends at 1.
    m[0][0] = fov_half_tan_inverse / a;
    m[1][1] = fov_half_tan_inverse;
    m[2][2] = -(view_far + view_near) / (view_far - view_near);
    m[2][3] = -1;
    m[3][2] = -2 * view_far * view_near / (view_far - view_near);
    return m;
}

void kvl_keystone2element_3D::get_shadow_light_matrix(glm::mat4& projection, glm::mat4& view) const
{
    // The light looks at the same point as the eye, from half the viewing distance higher: with
    // the reset camera, y = 10 + 16.8 / 2 = 18.4. The shadow pass and the shadow lookup both take
    // their matrices from here, so they agree as long as the eye doesn't move between them.
    projection = get_interactive_perspective();
    const float d = glm::length(look - eye);
    const glm::vec3 light(eye.x, eye.y + d / 2, eye.z);
    glm::mat4 turn(1.0f);
    turn[0][0] = light_cos, turn[2][0] = -light_sin;
    turn[0][2] = light_sin, turn[2][2] = light_cos;
    // The turn stands on the right, so it rotates world points about the y axis before the light's
    // view is applied.
    view = glm::lookAt(light, look, up) * turn;
}

void kvl_keystone2element_3D::render_interactive()
{
    const float d = glm::length(look - eye);
    // The last component, 0, makes this a directional light. GL transforms the position by the
    // current modelview matrix, so the view matrix must already be loaded.
    const float light_pos[4] = {light_cos * eye.x - light_sin * eye.z, eye.y + d / 2,
                                light_sin * eye.x + light_cos * eye.z, 0};
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_POSITION, light_pos);
    // The shadow map stays on unit 1 for both programs below, while unit 0 changes from the
    // checkerboard to the preview.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadow_depth_texture);
    glm::mat4 P, V;
    get_shadow_light_matrix(P, V);
    // Reads from right to left: world to light space, to clip space, to the 0..1 range used for
    // the lookup.
    const glm::mat4 biased = bias_matrix * P * V;
    const glm::mat4 inverse_view = glm::inverse(view_matrix);
    if (shader_interactive_base && shader_interactive_base->compiled) {
        kvl_glslproxy& p = *shader_interactive_base;
        p.bindProgram(1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, kvl_texturepool::chessboard());
        set_int(p, "shadow_texture", 1);
        set_int(p, "checker_texture", 0);
        set_mat4(p, "bias_depth_matrix", biased);
        set_mat4(p, "view_matrix_inverse", inverse_view);
        draw_base();
        p.bindProgram(0);
    }
    {
        // The rulers are drawn without a program, so they appear even when the ground is skipped.
        glmodelmatrixpusher keep;
        kvl_glRotated(90, 1, 0, 0);
        ruler_colour.set_color();
        draw_3D_base_grid_rulers(wxRealPoint(ground_size, ground_size));
    }
    if (shader_interactive && shader_interactive->compiled) {
        kvl_glslproxy& p = *shader_interactive;
        p.bindProgram(1);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, get_preview_texture());
        set_int(p, "shadow_texture", 1);
        set_int(p, "result_texture", 0);
        set_mat4(p, "bias_depth_matrix", biased);
        set_mat4(p, "proj_matrix", uv_projector.get_projection_matrix());
        set_mat4(p, "view_matrix_inverse", inverse_view);
        set_float(p, "object_alpha", 1.0f);
        set_float(p, "use_texture_projector",
                  current_projector_mode == projector_uv_from_texture_object ? 1.0f : 0.0f);
        object.render(1);
        p.bindProgram(0);
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Enabling textures is a setting per unit, so unit 0 must be active here. The projector shapes
    // that follow are then drawn in plain colours.
    glautorestorer untextured(GL_TEXTURE_2D, 0);
    if (current_projector_mode == projector_uv_from_texture_object && show_texture_projection_shape)
        uv_projector.render(1);
    if (show_projector_with_target)
        projector_camera.render();
}

void kvl_keystone2element_3D::render_interactive_shadow()
{
    if (!shader_interactive_shadow || !shader_interactive_shadow->compiled)
        return;
    // Pushes the stored depth slightly away from the light. Without it, rounding in the 16-bit
    // depth would make lit surfaces cast shadows on themselves.
    glautorestorer offset(GL_POLYGON_OFFSET_FILL, 1);
    glPolygonOffset(2, 2);
    kvl_glslproxy& p = *shader_interactive_shadow;
    p.bindProgram(1);
    glm::mat4 P, V;
    get_shadow_light_matrix(P, V);
    // No bias matrix here, despite the uniform's name: this pass needs clip coordinates from -1 to
    // 1, while the lookups in render_interactive need 0 to 1.
    set_mat4(p, "bias_depth_matrix", P * V);
    set_mat4(p, "view_matrix_inverse", glm::inverse(view_matrix));
    object.render(0);
    p.bindProgram(0);
}

void kvl_keystone2element_3D::render_interactive_vertex()
{
    draw_base();
    object.render_vertex(1);
}

void kvl_keystone2element_3D::render_interactive_facet()
{
    draw_base();
    // Uploads on every draw of this view, whether or not the table is marked dirty, so the colours
    // shown match the current assignments.
    if (lookup_texture)
        upload_lookup_table();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, lookup_texture);
    object.render_facet(lookup_edge);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void kvl_keystone2element_3D::render_selection()
{
    object.selection_render();
    // The same conditions as in render_interactive, so a projector shape can be picked only when
    // it is also shown.
    if (current_projector_mode == projector_uv_from_texture_object && show_texture_projection_shape)
        uv_projector.selection_render();
    if (show_projector_with_target)
        projector_camera.selection_render();
    // Runs after all drawing and while the selection framebuffer is still bound, since the ids are
    // read from what was just drawn.
    kvl_3D_selectable_object::update_selected_id(pick_box());
}

void kvl_keystone2element_3D::render_selection_vertex()
{
    object.selection_render_vertex();
    kvl_3D_selectable_object::update_selected_vertex_id(pick_box());
}

void kvl_keystone2element_3D::render_selection_facet()
{
    object.selection_render_facet();
    kvl_3D_selectable_object::update_selected_facet_id(pick_box());
}

void kvl_keystone2element_3D::render_2D_calibration_cross()
{
    // A negative id means that no vertex is active.
    if (current_mode != mode_3D_calibrate || active_vertex_id < 0)
        return;
    glautorestorer depth(GL_DEPTH_TEST, 0);
    glautorestorer untextured(GL_TEXTURE_2D, 0);
    cross_colour.set_color();
    // The position is in element coordinates from 0 to 1: (0.25, 0.5) gives a horizontal line at
    // half height and a vertical one at a quarter of the width.
    const float x = pointer_position_2D[0], y = pointer_position_2D[1];
    glBegin(GL_LINES);
    glVertex2f(0, y);
    glVertex2f(1, y);
    glVertex2f(x, 0);
    glVertex2f(x, 1);
    glEnd();
}

// ---------------------------------------------------------------- orbit camera

void kvl_keystone2element_3D::orbit(wxRealPoint p)
{
    // Distances are measured from drag_origin, which isn't moved here. Shift is tested first and
    // wins over the other modifier. A difference of 100 pixels zooms by a factor of 1.1 or 0.9,
    // pans by 0.1 units or turns by 1 degree.
    const wxRealPoint o = drag_origin;
    if (kvl_key_held(WXK_SHIFT))
        orbit_zoom(std::clamp(float((o.y - p.y) * zoom_per_pixel + 1), drag_zoom_min, drag_zoom_max));
    else if (kvl_check_modifierkey_pressed())
        orbit_pan(wxRealPoint((p.x - o.x) * pan_per_pixel, (p.y - o.y) * pan_per_pixel));
    else
        orbit_orbit(
            wxRealPoint((o.x - p.x) * orbit_degrees_per_pixel, (p.y - o.y) * orbit_degrees_per_pixel));
}

void kvl_keystone2element_3D::orbit_zoom(float factor)
{
    const glm::vec3 v = eye - look;
    const float len = glm::length(v);
    // Written as a negation so that a NaN length is rejected along with zero; the division below
    // needs a positive length.
    if (!(len > 0) || !std::isfinite(factor) || factor <= 0)
        return;
    const float d = std::clamp(len, zoom_min, zoom_max);
    // Only the distance changes, not the direction: from 10 units away, a factor of 1.2 puts the
    // eye at 12.
    eye = look + (v / len) * d * factor;
}

void kvl_keystone2element_3D::orbit_pan(wxRealPoint shift)
{
    const glm::vec3 v = eye - look;
    if (!(glm::length(v) > 0))
        return;
    const glm::vec3 n = glm::normalize(v);
    // Points to the camera's right. It is not normalized, so sideways panning gets slower as the
    // view direction nears the up vector.
    const glm::vec3 r = glm::cross(up, n);
    const glm::vec3 move = -float(shift.x) * r - float(shift.y) * glm::vec3(0, 1, 0);
    if (!finite_vec(move))
        return;
    // Eye and look shift by the same amount, which keeps the viewing direction and distance.
    eye += move;
    look += move;
}

void kvl_keystone2element_3D::orbit_orbit(wxRealPoint angles)
{
    const glm::vec3 v = eye - look;
    const float d = glm::length(v);
    if (!(d > 0))
        return;
    const glm::vec3 n = v / d;
    const float ax = glm::radians(float(angles.x)), ay = glm::radians(float(angles.y));
    // Turns the direction about the y axis: n = (0, 0, 1) with 90 degrees becomes (1, 0, 0). The
    // height n.y stays the same.
    const glm::vec3 m(std::cos(ax) * n.x + std::sin(ax) * n.z, n.y, -std::sin(ax) * n.x + std::cos(ax) * n.z);
    const glm::vec3 k_raw = glm::cross(up, n);
    // At a pole the turning axis has no direction: only the turn about y applies.
    glm::vec3 w = m;
    if (glm::length(k_raw) > 1e-6f) {
        const glm::vec3 k = glm::normalize(k_raw);
        // The fourth component 0 marks a direction. The result keeps unit length, so the eye stays
        // at distance d from look.
        w = glm::vec3(glm::rotate(glm::mat4(1.0f), ay, k) * glm::vec4(m, 0));
    }
    const glm::vec3 e = look + d * w;
    // A result that isn't finite is dropped and the camera stays where it was.
    if (finite_vec(e))
        eye = e;
}
