// The keystone manager's output correction pass.
#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "render/kvl_render.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_zorderhelper.h"

namespace {

const char* const program_name = "kvl_keystone2";
const char* const mask_vertex = "shaders/keystone_bitmask.vert";
const char* const mask_fragment = "shaders/keystone_bitmask.frag";
const char* const unmasked_program_name = "kvl_keystone2_unmasked";
const char* const unmasked_fragment = "shaders/keystone_unmasked.frag";

} // namespace

void kvl_keystone2::clear_multisample_targets()
{
    if (msaa_color_rb)
        glDeleteRenderbuffers(1, &msaa_color_rb);
    if (msaa_depth_rb)
        glDeleteRenderbuffers(1, &msaa_depth_rb);
    msaa_color_rb = msaa_depth_rb = 0;
    if (msaa_fbo) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &msaa_fbo);
    }
    msaa_fbo = 0;
    msaa_complete = false;
}

void kvl_keystone2::check_fbotexture()
{
    if (!multisample_checked) {
        // The driver's limit is known only with a context: asked at the first pass.
        multisample_checked = true;
        GLint max_samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
        kvl_singleton_ref<kvl_config> conf;
        const int64_t wanted = conf->getLong("/performance/", "keystone_multisampling_size", 0);
        multisample_count = int(std::clamp<int64_t>(wanted, 0, std::max<GLint>(max_samples, 0)));
        conf->setLong("/performance/", "keystone_multisampling_size", multisample_count);
    }
    const wxSize size = kvl_result_size();
    if (!keystone_texture)
        glGenTextures(1, &keystone_texture);
    if (size == last_result_size)
        return;
    kvl_allocate_rectangle_target(keystone_texture, size);
    last_result_size = size;

    // The depth buffer follows the texture, or the framebuffer goes incomplete.
    if (!keystone_depth_rb)
        glGenRenderbuffers(1, &keystone_depth_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, keystone_depth_rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT, size.x, size.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);

    if (multisample_count < 1)
        return;
    clear_multisample_targets();
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &msaa_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo);
    glGenRenderbuffers(1, &msaa_color_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_color_rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, multisample_count, GL_RGBA8, size.x, size.y);
    glGenRenderbuffers(1, &msaa_depth_rb);
    glBindRenderbuffer(GL_RENDERBUFFER, msaa_depth_rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, multisample_count, GL_DEPTH_COMPONENT, size.x, size.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaa_color_rb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msaa_depth_rb);
    msaa_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!msaa_complete)
        KVL_INFO("keystone: multisample framebuffer incomplete, drawing without multisampling");
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
}

namespace {

constexpr GLsizei batch_vertex_floats = kvl_keystone2element::corner_vertex_floats;
constexpr GLsizei batch_vertex_bytes = batch_vertex_floats * sizeof(float);

// Flat standard elements next to each other in the list that show the same
// picture, drawn in one call: a grid of a thousand such quads costs a
// software renderer far more in separate calls than in pixels. Each vertex
// keeps the depth its element would have been drawn at.
class flat_batch {
public:
    flat_batch(std::vector<float>& scratch, zorderhelper& z) : vertices(scratch), z(z) { vertices.clear(); }
    ~flat_batch() { flush(); }
    flat_batch(const flat_batch&) = delete;
    flat_batch& operator=(const flat_batch&) = delete;

    // Takes the element in when it draws its corners only, lifting z past it
    // as its own draw would; false otherwise.
    bool take(kvl_keystone2element& e)
    {
        // Other kinds and derived elements draw in ways of their own.
        if (e.element_type != kvl_keystone2element::kind_element || typeid(e) != typeid(kvl_keystone2element))
            return false;
        e.prepare_mesh();
        if (!e.draws_corners_only())
            return false;
        const GLuint picture = e.get_current_texture();
        if (picture != texture)
            flush();
        texture = picture;
        if (!e.append_corner_triangles(vertices, z.offset + pending_lift))
            return false;
        // The lift its own draw would make, made once for the run at the flush.
        pending_lift += zorderhelper::step;
        return true;
    }

