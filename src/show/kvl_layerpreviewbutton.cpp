/*
 * Draws through kvl_widget directly, because the class's own render() is empty.
 */
#include "show/kvl_layerpreviewbutton.h"

#include <GL/glew.h>

void kvl_layerpreviewbutton::render_inactive()
{
    glColor4f(empty_grey, empty_grey, empty_grey, 1.0f);
    kvl_widget::render();
}
