#include "mapping/kvl_obj_mesh.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <streambuf>

namespace {

// The bytes as a stream without a copy of them.
class bytes_streambuf : public std::streambuf {
public:
    explicit bytes_streambuf(const std::string& bytes)
    {
        char* p = const_cast<char*>(bytes.data());
        setg(p, p, p + bytes.size());
    }
};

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
        bytes_streambuf view(bytes);
        std::istream in(&view);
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

    // One pass, shape by shape: a face with an index that names nothing is
    // dropped; every other gets one vertex per distinct triple in the order
    // of first use (found through a chain per position index) and its fan.
    // The arrays are filled at the end, once it is known whether any face
    // brought normals or texture coordinates: then every vertex gets them,
    // zeros where its face had none, so that the arrays line up.
    struct triple {
        int v, t, n;
    };
    std::vector<triple> made; // every shape's vertices, one after another
    std::vector<int32_t> head(nv, -1);
    std::vector<int32_t> next;
    std::vector<bool> used(nv, false);
    std::vector<size_t> touched;
    bool any_normals = false, any_texcoords = false;
    size_t triangles = 0;
    size_t index_estimate = 0;
    for (const tinyobj::shape_t& shape : shapes)
        index_estimate += shape.mesh.indices.size() * 3;
    mesh.indices.reserve(index_estimate);
    made.reserve(index_estimate / 3);
    next.reserve(index_estimate / 3);

    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& m = shape.mesh;
        kvl_obj_shape_range range;
        range.first_vertex = uint32_t(made.size());
        range.first_index = uint32_t(mesh.indices.size());
        const int32_t base = int32_t(made.size());
        auto vertex_of = [&](const tinyobj::index_t& ix) -> uint32_t {
            const int v = ix.vertex_index;
            const int t = ix.texcoord_index < 0 ? -1 : ix.texcoord_index;
            const int n = ix.normal_index < 0 ? -1 : ix.normal_index;
            for (int32_t at = head[size_t(v)]; at >= 0; at = next[size_t(at)])
                if (made[size_t(at)].t == t && made[size_t(at)].n == n)
                    return uint32_t(at - base);
            if (head[size_t(v)] < 0) {
                touched.push_back(size_t(v));
                used[size_t(v)] = true;
            }
            const int32_t id = int32_t(made.size());
            made.push_back({v, t, n});
            next.push_back(head[size_t(v)]);
            head[size_t(v)] = id;
            any_normals = any_normals || n >= 0;
            any_texcoords = any_texcoords || t >= 0;
            return uint32_t(id - base);
        };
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
            for (size_t k = first; ok && k < at; ++k) {
                const tinyobj::index_t& ix = m.indices[k];
                ok = ix.vertex_index >= 0 && size_t(ix.vertex_index) < nv &&
                     checked_index(ix.normal_index, nn) != -2 && checked_index(ix.texcoord_index, nt) != -2;
            }
            if (!ok) {
                report.dropped_faces += 1;
                continue;
            }
            const uint32_t a = vertex_of(m.indices[first]);
            uint32_t b = vertex_of(m.indices[first + 1]);
            for (size_t k = first + 2; k < at; ++k) {
                const uint32_t c = vertex_of(m.indices[k]);
                mesh.indices.push_back(a);
                mesh.indices.push_back(b);
                mesh.indices.push_back(c);
                b = c;
            }
            triangles += corners - 2u;
        }
        for (size_t v : touched)
            head[v] = -1;
        touched.clear();
        if (mesh.indices.size() == range.first_index)
            continue;
        range.vertex_count = uint32_t(made.size() - size_t(base));
        range.index_count = uint32_t(mesh.indices.size() - range.first_index);
        if (range.index_count / 3 > kvl_pick_max_items || made.size() > kvl_pick_max_items) {
            mesh = kvl_obj_mesh();
            report.refused = "more facets or vertices than a pick can name";
            return false;
        }
        mesh.shapes.push_back(range);
    }

    const size_t count = made.size();
    mesh.positions.resize(3 * count);
    if (any_normals)
        mesh.normals.assign(3 * count, 0.0f);
    if (any_texcoords)
        mesh.texcoords.assign(2 * count, 0.0f);
    for (size_t i = 0; i < count; ++i) {
        const triple& tr = made[i];
        std::copy_n(&attrib.vertices[size_t(tr.v) * 3], 3, &mesh.positions[3 * i]);
        if (any_normals && tr.n >= 0)
            std::copy_n(&attrib.normals[size_t(tr.n) * 3], 3, &mesh.normals[3 * i]);
        if (any_texcoords && tr.t >= 0)
            std::copy_n(&attrib.texcoords[size_t(tr.t) * 2], 2, &mesh.texcoords[2 * i]);
    }

    if (triangles == 0) {
        mesh = kvl_obj_mesh();
        report.refused = "no triangles";
        return false;
    }
    for (size_t v = 0; v < nv; ++v)
        if (used[v])
            mesh.distinct_positions.insert(mesh.distinct_positions.end(), &attrib.vertices[3 * v],
                                           &attrib.vertices[3 * v] + 3);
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
    // kvl_vertex3D's ordering, inline: for finite coordinates (a mesh holds
    // no others) it is the plain (z, y, x) order, whose comparisons the
    // compiler can keep in registers.
    const bool finite = std::all_of(out.begin(), out.end(), [](const kvl_vertex3D& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    });
    if (finite)
        std::sort(out.begin(), out.end(), [](const kvl_vertex3D& a, const kvl_vertex3D& b) {
            if (a.z != b.z)
                return a.z < b.z;
            if (a.y != b.y)
                return a.y < b.y;
            return a.x < b.x;
        });
    else
        std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
