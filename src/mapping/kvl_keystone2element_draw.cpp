// The element's side of the keystone editor's drawing. In the Mapping View:
// its content warped over the pivot grid, grid lines, outline, pivots and the
// name button with its leader line; in the UV view: the texture area it uses
// as a translucent patch with its outline. The curved surface is the Bezier
// patch over the pivot grid (the same surface as the output mesh), evaluated
// by GL's evaluators every frame from point arrays on the stack; its grid
// lines are the lines of the map GL holds, evaluated here.
#include <algorithm>
#include <array>
#include <cfloat>
#include <vector>

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

constexpr int max_points = kvl_keystone2element::max_pivots * kvl_keystone2element::max_pivots;
using point_array = std::array<float, size_t(max_points) * 3>;
constexpr float pivot_layer_lift = 0.05f;
constexpr float name_button_unit_pixels = 100;
const glcolor selected_outline{1, 161.0f / 255.0f, 0, 1};
const glcolor grid_grey{0.55f, 0.55f, 0.55f, 1};
const glcolor uv_patch_red{1, 0, 0, 0.4f};
const glcolor no_fill{0, 0, 0, 0};
const glcolor name_button_fill{0.1f, 0.1f, 0.1f, 0.9f};

// The grid the evaluators can take: N held to the fixed arrays' limit, and a
// pivot list that really holds N x N live entries; 0 when it does not.
int usable_grid(const kvl_keystone2element& e)
{
    const int n = e.inumpivots;
    if (n < kvl_keystone2element::min_pivots || n > kvl_keystone2element::max_pivots)
        return 0;
    if (int(e.pivots.size()) < n * n)
        return 0;
    for (int i = 0; i < n * n; ++i)
        if (!e.pivots[size_t(i)])
            return 0;
    return n;
}

int usable_precision(const kvl_keystone2element& e)
{
    return std::clamp(e.iprecision, kvl_keystone2element::min_precision, kvl_keystone2element::max_precision);
}

// Whether n points of 3 floats, `stride` floats apart from `start`, lie in the array.
bool curve_fits(size_t start, int stride, int n)
{
    if (stride < 3 || n < 1)
        return false;
    return start + size_t(n - 1) * size_t(stride) + 3 <= point_array().size();
}

// Bernstein weights of a curve of `order` control points at the p + 1 grid
// steps from 0 to 1 mapped into the domain [t1, t2]: entry step * order + k.
void bernstein_weights(int order, int p, float t1, float t2, std::vector<double>& out)
{
    out.assign(size_t(p + 1) * size_t(order), 0.0);
    double binomial[kvl_keystone2element::max_pivots] = {};
    binomial[0] = 1;
    for (int k = 1; k < order; ++k)
        binomial[k] = binomial[k - 1] * double(order - k) / double(k);
    for (int i = 0; i <= p; ++i) {
        const double t = (double(i) / double(p) - double(t1)) / (double(t2) - double(t1));
        for (int k = 0; k < order; ++k) {
            double w = binomial[k];
            for (int e = 0; e < k; ++e)
                w *= t;
            for (int e = k + 1; e < order; ++e)
                w *= 1 - t;
            out[size_t(i) * size_t(order) + size_t(k)] = w;
        }
    }
}

