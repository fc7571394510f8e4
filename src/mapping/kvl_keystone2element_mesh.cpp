// The element's mesh: a Bezier surface through the pivot grid (the tensor
// product of the Bezier curves the spline interpolator's type 0 gives)
// sampled at (P + 1) x (P + 1) vertices, uploaded as static buffers, drawn in
// one call. A grid that is a plane in all its values (a rectangle or
// parallelogram with even texture coordinates and colours, what a panorama
// is made of) is that plane at every sample: it is drawn as the two triangles
// through its corners, which costs a software renderer far less than P x P
// cells and shows the same pixels.
#include <array>
#include <cmath>
#include <vector>

#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "utils/kvl_glstate.h"

namespace {

constexpr unsigned floats_per_vertex = kvl_keystone2element::mesh_vertex_floats;
constexpr unsigned position_offset = 0;
constexpr unsigned color_offset = 2;
constexpr unsigned texcoord_offset = 6;
constexpr GLsizei vertex_bytes = floats_per_vertex * sizeof(float);
// How far a control point may lie off the plane of the grid's corners and
// the grid still count as flat: far below a pixel, a texel or a colour step.
constexpr double flat_tolerance = 1e-6;
constexpr GLsizei corner_index_count = 6;

// The four corners of a grid of w x w vertices, as vertex numbers: first,
// end of the first column, start of the last, last.
std::array<unsigned, 4> grid_corners(unsigned w)
{
    const unsigned last = w * w - 1;
    return {0u, w - 1, last - (w - 1), last};
}
// The two triangles through the four corners, as their places in that order.
constexpr std::array<unsigned, corner_index_count> corner_triangles = {0, 1, 2, 1, 3, 2};

// The two triangles through the corners of a grid of w x w vertices.
std::array<unsigned, corner_index_count> corner_indices(unsigned w)
{
    const auto corner = grid_corners(w);
    std::array<unsigned, corner_index_count> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = corner[corner_triangles[i]];
    return out;
}

// Whether the n x n control points (three values each, column c and row r at
// c * n + r) are the affine image of the regular grid that their corners
// (0, 0), (n - 1, 0) and (0, n - 1) give.
bool affine_grid(const std::vector<double>& points, int n)
{
    if (n < 2)
        return false;
    const double* o = &points[0];
    const double* along_c = &points[size_t(n - 1) * size_t(n) * 3];
    const double* along_r = &points[size_t(n - 1) * 3];
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            const double fc = double(c) / double(n - 1), fr = double(r) / double(n - 1);
            const double* pt = &points[(size_t(c) * size_t(n) + size_t(r)) * 3];
            for (int k = 0; k < 3; ++k) {
                const double want = o[k] + fc * (along_c[k] - o[k]) + fr * (along_r[k] - o[k]);
                if (!(std::fabs(pt[k] - want) <= flat_tolerance))
                    return false;
            }
        }
    return true;
}

} // namespace

namespace {

// Bernstein weights C(n - 1, i) t^i (1 - t)^(n - 1 - i) of the n control
// points for t = k / p, k = 0 .. p: the Bezier curve that uses all points as
// control points, as the spline interpolator's type 0 evaluates it, worked
// out once per rebuild instead of once per curve and sample.
std::vector<double> bezier_weights(int n, int p)
{
    std::vector<double> binomial(size_t(n), 1.0);
    for (int i = 1; i < n; ++i)
        binomial[size_t(i)] = binomial[size_t(i - 1)] * double(n - i) / double(i);
    std::vector<double> w(size_t(p + 1) * size_t(n));
    for (int k = 0; k <= p; ++k) {
        const double t = double(k) / double(p);
        for (int i = 0; i < n; ++i)
            w[size_t(k) * size_t(n) + size_t(i)] =
                binomial[size_t(i)] * std::pow(t, i) * std::pow(1.0 - t, n - 1 - i);
    }
    return w;
}

} // namespace

