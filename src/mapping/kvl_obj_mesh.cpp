#include "mapping/kvl_obj_mesh.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Material libraries are not used, and a show's OBJ must not make us open
// other files: every "mtllib" is answered without touching the disk.
class no_material_reader : public tinyobj::MaterialReader {
public:
    bool operator()(const std::string&, std::vector<tinyobj::material_t>*, std::map<std::string, int>*,
                    std::string*, std::string*) override
    {
        return true;
    }
};

bool all_finite(const std::vector<tinyobj::real_t>& v)
{
    return std::all_of(v.begin(), v.end(), [](tinyobj::real_t x) { return std::isfinite(x); });
}

// Index of an optional attribute: -1 for none, the index itself when it names
// an entry, -2 when it names nothing.
int checked_index(int index, size_t count)
{
    if (index == -1)
        return -1;
    if (index < 0 || size_t(index) >= count)
        return -2;
    return index;
}

} // namespace

bool kvl_parse_obj_mesh(const std::string& bytes, kvl_obj_mesh& mesh, kvl_obj_report& report)
{
    mesh = kvl_obj_mesh();
    report = kvl_obj_report();

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    no_material_reader materials_off;
    {
        std::istringstream in(bytes);
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &materials_off, false, false);
    }
    report.loader_text = warn + err;

    if (!all_finite(attrib.vertices) || !all_finite(attrib.normals) || !all_finite(attrib.texcoords)) {
        report.refused = "a coordinate is not a finite number";
        return false;
    }

    const size_t nv = attrib.vertices.size() / 3;
    const size_t nn = attrib.normals.size() / 3;
    const size_t nt = attrib.texcoords.size() / 2;

    // First pass: which faces are sound, and whether any brings normals or
    // texture coordinates (then every vertex gets them, so the arrays line up).
    struct face_ref {
        size_t shape, first, corners;
    };
    std::vector<face_ref> faces;
    bool any_normals = false, any_texcoords = false;
    for (size_t s = 0; s < shapes.size(); ++s) {
        const tinyobj::mesh_t& m = shapes[s].mesh;
        size_t at = 0;
        for (unsigned char corners : m.num_face_vertices) {
            const size_t first = at;
            at += corners;
            if (at > m.indices.size()) {
                // The face list and the indices disagree: nothing after this is sound.
                report.dropped_faces += 1;
                break;
            }
            bool ok = corners >= 3;
            bool has_n = false, has_t = false;
            for (size_t k = first; ok && k < at; ++k) {
                const tinyobj::index_t& ix = m.indices[k];
                ok = ix.vertex_index >= 0 && size_t(ix.vertex_index) < nv;
                const int n = checked_index(ix.normal_index, nn);
                const int t = checked_index(ix.texcoord_index, nt);
                ok = ok && n != -2 && t != -2;
                has_n = has_n || n >= 0;
                has_t = has_t || t >= 0;
            }
            if (!ok) {
                report.dropped_faces += 1;
                continue;
            }
            any_normals = any_normals || has_n;
            any_texcoords = any_texcoords || has_t;
            faces.push_back({s, first, corners});
        }
    }

    // Second pass, shape by shape: one vertex per distinct triple in the order
    // of first use, found through a chain per position index.
    std::vector<int32_t> head(nv, -1);
    std::vector<int32_t> next;
    struct triple {
        int v, t, n;
    };
    std::vector<triple> made;
    size_t f = 0;
    size_t triangles = 0;
    for (size_t s = 0; s < shapes.size(); ++s) {
        kvl_obj_shape_range range;
        range.first_vertex = uint32_t(mesh.vertex_count());
        range.first_index = uint32_t(mesh.indices.size());
        made.clear();
        next.clear();
        std::vector<size_t> touched;
        const tinyobj::mesh_t& m = shapes[s].mesh;
        auto vertex_of = [&](const tinyobj::index_t& ix) -> uint32_t {
            const int v = ix.vertex_index;
            const int t = ix.texcoord_index < 0 ? -1 : ix.texcoord_index;
            const int n = ix.normal_index < 0 ? -1 : ix.normal_index;
            for (int32_t at = head[size_t(v)]; at >= 0; at = next[size_t(at)])
                if (made[size_t(at)].t == t && made[size_t(at)].n == n)
                    return uint32_t(at);
            if (head[size_t(v)] < 0)
                touched.push_back(size_t(v));
            const int32_t id = int32_t(made.size());
            made.push_back({v, t, n});
            next.push_back(head[size_t(v)]);
            head[size_t(v)] = id;
            return uint32_t(id);
        };
        for (; f < faces.size() && faces[f].shape == s; ++f) {
            const face_ref& face = faces[f];
            const uint32_t a = vertex_of(m.indices[face.first]);
            uint32_t b = vertex_of(m.indices[face.first + 1]);
            for (size_t k = 2; k < face.corners; ++k) {
                const uint32_t c = vertex_of(m.indices[face.first + k]);
                mesh.indices.insert(mesh.indices.end(), {a, b, c});
                b = c;
            }
            triangles += face.corners - 2;
        }
        for (size_t v : touched)
            head[v] = -1;
        if (mesh.indices.size() == range.first_index)
            continue;
        range.vertex_count = uint32_t(made.size());
        range.index_count = uint32_t(mesh.indices.size() - range.first_index);
        if (range.index_count / 3 > kvl_pick_max_items || mesh.vertex_count() + made.size() > kvl_pick_max_items) {
            mesh = kvl_obj_mesh();
            report.refused = "more facets or vertices than a pick can name";
            return false;
        }
        for (const triple& tr : made) {
            const float* p = &attrib.vertices[size_t(tr.v) * 3];
            mesh.positions.insert(mesh.positions.end(), p, p + 3);
            if (any_normals) {
                if (tr.n >= 0) {
                    const float* q = &attrib.normals[size_t(tr.n) * 3];
                    mesh.normals.insert(mesh.normals.end(), q, q + 3);
                } else {
                    mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 0.0f});
                }
            }
            if (any_texcoords) {
                if (tr.t >= 0) {
                    const float* q = &attrib.texcoords[size_t(tr.t) * 2];
                    mesh.texcoords.insert(mesh.texcoords.end(), q, q + 2);
                } else {
                    mesh.texcoords.insert(mesh.texcoords.end(), {0.0f, 0.0f});
                }
            }
        }
        mesh.shapes.push_back(range);
    }

    if (triangles == 0) {
        mesh = kvl_obj_mesh();
        report.refused = "no triangles";
        return false;
    }
    return true;
}

std::vector<kvl_vertex3D> kvl_unique_vertices(const std::vector<float>& positions, size_t stride)
{
    std::vector<kvl_vertex3D> out;
    if (stride < 2)
        return out;
    out.reserve(positions.size() / stride);
    for (size_t i = 0; i + stride <= positions.size(); i += stride)
        out.push_back({positions[i], positions[i + 1], stride >= 3 ? positions[i + 2] : 0.0f});
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