// The lines glEvalMesh2(GL_LINE, 0, p, 0, p) draws over the current
// GL_MAP2_VERTEX_3 after glMapGrid2f(p, 0, 1, p, 0, 1), in its order: for
// each v a strip along u, then for each u a strip along v. The evaluators
// would work out every grid point twice, once per direction, each a full
// sum over the control points; here each point is worked out once from the
// map read back from GL and both directions go out in one draw. False, with
// nothing drawn, for a map of an order the fixed arrays do not take.
bool draw_grid_lines_of_current_map(int p)
{
    GLint order[2] = {0, 0};
    glGetMapiv(GL_MAP2_VERTEX_3, GL_ORDER, order);
    const int nu = order[0], nv = order[1];
    if (nu < 1 || nv < 1 || nu > kvl_keystone2element::max_pivots || nv > kvl_keystone2element::max_pivots)
        return false;
    GLfloat domain[4] = {0, 1, 0, 1};
    glGetMapfv(GL_MAP2_VERTEX_3, GL_DOMAIN, domain);
    if (!(domain[1] != domain[0]) || !(domain[3] != domain[2]))
        return false;
    point_array control{};
    glGetMapfv(GL_MAP2_VERTEX_3, GL_COEFF, control.data());

    // Main thread only: the buffers are kept between frames.
    static std::vector<double> wu, wv, along_v;
    static std::vector<float> vertices;
    static std::vector<GLint> first;
    static std::vector<GLsizei> count;
    bernstein_weights(nu, p, domain[0], domain[1], wu);
    bernstein_weights(nv, p, domain[2], domain[3], wv);
    const size_t m = size_t(p) + 1, su = size_t(nu), sv = size_t(nv);
    // The control points come back u-major: entry (a * nv + b) for u index a.
    // First the curves along v for each u control row, then across them.
    along_v.assign(m * su * 3, 0.0);
    for (size_t j = 0; j < m; ++j)
        for (size_t a = 0; a < su; ++a)
            for (size_t b = 0; b < sv; ++b) {
                const double w = wv[j * sv + b];
                for (size_t c = 0; c < 3; ++c)
                    along_v[(j * su + a) * 3 + c] += w * double(control[(a * sv + b) * 3 + c]);
            }
    vertices.assign(2 * m * m * 3, 0.0f);
    for (size_t j = 0; j < m; ++j)
        for (size_t i = 0; i < m; ++i) {
            double s[3] = {0, 0, 0};
            for (size_t a = 0; a < su; ++a) {
                const double w = wu[i * su + a];
                for (size_t c = 0; c < 3; ++c)
                    s[c] += w * along_v[(j * su + a) * 3 + c];
            }
            for (size_t c = 0; c < 3; ++c) {
                vertices[(j * m + i) * 3 + c] = float(s[c]);         // strip j along u
                vertices[(m * m + i * m + j) * 3 + c] = float(s[c]); // strip i along v
            }
        }
    first.resize(2 * m);
    count.assign(2 * m, GLsizei(m));
    for (size_t k = 0; k < 2 * m; ++k)
        first[k] = GLint(k * m);
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glMultiDrawArrays(GL_LINE_STRIP, first.data(), count.data(), GLsizei(2 * m));
    return true;
}

} // namespace

void kvl_keystone2element::fit_box_to_pivots()
{
    BBOX bounds(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const auto& h : pivots) {
        const kvl_keystone2pivot* pv = h.get();
        if (!pv)
            continue;
        bounds.x1 = std::min(bounds.x1, pv->translation_x);
        bounds.y1 = std::min(bounds.y1, pv->translation_y);
        bounds.x2 = std::max(bounds.x2, pv->translation_x);
        bounds.y2 = std::max(bounds.y2, pv->translation_y);
    }
    box = bounds;
}

void kvl_keystone2element::set_outline_color()
{
    (is_selected() ? selected_outline : grid_grey).set_color();
}

void kvl_keystone2element::read_and_map_vertices(unsigned char opacity, unsigned char uv)
{
    const int n = usable_grid(*this);
    if (!n)
        return;
    const int p = usable_precision(*this);
    const float dx = uv ? 0.0f : base_pivot_uv.translation_x;
    const float dy = uv ? 0.0f : base_pivot_uv.translation_y;
    const bool even_uv = get_uses_helper_texture() && !use_element_uv;
    const bool editor_alpha = opacity && (element_type == kind_element || element_type == kind_bitmask);

    point_array points{};
    std::array<float, size_t(max_points) * 2> texcoords{};
    std::array<float, size_t(max_points) * 4> colors{};
    for (int i = 0; i < n * n; ++i) {
        const kvl_keystone2pivot& pv = *pivots[size_t(i)];
        const size_t k = size_t(i);
        if (uv) {
            points.at(k * 3) = float(pv.get_uv_u());
            points.at(k * 3 + 1) = float(pv.get_uv_v());
        } else {
            points.at(k * 3) = pv.translation_x;
            points.at(k * 3 + 1) = pv.translation_y;
        }
        points.at(k * 3 + 2) = 0;
        if (even_uv) {
            texcoords.at(k * 2) = float(pv.uv_normalized.x);
            texcoords.at(k * 2 + 1) = float(pv.uv_normalized.y);
        } else {
            texcoords.at(k * 2) = float(pv.get_uv_u()) + dx;
            texcoords.at(k * 2 + 1) = float(pv.get_uv_v()) + dy;
        }
        colors.at(k * 4) = pv.color.r;
        colors.at(k * 4 + 1) = pv.color.g;
        colors.at(k * 4 + 2) = pv.color.b;
        colors.at(k * 4 + 3) = editor_alpha ? fopacity : pv.color.a;
    }
    // The first parameter runs along the rows of a column, the second across
    // the columns (list index c * N + r).
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, n, 0, 1, 3 * n, n, points.data());
    glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 2, n, 0, 1, 2 * n, n, texcoords.data());
    glMap2f(GL_MAP2_COLOR_4, 0, 1, 4, n, 0, 1, 4 * n, n, colors.data());
    glMapGrid2f(p, 0, 1, p, 0, 1);
}

