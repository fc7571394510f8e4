/*
 * Counts the GL work done while a gl_count_scope is active and adds up the area its passes cover.
 * Wrappers in front of the GL calls add to one global tally and then forward to the driver. The
 * scope's constructor resets the tally and starts counting; finish() stops it, puts GLEW's
 * pointers back and returns the totals. Because the tally and the saved pointers are shared,
 * scopes must follow one another, not overlap. GLEW has to be initialised before a scope starts,
 * or its entry points go uncounted.
 */
#include "bench_gl_count.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <cmath>

// The GL 1.x entry points are the driver library's own symbols: the ones the
// program calls are defined here, count, and call the driver's. Later entry
// points are GLEW's function pointers, swapped while a scope counts.

namespace {

// A pass: draws into one target (framebuffer, its colour attachment and the
// viewport) until the target changes.
struct draw_target {
    // A bound framebuffer is not reported as -1, so the first draw after a reset matches nothing
    // and opens a pass.
    GLint framebuffer = -1, attachment = -1;
    GLint viewport[4] = {0, 0, 0, 0};
    bool operator==(const draw_target& o) const
    {
        return framebuffer == o.framebuffer && attachment == o.attachment && viewport[0] == o.viewport[0] &&
               viewport[1] == o.viewport[1] && viewport[2] == o.viewport[2] && viewport[3] == o.viewport[3];
    }
};

struct tallies {
    bool on = false;
    uint64_t draws = 0, clears = 0, uploads = 0, copies = 0, readbacks = 0, blits = 0;
    double pass_pixels = 0;
    draw_target last;
};
tallies tally;

draw_target current_target()
{
    draw_target t;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &t.framebuffer);
    // Framebuffer 0 has no GL_COLOR_ATTACHMENT0, and asking for it would raise a GL error. For the
    // others the attached object tells passes apart when one framebuffer is given a new texture.
    if (t.framebuffer != 0)
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &t.attachment);
    glGetIntegerv(GL_VIEWPORT, t.viewport);
    return t;
}

// A draw: a new pass when its target is not the one of the draw before.
void count_draw()
{
    ++tally.draws;
    const draw_target t = current_target();
    if (t == tally.last)
        return;
    // Going back to an earlier target is a new pass too. Draws into 640 x 480, then 320 x 240,
    // then 640 x 480 again add 307200 + 76800 + 307200 = 691200 pixels, which is 2.25 passes for a
    // 640 x 480 scope.
    tally.last = t;
    tally.pass_pixels += double(t.viewport[2]) * double(t.viewport[3]);
}

