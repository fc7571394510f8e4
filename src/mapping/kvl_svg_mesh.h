#pragma once
// The SVG reader of the 3D mapping: the bytes of an SVG drawing become paths
// of cubic segments in pixels (96 dpi; group transforms, the view box, basic
// shapes and arcs taken in), and the closed paths then a flat triangle mesh:
// each outline flattened to a tolerance, moved so that the canvas's bottom
// edge lies on y = 0, scaled so that the drawing's larger side has the given
// length, and cut into triangles. Outside input: the file is bounded in size
// and nesting, numbers must be finite, and an outline has at most
// kvl_svg_max_path_corners corners. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <vector>

#include <wx/string.h>

#include "utils/kvl_triangulate.h"

// Largest SVG file read.
constexpr size_t kvl_svg_max_file_bytes = size_t(32) << 20;
// Most corners of one flattened outline: cutting it into triangles takes time
// that grows with the square of this.
constexpr size_t kvl_svg_max_path_corners = 4096;
// Deepest halving of one cubic segment.
constexpr int kvl_svg_max_flatten_level = 12;
// Flattening tolerance in SVG pixels.
constexpr float kvl_svg_flatten_tolerance = 0.1f;
// Most triangles of one drawing: a facet pick stores index + 1 in 24 bits.
constexpr size_t kvl_svg_max_triangles = 0xFFFFFF;

// A start point followed by cubic segments of three points each.
struct kvl_svg_path {
    std::vector<Vector2d> points;
    bool closed = false;
};

// One drawing element: its paths and their tight bounds (pixels).
struct kvl_svg_shape {
    std::vector<kvl_svg_path> paths;
    float bounds[4] = {0, 0, 0, 0}; // min x, min y, max x, max y
};

struct kvl_svg_image {
    float width = 0;
    float height = 0;
    std::vector<kvl_svg_shape> shapes;
};

// Parses SVG text (root "svg") into `image` (replaced). False with the
// reason in `why` when the text is no SVG document.
bool kvl_parse_svg_image(const std::string& bytes, kvl_svg_image& image, wxString& why);

// Appends p unless it equals the list's last point exactly.
void append_to_vec(std::vector<Vector2d>& list, const Vector2d& p);
// Flattens the cubic p1..p4 into `list` by halving until the middle point
// lies within `tol` of the chord; at the deepest level the end point is
// appended as it is.
void cubic_bezier_to_vec(std::vector<Vector2d>& list, Vector2d p1, Vector2d p2, Vector2d p3, Vector2d p4,
                         float tol, int level);
// Appends a whole path's outline (start point, then every segment). False
// when the outline passed `max_corners`; what was appended stays.
bool drawShape(std::vector<Vector2d>& list, const Vector2d* points, size_t count, float tol,
               size_t max_corners = kvl_svg_max_path_corners);

struct kvl_svg_mesh_report {
    // Log lines, in order, each with its code.
    std::vector<wxString> messages;
};

// The closed paths of `image` as triangle lists in mesh coordinates, one list
// per closed path that gave triangles (three corners each); `max_edge` is
// the length the larger side of the drawing gets.
std::vector<std::vector<Vector2d>> kvl_mesh_svg_image(const kvl_svg_image& image, double max_edge,
                                                      kvl_svg_mesh_report& report);
