// The OBJ reader: one vertex per distinct (v, vt, vn) triple of a shape in the
// order of first use, the fan (0, k, k+1) per polygon, vertex ids from the
// sorted distinct positions, and outside input refused or trimmed (bad
// faces, numbers that are not finite, too large files, missing files,
// material libraries that would block).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mapping/kvl_obj_mesh.h"
#include "mapping/kvl_obj_object.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

namespace {

// The corners of facet k of the mesh, as positions.
std::vector<kvl_vertex3D> facet(const kvl_obj_mesh& m, size_t shape, size_t k)
{
    // The caller must pass a shape and facet that exist: nothing here checks them, so the tests
    // assert the counts before they call this.
    const kvl_obj_shape_range& s = m.shapes[shape];
    std::vector<kvl_vertex3D> out;
    for (size_t c = 0; c < 3; ++c) {
        // The stored index counts from the shape's own first vertex, so first_vertex is added
        // before it addresses the shared position array. With first_index 3 and first_vertex 3,
        // corner 0 of facet 0 reads indices[3]; a value of 0 there means vertex 3, whose position
        // is floats 9 to 11.
        const size_t v = s.first_vertex + m.indices[s.first_index + 3 * k + c];
        out.push_back({m.positions[3 * v], m.positions[3 * v + 1], m.positions[3 * v + 2]});
    }
    return out;
}

// The order counts: the same three corners starting elsewhere or wound the other way are not the
// same. That lets the facet tests check the starting corner and the winding as well as the set of
// positions.
bool same(const std::vector<kvl_vertex3D>& a, const std::vector<kvl_vertex3D>& b)
{
    // Must come first, since the loop below indexes b by the length of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

struct fan_case {
    const char* name;
    const char* obj;
    // Expected facets of shape 0, each three positions.
    std::vector<std::vector<kvl_vertex3D>> facets;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, which it
// would otherwise print as raw bytes.
void PrintTo(const fan_case& c, std::ostream* os) { *os << c.name; }

class ObjFan : public ::testing::TestWithParam<fan_case> {};

TEST_P(ObjFan, PolygonsBecomeFansFromTheirFirstCorner)
{
    const fan_case& c = GetParam();
    kvl_obj_mesh m;
    kvl_obj_report r;
    // Has to be an ASSERT: facet() below indexes shape 0 without a check, and a refused text need
    // not have one.
    ASSERT_TRUE(kvl_parse_obj_mesh(c.obj, m, r)) << r.refused;
    // A polygon of n corners gives n - 2 facets, so the pentagon expects 3 and the quad followed
    // by a triangle 2 + 1. Stopping on a mismatch keeps the loop from reading past the index
    // array.
    ASSERT_EQ(m.triangle_count(), c.facets.size());
    for (size_t k = 0; k < c.facets.size(); ++k)
        EXPECT_TRUE(same(facet(m, 0, k), c.facets[k])) << c.name << " facet " << k;
}

// The long quad: its diagonal a-c is far longer than b-d, so a split along the
// shorter diagonal would give (a, b, d), (b, c, d); the fan keeps a-c.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjFan,
    ::testing::Values(fan_case{"quad",
                               "v 0 0 0\nv 1 0.1 0\nv 10 0 0\nv 1 -0.1 0\nf 1 2 3 4\n",
                               {{{0, 0, 0}, {1, 0.1f, 0}, {10, 0, 0}}, {{0, 0, 0}, {10, 0, 0}, {1, -0.1f, 0}}}},
                      fan_case{"pentagon",
                               "v 0 0 0\nv 2 0 0\nv 3 1 0\nv 1 2 0\nv -1 1 0\nf 1 2 3 4 5\n",
                               {{{0, 0, 0}, {2, 0, 0}, {3, 1, 0}},
                                {{0, 0, 0}, {3, 1, 0}, {1, 2, 0}},
                                {{0, 0, 0}, {1, 2, 0}, {-1, 1, 0}}}},
                      fan_case{"triangle after a quad",
                               "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nf 4 3 1\n",
                               {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                                {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                {{0, 1, 0}, {1, 1, 0}, {0, 0, 0}}}}),
    [](const ::testing::TestParamInfo<fan_case>& i) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // "triangle after a quad" becomes "triangle_after_a_quad". Names that differ only in such
        // characters would collide.
        std::string n = i.param.name;
        for (char& ch : n)
            if (!std::isalnum((unsigned char)ch))
                ch = '_';
        return n;
    });

TEST(ObjMesh, OneVertexPerDistinctTripleInFirstUseOrder)
{
    // Corner 1 is used with two texture coordinates: two vertices. Corner 3
    // is used twice with the same one: one vertex.
    const char* obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                      "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5 0.5\n"
                      "f 2/2 3/3 1/1\nf 3/3 4/4 1/4\n";
    kvl_obj_mesh m;
    kvl_obj_report r;
    ASSERT_TRUE(kvl_parse_obj_mesh(obj, m, r));
    // Six corners, but 3/3 occurs in both faces, so five distinct triples remain. Position 1
    // counts twice, as 1/1 and as 1/4.
    ASSERT_EQ(m.vertex_count(), 5u);
    // The repeated 1 is the shared corner 3/3; the last two corners, 4/4 and 1/4, are new and get
    // 3 and 4.
    const std::vector<uint32_t> want = {0, 1, 2, 1, 3, 4};
    EXPECT_EQ(m.indices, want);
    // First use order: v2, v3, v1/vt1, v4, v1/vt4.
    const std::vector<float> pos = {1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(m.positions, pos);
    // Two floats per vertex, parallel to the positions. The last two vertices both use the fourth
    // vt line, hence the pair 0.5, 0.5 twice.
    const std::vector<float> uv = {1, 0, 0, 1, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_EQ(m.texcoords, uv);
    // With no vn line in the text the array stays empty; it is not filled with zeros as it is when
    // only some shapes have normals.
    EXPECT_TRUE(m.normals.empty());
}

TEST(ObjMesh, TwoShapesKeepTheirOwnFacetIdsAndShareOneVertexList)
{
    const char* obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                      "o a\nf 1 2 3\n"
                      "o b\nf 1 3 4\nf 2 3 4\n";
    kvl_obj_mesh m;
    kvl_obj_report r;
    ASSERT_TRUE(kvl_parse_obj_mesh(obj, m, r));
    ASSERT_EQ(m.shapes.size(), 2u);
    EXPECT_EQ(m.shapes[0].index_count, 3u);
    EXPECT_EQ(m.shapes[1].index_count, 6u);
    // first_index counts entries of the index array and first_vertex counts vertices. Both are 3
    // here only because the first shape is a single triangle with three distinct corners.
    EXPECT_EQ(m.shapes[1].first_index, 3u);
    EXPECT_EQ(m.shapes[1].first_vertex, 3u);
    // Facet 0 of the second shape is its own first triangle.
    EXPECT_TRUE(same(facet(m, 1, 0), {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    // Indices of the second shape count from its first vertex.
    EXPECT_EQ(m.indices[3], 0u);
    // Positions repeat across the shapes, the vertex ids do not.
    EXPECT_EQ(kvl_unique_vertices(m.positions).size(), 4u);
    // Counted in floats: 4 positions of 3 each. Reducing them once more, as the next check does,
    // must not lose any.
    EXPECT_EQ(m.distinct_positions.size(), 12u);
    EXPECT_EQ(kvl_unique_vertices(m.distinct_positions).size(), 4u);
}

TEST(ObjMesh, VertexIdsFollowTheSortedPositionsNotTheFileOrder)
{
    // Both texts describe the same two triangles over the same four positions, with the v lines in
    // opposite order and the face numbers changed to match.
    const char* a = "v 1 1 1\nv 0 0 1\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 2 3 4\n";
    const char* b = "v 0 1 0\nv 1 0 0\nv 0 0 1\nv 1 1 1\nf 4 3 2\nf 3 2 1\n";
    kvl_obj_mesh ma, mb;
    kvl_obj_report r;
    ASSERT_TRUE(kvl_parse_obj_mesh(a, ma, r));
    ASSERT_TRUE(kvl_parse_obj_mesh(b, mb, r));
    const std::vector<kvl_vertex3D> ua = kvl_unique_vertices(ma.positions);
    // The expected order has the smaller z first and, for equal z, the smaller y: (1, 0, 0) comes
    // before (0, 1, 0) although its x is larger.
    const std::vector<kvl_vertex3D> want = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    EXPECT_TRUE(same(ua, want));
    EXPECT_TRUE(same(kvl_unique_vertices(mb.positions), want));
}

TEST(ObjMesh, PositionsCloserThanEpsilonShareOneVertexId)
{
    const float near = 1.0f + FLT_EPSILON / 4;
    const std::vector<float> pos = {1, 2, 3, near, 2, 3, 5, 5, 5};
    EXPECT_EQ(kvl_unique_vertices(pos).size(), 2u);
}

TEST(ObjMesh, MixedNormalsGiveEveryVertexANormal)
{
    // Shape a has normals, shape b none: b's vertices get zeros, so the
    // normal array lines up with the positions of both.
    const char* obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\n"
                      "o a\nf 1//1 2//1 3//1\n"
                      "o b\nf 1 3 2\n";
    kvl_obj_mesh m;
    kvl_obj_report r;
    ASSERT_TRUE(kvl_parse_obj_mesh(obj, m, r));
    // The two shapes use the same three positions but do not share vertices, so there are 3 + 3.
    ASSERT_EQ(m.vertex_count(), 6u);
    ASSERT_EQ(m.normals.size(), m.positions.size());
    EXPECT_EQ(m.normals[2], 1.0f);
    // Floats 9 to 17 are the normals of vertices 3 to 5, the three that belong to shape b.
    for (size_t i = 9; i < 18; ++i)
        EXPECT_EQ(m.normals[i], 0.0f);
    EXPECT_TRUE(m.texcoords.empty());
}

// One input text with what the parser must answer. The two counts are checked also when no mesh is
// expected, so a refused text has to state them too.
struct refuse_case {
    const char* name;
    const char* obj;
    bool gives_mesh;
    size_t triangles;
    // Counts whole faces lost to a bad index, not corners. A face with only two corners gives no
    // triangle but is not counted here, as the two_corners case shows.
    size_t dropped;
};

void PrintTo(const refuse_case& c, std::ostream* os) { *os << c.name; }

class ObjOutsideInput : public ::testing::TestWithParam<refuse_case> {};

TEST_P(ObjOutsideInput, BadFacesAreDroppedAndBadNumbersRefused)
{
    const refuse_case& c = GetParam();
    kvl_obj_mesh m;
    kvl_obj_report r;
    // An EXPECT, because false is the right answer for many cases and the checks below must hold
    // for the mesh a refused text leaves behind as well.
    EXPECT_EQ(kvl_parse_obj_mesh(c.obj, m, r), c.gives_mesh) << r.refused;
    EXPECT_EQ(m.triangle_count(), c.triangles);
    EXPECT_EQ(r.dropped_faces, c.dropped);
    for (float f : m.positions)
        EXPECT_TRUE(std::isfinite(f));
    // The cases hold at most one shape each, so the shape's own indices can be compared directly
    // with the vertex count of the whole mesh.
    for (uint32_t i : m.indices)
        EXPECT_LT(i, m.vertex_count());
}

// A bad index costs only its face: the text still gives a mesh as long as one triangle is left,
// and false with a dropped count of 1 when none is. A number that overflows to infinity, such as
// 1e999, refuses the whole text instead, so its valid face yields no triangle and no dropped
// count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjOutsideInput,
    ::testing::Values(
        refuse_case{"index_beyond_the_positions", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 99\n", true, 1, 1},
        refuse_case{"negative_index_beyond_the_start", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 -9\n", true, 1, 1},
        refuse_case{"texcoord_index_beyond", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/5 2/1 3/1\nf 1 2 3\n", true, 1,
                    1},
        refuse_case{"normal_index_beyond", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1//4 2//4 3//4\n", false, 0, 1},
        refuse_case{"only_bad_faces", "v 0 0 0\nv 1 0 0\nf 1 2 3\n", false, 0, 1},
        refuse_case{"two_corners", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\nf 1 2 3\n", true, 1, 0},
        refuse_case{"infinite_coordinate", "v 1e999 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false, 0, 0},
        refuse_case{"minus_infinite_normal", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn -1e999 0 0\nf 1//1 2//1 3//1\n", false,
                    0, 0},
        refuse_case{"nan_text_is_no_number", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", true, 1, 0},
        refuse_case{"no_faces", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", false, 0, 0},
        refuse_case{"empty", "", false, 0, 0},
        refuse_case{"not_obj_at_all", "\x7f" "ELF\x01\x02garbage\n\n\n", false, 0, 0}),
    [](const ::testing::TestParamInfo<refuse_case>& i) { return std::string(i.param.name); });

// ---- the object: files, messages, results ----

class ObjObject : public ::testing::Test {
protected:
    // Replaces a file that already has this name, which the rewrite test relies on.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path p = dir.path() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned. Binary mode keeps the bytes as given.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Takes the texts out of the log, so each call sees only the messages since the last one. Two
    // questions about the same messages cannot be put through two calls; the second would find
    // nothing.
    size_t count(const wxString& needle)
    {
        size_t n = 0;
        for (const wxString& t : log.take_texts())
            if (t.Contains(needle))
                ++n;
        return n;
    }
    kvl_test::temp_dir dir;
    kvl_test::log_capture log;
    // Declared after log because it refers to it: members are built in this order and destroyed in
    // reverse, so the capture ends while the log still exists.
    kvl_test::log_capture::scope scope{log};
};

TEST_F(ObjObject, TexturedFileClearsNoTexcoordsAndBoxStartsEmpty)
{
    kvl_3D_selectable_group_member_obj o(nullptr, "");
    // A mesh far from the origin: its box must not reach back to 0.
    ASSERT_EQ(o.load_object(write("far.obj", "v 100 5 5\nv 101 5 5\nv 100 6 5\nvt 0 0\nf 1/1 2/1 3/1\n")), 1);
    EXPECT_EQ(o.no_texcoords, 0);
    // A box that started at 0 would keep 0 as its minimum, since every x in this file is at least
    // 100.
    EXPECT_EQ(o.bbox_min[0], 100.0f);
    EXPECT_EQ(o.bbox_max[0], 101.0f);
    EXPECT_EQ(o.bbox_min[1], 5.0f);
    EXPECT_EQ(o.unique_vertices.size(), 3u);
    // A second load starts its box afresh too.
    ASSERT_EQ(o.load_object(write("plain.obj", "v -1 0 0\nv 0 1 0\nv 0 0 -1\nf 1 2 3\n")), 1);
    EXPECT_EQ(o.no_texcoords, 1);
    // The largest x of the second file is 0. Had the box of the first load been kept, this would
    // still be 101.
    EXPECT_EQ(o.bbox_max[0], 0.0f);
    EXPECT_EQ(o.bbox_min[2], -1.0f);
}

TEST_F(ObjObject, MissingFileAndFilesWithoutTrianglesAnswerZero)
{
    kvl_3D_selectable_group_member_obj o(nullptr, "");
    EXPECT_EQ(o.load_object((dir.path() / "gone.obj").string()), 0);
    EXPECT_EQ(count("ME005: OBJ load issue, file " + (dir.path() / "gone.obj").string() + " does not exist"), 1u);
    // The file exists and has valid positions, but its only element is a line, so there is nothing
    // to draw as a triangle.
    EXPECT_EQ(o.load_object(write("lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n")), 0);
    EXPECT_EQ(o.triangle_count(), 0u);
    EXPECT_EQ(o.load_object(""), 0);
}

TEST_F(ObjObject, DroppedFacesAreReportedOnceWithTheirCount)
{
    kvl_3D_selectable_group_member_obj o(nullptr, "");
    // Only the first face stays within the three positions; 7, 8 and 9 lie beyond them, which
    // makes three dropped faces. The face 9 9 9 counts once although all its corners are bad.
    ASSERT_EQ(o.load_object(write("bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 7\nf 3 2 8\nf 9 9 9\n")), 1);
    // Fetched directly and not through count(), since both parts have to be in the same message
    // and count() looks for one.
    const std::vector<wxString> texts = log.take_texts();
    size_t lines = 0;
    for (const wxString& t : texts)
        if (t.Contains("ME005") && t.Contains("3 faces"))
            ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(o.triangle_count(), 1u);
}

// Objects that read the same bytes share one parse; what each gets and what
// each reports is what a parse of its own gives, and a file rewritten under
// the same name gives its new mesh.
TEST_F(ObjObject, EveryReadOfAFileGivesItsOwnResultAlsoWhenTheBytesWereReadBefore)
{
    // The second face asks for position 9 of 4, so each read of this file has one triangle to give
    // and one dropped face to report.
    const std::string path = write("part.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 1 2 9\n");
    kvl_3D_selectable_group_member_obj first(nullptr, "");
    ASSERT_EQ(first.load_object(path), 1);
    EXPECT_EQ(count("1 faces"), 1u);
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        kvl_3D_selectable_group_member_obj o(nullptr, "");
        ASSERT_EQ(o.load_object(path), 1);
        EXPECT_EQ(count("1 faces"), 1u) << "each read reports what it dropped";
        EXPECT_EQ(o.triangle_count(), first.triangle_count());
        ASSERT_EQ(o.unique_vertices.size(), first.unique_vertices.size());
        for (size_t i = 0; i < o.unique_vertices.size(); ++i) {
            const kvl_vertex3D &a = o.unique_vertices[i], &b = first.unique_vertices[i];
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << i;
        }
        EXPECT_EQ(o.bbox_max[0], first.bbox_max[0]);
    }

    // The new text has the same length as the old one, so neither the name nor the size tells the
    // two apart. Only the corner coordinates and the last face differ.
    write("part.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 2 2 0\nf 1 2 3\nf 2 4 3\n");
    kvl_3D_selectable_group_member_obj changed(nullptr, "");
    ASSERT_EQ(changed.load_object(path), 1);
    EXPECT_EQ(changed.triangle_count(), 2u);
    EXPECT_EQ(changed.bbox_max[0], 2.0f);
    // Both faces are valid now, so a report here could only be left over from the earlier
    // contents.
    EXPECT_EQ(count("faces"), 0u);
    EXPECT_EQ(first.triangle_count(), 1u) << "an object keeps what it read";
}

TEST_F(ObjObject, MoreThanOneShapeIsReported)
{
    kvl_3D_selectable_group_member_obj o(nullptr, "");
    // Two shapes are worth a message but are no failure: the load still answers 1 and keeps both.
    ASSERT_EQ(o.load_object(write("two.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\no a\nf 1 2 3\no b\nf 3 2 1\n")), 1);
    EXPECT_EQ(count("ME006: OBJ has more than one shape."), 1u);
    EXPECT_EQ(o.get_shapes().size(), 2u);
}

TEST_F(ObjObject, FileOverTheSizeCapIsNotRead)
{
    const std::string p = (dir.path() / "huge.obj").string();
    {
        // The text itself is a valid triangle, so the length set below is the only reason for the
        // load to answer 0.
        std::ofstream(p) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    }
    // Sparse: no disk space, only its length over the cap.
    ASSERT_EQ(::truncate(p.c_str(), off_t(kvl_obj_max_file_bytes + 1)), 0);
    kvl_3D_selectable_group_member_obj o(nullptr, "");
    EXPECT_EQ(o.load_object(p), 0);
    EXPECT_EQ(count("ME005"), 1u);
    EXPECT_EQ(o.triangle_count(), 0u);
}

TEST_F(ObjObject, MaterialLibraryNamingAPipeIsNeverOpened)
{
    // Opening a FIFO for reading waits for a writer that never comes.
    ASSERT_EQ(::mkfifo((dir.path() / "blocks.mtl").c_str(), 0600), 0);
    const std::string p = write("m.obj", "mtllib blocks.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl x\nf 1 2 3\n");
    // The mtllib line names the pipe without a directory. With the temporary directory as the
    // working directory, the name also leads to the pipe for a reader that resolves it from there;
    // otherwise the test could pass without ever meeting it.
    kvl_test::working_directory cwd(dir.path());
    ASSERT_TRUE(cwd.ok());
    kvl_3D_selectable_group_member_obj o(nullptr, "");
    // The material library is left out but the geometry still loads, although the face follows a
    // usemtl line.
    EXPECT_EQ(o.load_object(p), 1);
    EXPECT_EQ(o.triangle_count(), 1u);
    // A pipe named as the object itself is refused, not waited on.
    EXPECT_EQ(o.load_object((dir.path() / "blocks.mtl").string()), 0);
}

TEST_F(ObjObject, SavesItsPathAsUtf8AndLoadsItBack)
{
    const std::string p = write("caf\xc3\xa9.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    kvl_3D_selectable_group_member_obj a(nullptr, wxString::FromUTF8(p));
    // The map key and the id field are set separately and have to agree. The mesh has vertex ids 0
    // to 2, so 2 is the last one that survives the check on loading.
    a.selected_vertices[2].id = 2;
    TiXmlElement parent("Parent");
    a.save(parent);
    const TiXmlElement* member = parent.FirstChildElement("SelectableGroupMemberOBJObject3D");
    ASSERT_NE(member, nullptr);
    const TiXmlElement* mesh = member->FirstChildElement("OBJObject3D");
    ASSERT_NE(mesh, nullptr);
    // Compared byte for byte, so the two-byte UTF-8 sequence in the name has to arrive in the XML
    // unchanged.
    EXPECT_EQ(std::string(mesh->Attribute("filename")), p);
    ASSERT_NE(member->FirstChildElement("SelectableObject3D"), nullptr);

    kvl_3D_selectable_group_member_obj b(nullptr, "");
    // load() takes a non-const element while FirstChildElement on a const one returns const, hence
    // the cast. The element belongs to parent, which is itself not const.
    b.load(*const_cast<TiXmlElement*>(member), 0);
    EXPECT_EQ(b.get_filename(), wxString::FromUTF8(p));
    EXPECT_EQ(b.triangle_count(), 1u);
    EXPECT_EQ(b.selected_vertices.count(2), 1u);
}

TEST_F(ObjObject, StoredVertexIdsBeyondTheMeshAreDroppedAndReported)
{
    const std::string p = write("t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    TiXmlElement member("SelectableGroupMemberOBJObject3D");
    TiXmlElement sel("SelectableObject3D");
    // With three vertices the valid ids are 0 to 2: 1 stays, 3 is the first one beyond the mesh
    // and 7000 is far beyond it.
    for (int id : {1, 3, 7000}) {
        t_selected_vertex v;
        v.id = id;
        v.save(sel);
    }
    // TinyXML's InsertEndChild stores a copy, so sel must be filled before this call; vertices
    // saved to it afterwards would not reach member. The same holds for the filename of the mesh
    // element below.
    member.InsertEndChild(sel);
    TiXmlElement mesh("OBJObject3D");
    mesh.SetAttribute("filename", p);
    member.InsertEndChild(mesh);

    kvl_3D_selectable_group_member_obj o(nullptr, "");
    o.load(member, 0);
    // The selection stands before the mesh in this element, yet its ids have to be checked against
    // the vertices that the mesh brings.
    ASSERT_EQ(o.unique_vertices.size(), 3u);
    EXPECT_EQ(o.selected_vertices.size(), 1u);
    EXPECT_EQ(o.selected_vertices.count(1), 1u);
    EXPECT_EQ(count("M018: 2 selected vertices"), 1u);
}

TEST_F(ObjObject, ElementWithoutMeshStillReadsTheSelectedVertices)
{
    TiXmlElement member("SelectableGroupMemberOBJObject3D");
    TiXmlElement sel("SelectableObject3D");
    t_selected_vertex v;
    v.id = 5;
    v.is_positioned = true;
    v.p2D_x = 0.25;
    v.save(sel);
    member.InsertEndChild(sel);
    kvl_3D_selectable_group_member_obj o(nullptr, "");
    o.load(member, 0);
    // Id 5 is kept although there are no vertices to check it against. The assertion also has to
    // precede the lookups below, because operator[] would insert a default entry for a missing id.
    ASSERT_EQ(o.selected_vertices.count(5), 1u);
    EXPECT_TRUE(o.selected_vertices[5].is_positioned);
    // 0.25 is exact in binary and short in decimal, so the way through the attribute text loses
    // nothing and an exact comparison is right.
    EXPECT_EQ(o.selected_vertices[5].p2D_x, 0.25);
}

} // namespace
