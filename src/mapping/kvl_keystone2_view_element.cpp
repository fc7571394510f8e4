// The element's side of the editor's UV view: the Bezier surface over its
// pivot grid evaluated by GL's evaluators (the same surface as the output
// mesh), drawn from the uvs as a translucent patch with its border curves.
#include <algorithm>
#include <array>

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_zorderhelper.h"

namespace {

constexpr int max_points = kvl_keystone2element::max_pivots * kvl_keystone2element::max_pivots;
constexpr float pivot_layer_lift = 0.05f;
const glcolor selected_outline{1, 161.0f / 255.0f, 0, 1};
const glcolor grid_grey{0.55f, 0.55f, 0.55f, 1};
const glcolor uv_patch_red{1, 0, 0, 0.4f};
const glcolor no_fill{0, 0, 0, 0};

// The grid the evaluators can take: N held to the fixed arrays' limit, and a
// pivot list that really holds N x N entries; 0 when it does not.
int usable_grid(const kvl_keystone2element& e)
{
    const int n = e.inumpivots;
    if (n < kvl_keystone2element::min_pivots || n > kvl_keystone2element::max_pivots)
        return 0;
    if (int(e.pivots.size()) < n * n)
        return 0;
    for (const auto& p : e.pivots)
        if (!p)
            return 0;
    return n;
}

int usable_precision(const kvl_keystone2element& e)
{
    return std::clamp(e.iprecision, kvl_keystone2element::min_precision, kvl_keystone2element::max_precision);
}

} // namespace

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

    std::array<float, max_points * 3> points{};
    std::array<float, max_points * 2> texcoords{};
    std::array<float, max_points * 4> colors{};
    for (int i = 0; i < n * n; ++i) {
        const kvl_keystone2pivot& pv = *pivots[size_t(i)];
        const size_t k = size_t(i);
        if (uv) {
            points[k * 3] = float(pv.get_uv_u());
            points[k * 3 + 1] = float(pv.get_uv_v());
        } else {
            points[k * 3] = pv.translation_x;
            points[k * 3 + 1] = pv.translation_y;
        }
        points[k * 3 + 2] = 0;
        if (even_uv) {
            texcoords[k * 2] = float(pv.uv_normalized.x);
            texcoords[k * 2 + 1] = float(pv.uv_normalized.y);
        } else {
            texcoords[k * 2] = float(pv.get_uv_u()) + dx;
            texcoords[k * 2 + 1] = float(pv.get_uv_v()) + dy;
        }
        colors[k * 4] = pv.color.r;
        colors[k * 4 + 1] = pv.color.g;
        colors[k * 4 + 2] = pv.color.b;
        colors[k * 4 + 3] = editor_alpha ? fopacity : pv.color.a;
    }
    // The first parameter runs along the rows of a column, the second across
    // the columns (list index c * N + r).
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, n, 0, 1, 3 * n, n, points.data());
    glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 2, n, 0, 1, 2 * n, n, texcoords.data());
    glMap2f(GL_MAP2_COLOR_4, 0, 1, 4, n, 0, 1, 4 * n, n, colors.data());
    glMapGrid2f(p, 0, 1, p, 0, 1);
}

void kvl_keystone2element::render_outline_line(const float* points, int stride)
{
    const int n = usable_grid(*this);
    if (!n)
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
    std::array<float, max_points * 3> points{};
    for (int i = 0; i < n * n; ++i) {
        const kvl_keystone2pivot& pv = *pivots[size_t(i)];
        const size_t k = size_t(i) * 3;
        points[k] = uv ? float(pv.get_uv_u()) : pv.translation_x;
        points[k + 1] = uv ? float(pv.get_uv_v()) : pv.translation_y;
        points[k + 2] = 0;
    }
    set_outline_color();
    glautorestorer smooth(GL_LINE_SMOOTH, 1);
    glautorestorer map(GL_MAP1_VERTEX_3, 1);
    // The exact borders of the surface: the first and last column, the first
    // and last row.
    render_outline_line(&points[0], 3);
    render_outline_line(&points[size_t(n) * size_t(n - 1) * 3], 3);
    render_outline_line(&points[0], 3 * n);
    render_outline_line(&points[size_t(n - 1) * 3], 3 * n);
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
        glautorestorer normals(GL_AUTO_NORMAL, 1);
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
