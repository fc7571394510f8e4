#pragma once
// Shadows of the GL state that drawing code changes and reads most (matrices,
// matrix mode, viewport, scissor, enable states) and scope objects that change a
// piece of state for one block and put it back at its end. The shadows describe
// the main GL context only and are kept without locks: main thread only. Change
// this state only through these helpers, or the shadows no longer match GL.
#include <GL/glew.h>

#include <cstdint>
#include <deque>
#include <vector>

#include <glm/glm.hpp>
#include <wx/gdicmn.h>

#include "utils/kvl_geometry.h"

class wxGLCanvas;
class wxGLContext;

typedef unsigned char uchar;
// One shadow matrix stack; the top is the back.
typedef std::deque<glm::mat4> kvl_matrix_stack;

// The matrix mode last selected (GL_MODELVIEW at start).
extern GLenum kvl_lastmatrixmode;

// ---- matrix mode: glMatrixMode only when the mode really changes ----
void set_modelview_matrix();
void set_projection_matrix();
void set_texture_matrix();

// ---- matrix wrappers: act on the shadow of the current mode, then on GL ----
void kvl_glPushMatrix();
void kvl_glPopMatrix(); // a pop at the stack's base changes nothing, as in GL
void kvl_glLoadIdentity();
void kvl_glLoadMatrixf(const float* m);
void kvl_glLoadMatrix(const glm::mat4& m);
void kvl_glMultMatrixf(const float* m);
void kvl_glTranslated(float x, float y, float z);
void kvl_glScaled(float x, float y, float z);                   // (1, 1, 1): no call at all
void kvl_glRotated(float angle_deg, float x, float y, float z); // angle 0: no call at all
void kvl_glOrtho(float l, float r, float b, float t, float n, float f);

// ---- reading the shadows (never a GL query) ----
// query: GL_MODELVIEW_MATRIX or GL_PROJECTION_MATRIX only.
void kvl_glGetFloatv(GLenum query, float* out);
void kvl_glGetDoublev(GLenum query, double* out);
glm::mat4* kvl_getCurrentMatrix(GLenum query);
kvl_matrix_stack& get_parametrized_matrix_stack(GLenum query);
// mode: GL_MODELVIEW, GL_PROJECTION or GL_TEXTURE. Makes the three stacks on
// the first call; they are freed at exit by matrix_stack_real_callback.
kvl_matrix_stack& get_last_matrix_stack_real(GLenum mode);
void matrix_stack_real_callback();

// What glmodelmatrixpusher loads after its push.
enum class t_matrixpushertype {
    keep = 0,            // the pushed copy stays
    identity = 1,        // identity
    identity_keep_z = 2, // identity with the current z translation
    remove_z = 3,        // the current matrix with z translation 0
};

// Pushes the modelview matrix (and loads by type); pops it at the end.
class glmodelmatrixpusher {
public:
    explicit glmodelmatrixpusher(t_matrixpushertype type = t_matrixpushertype::keep);
    ~glmodelmatrixpusher();
    glmodelmatrixpusher(const glmodelmatrixpusher&) = delete;
    glmodelmatrixpusher& operator=(const glmodelmatrixpusher&) = delete;
};

// Pushes projection and modelview, loading identity into both; at the end pops
// both and resets the texture matrix of every texture unit in use.
class glstatesaver {
public:
    glstatesaver();
    ~glstatesaver();
    glstatesaver(const glstatesaver&) = delete;
    glstatesaver& operator=(const glstatesaver&) = delete;
};

// ---- viewport ----
void kvl_glViewport(int x, int y, int w, int h);
void kvl_getCurrentViewport(float* out); // x, y, width, height

class glviewportrestorer {
public:
    glviewportrestorer();
    ~glviewportrestorer();
    glviewportrestorer(const glviewportrestorer&) = delete;
    glviewportrestorer& operator=(const glviewportrestorer&) = delete;

private:
    float m_x, m_y, m_w, m_h;
};

// ---- scissor (window pixels, y from the bottom) ----
BBOX get_scissor_box_xywh();
BBOX get_scissor_box_x1y1x2y2();
// glScissor only when the box differs from the one in force.
void set_scissor_box_xywh(const BBOX& xywh);
bool is_scissor_enabled();
void enable_scissor();
void disable_scissor();

// Saves the scissor flag and box; with a box (corners) also clips to it,
// narrowing any clip in force. The end restores exactly the saved state (off:
// the box becomes the whole canvas).
class glscissorrestorer {
public:
    glscissorrestorer();
    explicit glscissorrestorer(BBOX box);
    ~glscissorrestorer();
    glscissorrestorer(const glscissorrestorer&) = delete;
    glscissorrestorer& operator=(const glscissorrestorer&) = delete;

private:
    uchar m_enabled;
    BBOX m_box;
};