bool kvl_keystone2element::spline_interpolate(std::vector<float>& data, t_attribtype which, unsigned offset,
                                              unsigned stride)
{
    const int n = inumpivots;
    const int p = iprecision;
    if (n < 1 || int(pivots.size()) < n * n || p < 1)
        return false;
    const bool even_uv = get_uses_helper_texture() && !use_element_uv;
    const float base_u = base_pivot_uv.translation_x;
    const float base_v = base_pivot_uv.translation_y;

    // The control points, three values each, column c and row r at c * n + r.
    std::vector<double> points(size_t(n) * size_t(n) * 3);
    for (int i = 0; i < n * n; ++i) {
        const kvl_keystone2pivot& pv = *pivots[size_t(i)];
        double* pt = &points[size_t(i) * 3];
        switch (which) {
        case attrib_position:
            pt[0] = pv.translation_x;
            pt[1] = pv.translation_y;
            pt[2] = 0;
            break;
        case attrib_texcoord:
            if (even_uv) {
                pt[0] = float(pv.uv_normalized.x);
                pt[1] = float(pv.uv_normalized.y);
            } else {
                pt[0] = float(pv.get_uv_u()) + base_u;
                pt[1] = float(pv.get_uv_v()) + base_v;
            }
            pt[2] = 0;
            break;
        case attrib_color:
            pt[0] = pv.color.r;
            pt[1] = pv.color.g;
            pt[2] = pv.color.b;
            break;
        }
    }
    const bool flat = affine_grid(points, n);
    const std::vector<double> weight = bezier_weights(n, p);
    // Each column's curve along the rows at t = k / p, then the curve through
    // those n points along the columns at j / p.
    std::vector<double> column_points(size_t(n) * 3);
    for (int k = 0; k <= p; ++k) {
        const double* wk = &weight[size_t(k) * size_t(n)];
        for (int c = 0; c < n; ++c) {
            double* out = &column_points[size_t(c) * 3];
            out[0] = out[1] = out[2] = 0;
            for (int r = 0; r < n; ++r) {
                const double* pt = &points[(size_t(c) * size_t(n) + size_t(r)) * 3];
                out[0] += wk[r] * pt[0];
                out[1] += wk[r] * pt[1];
                out[2] += wk[r] * pt[2];
            }
        }
        for (int j = 0; j <= p; ++j) {
            const double* wj = &weight[size_t(j) * size_t(n)];
            double v[3] = {0, 0, 0};
            for (int c = 0; c < n; ++c) {
                v[0] += wj[c] * column_points[size_t(c) * 3];
                v[1] += wj[c] * column_points[size_t(c) * 3 + 1];
                v[2] += wj[c] * column_points[size_t(c) * 3 + 2];
            }
            float* out = &data[(size_t(k) * size_t(p + 1) + size_t(j)) * stride + offset];
            out[0] = float(v[0]);
            out[1] = float(v[1]);
            if (which == attrib_color) {
                out[2] = float(v[2]);
                out[3] = 1;
            }
        }
    }
    return flat;
}

void kvl_keystone2element::create_indices(std::vector<unsigned int>& indices) const
{
    const unsigned p = unsigned(iprecision);
    const unsigned w = p + 1;
    const size_t start = indices.size();
    indices.resize(start + size_t(p) * p * 6);
    unsigned int* out = indices.data() + start;
    for (unsigned i = 0; i < p; ++i)
        for (unsigned k = 0; k < p; ++k, out += 6) {
            const unsigned a = i * w + k;
            out[0] = a;
            out[1] = a + 1;
            out[2] = a + w;
            out[3] = a + 1;
            out[4] = a + w + 1;
            out[5] = a + w;
        }
}

void kvl_keystone2element::update_mesh_vbo()
{
    iprecision = clamp_count(iprecision, min_precision, max_precision, "precision");
    fit_box_to_pivots();
    mesh_dirty = false;

    const size_t vertices = size_t(iprecision + 1) * size_t(iprecision + 1);
    std::vector<float>& data = mesh_scratch;
    data.assign(vertices * floats_per_vertex, 0.0f);
    // All three evaluated: each fills its part of every vertex.
    const bool flat_position = spline_interpolate(data, attrib_position, position_offset, floats_per_vertex);
    const bool flat_color = spline_interpolate(data, attrib_color, color_offset, floats_per_vertex);
    const bool flat_texcoord = spline_interpolate(data, attrib_texcoord, texcoord_offset, floats_per_vertex);
    // The other kinds draw through programs of their own, which may do more
    // with a vertex than interpolate it.
    const bool corners_only = element_type == kind_element && flat_position && flat_color && flat_texcoord;
    if (corners_only) {
        const auto corner = grid_corners(unsigned(iprecision) + 1);
        for (size_t i = 0; i < corner.size(); ++i)
            std::copy_n(&data[size_t(corner[i]) * floats_per_vertex], floats_per_vertex,
                        &corner_vertices[i * floats_per_vertex]);
    }

    if (!mesh_vbo)
        glGenBuffers(1, &mesh_vbo);
    if (!mesh_ibo) {
        glGenBuffers(1, &mesh_ibo);
        index_precision = -1;
    }
    if (!mesh_vao)
        glGenVertexArrays(1, &mesh_vao);

    const GLsizeiptr data_bytes = GLsizeiptr(data.size() * sizeof(float));
    glBindBuffer(GL_ARRAY_BUFFER, mesh_vbo);
    glBufferData(GL_ARRAY_BUFFER, data_bytes, nullptr, GL_STATIC_DRAW);
    glBufferData(GL_ARRAY_BUFFER, data_bytes, data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Moving a pivot leaves the triangles as they are: only a new precision
    // fills and uploads them again.
    if (index_precision != iprecision) {
        std::vector<unsigned int> indices;
        create_indices(indices);
        // Behind the cells: the two triangles through the corner vertices.
        const auto corners = corner_indices(unsigned(iprecision) + 1);
        indices.insert(indices.end(), corners.begin(), corners.end());
        const GLsizeiptr index_bytes = GLsizeiptr(indices.size() * sizeof(unsigned int));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh_ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, index_bytes, nullptr, GL_STATIC_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, index_bytes, indices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        index_precision = iprecision;
    }

    glBindVertexArray(mesh_vao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh_vbo);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, vertex_bytes,
                    reinterpret_cast<const void*>(position_offset * sizeof(float)));
    glColorPointer(4, GL_FLOAT, vertex_bytes, reinterpret_cast<const void*>(color_offset * sizeof(float)));
    glTexCoordPointer(2, GL_FLOAT, vertex_bytes,
                      reinterpret_cast<const void*>(texcoord_offset * sizeof(float)));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    mesh_precision = iprecision;
    const GLsizei cell_indices = GLsizei(iprecision) * iprecision * 6;
    draw_index_count = corners_only ? corner_index_count : cell_indices;
    draw_index_first = corners_only ? size_t(cell_indices) : 0;
}