void kvl_keystone2element::render_textures()
{
    // The maps are this element's only when its grid could be loaded.
    if (!usable_grid(*this))
        return;
    const int p = usable_precision(*this);
    glautorestorer multisample(GL_MULTISAMPLE, 1);
    glautorestorer colors(GL_MAP2_COLOR_4, 1);
    glEvalMesh2(GL_FILL, 0, p, 0, p);
}

void kvl_keystone2element::render_inner_mesh()
{
    if (construction_mode <= mode_lock || element_type == kind_bitmask || !usable_grid(*this))
        return;
    const int p = usable_precision(*this);
    glautorestorer smooth(GL_LINE_SMOOTH, 1);
    grid_grey.set_color();
    glMapGrid2f(p, 0, 1, p, 0, 1);
    // Without a vertex map the evaluators draw nothing; a map the arrays
    // cannot take is left to them.
    if (glIsEnabled(GL_MAP2_VERTEX_3) && !draw_grid_lines_of_current_map(p))
        glEvalMesh2(GL_LINE, 0, p, 0, p);
}

void kvl_keystone2element::render_outline_line(const float* points, int stride)
{
    const int n = usable_grid(*this);
    if (!n || !points || stride < 3)
        return;
    const int p = usable_precision(*this);
    glMap1f(GL_MAP1_VERTEX_3, 0, 1, stride, n, points);
    glMapGrid1f(p, 0, 1);
    glEvalMesh1(GL_LINE, 0, p);
}

void kvl_keystone2element::render_element_outline(unsigned char uv)
{
    const int n = usable_grid(*this);
    if (!n)
        return;
    point_array points{};
    for (int i = 0; i < n * n; ++i) {
        const kvl_keystone2pivot& pv = *pivots[size_t(i)];
        const size_t k = size_t(i) * 3;
        points.at(k) = uv ? float(pv.get_uv_u()) : pv.translation_x;
        points.at(k + 1) = uv ? float(pv.get_uv_v()) : pv.translation_y;
        points.at(k + 2) = 0;
    }
    set_outline_color();
    glautorestorer smooth(GL_LINE_SMOOTH, 1);
    glautorestorer map(GL_MAP1_VERTEX_3, 1);
    // The exact borders of the surface: the first and last column, the first
    // and last row.
    const size_t nn = size_t(n);
    const struct {
        size_t start;
        int stride;
    } borders[] = {{0, 3}, {nn * (nn - 1) * 3, 3}, {0, 3 * n}, {(nn - 1) * 3, 3 * n}};
    for (const auto& b : borders)
        if (curve_fits(b.start, b.stride, n))
            render_outline_line(&points[b.start], b.stride);
}

void kvl_keystone2element::render()
{
    if (!usable_grid(*this))
        return;
    // Hit tests and the leader line use the box of the grid as drawn now.
    fit_box_to_pivots();
    glmodelmatrixpusher keep;
    zorderhelper z;
    z.lift();
    no_fill.set_color();
    render_base_translated(0);
    {
        // No automatic normals: nothing in the editor is lit, and they cost
        // the evaluators both partial derivatives at every vertex.
        glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
        glautorestorer texcoords(GL_MAP2_TEXTURE_COORD_2, 1);
        glautorestorer texturing(GL_TEXTURE_2D, 1);
        read_and_map_vertices(1, 0);
        render_textures();
    }
    // The surface's scope ends with texturing off (a texture target's
    // restorer switches back to the opposite), so the lines keep their colour.
    {
        glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
        z.lift();
        render_inner_mesh();
        z.lift();
        grid_grey.set_color();
        render_element_outline(0);
    }
    {
        zorderhelper pivot_layer;
        pivot_layer.lift(pivot_layer_lift);
        if (construction_mode == mode_pivot)
            for (int i = 0; i < inumpivots * inumpivots; ++i)
                if (kvl_keystone2pivot* pv = pivots[size_t(i)].get())
                    pv->render();
        pivot_layer.lift();
    }
    z.lift();
    render_namebutton();
}

