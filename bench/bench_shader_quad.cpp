/*
 * Draws textured quads or caller-supplied geometry into a target texture through a framebuffer
 * owned by the object, and waits for the GPU so that timing covers the drawing itself. The program
 * and framebuffer are built on the first draw and reused after it. Single-target draws share one
 * path that takes the drawing as a callback, while the chain has its own loop; both put the
 * caller's framebuffer, program, viewport and blending back on return.
 */
#include "bench_shader_quad.h"

#include "utils/kvl_glstate.h"

namespace kvl_bench {

namespace {

// GLSL 1.20 keeps the built-in matrices and vertex attributes, so glBegin vertices and whatever
// matrices are current reach the shader without further set-up.
const char* const vertex_text = R"(#version 120
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
)";
const char* const fragment_text = R"(#version 120
uniform sampler2D picture;
void main()
{
    gl_FragColor = texture2D(picture, gl_TexCoord[0].st);
}
)";

// Returns 0 when the text does not compile, with the failed shader already deleted.
GLuint stage(GLenum kind, const char* text)
{
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

GLuint rgba_texture(int w, int h, const void* pixels)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // GL's default minifying filter needs mipmaps; with only level 0 uploaded, the texture would
    // be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// The guards skip GL entirely for an object that never drew.
shader_quads::~shader_quads()
{
    if (m_program)
        glDeleteProgram(m_program);
    if (m_fbo)
        glDeleteFramebuffers(1, &m_fbo);
}

bool shader_quads::make()
{
    // Set before the outcome is known, so a failed build is not retried on every draw.
    m_tried = true;
    const GLuint v = stage(GL_VERTEX_SHADER, vertex_text), f = stage(GL_FRAGMENT_SHADER, fragment_text);
    if (v && f) {
        m_program = glCreateProgram();
        glAttachShader(m_program, v);
        glAttachShader(m_program, f);
        glLinkProgram(m_program);
        GLint ok = 0;
        glGetProgramiv(m_program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(m_program);
            m_program = 0;
        }
    }
    // An attached shader is only marked here and goes with its program; one whose partner failed
    // to compile goes at once.
    if (v)
        glDeleteShader(v);
    if (f)
        glDeleteShader(f);
    if (m_program)
        m_sampler = glGetUniformLocation(m_program, "picture");
    glGenFramebuffers(1, &m_fbo);
    return m_program != 0;
}

namespace {

// The caller's framebuffer, program, viewport and blending, put back when the
// scope ends.
class caller_state {
public:
    caller_state()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_fbo);
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
        glGetIntegerv(GL_VIEWPORT, m_viewport);
        m_blend = glIsEnabled(GL_BLEND);
    }
    ~caller_state()
    {
        glUseProgram(GLuint(m_program));
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_fbo));
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
        // The drawing here only switches blending off, so only the enabled case needs putting
        // back.
        if (m_blend)
            glEnable(GL_BLEND);
    }
    caller_state(const caller_state&) = delete;
    caller_state& operator=(const caller_state&) = delete;

private:
    GLint m_fbo = 0, m_program = 0, m_viewport[4] = {0, 0, 0, 0};
    GLboolean m_blend = GL_FALSE;
};

} // namespace

bool shader_quads::run(GLuint texture, GLuint target, int w, int h, const std::function<void()>& draw)
{
    if (!m_tried)
        make();
    if (!m_program)
        return false;
    // Must come before the framebuffer is bound, or it would record ours as the caller's.
    const caller_state kept;
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        glViewport(0, 0, w, h);
        glDisable(GL_BLEND);
        glUseProgram(m_program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Sets the current program's uniform, so it has to follow glUseProgram; 0 means texture
        // unit 0.
        glUniform1i(m_sampler, 0);
        draw();
        glBindTexture(GL_TEXTURE_2D, 0);
        glFinish();
    }
    // Detached even after an incomplete check: an attachment left on this framebuffer would keep
    // the target's storage alive after its owner deleted it.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    return complete;
}

namespace {

// The unit square over the viewport, whatever the caller's matrices, n times.
void unit_squares(int n)
{
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (int i = 0; i < n; ++i) {
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(1, 0);
        glVertex2f(1, 0);
        glTexCoord2f(0, 1);
        glVertex2f(0, 1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glEnd();
    }
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GLenum(mode));
}

} // namespace

bool shader_quads::draw(GLuint texture, GLuint target, int w, int h, int n)
{
    // Nothing is cleared: with blending off each quad overwrites the whole target, so n = 3 writes
    // 3 * w * h pixels.
    return run(texture, target, w, h, [n] { unit_squares(n); });
}

bool shader_quads::draw_chain(GLuint texture, const GLuint* targets, int w, int h, int passes, int copies)
{
    if (!m_tried)
        make();
    // At least one pass is needed, as the copies read targets[passes - 1].
    if (!m_program || passes < 1)
        return false;
    const caller_state kept;
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glViewport(0, 0, w, h);
    glUseProgram(m_program);
    glActiveTexture(GL_TEXTURE0);
    glUniform1i(m_sampler, 0);
    bool complete = true;
    for (int i = 0; i < passes && complete; ++i) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, targets[i], 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!complete)
            break;
        // With 3 passes, texture goes into targets[0], that into targets[1], and that into
        // targets[2]. Neighbouring targets must be different textures, since a pass may not sample
        // the one it draws into.
        glBindTexture(GL_TEXTURE_2D, i == 0 ? texture : targets[i - 1]);
        glClear(GL_COLOR_BUFFER_BIT);
        unit_squares(1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // Skipped when a pass found its framebuffer incomplete. The copy works on the textures
    // directly, without a framebuffer.
    for (int i = 0; i < copies && complete; ++i)
        glCopyImageSubData(targets[passes - 1], GL_TEXTURE_2D, 0, 0, 0, 0, targets[0], GL_TEXTURE_2D, 0, 0, 0,
                           0, w, h, 1);
    glFinish();
    return complete;
}

void unit_square_matrices()
{
    set_projection_matrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, 1, 0, 1, -1, 1);
    set_modelview_matrix();
    kvl_glLoadIdentity();
}

bool shader_quads::draw_geometry(GLuint texture, GLuint target, int w, int h, const std::function<void()>& geometry)
{
    return run(texture, target, w, h, [&] {
        // Cleared inside the callback, when the target is already bound; an incomplete target is
        // neither cleared nor drawn.
        glClear(GL_COLOR_BUFFER_BIT);
        geometry();
    });
}

} // namespace kvl_bench
