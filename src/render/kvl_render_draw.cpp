/*
 * Fills the bound target with a texture, either by drawing a unit quad or by copying texels
 * directly. The copy first asks whether the current fixed-function state would pass texels through
 * unchanged, then compares level 0 of both textures and the viewport. A failed check returns
 * before anything is written, so the caller can still draw.
 */
#include "render/kvl_render_draw.h"

#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"

void kvl_draw_texture_over_target(GLuint texture)
{
    glmodelmatrixpusher model(t_matrixpushertype::identity);
    set_projection_matrix();
    kvl_glPushMatrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, 1, 0, 1, -1, 1);
    set_modelview_matrix();
    draw_textured_rect(BBOX(0, 0, 1, 1), BBOX(0, 0, 1, 1), texture);
    // Pop acts on the stack of the current matrix mode, so projection is selected again first;
    // model-view is left current for the pusher's end.
    set_projection_matrix();
    kvl_glPopMatrix();
    set_modelview_matrix();
}

namespace {

struct level0 {
    GLint w = 0, h = 0, format = 0;
};

level0 level0_of(GLuint texture)
{
    level0 l;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &l.w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &l.h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &l.format);
    return l;
}

// Whether a fixed-function quad drawn now would write the texels of unit 0
// unchanged: nothing else textures, lights, fogs, blends, masks or moves the
// coordinates.
bool draw_writes_texels_unchanged()
{
    GLint program = 0, env = 0, units = 1, active = GL_TEXTURE0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    if (program != 0 || (env != GL_MODULATE && env != GL_REPLACE) || !mask[0] || !mask[1] || !mask[2] || !mask[3])
        return false;
    for (GLenum cap : {GL_BLEND, GL_SCISSOR_TEST, GL_ALPHA_TEST, GL_COLOR_LOGIC_OP, GL_LIGHTING, GL_FOG,
                       GL_COLOR_SUM, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
        if (glIsEnabled(cap))
            return false;
    GLfloat m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    // The identity has its ones at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    bool others_off = true;
    // Texture enables belong to the active unit, so the loop switches units and the earlier one is
    // put back after it.
    for (GLint u = 1; u < units && others_off; ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        for (GLenum cap : {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE, GL_TEXTURE_CUBE_MAP})
            others_off = others_off && !glIsEnabled(cap);
    }
    glActiveTexture(GLenum(active));
    // The queries above read the active unit, so they speak for unit 0 only if that was the active
    // one.
    return others_off && active == GL_TEXTURE0;
}

} // namespace

bool kvl_copy_texture_over_target(GLuint source, GLuint target)
{
    if (!source || !target || source == target || !GLEW_ARB_copy_image || !draw_writes_texels_unchanged())
        return false;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const level0 from = level0_of(source), to = level0_of(target);
    // Put back before the checks below, so that a false return leaves the binding as it was found.
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // For 1920x1080 textures the viewport must be 0, 0, 1920, 1080; with a smaller one a draw
    // would leave texels that the copy overwrites.
    if (from.w < 1 || from.h < 1 || from.w != to.w || from.h != to.h || from.format != to.format ||
        viewport[0] != 0 || viewport[1] != 0 || viewport[2] != to.w || viewport[3] != to.h)
        return false;
    glCopyImageSubData(source, GL_TEXTURE_2D, 0, 0, 0, 0, target, GL_TEXTURE_2D, 0, 0, 0, 0, from.w, from.h, 1);
    // What the draw leaves: no 2D texture, texturing off, the colour white.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glcolor(1, 1, 1, 1).set_color();
    return true;
}
