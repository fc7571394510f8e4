/*
 * Draws the recurring shapes by pointing GL at small client arrays and issuing a few draw calls.
 * The textured-rectangle variants end in the overload that takes a texture box, which switches
 * texturing on and off itself. Colours go through glcolor, so its record of the current colour
 * stays right. The reset-view functions share one stored handler, and setting a new one replaces
 * the last.
 */
#include "utils/kvl_gldraw.h"

#include <cmath>
#include <utility>
#include <vector>

#include "utils/kvl_texturepool.h"

namespace {
const glcolor white(1, 1, 1, 1);
const glcolor black(0, 0, 0, 1);
const glcolor grey(0.25f, 0.25f, 0.25f, 1);
const glcolor green(0, 1, 0, 1);
const glcolor darkred(0.6f, 0, 0, 1);

std::function<void()> g_reset_view_handler;

// The four corners in drawing order.
void corners(const BBOX& b, float* out)
{
    const float v[8] = {b.x1, b.y1, b.x1, b.y2, b.x2, b.y2, b.x2, b.y1};
    for (int i = 0; i < 8; ++i)
        out[i] = v[i];
}

// Moves by t pixels and scales so that box b shows s pixels large, at the
// current modelview scale; a negative size leaves its axis unscaled.
void translate_scale_pixelsize(wxRealPoint t, wxRealPoint s, const BBOX& b)
{
    // Pixels per unit turn pixel sizes into units: at 2 pixels per unit a box 1 unit wide covers 2
    // pixels, so s.x = 100 gives a scale of 50. An axis that is scaled needs a box extent other
    // than zero.
    const wxRealPoint px = get_current_pixel_per_openglunit();
    kvl_glTranslated(float(t.x / px.x), float(t.y / px.y), 0);
    const double sx = s.x < 0 ? 1.0 : s.x / (double(b.x2 - b.x1) * px.x);
    const double sy = s.y < 0 ? 1.0 : s.y / (double(b.y2 - b.y1) * px.y);
    kvl_glScaled(float(sx), float(sy), 1);
}
} // namespace

void view_unset_handler_callback() {}

void draw_textured_outlined_rect(const BBOX& rect, const BBOX& tex, GLuint texture, uchar outline,
                                 glcolor fill, glcolor line)
{
    // Texturing is switched per unit, outside the enable-state cache.
    glEnable(GL_TEXTURE_2D);
    if (texture)
        glBindTexture(GL_TEXTURE_2D, texture);
    fill.set_color();

    float v[8], t[8];
    corners(rect, v);
    corners(tex, t);
    // On for this draw only: left on, a later draw would still read t, which is gone after the
    // return.
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, v);
    glTexCoordPointer(2, GL_FLOAT, 0, t);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);

    if (texture)
        glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);

    if (outline) {
        // Slightly in front, so the depth test keeps the line over the quad.
        set_modelview_matrix();
        kvl_glTranslated(0, 0, 0.0001f);
        line.set_color();
        rect.do_gl_outline();
        kvl_glTranslated(0, 0, -0.0001f);
    }
}

void draw_textured_outlined_rect(const BBOX& rect, const wxRealPoint& extent, GLuint texture, uchar outline,
                                 glcolor fill, glcolor line)
{
    draw_textured_outlined_rect(rect, BBOX(0, 0, float(extent.x), float(extent.y)), texture, outline, fill,
                                line);
}

void draw_textured_rect(const BBOX& rect, const BBOX& tex, GLuint texture)
{
    draw_textured_outlined_rect(rect, tex, texture, 0, white, grey);
}

void draw_textured_rect(const BBOX& rect, const wxRealPoint& extent, GLuint texture)
{
    draw_textured_outlined_rect(rect, extent, texture, 0, white, grey);
}

void draw_multitexturednormalquad(unsigned units, BBOX& rect, BBOX& tex)
{
    float v[8], t[8];
    corners(rect, v);
    corners(tex, t);
    glVertexPointer(2, GL_FLOAT, 0, v);

    // Compared as counts minus one, unsigned: 0 units means every unit.
    const unsigned max_units = unsigned(get_gl_max_texture_coords_size());
    // With 8 units available, 3 gives 2 < 7 and stays 3; 0 wraps to the largest unsigned value and
    // 9 gives 8, so both end as 8.
    const unsigned used = (units - 1u < max_units - 1u) ? units : max_units;

    // Pointer and enable state of texture coordinates belong to the active client unit, so each
    // unit is selected before it is set up.
    for (unsigned u = used; u-- > 0;) {
        glClientActiveTexture(GL_TEXTURE0 + u);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, t);
    }
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    for (unsigned u = used; u-- > 0;) {
        glClientActiveTexture(GL_TEXTURE0 + u);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
}

