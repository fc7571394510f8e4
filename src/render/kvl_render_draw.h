#pragma once
// The one draw the output stage repeats: a texture stretched over the whole
// target of the bound framebuffer (the viewport), with the model-view and the
// projection each pushed for it (identity, orthographic 0..1 on both axes)
// and popped after, so the caller's matrices stay. Main (GL) thread.
#include <GL/glew.h>

void kvl_draw_texture_over_target(GLuint texture);
