#pragma once
// The one draw the output stage repeats: a texture stretched over the whole
// target of the bound framebuffer (the viewport), with the model-view and the
// projection each pushed for it (identity, orthographic 0..1 on both axes)
// and popped after, so the caller's matrices stay. Main (GL) thread.
#include <GL/glew.h>

void kvl_draw_texture_over_target(GLuint texture);

// The pixels kvl_draw_texture_over_target(source) would write with blending
// off into `target` (attached to the bound framebuffer), made as a plain copy
// when that gives the same pixels: both 2D textures of one size and storage,
// the viewport the whole target, and no state that would change what a draw
// writes (a program, blending, scissor, alpha test, a colour mask, a logic
// operation, a texture function other than modulate or replace). True when
// copied, leaving the texture state and colour as the draw would; false,
// with nothing done, otherwise.
bool kvl_copy_texture_over_target(GLuint source, GLuint target);