    // Draws what was taken in, at the depths relative to the lift past it.
    void flush()
    {
        if (pending_lift > 0) {
            set_modelview_matrix();
            z.lift(pending_lift);
            pending_lift = 0;
        }
        if (vertices.empty())
            return;
        for (size_t i = 2; i < vertices.size(); i += batch_vertex_floats)
            vertices[i] -= z.offset;
        glautorestorer tex(GL_TEXTURE_2D, 1);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, batch_vertex_bytes, vertices.data());
        glColorPointer(4, GL_FLOAT, batch_vertex_bytes, vertices.data() + 3);
        glTexCoordPointer(2, GL_FLOAT, batch_vertex_bytes, vertices.data() + 7);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / batch_vertex_floats));
        // The vertex array stays on: every widget draws through it.
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // The colour array left GL's current colour undefined.
        glcolor::invalidate_lastcolor();
        vertices.clear();
    }

private:
    std::vector<float>& vertices;
    zorderhelper& z;
    float pending_lift = 0;
    GLuint texture = 0;
};

// The element loop of the pass: list order, black level and left-out kinds
// skipped, each element a little in front of the one before.
void draw_elements(const foreach_vector<kvl_wptr<kvl_keystone2element>>& elements, const std::set<int>& kinds,
                   zorderhelper& z, std::vector<float>& scratch)
{
    glautorestorer blend(GL_BLEND, 0);
    flat_batch batch(scratch, z);
    for (size_t i = 0; i < elements.size(); ++i) {
        kvl_keystone2element::prefetch_ahead(elements, i);
        kvl_keystone2element* e = elements[i].get();
        if (!e || e->element_type == kvl_keystone2element::kind_blacklevel || !kinds.count(e->element_type))
            continue;
        if (batch.take(*e))
            continue;
        batch.flush();
        glautorestorer tex(GL_TEXTURE_2D, 1);
        set_texture_matrix();
        kvl_glPushMatrix();
        set_modelview_matrix();
        e->bind_current_draw_texture();
        e->draw();
        z.lift();
        set_texture_matrix();
        kvl_glPopMatrix();
        set_modelview_matrix();
    }
}

} // namespace

void kvl_keystone2::draw(GLuint target)
{
    zorderhelper z;
    z.lift();
    check_fbotexture();
    const wxSize rs = kvl_result_size();
    const wxSize size = kvl_render_size();
    if (!keystone_fbo)
        keystone_fbo = std::make_unique<FramebufferObject>();

    keystone_fbo->Bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    keystone_fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, keystone_texture);
    const bool multisampled = multisample_active();
    // Z lifts order the layers, nothing tests depth: the direct path keeps no
    // depth buffer, sparing a full-screen depth clear and a framebuffer
    // revalidation each frame.
    if (multisampled) {
        keystone_fbo->AttachRenderBuffer(GL_DEPTH_ATTACHMENT, keystone_depth_rb);
        depth_attached = true;
    } else if (depth_attached) {
        keystone_fbo->AttachRenderBuffer(GL_DEPTH_ATTACHMENT, 0);
        depth_attached = false;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (multisampled) {
        glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        {
            glautorestorer ms(GL_MULTISAMPLE, 1);
            glautorestorer coverage(GL_SAMPLE_ALPHA_TO_COVERAGE, 1);
            draw_elements(elements, output_kinds, z, flat_vertices);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, keystone_fbo->GetId());
        glBlitFramebuffer(0, 0, rs.x, rs.y, 0, 0, rs.x, rs.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, keystone_fbo->GetId());
    } else {
        draw_elements(elements, output_kinds, z, flat_vertices);
    }

    const GLuint masked_source = draw_vaultmapping(size);
    // The depth buffer is the result size; the targets below are the render size.
    if (depth_attached) {
        keystone_fbo->Bind();
        keystone_fbo->AttachRenderBuffer(GL_DEPTH_ATTACHMENT, 0);
        depth_attached = false;
    }
    if (!draws_blacklevel()) {
        // Only the output reads the masked result: the mask pass writes the
        // output itself, sparing a full-screen clear and copy.
        begin_mask_target(GL_TEXTURE_2D, target, size);
        z.lift();
        draw_bitmask(masked_source);
        return;
    }
    if (!before_blacklevel_texture)
        glGenTextures(1, &before_blacklevel_texture);
    if (helper_size != size) {
        kvl_allocate_rectangle_target(before_blacklevel_texture, size);
        helper_size = size;
    }
    begin_mask_target(GL_TEXTURE_RECTANGLE, before_blacklevel_texture, size);
    z.lift();
    draw_bitmask(masked_source);
    draw_blacklevel(target, before_blacklevel_texture, size);
}

bool kvl_keystone2::draws_blacklevel() const
{
    if (!output_kinds.count(kvl_keystone2element::kind_blacklevel))
        return false;
    for (const auto& h : elements)
        if (const kvl_keystone2element* e = h.get();
            e && e->element_type == kvl_keystone2element::kind_blacklevel)
            return true;
    return false;
}

