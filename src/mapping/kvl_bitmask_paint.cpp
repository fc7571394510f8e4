// The mask painter's tools and editor view: the pointer, dabs of the brush and
// the crosshair, offscreen drawing of polygons and comments into the mask,
// the read-back of the mask coordinate under the pointer and the pen circle.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mapping/kvl_bitmask.h"
#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element_bitmask.h"
#include "render/kvl_render.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_rendersize.h"
#include "utils/kvl_singleton.h"
#include "utils/kvl_triangulate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_textcache.h"

namespace {

constexpr const char* coordinate_program = "kvl_bitmask bitmask_shader_ui";
constexpr const char* coordinate_vertex = "shaders/keystone_bitmask_coodinates.vert";
constexpr const char* coordinate_fragment = "shaders/keystone_bitmask_coodinates.frag";
const glcolor black{0, 0, 0, 1};
const glcolor white{1, 1, 1, 1};
const glcolor outline_grey{0.25f, 0.25f, 0.25f, 1};
const glcolor marker_red{0.6f, 0, 0, 1};
constexpr int min_circle_segments = 128;
constexpr GLushort polygon_stipple = 0xF0F0;

// Restores a matrix of the given mode after the scope.
class matrix_scope {
public:
    explicit matrix_scope(void (*select)()) : select_(select)
    {
        select_();
        kvl_glPushMatrix();
    }
    ~matrix_scope()
    {
        select_();
        kvl_glPopMatrix();
        set_modelview_matrix();
    }
    matrix_scope(const matrix_scope&) = delete;
    matrix_scope& operator=(const matrix_scope&) = delete;

private:
    void (*select_)();
};

} // namespace

// ---------------------------------------------------------------- pointer

void kvl_bitmask::update_view_position(const ZEIGERSTATUS& zs)
{
    const BBOX e = getExtents();
    const double w = double(e.x2) - double(e.x1), h = double(e.y2) - double(e.y1);
    if (!(w > 0) || !(h > 0))
        return;
    view_position.x = std::clamp((double(zs.x) - e.x1) / w, 0.0, 1.0);
    view_position.y = std::clamp((double(zs.y) - e.y1) / h, 0.0, 1.0);
}

bool kvl_bitmask::dab_allowed()
{
    if (is_top_widget())
        return true;
    kvl_keystone2element* h = host_element.get();
    return h && h->is_top_widget();
}

