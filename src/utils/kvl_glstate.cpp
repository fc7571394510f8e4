/*
 * Wraps fixed-function OpenGL calls and keeps shadow copies of the state they set, such as
 * matrices, viewport, scissor and enables. Wrappers update shadow and GL together; many reads are
 * answered from the shadow, and some calls are skipped when it already holds the wanted value. A
 * plain GL call that changes shadowed state therefore leaves later wrappers working from a stale
 * value. The scope classes change state in the constructor and set it again in the destructor, so
 * they have to nest. All of this is unsynchronised global state describing one context, and
 * kvl_glstate_forget_all drops most of it.
 */
#include "utils/kvl_glstate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <wx/app.h>
#include <wx/glcanvas.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "utils/kvl_frameclock.h"

// Has to equal GL's real matrix mode: the three setters skip glMatrixMode when it matches, and the
// matrix wrappers choose their shadow stack by it. GL_MODELVIEW is also the mode of a fresh
// context.
GLenum kvl_lastmatrixmode = GL_MODELVIEW;

std::vector<GLenum> glreadbufferrestorer::m_buffer_stack;
std::vector<GLenum> gldrawbufferrestorer::m_buffer_stack;

namespace {

constexpr float feps = std::numeric_limits<float>::epsilon();

kvl_matrix_stack* g_stacks = nullptr; // modelview, projection, texture

float g_viewport[4] = {0, 0, 0, 0};

// Holds x, y, width, height, so x2 and y2 are sizes here, not a corner.
BBOX g_scissor_box;
bool g_scissor_enabled = false;
// A fresh context's scissor box is its window, not the zero box: until we have
// set one ourselves, the first set must reach GL even when it is the zero box.
bool g_scissor_box_known = false;

// A missing key means the state has not been asked for yet. Texture targets are never entered.
std::map<GLenum, uchar> g_state_cache;

// Highest texture unit to reset. 0 doubles as "not computed yet" for reset_texture_slots, and -1
// means no unit, so the loops over units do nothing.
int g_last_texture_slot = 0;
unsigned (*g_layer_count_source)() = nullptr;

bool g_blend_captured = false;
GLint g_blend_src_rgb = 0, g_blend_src_alpha = 0, g_blend_dst_rgb = 0, g_blend_dst_alpha = 0;

int g_max_texture_size = 0;
int g_max_texture_coords = 0;
float g_max_anisotropy = 0;

float g_content_scale = 0;

wxGLCanvas* g_main_canvas = nullptr;
wxGLContext* g_main_context = nullptr;

// What an attribute pop gives back to GL, so the shadows can follow it.
struct shadow_snapshot {
    std::map<GLenum, uchar> cache;
    bool scissor_enabled;
    bool scissor_box_known;
    BBOX scissor_box;
    float viewport[4];
    GLenum matrixmode;
    glcolor color;
    bool color_valid;
};
// One entry for each open glresetter, in step with GL's attribute stack.
std::vector<shadow_snapshot> g_attrib_snapshots;

bool is_texture_target(GLenum cap)
{
    return cap == GL_TEXTURE_2D || cap == GL_TEXTURE_RECTANGLE;
}

// GL keeps a texture matrix stack for each unit, while the shadow has a single one for all of
// them. Any mode not listed falls to the modelview stack.
int stack_index(GLenum mode)
{
    switch (mode) {
    case GL_PROJECTION:
        return 1;
    case GL_TEXTURE:
        return 2;
    default:
        return 0;
    }
}

// Every query except GL_PROJECTION_MATRIX is answered from the modelview stack, GL_TEXTURE_MATRIX
// included.
GLenum mode_of_query(GLenum query)
{
    return query == GL_PROJECTION_MATRIX ? GL_PROJECTION : GL_MODELVIEW;
}

// An empty stack stands for GL's base identity matrix.
glm::mat4& top_of(kvl_matrix_stack& s)
{
    if (s.empty())
        s.push_back(glm::mat4(1.0f));
    return s.back();
}

glm::mat4& current_top()
{
    return top_of(get_last_matrix_stack_real(kvl_lastmatrixmode));
}

// Float to int as glScissor/glViewport arguments: truncated, never undefined.
int to_int(float v)
{
    // Only NaN differs from itself; it becomes 0.
    if (!(v == v))
        return 0;
    // As a float, INT_MAX rounds up to 2147483648, which no longer fits an int, so the test needs
    // >=. The next smaller float, 2147483520, converts without trouble.
    if (v >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= float(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

int64_t canvas_width()
{
    const int64_t w = kvl_frameclock::breite;
    return w;
}

int64_t canvas_height()
{
    const int64_t h = kvl_frameclock::hoehe;
    return h;
}

BBOX whole_canvas_xywh()
{
    return BBOX(0, 0, float(canvas_width()), float(canvas_height()));
}

void compute_last_texture_slot()
{
    GLint units = 0, image_units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &image_units);
    // With 8 fixed-function units, 32 image units and 4 layers from the source, n is 4 and the
    // last slot 3. The max with 0 keeps a negative answer from becoming a huge unsigned count.
    unsigned n = unsigned(std::max(0, std::min(units, image_units)));
    if (g_layer_count_source)
        n = std::min(n, g_layer_count_source());
    g_last_texture_slot = int(std::min(n, unsigned(std::numeric_limits<int>::max()))) - 1;
}

} // namespace

// ---- matrix mode ----

void set_modelview_matrix()
{
    if (kvl_lastmatrixmode != GL_MODELVIEW) {
        glMatrixMode(GL_MODELVIEW);
        kvl_lastmatrixmode = GL_MODELVIEW;
    }
}

void set_projection_matrix()
{
    if (kvl_lastmatrixmode != GL_PROJECTION) {
        glMatrixMode(GL_PROJECTION);
        kvl_lastmatrixmode = GL_PROJECTION;
    }
}

void set_texture_matrix()
{
    if (kvl_lastmatrixmode != GL_TEXTURE) {
        glMatrixMode(GL_TEXTURE);
        kvl_lastmatrixmode = GL_TEXTURE;
    }
}

// ---- stacks ----

kvl_matrix_stack& get_last_matrix_stack_real(GLenum mode)
{
    if (!g_stacks) {
        g_stacks = new kvl_matrix_stack[3];
        // Registered together with the allocation, so the exit handler runs only if stacks were
        // made. It nulls the pointer, and a still later call would allocate new stacks rather than
        // use freed ones.
        std::atexit(matrix_stack_real_callback);
    }
    return g_stacks[stack_index(mode)];
}

void matrix_stack_real_callback()
{
    delete[] g_stacks;
    g_stacks = nullptr;
}

kvl_matrix_stack& get_parametrized_matrix_stack(GLenum query)
{
    return get_last_matrix_stack_real(mode_of_query(query));
}

// The pointer reaches into the shadow stack, so use it before the next push or pop there. Writing
// through it would change the shadow but not GL.
glm::mat4* kvl_getCurrentMatrix(GLenum query)
{
    return &top_of(get_parametrized_matrix_stack(query));
}

void kvl_glGetFloatv(GLenum query, float* out)
{
    // The output must hold 16 values; they come column by column, as GL returns them.
    const float* m = glm::value_ptr(*kvl_getCurrentMatrix(query));
    std::copy(m, m + 16, out);
}

void kvl_glGetDoublev(GLenum query, double* out)
{
    const float* m = glm::value_ptr(*kvl_getCurrentMatrix(query));
    for (int i = 0; i < 16; ++i)
        out[i] = m[i];
}

// ---- matrix wrappers ----

void kvl_glPushMatrix()
{
    kvl_matrix_stack& s = get_last_matrix_stack_real(kvl_lastmatrixmode);
    // A copy by value, so the push does not read through a reference into the very container it
    // grows. The shadow has no depth limit but GL's stack does, so callers must stay within GL's
    // depth to keep the two in step.
    const glm::mat4 copy = top_of(s);
    s.push_back(copy);
    glPushMatrix();
}

void kvl_glPopMatrix()
{
    // GL refuses to pop its base matrix; the shadow keeps its base as well.
    kvl_matrix_stack& s = get_last_matrix_stack_real(kvl_lastmatrixmode);
    if (s.size() > 1)
        s.pop_back();
    glPopMatrix();
}

void kvl_glLoadIdentity()
{
    current_top() = glm::mat4(1.0f);
    glLoadIdentity();
}

void kvl_glLoadMatrixf(const float* m)
{
    current_top() = glm::make_mat4(m);
    glLoadMatrixf(m);
}

void kvl_glLoadMatrix(const glm::mat4& m)
{
    current_top() = m;
    glLoadMatrixf(glm::value_ptr(m));
}

void kvl_glMultMatrixf(const float* m)
{
    glm::mat4& t = current_top();
    // The new matrix goes on the right, as in glMultMatrix, so it acts on vertices before the
    // transforms already there.
    t = t * glm::make_mat4(m);
    glMultMatrixf(m);
}

void kvl_glTranslated(float x, float y, float z)
{
    glm::mat4& t = current_top();
    // Multiplying by a translation on the right changes only the fourth column. If the matrix
    // already scales x by 2, a translation by 3 adds 6 there.
    t[3] += x * t[0] + y * t[1] + z * t[2];
    glTranslated(x, y, z);
}

void kvl_glScaled(float x, float y, float z)
{
    // A scale of one changes nothing, so shadow and GL are both skipped and stay equal.
    if (fp_eq(x, 1.0f) && fp_eq(y, 1.0f) && fp_eq(z, 1.0f))
        return;
    glm::mat4& t = current_top();
    t[0] *= x;
    t[1] *= y;
    t[2] *= z;
    glScaled(x, y, z);
}

void kvl_glRotated(float angle_deg, float x, float y, float z)
{
    if (fp_eq(angle_deg, 0.0f))
        return;
    const glm::vec3 axis(x, y, z);
    // GL leaves the matrix alone for a null axis; normalising it would put NaN
    // into the shadow.
    if (glm::length(axis) > 1.0e-4f) {
        glm::mat4& t = current_top();
        // glm expects radians and glRotated degrees, hence the factor: 90 becomes about 1.5708.
        t = glm::rotate(t, angle_deg * 0.017453292f, glm::normalize(axis));
    }
    glRotated(angle_deg, x, y, z);
}

void kvl_glOrtho(float l, float r, float b, float t, float n, float f)
{
    // GL rejects a degenerate volume and keeps its matrix; so does the shadow.
    if (l != r && b != t && n != f) {
        // Maps l to -1 and r to 1, and likewise b to t. For l = 0 and r = 800 the x factor is
        // 0.0025 and the offset -1, so x = 400 lands on 0.
        glm::mat4 o(1.0f);
        o[0][0] = 2.0f / (r - l);
        o[1][1] = 2.0f / (t - b);
        o[2][2] = -2.0f / (f - n);
        o[3][0] = -(r + l) / (r - l);
        o[3][1] = -(t + b) / (t - b);
        o[3][2] = -(f + n) / (f - n);
        glm::mat4& top = current_top();
        top = top * o;
    }
    glOrtho(l, r, b, t, n, f);
}

// ---- scopes on matrices ----

glmodelmatrixpusher::glmodelmatrixpusher(t_matrixpushertype type)
{
    // The mode is set first so that the push reaches the modelview stack whatever mode the caller
    // was in. That mode is not restored; modelview stays selected.
    set_modelview_matrix();
    kvl_glPushMatrix();
    switch (type) {
    case t_matrixpushertype::keep:
        break;
    case t_matrixpushertype::identity:
        kvl_glLoadIdentity();
        break;
    case t_matrixpushertype::identity_keep_z: {
        glm::mat4 m(1.0f);
        // Element [3][2] is the z translation. The push has just copied the outer matrix to the
        // top, so this still reads the outer value.
        m[3][2] = (*kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX))[3][2];
        kvl_glLoadMatrix(m);
        break;
    }
    case t_matrixpushertype::remove_z: {
        glm::mat4 m = *kvl_getCurrentMatrix(GL_MODELVIEW_MATRIX);
        m[3][2] = 0;
        kvl_glLoadMatrix(m);
        break;
    }
    }
}

glmodelmatrixpusher::~glmodelmatrixpusher()
{
    // The scope's body may have switched the mode, and the pop would then hit another stack.
    set_modelview_matrix();
    kvl_glPopMatrix();
}

glstatesaver::glstatesaver()
{
    // Projection and modelview are pushed and start as identity; modelview comes last because
    // drawing code expects to go on in that mode.
    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    set_modelview_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
}

glstatesaver::~glstatesaver()
{
    set_projection_matrix();
    kvl_glPopMatrix();
    set_texture_matrix();
    // Texture matrices were not pushed, so they are set to identity rather than given back.
    // Counting down leaves unit 0 active.
    for (int unit = g_last_texture_slot; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glLoadIdentity();
    }
    // Unit 0, the last one loaded, now holds identity: the shared texture
    // shadow says so too.
    if (g_last_texture_slot >= 0)
        top_of(get_last_matrix_stack_real(GL_TEXTURE)) = glm::mat4(1.0f);
    set_modelview_matrix();
    kvl_glPopMatrix();
}

// ---- viewport ----

void kvl_glViewport(int x, int y, int w, int h)
{
    glViewport(x, y, w, h);
    g_viewport[0] = float(x);
    g_viewport[1] = float(y);
    g_viewport[2] = float(w);
    g_viewport[3] = float(h);
}

void kvl_getCurrentViewport(float* out)
{
    std::copy(g_viewport, g_viewport + 4, out);
}

// Saves the shadow and not GL's own viewport, so kvl_glViewport must have run before; until then
// the saved size is zero.
glviewportrestorer::glviewportrestorer()
    : m_x(g_viewport[0]), m_y(g_viewport[1]), m_w(g_viewport[2]), m_h(g_viewport[3])
{
}

glviewportrestorer::~glviewportrestorer()
{
    kvl_glViewport(to_int(m_x), to_int(m_y), to_int(m_w), to_int(m_h));
}

// ---- scissor ----

BBOX get_scissor_box_xywh()
{
    return g_scissor_box;
}

BBOX get_scissor_box_x1y1x2y2()
{
    const BBOX& b = g_scissor_box;
    // The box 10, 20 with size 30 by 40 becomes the corners 10, 20 and 40, 60.
    return BBOX(b.x1, b.y1, b.x1 + b.x2, b.y1 + b.y2);
}

void set_scissor_box_xywh(const BBOX& xywh)
{
    BBOX box = xywh;
    // GL ignores a negative size (and keeps its old box); an inverted clip
    // shows nothing.
    if (!(box.x2 >= 0))
        box.x2 = 0;
    // The negated comparison also turns a NaN size into 0.
    if (!(box.y2 >= 0))
        box.y2 = 0;
    if (g_scissor_box_known && box == g_scissor_box)
        return;
    g_scissor_box = box;
    g_scissor_box_known = true;
    glScissor(to_int(box.x1), to_int(box.y1), to_int(box.x2), to_int(box.y2));
}

bool is_scissor_enabled()
{
    return g_scissor_enabled;
}

void enable_scissor()
{
    // The flag and the cache entry written by enable_state both describe the scissor test. Calling
    // enable_state(GL_SCISSOR_TEST) directly would leave the flag behind, and glscissorrestorer
    // saves by the flag.
    g_scissor_enabled = true;
    enable_state(GL_SCISSOR_TEST);
}

void disable_scissor()
{
    g_scissor_enabled = false;
    disable_state(GL_SCISSOR_TEST);
}

glscissorrestorer::glscissorrestorer()
    : m_enabled(g_scissor_enabled ? 1 : 0), m_box(g_scissor_enabled ? g_scissor_box : BBOX())
{
}

// The delegated constructor saves the old state before anything changes here. The box is given as
// two corners and, inside an active clip, is combined with that clip.
glscissorrestorer::glscissorrestorer(BBOX box) : glscissorrestorer()
{
    BBOX clip;
    if (g_scissor_enabled) {
        clip = box & get_scissor_box_x1y1x2y2();
    } else {
        enable_scissor();
        clip = box;
    }
    // Corners go back to position and size: 50, 50, 100, 120 becomes 50, 50 with size 50 by 70.
    set_scissor_box_xywh(BBOX(clip.x1, clip.y1, clip.x2 - clip.x1, clip.y2 - clip.y1));
}

glscissorrestorer::~glscissorrestorer()
{
    // If the test was off before, no old box was saved; it is switched off again and the box is
    // set to the whole canvas.
    if (m_enabled) {
        enable_scissor();
        set_scissor_box_xywh(m_box);
    } else {
        disable_scissor();
        set_scissor_box_xywh(whole_canvas_xywh());
    }
}

// ---- enable-state cache ----

uchar get_gl_state_direct(GLenum cap)
{
    // The preset false is the answer when GL rejects the capability and writes nothing.
    GLboolean v = GL_FALSE;
    glGetBooleanv(cap, &v);
    return v ? 1 : 0;
}

uchar get_gl_state_cached(GLenum cap)
{
    // Texture targets change per unit behind the cache: ask GL.
    if (is_texture_target(cap))
        return get_gl_state_direct(cap);
    auto it = g_state_cache.find(cap);
    if (it != g_state_cache.end())
        return it->second;
    const uchar v = get_gl_state_direct(cap);
    g_state_cache.emplace(cap, v);
    return v;
}

void enable_state(GLenum cap)
{
    if (is_texture_target(cap)) {
        glEnable(cap);
        return;
    }
    // The old value has to be read before the cache is written, or the comparison would see the
    // new one. The first use of a capability costs a query to GL.
    const uchar previous = get_gl_state_cached(cap);
    g_state_cache[cap] = 1;
    if (previous != 1)
        glEnable(cap);
}

void disable_state(GLenum cap)
{
    if (is_texture_target(cap)) {
        glDisable(cap);
        return;
    }
    const uchar previous = get_gl_state_cached(cap);
    g_state_cache[cap] = 0;
    if (previous != 0)
        glDisable(cap);
}

void set_engine_gl_defaults()
{
    enable_state(GL_BLEND);
    enable_state(GL_DEPTH_TEST);
    disable_state(GL_LIGHTING);
    disable_state(GL_POLYGON_SMOOTH);
    // Texture targets bypass the cache, so this affects only the texture unit active at the call.
    disable_state(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Every widget draws through client vertex arrays: the state stays on.
    glEnableClientState(GL_VERTEX_ARRAY);
}

uchar check_and_set_gl_state(GLenum cap, uchar state)
{
    // Only the value 1 means on; any other number switches the capability off.
    const uchar on = state == 1 ? 1 : 0;
    if (is_texture_target(cap)) {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
        // For texture targets the answer is the opposite of the request, not a value read from GL:
        // a request for 1 returns 0. A glautorestorer on such a target therefore ends by flipping
        // it.
        return state == 0 ? 1 : 0;
    }
    const uchar previous = get_gl_state_cached(cap);
    g_state_cache[cap] = on;
    if (on != previous) {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }
    return previous;
}

glautorestorer::glautorestorer(GLenum cap, uchar state)
    : m_cap(cap), m_state(check_and_set_gl_state(cap, state))
{
}

glautorestorer::~glautorestorer()
{
    // For a texture target the same unit must be active here as in the constructor, since the
    // enable belongs to the active unit.
    check_and_set_gl_state(m_cap, m_state);
}

// ---- buffer scopes ----

glreadbufferrestorer::glreadbufferrestorer(GLenum buffer)
{
    // The first scope stores the buffer GL reports, and later scopes build on that entry without
    // asking again. A plain glReadBuffer between two scopes is thus undone when the second one
    // ends.
    if (m_buffer_stack.empty()) {
        GLint current = GL_BACK;
        glGetIntegerv(GL_READ_BUFFER, &current);
        m_buffer_stack.push_back(GLenum(current));
    }
    m_buffer_stack.push_back(buffer);
    glReadBuffer(buffer);
}

glreadbufferrestorer::~glreadbufferrestorer()
{
    // The seed entry stays: it is the buffer in force before any scope.
    if (m_buffer_stack.size() > 1)
        m_buffer_stack.pop_back();
    if (!m_buffer_stack.empty())
        glReadBuffer(m_buffer_stack.back());
}

gldrawbufferrestorer::gldrawbufferrestorer(GLenum buffer)
{
    // Follows the read scope but with a stack of its own, because GL keeps the read and draw
    // buffers apart.
    if (m_buffer_stack.empty()) {
        GLint current = GL_BACK;
        glGetIntegerv(GL_DRAW_BUFFER, &current);
        m_buffer_stack.push_back(GLenum(current));
    }
    m_buffer_stack.push_back(buffer);
    glDrawBuffer(buffer);
}

gldrawbufferrestorer::~gldrawbufferrestorer()
{
    if (m_buffer_stack.size() > 1)
        m_buffer_stack.pop_back();
    if (!m_buffer_stack.empty())
        glDrawBuffer(m_buffer_stack.back());
}

// ---- blend scopes ----

kvl_glblendequationseparate_scope::kvl_glblendequationseparate_scope(GLenum rgb, GLenum alpha)
{
    glBlendEquationSeparate(rgb, alpha);
}

kvl_glblendequationseparate_scope::~kvl_glblendequationseparate_scope()
{
    // Ends with GL's default equation, not the one in force before, so an inner scope also ends
    // the effect of an outer one.
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
}

kvl_glblendfuncseparate_scope::kvl_glblendfuncseparate_scope(GLenum src_rgb, GLenum dst_rgb, GLenum src_alpha,
                                                             GLenum dst_alpha)
{
    // The factors are read once, at the first scope, and kept until kvl_glstate_forget_all. Every
    // scope ends by setting these, so a nested scope does not bring back the factors of the outer
    // one.
    if (!g_blend_captured) {
        glGetIntegerv(GL_BLEND_SRC_RGB, &g_blend_src_rgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &g_blend_src_alpha);
        glGetIntegerv(GL_BLEND_DST_RGB, &g_blend_dst_rgb);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &g_blend_dst_alpha);
        g_blend_captured = true;
    }
    glBlendFuncSeparate(src_rgb, dst_rgb, src_alpha, dst_alpha);
}

kvl_glblendfuncseparate_scope::~kvl_glblendfuncseparate_scope()
{
    glBlendFuncSeparate(GLenum(g_blend_src_rgb), GLenum(g_blend_dst_rgb), GLenum(g_blend_src_alpha),
                        GLenum(g_blend_dst_alpha));
}

// ---- reset ----

glresetter::glresetter()
{
    // Taken right before the push with no state change between, so snapshot and GL attributes
    // describe the same moment. Matrix stacks are missing because glPushAttrib does not save them
    // either.
    g_attrib_snapshots.push_back({g_state_cache,
                                  g_scissor_enabled,
                                  g_scissor_box_known,
                                  g_scissor_box,
                                  {g_viewport[0], g_viewport[1], g_viewport[2], g_viewport[3]},
                                  kvl_lastmatrixmode,
                                  glcolor::lastcolor,
                                  glcolor::lastcolor_valid});
    glPushAttrib(0xfffff);
}

glresetter::~glresetter()
{
    glPopAttrib();
    // The pop gave GL back its enables, scissor, viewport, matrix mode and
    // colour of the push: the shadows follow, or later calls would be skipped
    // against a state GL no longer has.
    if (!g_attrib_snapshots.empty()) {
        shadow_snapshot& s = g_attrib_snapshots.back();
        g_state_cache = std::move(s.cache);
        g_scissor_enabled = s.scissor_enabled;
        g_scissor_box_known = s.scissor_box_known;
        g_scissor_box = s.scissor_box;
        std::copy(s.viewport, s.viewport + 4, g_viewport);
        kvl_lastmatrixmode = s.matrixmode;
        glcolor::lastcolor = s.color;
        glcolor::lastcolor_valid = s.color_valid;
        g_attrib_snapshots.pop_back();
    }
    // From here a fixed baseline replaces part of what was just restored: no program, scissor off
    // over the whole canvas, identity modelview and the back buffer for reading and drawing.
    glUseProgram(0);
    glcolor(0.6f, 0, 0, 1).set_color();
    reset_texture_slots();
    disable_scissor();
    set_scissor_box_xywh(whole_canvas_xywh());
    set_modelview_matrix();
    kvl_glLoadIdentity();
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

void reset_texture_slots()
{
    if (g_last_texture_slot == 0)
        compute_last_texture_slot();
    // The mode must be texture before the loop, because kvl_glLoadIdentity works on the current
    // mode and GL applies it to the active unit.
    set_texture_matrix();
    for (int unit = g_last_texture_slot; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + GLenum(unit));
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_RECTANGLE);
        kvl_glLoadIdentity();
    }
    // The loop already ends on unit 0, except when there is no unit to visit and it never runs.
    glActiveTexture(GL_TEXTURE0);
    set_modelview_matrix();
}