void kvl_keystone2element::draw()
{
    prepare_mesh();
    draw_vao();
}

void kvl_keystone2element::prefetch_pass_fields() const
{
    __builtin_prefetch(this);
    __builtin_prefetch(&iprecision);
    __builtin_prefetch(&translation_x);
    __builtin_prefetch(&helper_texture);
    __builtin_prefetch(&helper_texture_size);
    __builtin_prefetch(&element_type);
    __builtin_prefetch(&video_track_number);
    __builtin_prefetch(&mesh_dirty);
    __builtin_prefetch(&mesh_vao);
    __builtin_prefetch(&draw_index_first);
    for (size_t i = 0; i < corner_vertices.size(); i += 16)
        __builtin_prefetch(&corner_vertices[i]);
}

void kvl_keystone2element::prefetch_pass_strings() const
{
    __builtin_prefetch(helper_texture.wx_str());
}

void kvl_keystone2element::prefetch_ahead(const std::vector<kvl_wptr<kvl_keystone2element>>& list, size_t i)
{
    // Far enough ahead to cover a miss, near enough to stay in the cache.
    constexpr size_t fields_ahead = 8, strings_ahead = 4;
    if (i + fields_ahead < list.size())
        if (const kvl_keystone2element* e = list[i + fields_ahead].get())
            e->prefetch_pass_fields();
    if (i + strings_ahead < list.size())
        if (const kvl_keystone2element* e = list[i + strings_ahead].get())
            e->prefetch_pass_strings();
}

void kvl_keystone2element::prepare_mesh()
{
    // Also a precision restored by undo: the drawn count must match the buffers.
    if (mesh_dirty || mesh_precision != iprecision || !mesh_vao)
        update_mesh_vbo();
}

bool kvl_keystone2element::append_corner_triangles(std::vector<float>& out, float z) const
{
    if (!mesh_vao || mesh_precision < 1 || !draws_corners_only())
        return false;
    const float dx = float(translation_x), dy = float(translation_y);
    const size_t start = out.size();
    out.resize(start + corner_index_count * corner_vertex_floats);
    float* o = out.data() + start;
    for (const unsigned c : corner_triangles) {
        const float* v = &corner_vertices[c * floats_per_vertex];
        o[0] = v[position_offset] + dx;
        o[1] = v[position_offset + 1] + dy;
        o[2] = z;
        std::copy_n(v + color_offset, 4, o + 3);
        std::copy_n(v + texcoord_offset, 2, o + 7);
        o += corner_vertex_floats;
    }
    return true;
}

void kvl_keystone2element::draw_vao() const
{
    if (!mesh_vao || mesh_precision < 1)
        return;
    glmodelmatrixpusher keep;
    kvl_glTranslated(translation_x, translation_y, 0);
    glBindVertexArray(mesh_vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh_ibo);
    glDrawElements(GL_TRIANGLES, draw_index_count, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(draw_index_first * sizeof(unsigned int)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    // The colour array left GL's current colour undefined.
    glcolor::invalidate_lastcolor();
}
