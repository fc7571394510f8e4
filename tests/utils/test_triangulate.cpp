/*
 * Checks the signed area, the point-in-triangle test and the cutting of outlines into triangles.
 * Process returns whether it succeeded and appends its triangles to a flat list, three points
 * each, so the tests walk results in steps of three. Successful results go through a shared tiling
 * check that combines triangle count, winding, position and total area, while the refusal tests
 * look at the return value and at what was appended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "utils/kvl_triangulate.h"

namespace {

using outline = std::vector<Vector2d>;

// Half the cross product of AB and AC, positive when a, b, c run counter-clockwise: (0,0), (4,0),
// (0,3) gives 0.5 * (4 * 3 - 0 * 0) = 6.
float triangle_area(const Vector2d& a, const Vector2d& b, const Vector2d& c)
{
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// Even-odd rule, for checking that triangles stay inside the outline.
bool inside_polygon(const outline& poly, float px, float py)
{
    bool in = false;
    // j trails i by one and starts at the last corner, so the closing edge is tested too.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vector2d& a = poly[i];
        const Vector2d& b = poly[j];
        // Flips for each edge that crosses the horizontal line through the point to its right. The
        // first comparison is false for horizontal edges, which keeps b.y - a.y from being 0 in
        // the division.
        if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x) {
            in = !in;
        }
    }
    return in;
}

outline reversed(outline o)
{
    return outline(o.rbegin(), o.rend());
}

// Checks a successful result: n - 2 counter-clockwise triangles inside the
// outline that together cover its area.
void expect_tiling(const outline& poly, const outline& result)
{
    // The outline must come without a closing duplicate, since the expected count is its size
    // minus 2. A failed ASSERT here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(result.size() % 3, 0u);
    EXPECT_EQ(result.size() / 3, poly.size() - 2);
    float total = 0.0f;
    for (size_t k = 0; k < result.size(); k += 3) {
        const float a = triangle_area(result[k], result[k + 1], result[k + 2]);
        EXPECT_GT(a, 0.0f) << "triangle " << k / 3 << " is not counter-clockwise";
        total += a;
        // The centroid lies strictly inside its triangle, so a triangle within the outline never
        // puts the tested point on the border, where the even-odd rule is ambiguous.
        const float cx = (result[k].x + result[k + 1].x + result[k + 2].x) / 3.0f;
        const float cy = (result[k].y + result[k + 1].y + result[k + 2].y) / 3.0f;
        EXPECT_TRUE(inside_polygon(poly, cx, cy)) << "triangle " << k / 3 << " leaves the outline";
    }
    // A clockwise outline has negative area while the triangles are required to be
    // counter-clockwise, hence the absolute value.
    EXPECT_NEAR(total, std::fabs(Triangulate::Area(poly)), 1e-4f);
}

const outline unit_square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

} // namespace

TEST(Triangulate, AreaIsSignedByWinding)
{
    EXPECT_FLOAT_EQ(Triangulate::Area(unit_square), 1.0f);
    EXPECT_FLOAT_EQ(Triangulate::Area(reversed(unit_square)), -1.0f);
    EXPECT_FLOAT_EQ(Triangulate::Area({}), 0.0f);
    EXPECT_FLOAT_EQ(Triangulate::Area({{0, 0}, {4, 0}, {0, 3}}), 6.0f);
}

TEST(Triangulate, InsideTriangleCountsEdgesAndCorners)
{
    // The triangle is (0,0), (1,0), (0,1), so (0.5, 0.5) lies exactly on its slanted edge.
    struct row {
        float px, py;
        bool inside;
    } rows[] = {{0.2f, 0.2f, true},  {0.5f, 0.0f, true},   {0.0f, 0.0f, true},   {0.5f, 0.5f, true},
                {1.0f, 1.0f, false}, {-0.1f, 0.5f, false}, {0.5f, -0.01f, false}};
    for (const row& r : rows) {
        EXPECT_EQ(Triangulate::InsideTriangle(0, 0, 1, 0, 0, 1, r.px, r.py), r.inside) << r.px << "," << r.py;
    }
}

TEST(Triangulate, OutlinesThatTile)
{
    const outline l_shape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    outline star;
    // The radius alternates between 5 and 2 every 36 degrees, which makes every second corner
    // reflex; ten corners must give eight triangles.
    for (int i = 0; i < 10; ++i) {
        const float r = i % 2 == 0 ? 5.0f : 2.0f;
        const float a = static_cast<float>(i) * 3.14159265f / 5.0f;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    outline circle;
    for (int i = 0; i < 64; ++i) {
        const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 64.0f;
        circle.push_back({std::cos(a), std::sin(a)});
    }
    // A comb with narrow teeth: many reflex corners in a row.
    outline comb = {{0, 0}, {9, 0}};
    // Walks the top from right to left, as a counter-clockwise outline needs. j = 4 adds (9,3),
    // (8,3), (8,1), (7,1); j = 0 adds just (1,3), (0,3), because the closing edge then runs
    // straight down to (0,0). That makes 20 corners and 18 triangles.
    for (int j = 4; j >= 0; --j) {
        comb.push_back({2.0f * j + 1.0f, 3});
        comb.push_back({2.0f * j, 3});
        if (j > 0) {
            comb.push_back({2.0f * j, 1});
            comb.push_back({2.0f * j - 1.0f, 1});
        }
    }
    const struct {
        const char* name;
        outline poly;
    } rows[] = {
        {"square", unit_square}, {"L-shape", l_shape}, {"star", star}, {"circle", circle}, {"comb", comb},
    };
    for (const auto& r : rows) {
        for (bool clockwise : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.name << (clockwise ? " clockwise" : " counter-clockwise"));
            const outline poly = clockwise ? reversed(r.poly) : r.poly;
            outline result;
            ASSERT_TRUE(Triangulate::Process(poly, result));
            expect_tiling(poly, result);
        }
    }
}

TEST(Triangulate, NoTriangleCoversTheNotchOfAnL)
{
    const outline l_shape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    outline result;
    ASSERT_TRUE(Triangulate::Process(l_shape, result));
    ASSERT_EQ(result.size(), 12u);
    // The point (1.5, 1.5) is in the notch, on the line from (2,1) to (1,2). As InsideTriangle
    // counts edges, a triangle cut across the reflex corner (1,1) would be caught even though it
    // only touches the point.
    for (size_t k = 0; k < result.size(); k += 3) {
        EXPECT_FALSE(Triangulate::InsideTriangle(result[k].x, result[k].y, result[k + 1].x, result[k + 1].y,
                                                 result[k + 2].x, result[k + 2].y, 1.5f, 1.5f));
    }
}

TEST(Triangulate, ThreeCornersGiveOneTriangleStartingAtTheLast)
{
    const outline tri = {{0, 0}, {4, 0}, {0, 3}};
    outline result;
    ASSERT_TRUE(Triangulate::Process(tri, result));
    // The order C, A, B is a rotation of the input, so the winding stays counter-clockwise.
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].x, 0.0f); // C
    EXPECT_EQ(result[0].y, 3.0f);
    EXPECT_EQ(result[1].x, 0.0f); // A
    EXPECT_EQ(result[1].y, 0.0f);
    EXPECT_EQ(result[2].x, 4.0f); // B
    EXPECT_EQ(result[2].y, 0.0f);
}

TEST(Triangulate, ClosingDuplicateIsIgnored)
{
    outline closed = unit_square;
    closed.push_back(closed.front());
    outline result;
    ASSERT_TRUE(Triangulate::Process(closed, result));
    // Compared with the four-corner square: the closed outline has five points, and 5 - 2 would
    // expect three triangles instead of two.
    expect_tiling(unit_square, result);
    // A triangle given with its closing corner is still a triangle...
    result.clear();
    EXPECT_TRUE(Triangulate::Process({{0, 0}, {1, 0}, {0, 1}, {0, 0}}, result));
    EXPECT_EQ(result.size(), 3u);
    // ...but two corners and their closing copy are too few.
    result.clear();
    EXPECT_FALSE(Triangulate::Process({{0, 0}, {1, 0}, {0, 0}}, result));
    EXPECT_TRUE(result.empty());
}

TEST(Triangulate, RefusedOutlines)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        outline poly;
        // When false, the result is left unchecked, so the row makes no claim about how many
        // triangles were found.
        bool nothing_appended; // else the triangles found before the failure stay
    } rows[] = {
        {"empty", {}, true},
        {"one corner", {{1, 1}}, true},
        {"two corners", {{0, 0}, {1, 1}}, true},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}}, true},
        {"collinear, four", {{0, 0}, {1, 0}, {3, 0}, {2, 0}}, true},
        {"figure eight", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, false},
        {"not a number", {{0, 0}, {1, 0}, {nan, 1}, {0, 1}}, true},
        {"infinite", {{0, 0}, {inf, 0}, {1, 1}}, true},
    };
    for (const auto& r : rows) {
        for (bool clockwise : {false, true}) {
            SCOPED_TRACE(testing::Message() << r.name << (clockwise ? " reversed" : ""));
            outline result;
            EXPECT_FALSE(Triangulate::Process(clockwise ? reversed(r.poly) : r.poly, result));
            if (r.nothing_appended) {
                EXPECT_TRUE(result.empty());
            }
        }
    }
}

TEST(Triangulate, AppendsWithoutClearing)
{
    outline result = {{7, 7}};
    ASSERT_TRUE(Triangulate::Process(unit_square, result));
    ASSERT_TRUE(Triangulate::Process(unit_square, result));
    // One point that was there before plus two runs of 2 triangles * 3 points. The runs fill
    // indices 1 to 6 and 7 to 12, and their equality shows that earlier contents do not influence
    // a later run.
    ASSERT_EQ(result.size(), 13u);
    EXPECT_EQ(result[0].x, 7.0f);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(result[1 + i].x, result[7 + i].x);
        EXPECT_EQ(result[1 + i].y, result[7 + i].y);
    }
}