namespace {

// Whether the mask element is the plain rectangle over the whole output, so
// that the mask pass writes every pixel of its target.
bool covers_output(kvl_keystone2element& e)
{
    if (e.inumpivots != 2 || e.pivots.size() != 4)
        return false;
    const float corner[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}}; // list order: column-major
    for (size_t i = 0; i < 4; ++i) {
        const kvl_keystone2pivot* p = e.pivots[i].get();
        if (!p)
            return false;
        const double x = p->get_absolute_position_x(), y = p->get_absolute_position_y();
        if (std::abs(x - corner[i][0]) > 1e-6 || std::abs(y - corner[i][1]) > 1e-6)
            return false;
    }
    return true;
}

} // namespace

void kvl_keystone2::begin_mask_target(GLenum kind, GLuint texture, wxSize size)
{
    keystone_fbo->Bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    keystone_fbo->AttachTexture(GL_COLOR_ATTACHMENT0, kind, texture);
    // Opaque black wherever the mask element leaves out; a mask element over
    // the whole output leaves nothing out.
    if (!covers_output(bitmask.host())) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
    kvl_glViewport(0, 0, size.x, size.y);
}

void kvl_keystone2::draw_bitmask(GLuint texture)
{
    zorderhelper z;
    z.lift();
    bitmask_shader.compile_once_from_resource_path(bitmask_shader_tried, program_name, mask_vertex, mask_fragment);
    kvl_keystone2element& host = bitmask.host();
    if (!bitmask.mask_texture)
        bitmask.syncTextureAll(); // sized before a context was current
    const GLuint mask = bitmask.mask_texture;
    // A mask that keeps every pixel multiplies by one: the pass needs not read it.
    if (bitmask.mask_all_visible())
        unmasked_shader.compile_once_from_resource_path(unmasked_shader_tried, unmasked_program_name, mask_vertex,
                                                        unmasked_fragment);
    kvl_glslproxy& shader =
        bitmask.mask_all_visible() && unmasked_shader.compiled ? unmasked_shader : bitmask_shader;
    glautorestorer blend(GL_BLEND, 0);
    shader.bindProgram(1);
    glActiveTexture(GL_TEXTURE0);
    enable_state(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    glActiveTexture(GL_TEXTURE1);
    enable_state(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, mask);
    glUniform1i(shader.getUniformLocation("TSAMP0"), 0);
    if (&shader == &bitmask_shader)
        glUniform1i(shader.getUniformLocation("TSAMP1"), 1);
    glActiveTexture(GL_TEXTURE0);
    host.draw();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    disable_state(GL_TEXTURE_RECTANGLE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    disable_state(GL_TEXTURE_RECTANGLE);
    shader.bindProgram(0);
    z.lift();
    if (bitmap_mode)
        bitmask.marker_render(1);
}

void kvl_keystone2::draw_blacklevel(GLuint target, GLuint source, wxSize size)
{
    zorderhelper z;
    keystone_fbo->Bind();
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    keystone_fbo->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
    // The copy below writes every pixel with blending off: no clear first.
    z.lift();
    glautorestorer blend(GL_BLEND, 0);
    {
        glautorestorer rect(GL_TEXTURE_RECTANGLE, 1);
        glBindTexture(GL_TEXTURE_RECTANGLE, source);
        glcolor(1, 1, 1, 1).set_color();
        const float w = float(size.x), h = float(size.y);
        glBegin(GL_TRIANGLE_FAN);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(0, h);
        glVertex2f(0, 1);
        glTexCoord2f(w, h);
        glVertex2f(1, 1);
        glTexCoord2f(w, 0);
        glVertex2f(1, 0);
        glEnd();
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    for (const auto& h : elements) {
        kvl_keystone2element* e = h.get();
        if (!e || e->element_type != kvl_keystone2element::kind_blacklevel ||
            !output_kinds.count(e->element_type))
            continue;
        z.lift();
        glActiveTexture(GL_TEXTURE0);
        enable_state(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, source);
        glActiveTexture(GL_TEXTURE1);
        enable_state(GL_TEXTURE_2D);
        e->bind_current_draw_texture();
        glActiveTexture(GL_TEXTURE0);
        e->draw();
        glActiveTexture(GL_TEXTURE1);
        disable_state(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        disable_state(GL_TEXTURE_RECTANGLE);
    }
}
