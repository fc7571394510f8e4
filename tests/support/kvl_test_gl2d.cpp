/*
 * Resets the current context to a 2D state in a fixed order: projection is selected and loaded
 * first, then modelview, which stays selected for the drawing that follows.
 */
#include "kvl_test_gl2d.h"

#include <GL/glew.h>

#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"

namespace kvl_test {

void set_2d_frame_state(int width, int height)
{
    kvl_glstate_forget_all();
    FramebufferObject::Disable();
    kvl_glViewport(0, 0, width, height);
    set_projection_matrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, float(width), 0, float(height), -1, 1);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    disable_scissor();
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
}

} // namespace kvl_test
