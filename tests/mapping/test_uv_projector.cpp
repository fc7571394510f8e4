// The UV projector: always the resource plane, whatever file it is given or
// a saved show names; its projection matrix undoes the placement it is drawn
// with, so a drawn corner of the plane maps back to its texture coordinate;
// one grid line per scene unit.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/event.h>

#include <filesystem>
#include <fstream>

#include <glm/gtc/matrix_transform.hpp>

#include "mapping/kvl_widget3D_texture_projector_shape_planar.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_paths.h"

namespace {

using projector_t = kvl_widget3D_texture_projector_shape_planar;

void expect_point(glm::vec4 got, glm::vec3 want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(UVProjector, IsAlwaysTheResourcePlane)
{
    kvl_test::temp_dir dir;
    const std::filesystem::path other = dir.path() / "other.obj";
    std::ofstream(other) << "v 0 0 0\nv 5 0 0\nv 5 5 0\nf 1 2 3\n";
    projector_t p;
    const wxString plane = getResourceFilePath(projector_t::plane_resource);
    ASSERT_NE(p.get_member(), nullptr) << plane;
    EXPECT_EQ(p.get_member()->get_filename(), plane);
    EXPECT_EQ(p.get_member()->bbox_max[0] - p.get_member()->bbox_min[0], 1.0f);
    EXPECT_EQ(p.get_member()->bbox_min[2], p.get_member()->bbox_max[2]);
    EXPECT_EQ(p.get_texture_projection_suggestion(), 0);
    EXPECT_EQ(p.rotation_ring_mask, 4);
    EXPECT_EQ(glm::vec4(p.handle_offset), glm::vec4(0.5f, 0.5f, 0, 0));
    EXPECT_EQ(p.get_dialog_title(), "UV Projector");

    EXPECT_EQ(p.load_object(wxString(other.string())), 1);
    EXPECT_EQ(p.get_member()->get_filename(), plane);

    // A saved projector whose member names another mesh still shows the
    // plane, with the stored transform.
    projector_t saved;
    saved.translate_base({1, 2, 3, 0});
    TiXmlElement root("root");
    saved.save(root);
    TiXmlElement* e = root.FirstChildElement("FilebasedObjectWithHandle3D");
    ASSERT_NE(e, nullptr);
    e->FirstChildElement("SelectableGroupMemberOBJObject3D")
        ->FirstChildElement("OBJObject3D")
        ->SetAttribute("filename", other.string());
    projector_t loaded;
    loaded.load(*e, 0);
    EXPECT_EQ(loaded.get_member()->get_filename(), plane);
    EXPECT_EQ(glm::vec3(loaded.translation), glm::vec3(1, 2, 3));
    EXPECT_EQ(glm::vec4(loaded.handle_offset), glm::vec4(0.5f, 0.5f, 0, 0));
}

TEST(UVProjector, ProjectionUndoesTheDrawnPlacement)
{
    struct placement {
        const char* what;
        glm::vec4 t;
        glm::mat4 r;
        glm::vec4 s;
    };
    const glm::mat4 quarter = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), glm::vec3(0, 0, 1));
    const glm::mat4 oblique = glm::rotate(glm::mat4(1.0f), glm::radians(40.0f), glm::normalize(glm::vec3(1, 1, 0)));
    const placement cases[] = {
        {"rest", {0, 0, 0, 0}, glm::mat4(1.0f), {1, 1, 1, 0}},
        {"moved", {2, 3, 4, 0}, glm::mat4(1.0f), {1, 1, 1, 0}},
        {"turned and stretched", {0, 0, 0, 0}, quarter, {2, 1, 1, 0}},
        {"everything", {-1, 0.5f, 2, 0}, oblique, {3.5f, 2, 1, 0}},
    };
    for (const placement& c : cases) {
        projector_t p;
        p.translate_base(c.t);
        p.rotate_base(c.r);
        p.scale_base(c.s);
        const glm::mat4 P = p.get_projection_matrix();
        const glm::mat4 drawn = p.get_mesh_to_world_matrix();
        // Each corner of the plane, where it is drawn, maps back to itself:
        // its x and y are its texture coordinates.
        for (const glm::vec3& corner : {glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(1, 1, 0), glm::vec3(0, 1, 0)})
            expect_point(P * (drawn * glm::vec4(corner, 1)), corner, c.what);
    }

    // At rest the projection is the identity.
    projector_t rest;
    const glm::mat4 P = rest.get_projection_matrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(P[c][r], c == r ? 1.0f : 0.0f, 1e-6f);

    // Moved without turning, the texture coordinates follow x and y.
    projector_t moved;
    moved.translate_base({2, 3, 4, 0});
    expect_point(moved.get_projection_matrix() * glm::vec4(2.25f, 3.75f, 4, 1), {0.25f, 0.75f, 0}, "uv of a point");
}

TEST(UVProjector, OneGridLinePerSceneUnit)
{
    projector_t p;
    p.scale_base({3.5f, 2, 1, 0});
    const auto lines = p.grid_lines();
    ASSERT_EQ(lines.size(), 6u);
    // Four lines of constant x, 1/3.5 apart, from the edge through c0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(lines[size_t(i)].from.x, float(i) / 3.5f, 1e-6f);
        EXPECT_EQ(lines[size_t(i)].from.x, lines[size_t(i)].to.x);
        EXPECT_EQ(lines[size_t(i)].from.y, 0.0f);
        EXPECT_EQ(lines[size_t(i)].to.y, 1.0f);
    }
    // Two lines of constant y, half a unit of the plane apart.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(lines[size_t(4 + i)].from.y, float(i) / 2.0f, 1e-6f);
        EXPECT_EQ(lines[size_t(4 + i)].from.y, lines[size_t(4 + i)].to.y);
        EXPECT_EQ(lines[size_t(4 + i)].to.x, 1.0f);
    }
    p.scale_base({1, 1, 1, 0});
    EXPECT_EQ(p.grid_lines().size(), 2u);
}

TEST(UVProjector, ShapeChoiceDoesNothingAndMenuSignals)
{
    projector_t p;
    ASSERT_TRUE(p.shape_choice_callback);
    kvl_filebased_3D_selectable_group_member* plane = p.get_member();
    p.shape_choice_callback();
    EXPECT_EQ(p.get_member(), plane);
    p.redraw_needed();
    wxCommandEvent ev(wxEVT_MENU, kvl_widget3D_translation_handle::id_auto_scale);
    p.OnPopupClick(ev);
    EXPECT_TRUE(p.auto_scale);
    EXPECT_TRUE(p.redraw_needed());
}

} // namespace