void draw_circle_with_center_point(float radius, int segments)
{
    // Copies the recorded colour without asking GL, so the caller has to set it through glcolor.
    // The black centre replaces it before the ring is drawn.
    glcolor current;
    current.read_current();
    glautorestorer smooth(GL_POINT_SMOOTH, 1);

    const float origin[2] = {0, 0};
    glVertexPointer(2, GL_FLOAT, 0, origin);
    glPointSize(5);
    glDrawArrays(GL_POINTS, 0, 1);
    glPointSize(3);
    black.set_color();
    glDrawArrays(GL_POINTS, 0, 1);

    current.set_color();
    if (segments > 0) {
        std::vector<float> ring(size_t(segments) * 2);
        for (int i = 0; i < segments; ++i) {
            // Starts at the top and runs clockwise: four segments give (0, r), (r, 0), (0, -r),
            // (-r, 0).
            const double a = 2.0 * M_PI * double(i) / double(segments);
            ring[2 * size_t(i)] = float(radius * std::sin(a));
            ring[2 * size_t(i) + 1] = float(radius * std::cos(a));
        }
        glLineWidth(3);
        glVertexPointer(2, GL_FLOAT, 0, ring.data());
        glDrawArrays(GL_LINE_LOOP, 0, segments);
        glLineWidth(1);
    }
}

void draw_aspect_corrected_result_inside_extents(GLuint texture, wxSize size, BBOX extents, uchar outline,
                                                 std::function<void()> callback)
{
    BBOX box(0, 0, float(size.GetWidth()), float(size.GetHeight()));
    // The fit keeps the corner at (0, 0), which center_to() relies on. A 1920 x 1080 texture in
    // extents (0,0,400,400) becomes 400 x 225, then (0, 87.5, 400, 312.5).
    box.fit_inside_keep_aspect(extents);
    box.center_to(extents.get_center());

    glmodelmatrixpusher pusher(t_matrixpushertype::identity_keep_z);
    translate_scale_pixelsize(wxRealPoint(box.x1, box.y1), wxRealPoint(box.x2 - box.x1, box.y2 - box.y1),
                              BBOX(0, 0, 1, 1));
    if (callback)
        callback();
    draw_textured_outlined_rect(BBOX(0, 0, 1, 1), BBOX(0, 0, 1, 1), texture, outline, white, grey);
}

void draw_3D_base_grid(int size, glcolor color)
{
    if (size < 0)
        return;
    const float h = float(size) / 2.0f;
    std::vector<float> v;
    // Each step adds a line along z and one along x, four vertices. Size 4 steps t from -2 to 2: c
    // is 8, vertices 8 to 11 are the axes and 12 to 19 the rest. The size has to be even for t to
    // meet 0.
    for (float t = -h; t <= h; t += 1.0f) {
        const float line[12] = {t, 0, h, t, 0, -h, h, 0, t, -h, 0, t};
        v.insert(v.end(), line, line + 12);
    }
    // Vertices before t = 0; the four of t = 0 are the axes, then c more.
    const int c = int(4.0f * h);
    glVertexPointer(3, GL_FLOAT, 0, v.data());
    color.set_color();
    glDrawArrays(GL_LINES, 0, c);
    glDrawArrays(GL_LINES, c + 4, c);
    glLineWidth(2);
    green.set_color();
    glDrawArrays(GL_LINES, c, 2);
    darkred.set_color();
    glDrawArrays(GL_LINES, c + 2, 2);
    glLineWidth(1);
}

void draw_3D_base_grid_checkertexture(wxRealPoint size)
{
    // A 2 x 2 texture with repeat: one cell per unit.
    // Without a pool there is no chessboard, and texture 0 would draw a plain quad.
    const GLuint chessboard = kvl_texturepool::chessboard();
    if (chessboard == 0)
        return;
    // The texture is two cells wide, so half the size is its extent: 10 units repeat it 5 times.
    const float hx = float(size.x / 2), hy = float(size.y / 2);
    draw_textured_rect(BBOX(-hx, -hy, hx, hy), wxRealPoint(size.x / 2, size.y / 2), chessboard);
}