void kvl_keystone2element::render_uv()
{
    if (!bshow_in_uv || !usable_grid(*this))
        return;
    glmodelmatrixpusher keep;
    zorderhelper z;
    z.lift();
    no_fill.set_color();
    base_pivot_uv.render_base_translated(0);
    z.lift();
    {
        glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
        glautorestorer texcoords(GL_MAP2_TEXTURE_COORD_2, 1);
        read_and_map_vertices(1, 1);
        uv_patch_red.set_color();
        const int p = usable_precision(*this);
        glEvalMesh2(GL_FILL, 0, p, 0, p);
    }
    glautorestorer vertices(GL_MAP2_VERTEX_3, 1);
    z.lift();
    grid_grey.set_color();
    render_element_outline(1);
    if (construction_mode == mode_pivot) {
        zorderhelper pivot_layer;
        pivot_layer.lift(pivot_layer_lift);
        for (const auto& pv : pivots)
            if (pv)
                pv->render_uv();
    }
}

void kvl_keystone2element::render_namebutton()
{
    const int n = usable_grid(*this);
    if (!n)
        return;
    if (construction_mode == mode_lock) {
        const bool over_element = pointer_inside() != 0;
        const bool nobody_active = !(mr && mr->active_widget.get());
        if (!over_element && !base_pivot_name.has_focus() &&
            !(base_pivot_name.pointer_inside() != 0 && nobody_active))
            return;
    }
    glmodelmatrixpusher keep;
    zorderhelper z;
    z.lift(pivot_layer_lift);
    static const float unit = name_button_unit_pixels * gcs();

    name_button_fill.set_color();
    base_pivot_name.scale_bbox_to_pixelsize(wxRealPoint(name_button_width * unit, name_button_height * unit));
    base_pivot_name.render_base_translated(0);
    z.lift();
    grid_grey.set_color();
    base_pivot_name.render_outline();
    const BBOX& b = base_pivot_name.box;
    const BBOX button_extents = base_pivot_name.getExtents().ordered();
    if (tc) {
        glscissorrestorer clip(button_extents);
        glmodelmatrixpusher at_box;
        kvl_glTranslated(b.x1, b.y1, 0);
        tc->render(keystone_element_name, unsigned(kvl_textcache::get_ui_normal_font_size()), button_extents,
                   kvl_textalign_center);
    }

    // The nearest pair of button corner and grid corner; the first found wins a tie.
    const float tx = base_pivot_name.translation_x, ty = base_pivot_name.translation_y;
    const float corners[4][2] = {{b.x1, b.y1}, {b.x1, b.y2}, {b.x2, b.y2}, {b.x2, b.y1}};
    const size_t nn = size_t(n);
    const size_t grid_corners[4] = {0, nn - 1, nn * nn - nn, nn * nn - 1};
    float best = FLT_MAX;
    float from[2] = {0, 0}, to[2] = {0, 0};
    for (const auto& c : corners)
        for (size_t k : grid_corners) {
            const kvl_keystone2pivot& pv = *pivots[k];
            const float ddx = tx + c[0] - pv.translation_x, ddy = ty + c[1] - pv.translation_y;
            const float d = ddx * ddx + ddy * ddy;
            if (d < best) {
                best = d;
                from[0] = c[0], from[1] = c[1];
                to[0] = pv.translation_x - tx, to[1] = pv.translation_y - ty;
            }
        }
    if (button_extents.intersect(getExtents().ordered()))
        return;
    // The name text may have left texturing on.
    disable_state(GL_TEXTURE_2D);
    glautorestorer smooth(GL_LINE_SMOOTH, 1);
    glautorestorer depth(GL_DEPTH_TEST, 0);
    grid_grey.set_color();
    glBegin(GL_LINES);
    glVertex2f(from[0], from[1]);
    glVertex2f(to[0], to[1]);
    glEnd();
}