template <class F> F next_symbol(const char* name)
{
    // RTLD_NEXT looks past this object's own definition; a default lookup could find the wrapper
    // itself and recurse without end.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void count(uint64_t& what)
{
    if (tally.on)
        ++what;
}

// Only while counting: a draw call asks the GL for its target.
void count(double&)
{
    // The argument's type alone picks this overload: naming the double pass_pixels in KVL_FORWARD
    // marks a call as a draw, while a uint64_t counter is simply incremented.
    if (tally.on)
        count_draw();
}

// The driver's function is looked up on the first call and is called whether or not a scope is
// counting. Only functions returning void fit.
#define KVL_FORWARD(name, counter, params, args)                                                                  \
    extern "C" void name params                                                                                  \
    {                                                                                                            \
        using fn = void(*) params;                                                                               \
        static const fn real = next_symbol<fn>(#name);                                                           \
        count(tally.counter);                                                                                    \
        real args;                                                                                               \
    }

} // namespace

// These stand outside the unnamed namespace, which would give them internal linkage and hide them
// from the program's calls. Counting before forwarding matters for glBegin: glGetIntegerv is not
// allowed between glBegin and glEnd.
KVL_FORWARD(glBegin, pass_pixels, (GLenum mode), (mode))
KVL_FORWARD(glDrawArrays, pass_pixels, (GLenum mode, GLint first, GLsizei n), (mode, first, n))
KVL_FORWARD(glDrawElements, pass_pixels, (GLenum mode, GLsizei n, GLenum type, const void* indices),
            (mode, n, type, indices))
KVL_FORWARD(glClear, clears, (GLbitfield mask), (mask))
KVL_FORWARD(glTexImage2D, uploads,
            (GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
             GLenum type, const void* pixels),
            (target, level, internal, w, h, border, format, type, pixels))
KVL_FORWARD(glTexSubImage2D, uploads,
            (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
             const void* pixels),
            (target, level, x, y, w, h, format, type, pixels))
KVL_FORWARD(glCopyTexSubImage2D, copies,
            (GLenum target, GLint level, GLint xo, GLint yo, GLint x, GLint y, GLsizei w, GLsizei h),
            (target, level, xo, yo, x, y, w, h))
KVL_FORWARD(glReadPixels, readbacks,
            (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels),
            (x, y, w, h, format, type, pixels))
KVL_FORWARD(glGetTexImage, readbacks, (GLenum target, GLint level, GLenum format, GLenum type, void* pixels),
            (target, level, format, type, pixels))

namespace {

// Null except while the matching GLEW pointer is swapped; swap_back relies on that.
PFNGLCOMPRESSEDTEXIMAGE2DPROC real_compressed_image = nullptr;
PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC real_compressed_sub_image = nullptr;
PFNGLBLITFRAMEBUFFERPROC real_blit = nullptr;
PFNGLDRAWRANGEELEMENTSPROC real_draw_range = nullptr;
PFNGLCOPYIMAGESUBDATAPROC real_copy_image = nullptr;
PFNGLGETCOMPRESSEDTEXIMAGEPROC real_get_compressed = nullptr;

// The counted_ functions don't test tally.on, since GLEW's pointers lead here only during a scope.
void GLAPIENTRY counted_compressed_image(GLenum t, GLint l, GLenum f, GLsizei w, GLsizei h, GLint b, GLsizei n,
                                         const void* d)
{
    ++tally.uploads;
    real_compressed_image(t, l, f, w, h, b, n, d);
}
void GLAPIENTRY counted_compressed_sub_image(GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h,
                                             GLenum f, GLsizei n, const void* d)
{
    ++tally.uploads;
    real_compressed_sub_image(t, l, x, y, w, h, f, n, d);
}
void GLAPIENTRY counted_blit(GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m,
                             GLenum filter)
{
    ++tally.blits;
    real_blit(a, b, c, d, e, f, g, h, m, filter);
}
void GLAPIENTRY counted_draw_range(GLenum mode, GLuint s, GLuint e, GLsizei n, GLenum type, const void* i)
{
    count_draw();
    real_draw_range(mode, s, e, n, type, i);
}
void GLAPIENTRY counted_copy_image(GLuint a, GLenum b, GLint c, GLint d, GLint e, GLint f, GLuint g, GLenum h,
                                   GLint i, GLint j, GLint k, GLint l, GLsizei m, GLsizei n, GLsizei o)
{
    ++tally.copies;
    real_copy_image(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o);
}
void GLAPIENTRY counted_get_compressed(GLenum t, GLint l, void* d)
{
    ++tally.readbacks;
    real_get_compressed(t, l, d);
}

template <class F> void swap_in(F& slot, F& saved, F counted)
{
    // An entry point the driver lacks stays null, so code testing for it still sees it as absent.
    if (!slot)
        return;
    saved = slot;
    slot = counted;
}
template <class F> void swap_back(F& slot, F& saved)
{
    if (saved)
        slot = saved;
    saved = nullptr;
}

} // namespace

namespace kvl_bench {

gl_count_scope::gl_count_scope(int w, int h) : m_pixels(double(w) * double(h))
{
    // This also forgets the last target, so a scope's first draw opens a pass even if the previous
    // scope ended on the same target.
    tally = tallies();
    tally.on = true;
    swap_in(__glewCompressedTexImage2D, real_compressed_image, &counted_compressed_image);
    swap_in(__glewCompressedTexSubImage2D, real_compressed_sub_image, &counted_compressed_sub_image);
    swap_in(__glewBlitFramebuffer, real_blit, &counted_blit);
    swap_in(__glewDrawRangeElements, real_draw_range, &counted_draw_range);
    swap_in(__glewCopyImageSubData, real_copy_image, &counted_copy_image);
    swap_in(__glewGetCompressedTexImage, real_get_compressed, &counted_get_compressed);
}

gl_count_scope::~gl_count_scope()
{
    finish();
}

gl_counts gl_count_scope::finish()
{
    // The destructor calls finish() again. Without this check, a finished scope destroyed late
    // would stop the count of a newer one.
    if (m_finished)
        return m_result;
    m_finished = true;
    tally.on = false;
    swap_back(__glewCompressedTexImage2D, real_compressed_image);
    swap_back(__glewCompressedTexSubImage2D, real_compressed_sub_image);
    swap_back(__glewBlitFramebuffer, real_blit);
    swap_back(__glewDrawRangeElements, real_draw_range);
    swap_back(__glewCopyImageSubData, real_copy_image);
    swap_back(__glewGetCompressedTexImage, real_get_compressed);
    // A pass is measured in areas of the scope's w x h, so a half-size target in both directions
    // counts as 0.25. An empty size gives 0 instead of a division by zero.
    m_result.passes = m_pixels > 0 ? tally.pass_pixels / m_pixels : 0;
    m_result.draws = tally.draws;
    m_result.clears = tally.clears;
    m_result.uploads = tally.uploads;
    m_result.copies = tally.copies;
    m_result.readbacks = tally.readbacks;
    m_result.blits = tally.blits;
    return m_result;
}

void report_gl_counts(benchmark::State& state, const gl_counts& c)
{
    state.counters["passes"] = c.passes;
    state.counters["draws"] = double(c.draws);
    state.counters["clears"] = double(c.clears);
    state.counters["uploads"] = double(c.uploads);
    state.counters["copies"] = double(c.copies);
    state.counters["readbacks"] = double(c.readbacks);
    state.counters["blits"] = double(c.blits);
}

int whole_passes(const gl_counts& c)
{
    // Blits are not part of passes and are added whole: 2.25 passes and 1 blit give 2 + 1 = 3. The
    // result is at least 1, even when nothing was drawn.
    const int n = int(std::lround(c.passes)) + int(c.blits);
    return n > 0 ? n : 1;
}

} // namespace kvl_bench
