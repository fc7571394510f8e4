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
    set_projection_matrix();
    kvl_glPopMatrix();
    set_modelview_matrix();
}