// ---- main context ----

glcontextfence::glcontextfence()
{
    if (g_main_canvas && g_main_context)
        g_main_context->SetCurrent(*g_main_canvas);
}

void kvl_set_main_gl_canvas(wxGLCanvas* canvas, wxGLContext* context)
{
    // Both pointers are kept as given and not deleted here, so the caller has to replace them
    // before the canvas or the context is destroyed.
    g_main_canvas = canvas;
    g_main_context = context;
}

void kvl_set_session_layer_count_source(unsigned (*source)())
{
    g_layer_count_source = source;
    // Zero makes the next reset_texture_slots count the units again with the new source.
    g_last_texture_slot = 0;
}

void kvl_glstate_forget_all()
{
    // Makes no GL calls, so GL itself should be in modelview mode, as the shadow assumes
    // afterwards. The stacks are emptied but not freed, which keeps the exit handler registered
    // once. The main canvas, the layer source and the content scale are kept.
    if (g_stacks)
        for (int i = 0; i < 3; ++i)
            g_stacks[i].clear();
    kvl_lastmatrixmode = GL_MODELVIEW;
    std::fill(g_viewport, g_viewport + 4, 0.0f);
    g_scissor_box = BBOX();
    g_scissor_enabled = false;
    g_scissor_box_known = false;
    g_state_cache.clear();
    g_attrib_snapshots.clear();
    glreadbufferrestorer::m_buffer_stack.clear();
    gldrawbufferrestorer::m_buffer_stack.clear();
    g_blend_captured = false;
    g_blend_src_rgb = g_blend_src_alpha = g_blend_dst_rgb = g_blend_dst_alpha = 0;
    g_last_texture_slot = 0;
    g_max_texture_size = 0;
    g_max_texture_coords = 0;
    g_max_anisotropy = 0;
    glcolor::lastcolor = glcolor();
    glcolor::invalidate_lastcolor();
}

