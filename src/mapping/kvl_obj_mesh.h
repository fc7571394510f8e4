#pragma once
// The OBJ reader of the 3D mapping: the bytes of a Wavefront OBJ file become a
// triangle mesh ready for upload, without GL. Every shape gets one vertex per
// distinct (position, texture coordinate, normal) triple its faces use, in the
// order of first use, and each polygon becomes the fan (0, k, k+1). Outside
// input: bad faces are dropped and counted, non-finite numbers refuse the
// file, material libraries are never opened, and the counts stay within what
// a 24-bit pick can name. Pure functions of their arguments; any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/kvl_xml.h"

// Largest OBJ file read; a show's object is far below it.
constexpr size_t kvl_obj_max_file_bytes = size_t(256) << 20;
// Largest facet or vertex count: a pick stores index + 1 in 24 bits.
constexpr size_t kvl_pick_max_items = 0xFFFFFF;

// One shape's run in the mesh arrays: its vertices and its indices (which
// count from the shape's first vertex).
struct kvl_obj_shape_range {
    uint32_t first_vertex = 0;
    uint32_t vertex_count = 0;
    uint32_t first_index = 0;
    uint32_t index_count = 0;
};

struct kvl_obj_mesh {
    // Three floats per vertex, all shapes one after another.
    std::vector<float> positions;
    // Either empty or three floats per vertex (zeros where a face has none).
    std::vector<float> normals;
    // Either empty or two floats per vertex (zeros where a face has none).
    std::vector<float> texcoords;
    // Three per triangle, per shape counting from the shape's first vertex.
    std::vector<uint32_t> indices;
    std::vector<kvl_obj_shape_range> shapes;
    // The positions the faces use, each position line once (three floats
    // each): the same set as `positions`, without the copies that texture
    // seams and normals make, so the vertex-id sort has less to do.
    std::vector<float> distinct_positions;

    size_t triangle_count() const { return indices.size() / 3; }
    size_t vertex_count() const { return positions.size() / 3; }
};

// What reading found besides the mesh.
struct kvl_obj_report {
    // The loader's own warnings and errors, as it gave them.
    std::string loader_text;
    // Faces dropped: fewer than three corners or an index that names nothing.
    size_t dropped_faces = 0;
    // Why the file gives no mesh at all (empty when it gives one).
    std::string refused;
};

// Parses OBJ bytes into `mesh` (replaced). False with `report.refused` set
// when the file holds no usable triangle, a number that is not finite, or
// more facets or vertices than a pick can name.
bool kvl_parse_obj_mesh(const std::string& bytes, kvl_obj_mesh& mesh, kvl_obj_report& report);

// The distinct positions of `positions` (three floats each) in vertex-id
// order: sorted by kvl_vertex3D's ordering, neighbours that are == merged
// into the first of their run.
std::vector<kvl_vertex3D> kvl_unique_vertices(const std::vector<float>& positions, size_t stride = 3);
