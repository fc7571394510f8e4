/*
 * Finds the object under the pointer by drawing each object in a colour that encodes its number
 * and reading one pixel back. The shader and the pixel reader are shared by all helpers and live
 * from the first-instance hook to the last-instance hook. A pick runs activate, then
 * pass_object_id before each object's drawing, then deactivate, which returns the number.
 */
#include "utils/kvl_picking.h"

#include "utils/kvl_desktop.h"

#include <GL/glew.h>

#include <cmath>
#include <limits>

#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"

namespace {

// One axis of the warped pick point, truncated; -1 when the box has no extent
// on it, and never a value outside int (the cast would be undefined).
int warp_axis(double pointer, double lo, double hi, double size)
{
    const double span = hi - lo;
    if (span == 0.0 || !std::isfinite(span))
        return -1;
    // Pointer 150 in a box from 100 to 300 with size 800 gives 200. A pointer outside the box is
    // not clamped to the viewport.
    const double v = (pointer - lo) / span * size;
    if (!std::isfinite(v))
        return -1;
    constexpr double top = double(std::numeric_limits<int>::max());
    constexpr double bottom = double(std::numeric_limits<int>::min());
    if (v >= top)
        return std::numeric_limits<int>::max();
    if (v <= bottom)
        return std::numeric_limits<int>::min();
    return int(v);
}

} // namespace

void kvl_object_selection_render_helper::on_first_instance()
{
    // Compiling the shader needs a current GL context, so the first helper must be made while one
    // is current.
    object_selection_grabber = new kvl_glpbograbber();
    object_selection_grabber->init(wxSize(1, 1), GL_RGBA);
    id_shader = new kvl_glslproxy();
    id_shader->compileProgramFromResourcePath("kvl_object_selection_render_helper id_shader",
                                              "shaders/general/general_object_select.vert",
                                              "shaders/general/general_object_select.frag");
}

void kvl_object_selection_render_helper::on_last_instance()
{
    delete object_selection_grabber;
    object_selection_grabber = nullptr;
    delete id_shader;
    id_shader = nullptr;
}

glcolor kvl_object_selection_render_helper::object_id_color(int n)
{
    // Only the low 24 bits survive: 66051 becomes bytes 3, 2, 1 and reads back as 3 + 512 + 65536.
    // Usable ids are 1 to 16777215, and blending or smoothing would turn one id into another.
    const unsigned u = unsigned(n);
    return glcolor(float(u & 0xFF) / 255.0f, float((u >> 8) & 0xFF) / 255.0f,
                   float((u >> 16) & 0xFF) / 255.0f, 1.0f);
}

void kvl_object_selection_render_helper::activate()
{
    glUseProgram(id_shader->program);
}

void kvl_object_selection_render_helper::pass_object_id(int n)
{
    const int32_t loc = id_shader->getUniformLocation("picking_color");
    if (loc == -1)
        return;
    const glcolor c = object_id_color(n);
    // glUniform4f writes to the program in use, so activate must have run before.
    glUniform4f(loc, c.r, c.g, c.b, c.a);
}

int kvl_object_selection_render_helper::deactivate(wxPoint p)
{
    glUseProgram(0);
    // A one-pixel reader answers with the pixel of this very call.
    const unsigned char* px = object_selection_grabber->bind_read_map(p);
    if (!px) {
        // A pack buffer left bound would make later glReadPixels calls take their pointer as an
        // offset into it.
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return none;
    }
    const int n = int(px[0]) + 256 * int(px[1]) + 65536 * int(px[2]);
    object_selection_grabber->unmap_unbind();
    // Black stands for no object, so the background must be cleared to black and id 0 cannot be
    // picked.
    return n == 0 ? none : n;
}

wxPoint kvl_object_selection_render_helper::get_warped_pickpoint(const BBOX& box)
{
    return get_warped_pickpoint(box, getMousePositionInGLPixels());
}

wxPoint kvl_object_selection_render_helper::get_warped_pickpoint(const BBOX& box, wxPoint pointer)
{
    float vp[4] = {0, 0, 0, 0};
    kvl_getCurrentViewport(vp);
    // Only the viewport's width and height are used; its origin is not added. The pointer and the
    // box must share the same units.
    return wxPoint(warp_axis(pointer.x, box.x1, box.x2, vp[2]), warp_axis(pointer.y, box.y1, box.y2, vp[3]));
}
