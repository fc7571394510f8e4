/*
 * Cuts a polygon into triangles by repeatedly finding a corner whose triangle holds no other
 * corner and removing it. Process checks a copy of the outline, uses the sign of Area to list its
 * corner indices counter-clockwise, and then walks that list, while Snip judges three neighbouring
 * entries with InsideTriangle. The corners stay in place; only the index list shrinks.
 */
#include "utils/kvl_triangulate.h"

#include <climits>
#include <cmath>

namespace {

const float ear_epsilon = 1e-10f;

} // namespace

float Triangulate::Area(const std::vector<Vector2d>& contour)
{
    const size_t n = contour.size();
    float a = 0.0f;
    // Starting p at the last corner takes in the closing edge. With no corners n - 1 wraps, but
    // the loop does not run and the area is 0.
    for (size_t p = n - 1, q = 0; q < n; p = q++) {
        a += contour[p].x * contour[q].y - contour[q].x * contour[p].y;
    }
    return a * 0.5f;
}

bool Triangulate::InsideTriangle(float ax, float ay, float bx, float by, float cx, float cy, float px,
                                 float py)
{
    const float c_b = (cx - bx) * (py - by) - (cy - by) * (px - bx);
    const float a_c = (ax - cx) * (py - cy) - (ay - cy) * (px - cx);
    const float b_a = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    return c_b >= 0.0f && a_c >= 0.0f && b_a >= 0.0f;
}

bool Triangulate::Snip(const std::vector<Vector2d>& contour, int u, int v, int w, int n, int* V)
{
    const Vector2d& a = contour[V[u]];
    const Vector2d& b = contour[V[v]];
    const Vector2d& c = contour[V[w]];
    // A reflex or straight corner at B is no ear. Written so that a NaN also
    // fails the test.
    if (!(((b.x - a.x) * (c.y - a.y)) - ((b.y - a.y) * (c.x - a.x)) >= ear_epsilon)) {
        return false;
    }
    for (int p = 0; p < n; ++p) {
        if (p == u || p == v || p == w) {
            continue;
        }
        const Vector2d& q = contour[V[p]];
        if (InsideTriangle(a.x, a.y, b.x, b.y, c.x, c.y, q.x, q.y)) {
            return false;
        }
    }
    return true;
}

bool Triangulate::Process(const std::vector<Vector2d>& contour, std::vector<Vector2d>& result)
{
    std::vector<Vector2d> outline = contour;
    if (!outline.empty() && outline.back().x == outline.front().x && outline.back().y == outline.front().y) {
        outline.pop_back();
    }
    // The upper limit keeps 2 * nv within an int.
    if (outline.size() < 3 || outline.size() > static_cast<size_t>(INT_MAX / 2)) {
        return false;
    }
    // A corner at NaN or infinity passes or fails every comparison at random.
    for (const Vector2d& p : outline) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            return false;
        }
    }
    const int n = static_cast<int>(outline.size());

    // Index list in counter-clockwise order.
    std::vector<int> V(static_cast<size_t>(n));
    if (Area(outline) > 0.0f) {
        for (int i = 0; i < n; ++i) {
            V[i] = i;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            V[i] = (n - 1) - i;
        }
    }

    int nv = n;
    int count = 2 * nv; // attempts left before the outline counts as bad
    // Makes the first attempt use the last, first and second corners: with 4 corners u = 3, v = 0,
    // w = 1.
    int v = nv - 1;
    while (nv > 2) {
        if (count-- <= 0) {
            return false;
        }
        int u = v;
        if (nv <= u) {
            u = 0;
        }
        v = u + 1;
        if (nv <= v) {
            v = 0;
        }
        int w = v + 1;
        if (nv <= w) {
            w = 0;
        }
        if (Snip(outline, u, v, w, nv, V.data())) {
            result.push_back(outline[V[u]]);
            result.push_back(outline[V[v]]);
            result.push_back(outline[V[w]]);
            // Closes the gap left by corner v without changing the order. An ear takes away one
            // corner and earns a new budget of two rounds, so success adds n - 2 triangles: 4
            // corners give 6 points.
            for (int s = v, t = v + 1; t < nv; ++s, ++t) {
                V[s] = V[t];
            }
            --nv;
            count = 2 * nv;
        }
    }
    return true;
}