void draw_3D_base_grid_rulers(wxRealPoint size)
{
    const double h = size.x / 2;
    glautorestorer depth(GL_DEPTH_TEST, 0);
    glautorestorer smooth(GL_LINE_SMOOTH, 1);

    float ruler[60];
    for (int i = 0; i < 10; ++i) {
        const float y = float(i) * 0.1f;
        const float half = i == 0 ? 0.4f : (i == 5 ? 0.3f : 0.2f);
        const float seg[6] = {-half, y, 0, half, y, 0};
        for (int k = 0; k < 6; ++k)
            ruler[6 * i + k] = seg[k];
    }

    glmodelmatrixpusher outer(t_matrixpushertype::keep);
    for (int side = 0; side < 4; ++side) {
        {
            glmodelmatrixpusher inner(t_matrixpushertype::keep);
            // Moves before drawing, so the first ruler starts at 1: size.x = 10 gives h = 5 and
            // rulers at 1 to 4. The inner pusher's scope closes before the rotation, so each
            // direction starts from the centre.
            for (int a = 1; h > a; ++a) {
                kvl_glTranslated(0, 1, 0);
                glVertexPointer(3, GL_FLOAT, 0, ruler);
                glDrawArrays(GL_LINES, 0, 20);
            }
        }
        kvl_glRotated(90, 0, 0, 1);
    }
}

void draw_frustum(float fovy_deg, float aspect, float znear, float zfar, glcolor line, glcolor fill,
                  uchar fill_far, uchar fill_near)
{
    // The tangent of half the angle times a distance is the half height there: 90 degrees, aspect
    // 2 and znear 1 give hn = 1 and wn = 2.
    const float t = std::tan(float(double(fovy_deg * 0.5f) * 0.01745329));
    const float hn = t * znear, wn = hn * aspect;
    const float hf = t * zfar, wf = hf * aspect;
    const float v[27] = {0,  0,  0,     wn,  hn, -znear, -wn, hn,  -znear, -wn, -hn, -znear, wn, -hn, -znear,
                         wf, hf, -zfar, -wf, hf, -zfar,  -wf, -hf, -zfar,  wf,  -hf, -zfar};
    // Indices into v: 1 to 4 are the near corners, 5 to 8 the far ones in the same order, so each
    // side joins i and i + 4.
    static const GLubyte sides[8] = {1, 5, 2, 6, 3, 7, 4, 8};
    static const GLubyte far_rect[4] = {5, 6, 7, 8};
    static const GLubyte near_rect[4] = {1, 2, 3, 4};

    glVertexPointer(3, GL_FLOAT, 0, v);
    line.set_color();
    glDrawElements(GL_LINES, 8, GL_UNSIGNED_BYTE, sides);
    glDrawElements(GL_LINE_LOOP, 4, GL_UNSIGNED_BYTE, far_rect);
    glDrawElements(GL_LINE_LOOP, 4, GL_UNSIGNED_BYTE, near_rect);
    fill.set_color();
    if (fill_far)
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_BYTE, far_rect);
    if (fill_near)
        glDrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_BYTE, near_rect);
}

// Inverts the usual OpenGL projection with a finite far plane, where m[5] is 1 / tan(fovy / 2).
// Near 1 and far 3 give m[10] = -2 and m[14] = -3, so k = -3 / -1 = 3, znear = -2 * -3 / 6 = 1 and
// zfar = 3. draw_frustum() takes degrees, so convert fovy first.
void gl_get_camera_parameter_from_perspective_matrix(float& fovy, float& aspect, float& znear, float& zfar,
                                                     float* m)
{
    aspect = m[5] / m[0];
    fovy = 2.0f * std::atan(1.0f / m[5]);
    const float k = (m[10] - 1.0f) / (m[10] + 1.0f); // far / near
    znear = (1.0f - k) * m[14] / (2.0f * k);
    zfar = znear * k;
}

void reset_current_3D_view_set_handler(std::function<void()> handler)
{
    // Kept until replaced, so whatever the handler captures by reference has to live until it is
    // unset.
    g_reset_view_handler = std::move(handler);
}

void reset_current_3D_view_unset_handler()
{
    g_reset_view_handler = view_unset_handler_callback;
}

void reset_current_3D_view()
{
    // Empty until a handler is first set, and calling an empty std::function throws.
    if (g_reset_view_handler)
        g_reset_view_handler();
}
