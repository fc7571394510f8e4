// The keystone manager's editor drawing: its two work areas, the split bar
// between them with its grip, and each area's content under the transform
// that maps the unit output square into it.
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "render/kvl_render.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_zorderhelper.h"

namespace {

const char* const program_name = "kvl_keystone2";
const char* const grip_vertex = "shaders/ui/handle_grid.vert";
const char* const grip_fragment = "shaders/ui/handle_grid.frag";
constexpr float grip_floor = 0.2f;
constexpr float grip_base = 0.2f;
// The grip keeps this far from the bar's ends and from its long edges (pixels).
constexpr float grip_inset_x = 12;
constexpr float grip_inset_y = 3;
constexpr float element_uv_lift = 0.0005f;
// Later elements lie above earlier ones in the Mapping View.
constexpr float element_pos_lift = 0.0003f;
constexpr float view_share_of_height = 2.0f / 3.0f;
constexpr float dark_grey = 0.25f;
constexpr float mid_grey = 0.45f;
constexpr float light_grey = 0.75f;

} // namespace

glm::mat4 kvl_keystone2::keystone_master_translation(const kvl_draggeablearea_navigatable& view) const
{
    int rw = 1, rh = 1;
    kvl_get_result_size(&rw, &rh);
    const float a = float(std::max(rh, 1)) / float(std::max(rw, 1));
    const BBOX own = extents.ordered();
    const float own_h = own.y2 - own.y1;
    const float r = own_h > 0 ? (own.x2 - own.x1) / own_h : 1.0f;
    const float w = view.box.x2 - view.box.x1;
    const float h = view.box.y2 - view.box.y1;
    float s = view_share_of_height * h;
    if (a >= 1)
        s /= a;
    const BBOX ve = view.getExtents().ordered();
    const float e = ve.x2 - ve.x1;
    const float menu_shift = e > 0 ? w * view.get_menu_area_width() / (2 * e) : 0.0f;

    glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(w / 2 + menu_shift, view.box.y1 + h / 2, 0));
    view.do_translations(m);
    m = glm::scale(m, glm::vec3(s, s, 1));
    m = glm::scale(m, glm::vec3(1, a, 1));
    m = glm::translate(m, glm::vec3(-0.5f, -0.5f, 0));
    m = glm::scale(m, glm::vec3(1, r, 1));
    return m;
}

void kvl_keystone2::render()
{
    glmodelmatrixpusher keep;
    zorderhelper z;
    z.lift();
    glcolor(0, 0, 0, 1).set_color();
    kvl_widget::render();
    z.lift();
    glcolor(0, 0, 0, 1).set_color();
    mapping_view.render_full(0);
    uv_view.render_full(0);
    render_side_panel_window();

    // The split bar on the UV view's lower edge, and the grip in its middle.
    z.lift();
    glcolor(dark_grey, dark_grey, dark_grey, 1).set_color();
    {
        glautorestorer depth(GL_DEPTH_TEST, 0);
        const float bar = uv_view.get_dragbar_width();
        uv_view.render_edge(bar);
        BBOX grip = uv_view.getExtents().ordered();
        grip.y2 = grip.y1 + bar;
        grip.shrink(wxRealPoint(grip_inset_x, grip_inset_y));
        if (grid_shader.compile_once_from_resource_path(grid_shader_tried, program_name, grip_vertex, grip_fragment) &&
            grip.x2 > grip.x1 && grip.y2 > grip.y1) {
            kvl_glslproxy_enabler use(grid_shader);
            use << uf<float>{"col_floor", grip_floor} << uf<float>{"col_base", grip_base};
            glscissorrestorer clip(grip);
            uv_view.render_edge(bar);
        }
    }

    const glm::mat4 mapping_transform = keystone_master_translation(mapping_view);
    const glm::mat4 uv_transform = keystone_master_translation(uv_view);
    if (mapping_view.should_render()) {
        kvl_draggeablearea_navigatable_content_scope content(mapping_view);
        glmodelmatrixpusher view_matrix;
        kvl_glMultMatrixf(glm::value_ptr(mapping_transform));
        if (bitmap_mode)
            render_bitmask();
        else
            render_panel_pos();
    }
    if (uv_view.should_render()) {
        kvl_draggeablearea_navigatable_content_scope content(uv_view);
        glmodelmatrixpusher view_matrix;
        kvl_glMultMatrixf(glm::value_ptr(uv_transform));
        render_panel_uv();
    }
}

void kvl_keystone2::render_panel_pos()
{
    zorderhelper z;
    // Hover picking first, then the framed output square and its size labels.
    render_panel_pos_under_elements();
    z.lift();
    // A copy: an element's drawing must not disturb the walk over the list.
    const foreach_vector<kvl_wptr<kvl_keystone2element>> walk(elements);
    for (const auto& h : walk) {
        kvl_keystone2element* e = h.get();
        if (!e || !editor_kinds.count(int(e->element_type)))
            continue;
        e->bind_current_render_texture();
        e->render();
        z.lift(element_pos_lift);
    }
}

void kvl_keystone2::render_panel_uv()
{
    glmodelmatrixpusher keep;
    zorderhelper z;
    z.lift();
    const GLuint uncorrected = rm ? rm->getRenderResultTexture(1) : 0;
    if (!uncorrected)
        glBindTexture(GL_TEXTURE_2D, 0); // no output yet: the plain half-white square
    draw_textured_outlined_rect(BBOX(0, 0, 1, 1), wxRealPoint(1, 1), uncorrected, 1, glcolor(1, 1, 1, 0.5f),
                                glcolor(dark_grey, dark_grey, dark_grey, 1));
    z.lift();
    // Every kind: the UV view is where left-out elements are still found.
    const foreach_vector<kvl_wptr<kvl_keystone2element>> walk(elements);
    for (const auto& h : walk) {
        if (kvl_keystone2element* e = h.get())
            e->render_uv();
        z.lift(element_uv_lift);
    }
}

void kvl_keystone2::render_bitmask()
{
    zorderhelper z;
    z.lift();
    render_framed_quad();
    z.lift();
    bitmask.render();
    z.lift();
    bitmask.marker_render(0);
}

void kvl_keystone2::render_framed_quad()
{
    zorderhelper z;
    z.lift();
    glcolor(mid_grey, mid_grey, mid_grey, 1).set_color();
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
    z.lift();
    glcolor(light_grey, light_grey, light_grey, 1).set_color();
    glBegin(GL_LINE_LOOP);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
}
