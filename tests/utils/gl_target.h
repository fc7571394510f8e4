#pragma once
// Small GL fixtures of the drawing and read-back tests: textures with known
// texels and an off-screen colour target to draw into and read back.
#include <GL/glew.h>

#include <cstdint>

#include "utils/kvl_fbo.h"

namespace kvl_gltest {

// An RGBA8 texture with nearest filtering; rgba (bottom row first) may be null.
inline GLuint make_texture(int w, int h, const void* rgba = nullptr)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// A framebuffer object with an RGBA8 colour texture.
struct colour_target {
    colour_target(int w, int h) : tex(make_texture(w, h))
    {
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0, 0);
    }
    ~colour_target() { glDeleteTextures(1, &tex); }
    colour_target(const colour_target&) = delete;
    colour_target& operator=(const colour_target&) = delete;
    GLuint tex;
    FramebufferObject fbo;
};

inline void clear_to(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Clears one rectangle of the bound framebuffer (window pixels, y up), past
// the scissor shadows: the code under test never sees this scissor.
inline void fill_rect(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    clear_to(r, g, b);
    glDisable(GL_SCISSOR_TEST);
}

} // namespace kvl_gltest
