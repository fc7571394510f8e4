// Defines GL 1.x entry points in the test program so that calls from the code
// under test pass through here (the program's own symbols come before the
// driver's); each counts and forwards to the driver's function.
#include "test_gl_calls.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace kvl_glcalls {
namespace {
// Running totals for the whole program, starting at zero and never reset; a test takes the
// difference through a counter. Atomic, so that calls from several threads are not lost.
std::atomic<int64_t> g_counts[count_of_kinds];

// RTLD_NEXT searches after the object this code is in, so it skips the definitions below; finding
// those would make each wrapper call itself.
template <class F> F next_symbol(const char* name)
{
    void* p = dlsym(RTLD_NEXT, name);
    if (!p) {
        std::fprintf(stderr, "test GL counter: no driver symbol %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(p);
}
} // namespace

int64_t count(which w)
{
    return g_counts[w].load();
}

} // namespace kvl_glcalls

// The driver function is looked up at the first call and kept. C linkage keeps the plain GL name,
// which is what lets the definition take the driver's place.
#define KVL_FORWARD(kind, name, params, args)                                                                \
    extern "C" void name params                                                                              \
    {                                                                                                        \
        using fn = void(*) params;                                                                           \
        static fn real = kvl_glcalls::next_symbol<fn>(#name);                                                \
        ++kvl_glcalls::g_counts[kvl_glcalls::kind];                                                          \
        real args;                                                                                           \
    }

// Each signature must match the GL declaration. Entry points missing from this list go to the
// driver uncounted, and a new kind needs an enum value before count_of_kinds.
KVL_FORWARD(matrix_mode, glMatrixMode, (GLenum mode), (mode))
KVL_FORWARD(enable, glEnable, (GLenum cap), (cap))
KVL_FORWARD(disable, glDisable, (GLenum cap), (cap))
KVL_FORWARD(scissor, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
KVL_FORWARD(color4f, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))
KVL_FORWARD(translated, glTranslated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))
KVL_FORWARD(scaled, glScaled, (GLdouble x, GLdouble y, GLdouble z), (x, y, z))
KVL_FORWARD(rotated, glRotated, (GLdouble a, GLdouble x, GLdouble y, GLdouble z), (a, x, y, z))
KVL_FORWARD(get_booleanv, glGetBooleanv, (GLenum p, GLboolean* v), (p, v))
KVL_FORWARD(get_integerv, glGetIntegerv, (GLenum p, GLint* v), (p, v))
KVL_FORWARD(draw_arrays, glDrawArrays, (GLenum mode, GLint first, GLsizei n), (mode, first, n))