// ---- enable-state cache ----
// GL_TEXTURE_2D and GL_TEXTURE_RECTANGLE are switched per texture unit: they
// are never cached and always reach GL.
uchar get_gl_state_cached(GLenum cap);
uchar get_gl_state_direct(GLenum cap);
void enable_state(GLenum cap);
void disable_state(GLenum cap);
// Sets cap to state (1 on, anything else off); returns the previous state (for
// the texture targets: the opposite of state).
uchar check_and_set_gl_state(GLenum cap, uchar state);
// The state the engine sets once on its context and every draw relies on
// (blending and depth test on, lighting and 2D texturing off, client vertex
// arrays on), through the cache.
void set_engine_gl_defaults();

// Sets one capability for the scope and sets the returned previous state at the
// end; for the texture targets that is the opposite of the state set.
class glautorestorer {
public:
    glautorestorer(GLenum cap, uchar state);
    ~glautorestorer();
    glautorestorer(const glautorestorer&) = delete;
    glautorestorer& operator=(const glautorestorer&) = delete;

private:
    GLenum m_cap;
    uchar m_state;
};

// ---- read and draw buffer scopes ----
// Nested scopes select their buffer and give the enclosing one back at the end;
// the buffer in force at the first use stays at the bottom of the stack.
class glreadbufferrestorer {
public:
    explicit glreadbufferrestorer(GLenum buffer);
    ~glreadbufferrestorer();
    glreadbufferrestorer(const glreadbufferrestorer&) = delete;
    glreadbufferrestorer& operator=(const glreadbufferrestorer&) = delete;

    static std::vector<GLenum> m_buffer_stack;
};

class gldrawbufferrestorer {
public:
    explicit gldrawbufferrestorer(GLenum buffer);
    ~gldrawbufferrestorer();
    gldrawbufferrestorer(const gldrawbufferrestorer&) = delete;
    gldrawbufferrestorer& operator=(const gldrawbufferrestorer&) = delete;

    static std::vector<GLenum> m_buffer_stack;
};

// ---- blend scopes ----
// The end sets GL_FUNC_ADD for both.
class kvl_glblendequationseparate_scope {
public:
    kvl_glblendequationseparate_scope(GLenum rgb, GLenum alpha);
    ~kvl_glblendequationseparate_scope();
    kvl_glblendequationseparate_scope(const kvl_glblendequationseparate_scope&) = delete;
    kvl_glblendequationseparate_scope& operator=(const kvl_glblendequationseparate_scope&) = delete;
};

// The end restores the factors captured at the first use in the process, not
// those of an enclosing scope.
class kvl_glblendfuncseparate_scope {
public:
    kvl_glblendfuncseparate_scope(GLenum src_rgb, GLenum dst_rgb, GLenum src_alpha, GLenum dst_alpha);
    ~kvl_glblendfuncseparate_scope();
    kvl_glblendfuncseparate_scope(const kvl_glblendfuncseparate_scope&) = delete;
    kvl_glblendfuncseparate_scope& operator=(const kvl_glblendfuncseparate_scope&) = delete;
};

// ---- reset scopes ----
// Pushes all attribute groups; the end pops them (the shadows follow the pop),
// then stops shaders, sets colour (0.6, 0, 0, 1), resets the texture units,
// turns scissoring off with the whole canvas as box, loads an identity
// modelview and selects GL_BACK for drawing and reading.
class glresetter {
public:
    glresetter();
    ~glresetter();
    glresetter(const glresetter&) = delete;
    glresetter& operator=(const glresetter&) = delete;
};

// Every texture unit in use: 2D and rectangle texturing off, texture matrix
// identity; leaves unit 0 active and the modelview mode selected.
void reset_texture_slots();

// Makes the main canvas's GL context current (nothing before the canvas exists).
class glcontextfence {
public:
    glcontextfence();
    ~glcontextfence() {}
    glcontextfence(const glcontextfence&) = delete;
    glcontextfence& operator=(const glcontextfence&) = delete;
};

// The main GL canvas and its context, set by the canvas when it has made its
// context and cleared (both null) before it deletes it.
void kvl_set_main_gl_canvas(wxGLCanvas* canvas, wxGLContext* context);

// Number of layers per track of this run, which bounds the texture units that
// the texture reset touches; plugged in by the layer manager. Without it only
// the GL limits count.
void kvl_set_session_layer_count_source(unsigned (*source)());

// Forgets every shadow and cache (matrices, mode, viewport, scissor, enable
// states, buffer stacks, blend capture, texture units, colour), so they start
// over as for a fresh context. For a GL context that replaces the main one.
void kvl_glstate_forget_all();

// Whether GL calls can be made here: the entry points are loaded and a context
// is current. Objects are also made and destroyed where none is (show loading
// in tests and fuzzing, preload templates, after the canvas closed).
bool kvl_gl_context_current();

// ---- GL limits, fetched once ----
int get_gl_max_texture_size();
int get_gl_max_texture_coords_size();
float get_gl_max_texture_anisotropy_size();

// ---- units: the interface spans 17 GL units across the canvas width ----
float one_pixel_in_gl_units();
float one_gl_unit_in_pixels();
// Pixels per GL unit of the current modelview scale (x, y).
wxRealPoint get_current_pixel_per_openglunit();
// Content scale factor of the main frame, read once.
float gcs();