void kvl_bitmask::pointer_callback(ZEIGERSTATUS& zs)
{
    kvl_widget::pointer_callback(zs);
    switch (zs.state) {
    case kvl_zs::hover:
        kvl_receive_mouse_and_keys(*this, *this, true);
        update_view_position(zs);
        break;
    case kvl_zs::drag:
        update_view_position(zs);
        if (marker_type == marker_brush && dab_allowed())
            doStroke(zs);
        break;
    case kvl_zs::leave:
        kvl_receive_mouse_and_keys(*this, *this, false);
        break;
    case kvl_zs::release: {
        undomanager_undo_group_scope group;
        switch (marker_type) {
        case marker_brush:
            // The checkpoint before the dab: the dab enters the history with the next one.
            store_undo_checkpoint(kvl_undo_store_unless_locked);
            if (dab_allowed())
                doStroke(zs);
            break;
        case marker_crosshair:
            doStroke(zs);
            store_undo_checkpoint(kvl_undo_store_unless_locked);
            break;
        case marker_comment:
            doStroke(zs);
            general_draw(&kvl_bitmask::comment_draw);
            store_undo_checkpoint(kvl_undo_store_unless_locked);
            break;
        case marker_polygon:
            if (polygon_almost_close()) {
                general_draw(&kvl_bitmask::polygon_draw);
                polygon_vectors_clear();
                store_undo_checkpoint(kvl_undo_store_unless_locked);
            } else {
                polygon_vectors_store();
            }
            break;
        default:
            break;
        }
        break;
    }
    case kvl_zs::double_click:
        polygon_vectors_clear();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- dabs

void kvl_bitmask::doStroke(ZEIGERSTATUS& zs)
{
    (void)zs;
    const double mx = mask_position.x, my = mask_position.y;
    if (std::abs(mx + 1) <= DBL_EPSILON && std::abs(my + 1) <= DBL_EPSILON)
        return;
    if (mask_width < 1 || mask_height < 1 || mask_data.size() < mask_size || !mask_size)
        return;
    const int W = mask_width, H = mask_height, S = std::max(1, pen_size);
    const double half = double(S) * 0.5;
    const int x0 = int(double(W) * mx - half);
    const int y0 = int(double(H) * my - half);
    const float c = float(S - 1) * 0.5f;
    const int ci = int(c);
    const double floor_e = 1.0 - double(pen_weight) * 0.01;
    const double power = double(pen_sharpness) * 0.1;
    const int br = pen_brightness;
    const bool crosshair = marker_type == marker_crosshair || marker_type == marker_comment;
    for (int i = 0; i < S; ++i) {
        const int px = x0 + i;
        if (px < 0 || px >= W)
            continue;
        for (int j = 0; j < S; ++j) {
            const int py = y0 + j;
            if (py < 0 || py >= H)
                continue;
            uint8_t* p = pixel(px, py);
            const int old = p[0];
            int value = old;
            if (crosshair) {
                if (j == ci || i == ci)
                    value = br;
            } else {
                const double d = std::sqrt(double(c - float(i)) * double(c - float(i)) +
                                           double(c - float(j)) * double(c - float(j)));
                const double r = std::min(double(c), d);
                const double t = c > 0 ? r / double(c) : 0.0;
                double e = std::pow(0.5 * std::sin(M_PI * t - M_PI / 2) + 0.5, power);
                e = std::clamp(e, floor_e, 1.0);
                value = int(double(old) * e + (1 - e) * double(br));
            }
            const uint8_t v = uint8_t(std::clamp(value, 0, 255));
            p[0] = p[1] = p[2] = v;
        }
    }
    syncTextureRect(x0, y0, S, S);
}

// ---------------------------------------------------------------- offscreen drawing

void kvl_bitmask::general_draw(void (kvl_bitmask::*what)())
{
    if (mask_width < 1 || mask_height < 1 || !mask_texture || !kvl_gl_context_current())
        return;
    const GLsizei W = mask_width, H = mask_height;
    matrix_scope modelview(&set_modelview_matrix);
    matrix_scope projection(&set_projection_matrix);
    kvl_glLoadIdentity();
    GLuint target = 0;
    {
        FramebufferObject fbo;
        fbo.Bind();
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        glviewportrestorer keep_viewport;
        kvl_glViewport(0, 0, W, H);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_RECTANGLE, target);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB8, W, H, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, target);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        {
            glautorestorer blend(GL_BLEND, 0);
            glautorestorer depth(GL_DEPTH_TEST, 0);
            glautorestorer tex2d(GL_TEXTURE_2D, 0);
            {
                glautorestorer rect(GL_TEXTURE_RECTANGLE, 1);
                glBindTexture(GL_TEXTURE_RECTANGLE, mask_texture);
                white.set_color();
                glBegin(GL_TRIANGLE_FAN);
                glTexCoord2f(0, 0);
                glVertex2f(0, 0);
                glTexCoord2f(float(W), 0);
                glVertex2f(1, 0);
                glTexCoord2f(float(W), float(H));
                glVertex2f(1, 1);
                glTexCoord2f(0, float(H));
                glVertex2f(0, 1);
                glEnd();
                glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            }
            (this->*what)();
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, mask_data.data());
        fbo.Unbind();
    }
    glDeleteTextures(1, &target);
    glcolor::invalidate_lastcolor();
    syncTextureAll();
}

