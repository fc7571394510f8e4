// Fuzz target of the OBJ reader (kvl_obj_mesh): the input is the bytes of an
// OBJ file. Whatever it holds, a mesh that is given has finite numbers, every
// index names a vertex of its shape, the arrays line up, the counts stay
// within what a pick can name, and its vertex ids are sorted and distinct.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kvl_fuzz_support.h"
#include "mapping/kvl_obj_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kvl_obj_mesh mesh;
    kvl_obj_report report;
    const bool ok = kvl_parse_obj_mesh(bytes, mesh, report);
    if (!ok) {
        kvl_fuzz::expect(!report.refused.empty(), "a refused file gave no reason");
        kvl_fuzz::expect(mesh.positions.empty() && mesh.indices.empty(), "a refused file left a mesh");
        return 0;
    }
    kvl_fuzz::expect(mesh.triangle_count() > 0 && mesh.indices.size() % 3 == 0, "a mesh without whole triangles");
    kvl_fuzz::expect(mesh.normals.empty() || mesh.normals.size() == mesh.positions.size(),
                     "the normals do not line up with the positions");
    kvl_fuzz::expect(mesh.texcoords.empty() || mesh.texcoords.size() / 2 == mesh.positions.size() / 3,
                     "the texture coordinates do not line up with the positions");
    for (float f : mesh.positions)
        kvl_fuzz::expect(std::isfinite(f), "a position is not finite");
    size_t indices = 0;
    for (const kvl_obj_shape_range& s : mesh.shapes) {
        kvl_fuzz::expect(s.first_index == indices, "shapes leave gaps in the indices");
        kvl_fuzz::expect(size_t(s.first_vertex) + s.vertex_count <= mesh.vertex_count(), "a shape runs past the vertices");
        kvl_fuzz::expect(s.index_count / 3 <= kvl_pick_max_items, "more facets than a pick can name");
        for (uint32_t k = 0; k < s.index_count; ++k)
            kvl_fuzz::expect(mesh.indices[s.first_index + k] < s.vertex_count, "an index names no vertex of its shape");
        indices += s.index_count;
    }
    kvl_fuzz::expect(indices == mesh.indices.size(), "indices outside every shape");
    const std::vector<kvl_vertex3D> u = kvl_unique_vertices(mesh.distinct_positions);
    for (size_t i = 1; i < u.size(); ++i)
        kvl_fuzz::expect(u[i - 1] < u[i] && !(u[i - 1] == u[i]), "vertex ids not sorted and distinct");
    // The short list names the same vertex ids as every vertex's position would.
    const std::vector<kvl_vertex3D> all = kvl_unique_vertices(mesh.positions);
    kvl_fuzz::expect(all.size() == u.size(), "the distinct positions give other vertex ids");
    for (size_t i = 0; i < u.size() && i < all.size(); ++i)
        kvl_fuzz::expect(all[i].x == u[i].x && all[i].y == u[i].y && all[i].z == u[i].z,
                         "the distinct positions give other vertex ids");
    return 0;
}
