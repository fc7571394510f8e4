#pragma once
// The baseline of the GL pass benchmarks: plain full-screen quads, each
// sampling one texture through a minimal shader program, drawn into a 2D
// target through a framebuffer and finished. A pass of the program costs at
// least one of these per full-screen pass it makes. Main thread, with the
// benchmark context current.
#include <GL/glew.h>

#include <functional>

namespace kvl_bench {

// A w x h RGBA8 texture of `pixels` (w * h * 4 bytes), linear filtering; the
// caller deletes it.
GLuint rgba_texture(int w, int h, const void* pixels);

// The engine's matrices for a pass over the unit square: an orthographic
// projection of (0, 0)-(1, 1) and an identity modelview, the modelview left
// current. The caller keeps and puts back the state (glstatesaver).
void unit_square_matrices();

class shader_quads {
public:
    shader_quads() = default;
    ~shader_quads();
    shader_quads(const shader_quads&) = delete;
    shader_quads& operator=(const shader_quads&) = delete;

    // n quads of `texture` into `target` (w x h), blending off; false when
    // the program or the framebuffer cannot be made.
    bool draw(GLuint texture, GLuint target, int w, int h, int n);
    // The same program over other geometry, drawn by `geometry` with the
    // caller's matrices, after a clear of the target: the floor of a pass
    // that draws that geometry.
    bool draw_geometry(GLuint texture, GLuint target, int w, int h, const std::function<void()>& geometry);
    // A chain of passes as a frame of passes makes them: each pass clears its
    // own target (targets[i], w x h) and draws one quad sampling the one before
    // (the first samples `texture`), so each waits for the last to be done;
    // then `copies` whole copies of the last target into the first. The floor
    // of a frame of that many dependent passes and copies, finished.
    bool draw_chain(GLuint texture, const GLuint* targets, int w, int h, int passes, int copies);

private:
    bool make();
    bool run(GLuint texture, GLuint target, int w, int h, const std::function<void()>& draw);
    GLuint m_program = 0, m_fbo = 0;
    GLint m_sampler = -1;
    bool m_tried = false;
};

} // namespace kvl_bench