void kvl_bitmask::comment_draw()
{
    kvl_textcache* tc = kvl_widget::tc;
    if (!tc || mask_width < 1 || mask_height < 1)
        return;
    wxString text;
    {
        kvl_singleton_ref<kvl_config> conf;
        text = conf->getString("/keystone/", "crosshair_comment", default_comment);
    }
    const float grey = float(pen_brightness) / 255.0f;
    glcolor(grey, grey, grey, 1).set_color();
    glmodelmatrixpusher keep;
    // The text in mask pixels at the crosshair.
    kvl_glTranslated(float(mask_position.x), float(mask_position.y), 0);
    kvl_glScaled(1.0f / float(mask_width), 1.0f / float(mask_height), 1);
    glautorestorer tex(GL_TEXTURE_2D, 1);
    tc->render(text, unsigned(kvl_textcache::get_ui_normal_font_size()));
    glcolor::invalidate_lastcolor();
}

void kvl_bitmask::polygon_draw()
{
    std::vector<Vector2d> contour, triangles;
    contour.reserve(polygon_mask_points.size());
    for (const wxRealPoint& p : polygon_mask_points)
        contour.push_back(Vector2d{float(p.x), float(p.y)});
    if (!Triangulate::Process(contour, triangles) || triangles.empty())
        return;
    const float grey = float(pen_brightness) / 255.0f;
    glcolor(grey, grey, grey, 1).set_color();
    glBegin(GL_TRIANGLES);
    for (const Vector2d& v : triangles)
        glVertex2f(v.x, v.y);
    glEnd();
    glcolor::invalidate_lastcolor();
}

bool kvl_bitmask::polygon_almost_close() const
{
    if (polygon_view_points.empty())
        return false;
    const BBOX e = getExtents();
    const double width = double(e.x2) - double(e.x1);
    if (!(width > 0))
        return false;
    const wxRealPoint& first = polygon_view_points.front();
    const double dx = first.x - view_position.x, dy = first.y - view_position.y;
    return std::sqrt(dx * dx + dy * dy) < close_distance_px / width;
}

void kvl_bitmask::polygon_vectors_store()
{
    polygon_mask_points.push_back(mask_position);
    polygon_view_points.push_back(view_position);
}

void kvl_bitmask::polygon_vectors_clear()
{
    polygon_mask_points.clear();
    polygon_view_points.clear();
}

// ---------------------------------------------------------------- coordinates

wxRealPoint kvl_bitmask::decode_mask_position(const unsigned char* bgra)
{
    const float b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
    if (r + g + b < FLT_EPSILON)
        return wxRealPoint(-1, -1);
    return wxRealPoint(r / 255.0 + g / 65025.0, b / 255.0 + a / 65025.0);
}

void kvl_bitmask::read_pixel_at(wxPoint gl_pixel)
{
    if (pixel_reader.get_size() != wxSize(1, 1))
        pixel_reader.init(wxSize(1, 1), GL_BGRA);
    const unsigned char* p = pixel_reader.bind_read_map(gl_pixel);
    if (p)
        mask_position = decode_mask_position(p);
    pixel_reader.unmap_unbind();
}

void kvl_bitmask::read_pixel_under_mousepointer()
{
    if (!pointer_inside())
        return;
    read_pixel_at(getMousePositionInGLPixels());
}

// ---------------------------------------------------------------- editor view

void kvl_bitmask::render_coordinates()
{
    kvl_keystone2element& h = host();
    if (bitmask_shader_ui && !bitmask_shader_ui->compiled && !coordinate_program_tried) {
        coordinate_program_tried = true;
        bitmask_shader_ui->compileProgramFromResourcePath(coordinate_program, coordinate_vertex,
                                                          coordinate_fragment);
    }
    if (!bitmask_shader_ui || !bitmask_shader_ui->compiled)
        return;
    glautorestorer blend(GL_BLEND, 0);
    glautorestorer tex(GL_TEXTURE_2D, 0);
    kvl_glslproxy_enabler on(*bitmask_shader_ui);
    on << uf<wxSize>{"bitmap_size", wxSize(mask_width, mask_height)};
    // Only the surface, without outline and pivots.
    glmodelmatrixpusher keep;
    kvl_glTranslated(h.translation_x, h.translation_y, 0);
    glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
    glautorestorer texcoords(GL_MAP2_TEXTURE_COORD_2, 1);
    h.read_and_map_vertices(0, 0);
    h.render_textures();
}

