#pragma once
// Ear clipping of simple polygons (one closed outline, no holes, no
// self-intersections, convex or not) into triangles, for filling drawn masks
// and turning shape outlines into flat meshes.
#include <vector>

// A 2D point of two floats, x then y.
struct Vector2d {
    Vector2d() = default;
    Vector2d(float px, float py) : x(px), y(py) {}
    float x = 0.0f;
    float y = 0.0f;
};

class Triangulate {
public:
    Triangulate() = delete;

    // Appends the triangles of the outline to result (not cleared), three corners
    // each, all counter-clockwise whatever the winding of the outline. The
    // closing edge is implied; a last corner equal to the first is ignored.
    // False when fewer than three corners remain, a corner is not a finite
    // number, or no ear can be found (self-intersecting or degenerate outline);
    // triangles found before such a failure stay in result.
    static bool Process(const std::vector<Vector2d>& contour, std::vector<Vector2d>& result);

    // Signed area, positive for a counter-clockwise outline (x right, y up).
    static float Area(const std::vector<Vector2d>& contour);

    // Whether P lies inside or on an edge of the counter-clockwise triangle ABC.
    static bool InsideTriangle(float ax, float ay, float bx, float by, float cx, float cy, float px,
                               float py);

    // Whether the corners V[u], V[v], V[w] form an ear of the polygon of the n
    // corners of contour listed in V.
    static bool Snip(const std::vector<Vector2d>& contour, int u, int v, int w, int n, int* V);
};
