// The object with handle: the file's extension picks the mesh kind; an empty
// path empties the object; the gizmo sits just beyond the mesh; the
// calibration's world points are the points where the mesh is drawn, under
// every part of the placement; "Open file" with a file that fails keeps the
// mesh and its vertices; a double click shows the gizmo; the object survives
// save and load.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/event.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "mapping/kvl_filebased_3D_object_with_handle.h"
#include "mapping/kvl_obj_object.h"
#include "mapping/kvl_svg3D_object.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_glstate.h"

namespace {

using object_t = kvl_filebased_3D_object_with_handle;

// Google Test builds a new fixture for each test, so a file written by one test is not there for
// the next. The file chooser and the picked ids are different: they are reached through the class,
// outlive a test, and so have to be put back by hand.
class ObjectWithHandle : public ::testing::Test {
protected:
    void SetUp() override { saved_chooser = object_t::file_chooser(); }
    void TearDown() override
    {
        object_t::file_chooser() = saved_chooser;
        // The picks are class-wide. An id left here would still count as picked when the next test
        // toggles a vertex on its own object.
        kvl_3D_selectable_object::selected_id.clear();
    }

    // The stream is a temporary that is closed at the end of its statement, so the text is on disk
    // before the path is returned and a reader can open it at once.
    std::string write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path p = dir.path() / name;
        std::ofstream(p) << text;
        return p.string();
    }
    // A box from (x0, y0, z0) to (x1, y1, z1): eight corners, six quads.
    std::string box_obj(const std::string& name, glm::vec3 lo, glm::vec3 hi)
    {
        std::string s;
        // The three bits of i choose low or high for x, y and z. For i = 5 (binary 101) the corner
        // is (hi.x, lo.y, hi.z), and since OBJ counts vertices from 1, the faces call it 6.
        for (int i = 0; i < 8; ++i)
            s += "v " + std::to_string(i & 1 ? hi.x : lo.x) + " " + std::to_string(i & 2 ? hi.y : lo.y) + " " +
                 std::to_string(i & 4 ? hi.z : lo.z) + "\n";
        // Each face walks round its rim: 1 2 4 3 is low-low, high-low, high-high, low-high on the
        // low z side. The order 1 2 3 4 would cross itself. The faces carry no texture
        // coordinates, which the projection suggestion of 1 depends on.
        s += "f 1 2 4 3\nf 5 6 8 7\nf 1 2 6 5\nf 3 4 8 7\nf 1 3 7 5\nf 2 4 8 6\n";
        return write(name, s);
    }
    std::string square_svg(const std::string& name)
    {
        return write(name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                           "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/></svg>");
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    object_t::t_file_chooser saved_chooser;
};

TEST_F(ObjectWithHandle, ExtensionPicksTheMeshKind)
{
    // The capitals in this name and the next are deliberate: the extension has to match whatever
    // its case.
    const std::string box = box_obj("a.OBJ", {0, 0, 0}, {1, 1, 1});
    const std::string svg = square_svg("b.Svg");
    const std::string stl = write("c.stl", "solid x\nendsolid x\n");
    // This text would do as OBJ input, but the name has no extension. The expected answer 0 shows
    // that the content is not used to guess the kind.
    const std::string none = write("d", "v 0 0 0\n");
    struct row {
        std::string path;
        int answer;
        bool obj, svg;
    };
    for (const row& r : {row{box, 1, true, false}, row{svg, 1, false, true}, row{stl, 0, false, false},
                         row{none, 0, false, false}}) {
        // A new object for each row, so a mesh left from the row before cannot satisfy the casts.
        object_t o;
        EXPECT_EQ(o.load_object(r.path), r.answer) << r.path;
        EXPECT_EQ(dynamic_cast<kvl_3D_selectable_group_member_obj*>(o.get_member()) != nullptr, r.obj) << r.path;
        EXPECT_EQ(dynamic_cast<kvl_3D_selectable_group_member_svg3D*>(o.get_member()) != nullptr, r.svg) << r.path;
        // The mesh belongs to the object: picking it gives the object the mouse.
        if (o.get_member()) {
            EXPECT_EQ(o.get_member()->group, &o);
        }
    }
}

TEST_F(ObjectWithHandle, EmptyPathEmptiesTheObject)
{
    object_t o;
    ASSERT_EQ(o.load_object(box_obj("a.obj", {0, 0, 0}, {1, 1, 1})), 1);
    EXPECT_EQ(o.get_texture_projection_suggestion(), 1); // no texture coordinates
    // Emptying counts as success and answers 1, so a caller cannot conclude from a 1 that
    // get_member() is non-null.
    EXPECT_EQ(o.load_object(""), 1);
    EXPECT_EQ(o.get_member(), nullptr);
    EXPECT_EQ(o.get_texture_projection_suggestion(), 1);
    EXPECT_TRUE(o.get_selected_vertex_map(vertex_map_world).empty());
}

TEST_F(ObjectWithHandle, GizmoSitsJustBeyondTheMesh)
{
    object_t o;
    // The box reaches z = 0.5, and at scale 1 the gizmo stands 0.05 further out, at 0.55. Its y
    // runs from 0 to 2, yet the offset's y stays 0: the gizmo does not follow the middle of the
    // box.
    ASSERT_EQ(o.load_object(box_obj("a.obj", {-1, 0, -0.5f}, {1, 2, 0.5f})), 1);
    EXPECT_FLOAT_EQ(o.handle_offset.x, 0);
    EXPECT_FLOAT_EQ(o.handle_offset.y, 0);
    EXPECT_FLOAT_EQ(o.handle_offset.z, 0.55f);
    EXPECT_FLOAT_EQ(o.handle_offset.w, 0);
}

TEST_F(ObjectWithHandle, AutoScaleMakesTheLargestExtentFourUnits)
{
    object_t o;
    // The longest side is 2 along x, so the factor is 4 / 2 = 2. The points a and b are the ends
    // of that side, and taking their difference cancels any shift in the matrix.
    ASSERT_EQ(o.load_object(box_obj("a.obj", {0, 0, 0}, {2, 1, 1})), 1);
    o.auto_scale = true;
    const glm::mat4 m = o.get_mesh_to_world_matrix();
    const glm::vec4 a = m * glm::vec4(0, 0, 0, 1), b = m * glm::vec4(2, 0, 0, 1);
    EXPECT_NEAR(glm::length(glm::vec3(b - a)), 4.0f, 1e-5f);
}

// Reads the model-view matrix the mesh is drawn with.
class placed_object : public object_t {
public:
    glm::mat4 drawn_matrix()
    {
        glm::mat4 m(1.0f);
        // The matrix is read inside the callback, while the placement is in force. It includes
        // whatever was on the stack before, so a caller who wants the placement alone must load
        // the identity first.
        with_mesh_placed([&](kvl_filebased_3D_selectable_group_member&) {
            kvl_glGetFloatv(GL_MODELVIEW_MATRIX, glm::value_ptr(m));
        });
        return m;
    }
};

TEST_F(ObjectWithHandle, WorldPointOfAVertexIsWhereItIsDrawn)
{
    // Declared before the object: locals are destroyed in reverse order, so the context outlives
    // it.
    std::unique_ptr<kvl_test::gl_context> ctx;
    KVL_GL_CONTEXT_OR_SKIP(ctx, 64, 64);
    set_modelview_matrix();
    kvl_glLoadIdentity();

    placed_object o;
    // The box lies away from the origin and has unequal sides, so a missing centring step or a
    // swapped axis changes the result.
    ASSERT_EQ(o.load_object(box_obj("a.obj", {1, 0, 0}, {3, 1, 2})), 1);
    o.translate_base({1, -2, 0.5f, 0});
    o.rotate_base(glm::rotate(glm::mat4(1.0f), glm::radians(35.0f), glm::normalize(glm::vec3(1, 2, 3))));
    o.scale_base({2, 0.5f, 3, 1});
    o.auto_scale = true;
    o.auto_center = true;
    o.check_handle_offset();
    // With a zero offset, the shifts to the pivot and back would vanish, and a composition without
    // them would pass unnoticed.
    ASSERT_NE(o.handle_offset.z, 0);

    kvl_filebased_3D_selectable_group_member& mesh = *o.get_member();
    ASSERT_EQ(mesh.unique_vertices.size(), 8u);
    for (unsigned id : {0u, 5u, 7u}) {
        // A pick is stored one above the vertex id: vertex 5 is picked as 6. The later tests do
        // the same, with 3 for vertex 2 and 2 for vertex 1.
        kvl_3D_selectable_object::selected_id[selectionmode_vertex] = id + 1;
        mesh.toggle_selected_vertex();
        o.map2D_selected_vertex(id, wxRealPoint(0.25, 0.75));
    }
    const glm::mat4 drawn = o.drawn_matrix();
    const auto world = o.get_selected_vertex_map(vertex_map_world);
    const auto own = o.get_selected_vertex_map(vertex_map_object);
    ASSERT_EQ(world.size(), 3u);
    for (const auto& [id, v] : world) {
        const glm::vec3 p = mesh.get_vertex_position3D(id);
        // The expected point comes from the matrix read back from GL, while the map's point is
        // computed by the object, so the two paths check each other.
        const glm::vec4 want = drawn * glm::vec4(p, 1);
        EXPECT_NEAR(v.position3D.x, want.x, 1e-4f) << id;
        EXPECT_NEAR(v.position3D.y, want.y, 1e-4f) << id;
        EXPECT_NEAR(v.position3D.z, want.z, 1e-4f) << id;
        // The object's own map keeps the mesh's coordinates.
        EXPECT_EQ(own.at(id).position3D.x, p.x);
        EXPECT_EQ(own.at(id).position3D.z, p.z);
        EXPECT_TRUE(v.is_positioned);
    }
    // The composition spelled out: placement T(t) T(o) R S T(-o), then the
    // mesh centred and scaled to four units.
    const glm::vec3 t(o.translation), off(o.handle_offset), s(o.scale);
    glm::mat4 want = glm::translate(glm::mat4(1.0f), t + off) * o.rotation * glm::scale(glm::mat4(1.0f), s) *
                     glm::translate(glm::mat4(1.0f), -off);
    // The rightmost factor acts first. Corner (3, 1, 2) is shifted to (1, 1, 1) and then doubled
    // to (2, 2, 2). The y shift is 0, not -0.5: centring leaves the height of this box alone.
    want = want * glm::scale(glm::mat4(1.0f), glm::vec3(4.0f / 2.0f)) *
           glm::translate(glm::mat4(1.0f), glm::vec3(-2, 0, -1));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(drawn[c][r], want[c][r], 1e-4f);
}

TEST_F(ObjectWithHandle, FailingOpenFileKeepsMeshAndVertices)
{
    object_t o;
    const std::string first = box_obj("a.obj", {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(o.load_object(first), 1);
    // Kept to compare identity: an equal pointer shows that the mesh was not thrown away and
    // loaded again.
    kvl_filebased_3D_selectable_group_member* mesh = o.get_member();
    kvl_3D_selectable_object::selected_id[selectionmode_vertex] = 3;
    o.toggle_selected_vertex();
    o.map2D_selected_vertex(2, wxRealPoint(0.5, 0.5));
    const glm::vec4 offset = o.handle_offset;

    // Four different failures: malformed XML, an extension that is not supported, a file that does
    // not exist, and an OBJ file without a vertex.
    const std::vector<std::string> bad = {write("broken.svg", "<svg"), write("shape.stl", "solid\n"),
                                          (dir.path() / "missing.obj").string(), write("empty.obj", "# none\n")};
    for (const std::string& path : bad) {
        wxString asked;
        // Stands in for the dialog; returning true means a file was chosen. It refers to variables
        // of this loop turn, so it must be replaced before open_file() is called after the turn
        // ends.
        object_t::file_chooser() = [&](const wxString& current, wxString& chosen) {
            asked = current;
            chosen = wxString::FromUTF8(path);
            return true;
        };
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        o.open_file();
        // The dialog is offered the path of the mesh in use. From the second turn on, this also
        // shows that the failed path before it was not remembered.
        EXPECT_EQ(asked, wxString::FromUTF8(first));
        EXPECT_EQ(o.get_member(), mesh) << path;
        EXPECT_EQ(o.get_member()->get_filename(), wxString::FromUTF8(first)) << path;
        EXPECT_EQ(o.get_selected_vertex_map(vertex_map_object).size(), 1u) << path;
        EXPECT_EQ(o.handle_offset, offset);
        EXPECT_EQ(log.count("ME005: Cannot load " + wxString::FromUTF8(path) +
                            " as a 3D object; the object keeps its mesh"),
                  1u)
            << path;
    }

    // A cancelled dialog changes nothing; a good file replaces the mesh.
    object_t::file_chooser() = [](const wxString&, wxString&) { return false; };
    o.open_file();
    EXPECT_EQ(o.get_member(), mesh);
    const std::string svg = square_svg("good.svg");
    object_t::file_chooser() = [&](const wxString&, wxString& chosen) {
        chosen = wxString::FromUTF8(svg);
        return true;
    };
    o.open_file();
    ASSERT_NE(o.get_member(), nullptr);
    // Compared by path, not by pointer, because a new mesh may be given the address of a freed
    // one.
    EXPECT_EQ(o.get_member()->get_filename(), wxString::FromUTF8(svg));
    EXPECT_TRUE(o.get_selected_vertex_map(vertex_map_object).empty());
}

TEST_F(ObjectWithHandle, DoubleClickTogglesTheGizmo)
{
    object_t o;
    ASSERT_EQ(o.load_object(box_obj("a.obj", {0, 0, 0}, {1, 1, 1})), 1);
    EXPECT_FALSE(o.handle_visible);
    EXPECT_EQ(o.event_happened(wxMouseEvent(wxEVT_LEFT_DCLICK)), consumed);
    EXPECT_TRUE(o.handle_visible);
    EXPECT_EQ(o.event_happened(wxMouseEvent(wxEVT_RIGHT_DCLICK)), consumed);
    EXPECT_FALSE(o.handle_visible);
    // Other events go on to later receivers.
    EXPECT_EQ(o.event_happened(wxMouseEvent(wxEVT_MOTION)), pass_on);
}

TEST_F(ObjectWithHandle, SaveAndLoadKeepMeshTransformAndVertices)
{
    object_t a;
    const std::string path = box_obj("a.obj", {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(a.load_object(path), 1);
    a.translate_base({1, 2, 3, 0});
    a.scale_base({2, 2, 2, 1});
    kvl_3D_selectable_object::selected_id[selectionmode_vertex] = 2;
    a.toggle_selected_vertex();
    a.map2D_selected_vertex(1, wxRealPoint(0.1, 0.9));
    TiXmlElement root("root");
    a.save(root);
    TiXmlElement* e = root.FirstChildElement("FilebasedObjectWithHandle3D");
    ASSERT_NE(e, nullptr);
    std::vector<std::string> children;
    for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        children.push_back(c->Value());
    // Comparing the whole list fixes the names, their number and their order, with the mesh ahead
    // of the handle's two elements.
    EXPECT_EQ(children,
              (std::vector<std::string>{"SelectableGroupMemberOBJObject3D", "SelectableObject3D", "ObjectHandle3D"}));

    object_t b;
    b.load(*e, 0);
    ASSERT_NE(b.get_member(), nullptr);
    EXPECT_EQ(b.get_member()->get_filename(), wxString::FromUTF8(path));
    EXPECT_EQ(glm::vec3(b.translation), glm::vec3(1, 2, 3));
    EXPECT_EQ(glm::vec3(b.scale), glm::vec3(2, 2, 2));
    const auto v = b.get_selected_vertex_map(vertex_map_object);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v.begin()->second.is_positioned);
    EXPECT_DOUBLE_EQ(v.begin()->second.p2D_x, 0.1);
    // The top of the mesh enters unscaled as 1.0, while the margin grows with the scale: 1.0 +
    // 0.05 * 2 = 1.1.
    EXPECT_FLOAT_EQ(b.handle_offset.z, 1.0f + 0.05f * 2.0f);

    // Without a mesh only the handle's elements are written; loading that
    // keeps the mesh the object had.
    object_t empty;
    TiXmlElement root2("root");
    empty.save(root2);
    TiXmlElement* e2 = root2.FirstChildElement("FilebasedObjectWithHandle3D");
    ASSERT_NE(e2, nullptr);
    EXPECT_EQ(e2->FirstChildElement("SelectableGroupMemberOBJObject3D"), nullptr);
    kvl_filebased_3D_selectable_group_member* kept = b.get_member();
    // A node without a mesh element therefore differs from load_object(""), which does remove the
    // mesh.
    b.load(*e2, 0);
    EXPECT_EQ(b.get_member(), kept);
}

} // namespace