void kvl_bitmask::render()
{
    kvl_keystone2element& h = host();
    glautorestorer blend(GL_BLEND, 0);
    zorderhelper z;
    z.lift();
    black.set_color();
    kvl_widget::render();
    z.lift();
    render_coordinates();
    read_pixel_under_mousepointer();
    z.lift();
    {
        const GLuint result = kvl_widget::rm ? kvl_widget::rm->getRenderResultTexture(1) : 0; // before the correction
        glautorestorer tex(GL_TEXTURE_2D, result ? 1 : 0);
        glBindTexture(GL_TEXTURE_2D, result);
        white.set_color();
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(box.x1, box.y1);
        glTexCoord2f(1, 0);
        glVertex2f(box.x2, box.y1);
        glTexCoord2f(1, 1);
        glVertex2f(box.x2, box.y2);
        glTexCoord2f(0, 1);
        glVertex2f(box.x1, box.y2);
        glEnd();
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    z.lift();
    {
        glautorestorer tex(GL_TEXTURE_2D, 0);
        outline_grey.set_color();
        glBegin(GL_LINE_LOOP);
        glVertex2f(box.x1, box.y1);
        glVertex2f(box.x2, box.y1);
        glVertex2f(box.x2, box.y2);
        glVertex2f(box.x1, box.y2);
        glEnd();
    }
    z.lift();
    {
        glautorestorer rect(GL_TEXTURE_RECTANGLE, 1);
        glBindTexture(GL_TEXTURE_RECTANGLE, mask_texture);
        const float opacity = h.fopacity;
        h.fopacity = overlay_opacity;
        h.render();
        h.fopacity = opacity;
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    z.lift();
    if (!polygon_view_points.empty()) {
        glautorestorer smooth(GL_LINE_SMOOTH, 1);
        glautorestorer stipple(GL_LINE_STIPPLE, 1);
        glautorestorer depth(GL_DEPTH_TEST, 0);
        glautorestorer tex(GL_TEXTURE_2D, 0);
        marker_red.set_color();
        if (!polygon_almost_close())
            glLineStipple(1, polygon_stipple);
        else
            glLineStipple(1, 0xFFFF);
        glBegin(GL_LINE_STRIP);
        for (const wxRealPoint& p : polygon_view_points)
            glVertex2d(p.x, p.y);
        glVertex2d(view_position.x, view_position.y);
        glEnd();
    }
    glcolor::invalidate_lastcolor();
}

void kvl_bitmask::marker_render(unsigned char force)
{
    if (keystone_active_hook && !keystone_active_hook())
        return;
    if (!force && marker_type == marker_polygon)
        return;
    if (mask_width < 1)
        return;
    const wxSize rs = kvl_result_size();
    const float radius = float(pen_size) * 0.5f / float(mask_width);
    const int segments = std::max(min_circle_segments, 4 * pen_size);
    glmodelmatrixpusher keep;
    kvl_glTranslated(float(view_position.x), float(view_position.y), 0);
    kvl_glScaled(1, rs.y > 0 ? float(rs.x) / float(rs.y) : 1.0f, 1);
    glautorestorer depth(GL_DEPTH_TEST, 0);
    glautorestorer tex(GL_TEXTURE_2D, 0);
    marker_red.set_color();
    draw_circle_with_center_point(radius, segments);
    glcolor::invalidate_lastcolor();
}
