// The SVG reader: closed paths and basic shapes in pixels (units at 96 dpi,
// group transforms, arcs as cubics), flattened, moved so that the canvas's
// bottom edge lies on y = 0, scaled to the configured edge and cut into
// triangles; open paths, outlines that cannot be cut and drawings without
// extent reported, each with its code.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapping/kvl_obj_mesh.h"
#include "mapping/kvl_svg3D_object.h"
#include "mapping/kvl_svg_mesh.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

namespace {

std::string svg(const char* size, const std::string& body)
{
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + size + ">" + body + "</svg>";
}

struct meshed {
    std::vector<std::vector<Vector2d>> lists;
    std::vector<wxString> messages;
    size_t triangles() const
    {
        size_t n = 0;
        for (const auto& l : lists)
            n += l.size() / 3;
        return n;
    }
    // min x, min y, max x, max y over every corner.
    std::vector<float> bounds() const
    {
        std::vector<float> b = {1e30f, 1e30f, -1e30f, -1e30f};
        for (const auto& l : lists)
            for (const Vector2d& p : l) {
                b[0] = std::min(b[0], p.x), b[1] = std::min(b[1], p.y);
                b[2] = std::max(b[2], p.x), b[3] = std::max(b[3], p.y);
            }
        return b;
    }
    size_t count(const char* code) const
    {
        size_t n = 0;
        for (const wxString& m : messages)
            if (m.StartsWith(code))
                ++n;
        return n;
    }
};

meshed mesh(const std::string& text, double edge = 4)
{
    kvl_svg_image image;
    wxString why;
    EXPECT_TRUE(kvl_parse_svg_image(text, image, why)) << why;
    kvl_svg_mesh_report report;
    meshed m;
    m.lists = kvl_mesh_svg_image(image, edge, report);
    m.messages = report.messages;
    return m;
}

struct extent_case {
    const char* name;
    std::string text;
    size_t triangles;
    std::vector<float> bounds; // min x, min y, max x, max y of the mesh
};

void PrintTo(const extent_case& c, std::ostream* os)
{
    *os << c.name;
}

class SvgExtent : public ::testing::TestWithParam<extent_case> {};

TEST_P(SvgExtent, ScalesTheLargerSideToTheEdgeWithTheBottomOnZero)
{
    const extent_case& c = GetParam();
    const meshed m = mesh(c.text);
    EXPECT_EQ(m.triangles(), c.triangles);
    EXPECT_TRUE(m.messages.empty()) << m.messages.front();
    const std::vector<float> b = m.bounds();
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(b[i], c.bounds[i], 1e-4) << c.name << " bound " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SvgExtent,
    ::testing::Values(
        extent_case{"rectangle", svg("width=\"200\" height=\"100\"", "<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\"/>"),
                    2, {-2, 0, 2, 2}},
        // The shift takes half the width only, not the drawing's left edge.
        extent_case{"shifted", svg("width=\"400\" height=\"100\"", "<path d=\"M100 0 H300 V100 H100 Z\"/>"), 2,
                    {0, 0, 4, 2}},
        extent_case{"tall", svg("width=\"50\" height=\"200\"", "<rect width=\"50\" height=\"200\"/>"), 2,
                    {-0.5f, 0, 0.5f, 4}},
        // 1in x 0.5in at 96 dpi is the 96 x 48 pixel rectangle.
        extent_case{"units", svg("width=\"1in\" height=\"48\"", "<rect width=\"1in\" height=\"12.7mm\"/>"), 2,
                    {-2, 0, 2, 2}},
        extent_case{"group_transforms",
                    svg("width=\"400\" height=\"100\"",
                        "<g transform=\"translate(100 0)\"><g transform=\"scale(2)\">"
                        "<rect width=\"100\" height=\"50\"/></g></g>"),
                    2, {0, 0, 4, 2}},
        extent_case{"view_box", svg("width=\"200\" height=\"100\" viewBox=\"0 0 20 10\"", "<rect width=\"20\" height=\"10\"/>"),
                    2, {-2, 0, 2, 2}},
        extent_case{"polygon", svg("width=\"100\" height=\"100\"", "<polygon points=\"0,100 100,100 50,0\"/>"), 1,
                    {-2, 0, 2, 4}}),
    [](const ::testing::TestParamInfo<extent_case>& i) { return std::string(i.param.name); });

TEST(SvgMesh, RectangleGivesFourVertexIdsByYThenX)
{
    const meshed m = mesh(svg("width=\"200\" height=\"100\"", "<rect width=\"200\" height=\"100\"/>"));
    std::vector<float> corners;
    for (const auto& l : m.lists)
        for (const Vector2d& p : l)
            corners.insert(corners.end(), {p.x, p.y});
    const std::vector<kvl_vertex3D> u = kvl_unique_vertices(corners, 2);
    ASSERT_EQ(u.size(), 4u);
    const kvl_vertex3D want[4] = {{-2, 0, 0}, {2, 0, 0}, {-2, 2, 0}, {2, 2, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(u[size_t(i)] == want[i]) << i << ": " << u[size_t(i)].x << ", " << u[size_t(i)].y;
}

TEST(SvgMesh, OpenPathsAreReportedAndStillCountForTheExtent)
{
    // The open line reaches x = 400: the scale is 4 / 400 and the square is
    // 0.5 wide.
    const meshed m = mesh(svg("width=\"400\" height=\"100\"",
                              "<path d=\"M0 0 L400 0\"/><rect x=\"0\" y=\"50\" width=\"50\" height=\"50\"/>"));
    EXPECT_EQ(m.count("M006: SVG Path is not closed. Only closed paths can be used as shapes."), 1u);
    EXPECT_EQ(m.triangles(), 2u);
    const std::vector<float> b = m.bounds();
    EXPECT_NEAR(b[2] - b[0], 0.5f, 1e-5);
}

TEST(SvgMesh, EveryPathOpenGivesAnEmptyMesh)
{
    const meshed m = mesh(svg("width=\"100\" height=\"100\"",
                              "<polyline points=\"0,0 50,50 100,0\"/><line x1=\"0\" y1=\"0\" x2=\"9\" y2=\"9\"/>"));
    EXPECT_EQ(m.count("M006"), 2u);
    EXPECT_EQ(m.triangles(), 0u);
}

TEST(SvgMesh, DrawingWithoutExtentIsReported)
{
    // A closed path that is a single point.
    const meshed m = mesh(svg("width=\"100\" height=\"100\"", "<path d=\"M10 10 L10 10 Z\"/><path d=\"M10 10 Z\"/>"));
    EXPECT_EQ(m.count("M017"), 1u);
    EXPECT_EQ(m.triangles(), 0u);
}

TEST(SvgMesh, OutlineThatCannotBeCutIsReportedAndLeftOut)
{
    // Three corners on one line: no ear to cut.
    const meshed m = mesh(svg("width=\"100\" height=\"100\"",
                              "<path d=\"M0 0 L50 0 L100 0 Z\"/><rect y=\"50\" width=\"100\" height=\"50\"/>"));
    EXPECT_EQ(m.count("M016"), 1u);
    EXPECT_EQ(m.lists.size(), 1u);
    EXPECT_EQ(m.triangles(), 2u);
}

TEST(SvgMesh, ArcsFollowTheirCircle)
{
    // Two half circles of radius 50 about (50, 50): the mesh circle has its
    // centre at (0, 2) and radius 2 (scale 0.04), every corner on it within
    // the flattening tolerance.
    const meshed m =
        mesh(svg("width=\"100\" height=\"100\"", "<path d=\"M0 50 A50 50 0 0 1 100 50 A 50,50 0 0,1 0,50 z\"/>"));
    ASSERT_GT(m.triangles(), 20u);
    for (const auto& l : m.lists)
        for (const Vector2d& p : l)
            EXPECT_NEAR(std::hypot(p.x, p.y - 2), 2.0, 0.1 * 0.04 + 1e-4);
    const std::vector<float> b = m.bounds();
    EXPECT_NEAR(b[1], 0, 1e-3);
    EXPECT_NEAR(b[3], 4, 1e-3);
}

TEST(SvgMesh, CirclesFlattenFinerTheLargerTheyAre)
{
    const meshed small = mesh(svg("width=\"20\" height=\"20\"", "<circle cx=\"10\" cy=\"10\" r=\"10\"/>"));
    const meshed large = mesh(svg("width=\"2000\" height=\"2000\"", "<circle cx=\"1000\" cy=\"1000\" r=\"1000\"/>"));
    EXPECT_GT(small.triangles(), 4u);
    EXPECT_GT(large.triangles(), 4 * small.triangles());
}

TEST(SvgMesh, OutlineWithTooManyCornersIsRefused)
{
    // At a tenth of a pixel this circle needs thousands of corners.
    const meshed m = mesh(svg("width=\"2000000\" height=\"2000000\"", "<circle cx=\"1e6\" cy=\"1e6\" r=\"1e6\"/>"));
    EXPECT_EQ(m.count("M016"), 1u);
    EXPECT_EQ(m.triangles(), 0u);
}

TEST(SvgMesh, DeepestHalvingStillReachesTheSegmentEnd)
{
    // With no tolerance every halving goes on to the deepest level.
    std::vector<Vector2d> list = {{0, 0}};
    cubic_bezier_to_vec(list, {0, 0}, {0, 100}, {100, 100}, {100, 0}, 0.0f, 0);
    ASSERT_GT(list.size(), 1000u);
    EXPECT_EQ(list.back().x, 100.0f);
    EXPECT_EQ(list.back().y, 0.0f);
}

TEST(SvgMesh, TextThatIsNoSvgIsRefused)
{
    kvl_svg_image image;
    wxString why;
    EXPECT_FALSE(kvl_parse_svg_image("<html><rect width=\"1\" height=\"1\"/></html>", image, why));
    EXPECT_FALSE(kvl_parse_svg_image("not xml", image, why));
    // Broken numbers end a path's data, they do not break the file.
    EXPECT_TRUE(kvl_parse_svg_image(svg("width=\"10\" height=\"10\"", "<path d=\"M0 0 L1e999 5 L nan Z\"/>"
                                                                        "<rect width=\"inf\" height=\"5\"/>"),
                                    image, why));
    for (const kvl_svg_shape& s : image.shapes)
        for (float b : s.bounds)
            EXPECT_TRUE(std::isfinite(b));
    // A stray character after a close ends the data instead of closing forever.
    EXPECT_TRUE(kvl_parse_svg_image(svg("width=\"10\" height=\"10\"", "<path d=\"M0 0 L5 0 L5 5 z!m 1 1 h 2 Z\"/>"),
                                    image, why));
    ASSERT_EQ(image.shapes.size(), 1u);
    EXPECT_EQ(image.shapes[0].paths.size(), 1u);
}

TEST(SvgObject, MissingFileAnswersZeroAndShapelessFileAnEmptyMesh)
{
    kvl_test::temp_dir dir;
    kvl_3D_selectable_group_member_svg3D o(nullptr, "");
    EXPECT_EQ(o.load_object((dir.path() / "none.svg").string()), 0);
    const std::filesystem::path empty = dir.path() / "empty.svg";
    std::ofstream(empty) << svg("width=\"10\" height=\"10\"", "");
    EXPECT_EQ(o.load_object(empty.string()), 1);
    EXPECT_EQ(o.corner_count(), 0u);
    EXPECT_TRUE(o.bbox_is_empty());

    const std::filesystem::path rect = dir.path() / "rect.svg";
    std::ofstream(rect) << svg("width=\"200\" height=\"100\"", "<rect width=\"200\" height=\"100\"/>");
    ASSERT_EQ(o.load_object(rect.string()), 1);
    EXPECT_EQ(o.corner_count(), 6u);
    EXPECT_EQ(o.unique_vertices.size(), 4u);
    EXPECT_EQ(o.bbox_min[0], -2.0f);
    EXPECT_EQ(o.bbox_max[1], 2.0f);

    TiXmlElement parent("P");
    o.save(parent);
    const TiXmlElement* m = parent.FirstChildElement("SelectableGroupMemberSVGObject3D");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->FirstChildElement("SVGObject3D"), nullptr);
    kvl_3D_selectable_group_member_svg3D back(nullptr, "");
    back.load(*const_cast<TiXmlElement*>(m), 0);
    EXPECT_EQ(back.corner_count(), 6u);
}

} // namespace
