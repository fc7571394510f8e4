#include "show/kvl_layerpreviewbutton.h"

#include <GL/glew.h>

#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"

void kvl_layerpreviewbutton::render_inactive()
{
    glcolor(empty_grey, empty_grey, empty_grey, 1.0f).set_color();
    kvl_widget::render();
}

void kvl_layerpreviewbutton::render_textured(wxRealPoint extent, unsigned texture)
{
    kvl_widget::render();
    BBOX picture = box;
    picture.x1 += picture_inset;
    picture.y1 += picture_inset;
    picture.x2 -= picture_inset;
    picture.y2 -= picture_inset;
    if (picture.x2 <= picture.x1 || picture.y2 <= picture.y1)
        return;
    kvl_glTranslated(0, 0, picture_depth);
    draw_textured_rect(picture, extent, GLuint(texture));
    kvl_glTranslated(0, 0, -picture_depth);
}