// ---- GL limits ----

int get_gl_max_texture_size()
{
    if (g_max_texture_size == 0)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_max_texture_size);
    return g_max_texture_size;
}

int get_gl_max_texture_coords_size()
{
    if (g_max_texture_coords == 0)
        glGetIntegerv(GL_MAX_TEXTURE_COORDS, &g_max_texture_coords);
    return g_max_texture_coords;
}

float get_gl_max_texture_anisotropy_size()
{
    // Without the anisotropy extension GL writes nothing, so the result stays 0 and the query is
    // repeated at the next call.
    if (fp_eq(g_max_anisotropy, 0.0f))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &g_max_anisotropy);
    return g_max_anisotropy;
}

// ---- units ----

float one_pixel_in_gl_units()
{
    // The canvas width counts as 17 GL units: at 1700 pixels one pixel is 0.01 units and one unit
    // 100 pixels.
    return 17.0f / float(canvas_width());
}

float one_gl_unit_in_pixels()
{
    return float(canvas_width()) / 17.0f;
}

wxRealPoint get_current_pixel_per_openglunit()
{
    double m[16];
    kvl_glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const double w = double(canvas_width());
    // Elements 0 and 5 are the x and y scale of a matrix without rotation. Both use the canvas
    // width, as a unit spans equally many pixels on either axis: at width 1700 and scale 2 the
    // result is 200.
    return wxRealPoint(m[0] * w / 17.0, m[5] * w / 17.0);
}

float gcs()
{
    // Once a positive factor has been read, it is returned for the rest of the run.
    if (g_content_scale > 0)
        return g_content_scale;
    wxWindow* frame = nullptr;
    if (g_main_canvas)
        frame = wxGetTopLevelParent(g_main_canvas);
    else if (wxAppConsole* app = wxAppConsole::GetInstance(); app && app->IsGUI())
        frame = static_cast<wxApp*>(app)->GetTopWindow(); // a console-only run has no windows
    // Before the main frame exists there is nothing to read: answer 1 and read
    // again next time.
    if (!frame)
        return 1.0f;
    g_content_scale = float(frame->GetContentScaleFactor());
    return g_content_scale;
}

bool kvl_gl_context_current()
{
    // The glCreateShader pointer is null until GLEW has loaded the entry points, and glGetString
    // returns null when no context is current, so both have to hold.
    return glCreateShader != nullptr && glGetString(GL_VERSION) != nullptr;
}
