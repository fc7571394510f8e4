// Colour picking of 3D objects on a real GL context: object ids (also those
// of 256 and above) come back from the object pass, vertex ids from the
// vertex pass, facet ids (per shape) from the facet pass; the background and
// a point outside the picture read 0; moving from one object onto another
// tells the first it lost the pick before the second that it has it; and no
// blending in force can mix ids.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mapping/kvl_3D_selectable_group.h"
#include "mapping/kvl_obj_object.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"

namespace {

constexpr int W = 64, H = 64;

// A group that records the notices of its members.
class recording_group : public kvl_3D_selectable_group {
public:
    recording_group(std::vector<std::string>& log_, std::string name_) : log(log_), name(std::move(name_)) {}
    void selection_render() override {}
    wxString get_dialog_title() override { return name; }
    void on_member_selection() override
    {
        log.push_back(name + "+");
        kvl_3D_selectable_group::on_member_selection();
    }
    void on_member_deselection() override
    {
        log.push_back(name + "-");
        kvl_3D_selectable_group::on_member_deselection();
    }
    std::vector<std::string>& log;
    std::string name;
};

using obj_member = kvl_3D_selectable_group_member_obj;

class Picking3D : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, W, H);
        kvl_test::reset_gl_state_for_passes();
        ASSERT_EQ(kvl_3D_selectable_object::instance_counter, 0);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        kvl_glViewport(0, 0, W, H);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 1, 0, 1, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        kvl_3D_selectable_object::selected_id.clear();
    }
    void TearDown() override
    {
        if (!gl)
            return;
        objects.clear();
        groups.clear();
        kvl_3D_selectable_object::selected_id.clear();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &target);
        kvl_glslproxy::shadercache.clear();
        kvl_glstate_forget_all();
        gl.reset();
    }

    // An OBJ member from the text, with the given id.
    obj_member* make(const std::string& text, unsigned id, kvl_3D_selectable_group* group = nullptr)
    {
        const std::filesystem::path p = dir.path() / ("o" + std::to_string(id) + ".obj");
        std::ofstream(p) << text;
        kvl_3D_selectable_object::constructed_counter = int64_t(id) - 1;
        objects.push_back(std::make_unique<obj_member>(group, p.string()));
        EXPECT_EQ(objects.back()->get_id(), id);
        return objects.back().get();
    }
    static std::string quad(float x0, float x1)
    {
        const std::string a = std::to_string(x0), b = std::to_string(x1);
        return "v " + a + " 0.25 0\nv " + b + " 0.25 0\nv " + b + " 0.75 0\nv " + a + " 0.75 0\nf 1 2 3 4\n";
    }
    void clear()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void object_pass()
    {
        clear();
        for (auto& o : objects)
            o->selection_render();
    }

    std::unique_ptr<kvl_test::gl_context> gl;
    kvl_test::temp_dir dir;
    GLuint fbo = 0, target = 0;
    std::vector<std::unique_ptr<obj_member>> objects;
    std::vector<std::unique_ptr<recording_group>> groups;
};

TEST_F(Picking3D, ObjectPassFindsIdsOneAnd300AndNothingElsewhere)
{
    make(quad(0.0f, 0.5f), 1);
    make(quad(0.5f, 1.0f), 300);
    object_pass();
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(10, 32), selectionmode_object), 1u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(50, 32), selectionmode_object), 300u);
    EXPECT_EQ(kvl_3D_selectable_object::get_selected_object(), objects[1].get());
    // Below the quads: the cleared background.
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(10, 5), selectionmode_object), 0u);
    EXPECT_FALSE(kvl_3D_selectable_object::valid_object_selected());
    // Outside the viewport nothing is read, whatever lies there: with the
    // viewport on the left half, (40, 32) lies on object 300 in the target.
    kvl_glViewport(0, 0, W / 2, H);
    for (wxPoint p : {wxPoint(40, 32), wxPoint(-1, 32), wxPoint(10, H), wxPoint(10, -40)}) {
        kvl_3D_selectable_object::selected_id[selectionmode_object] = 300;
        EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(p, selectionmode_object), 0u) << p.x << "," << p.y;
    }
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(10, 32), selectionmode_object), 1u);
}

TEST_F(Picking3D, BlendingInForceDoesNotMixTheIds)
{
    // Two quads over each other: added up they would read 1 + 300.
    make(quad(0.0f, 1.0f), 1);
    make(quad(0.0f, 1.0f), 300);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    object_pass();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(32, 32), selectionmode_object), 300u);
}

TEST_F(Picking3D, VertexAndFacetPassesNumberFromOne)
{
    obj_member* o = make(quad(0.25f, 0.75f), 7);
    clear();
    o->selection_render_vertex();
    // Vertex ids by y, then x: (0.25, 0.25) is 0, (0.75, 0.25) is 1, (0.75, 0.75) is 3.
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(16, 16), selectionmode_vertex), 1u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(48, 16), selectionmode_vertex), 2u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(48, 48), selectionmode_vertex), 4u);
    EXPECT_EQ(kvl_3D_selectable_object::get_selected_vertex_id(), 3u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(32, 32), selectionmode_vertex), 0u);
    EXPECT_FALSE(kvl_3D_selectable_object::valid_vertex_selected());

    clear();
    o->selection_render_facet();
    // The fan (a, b, c), (a, c, d): below the diagonal a-c is facet 0.
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(44, 24), selectionmode_facet), 1u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(24, 44), selectionmode_facet), 2u);
    EXPECT_EQ(kvl_3D_selectable_object::get_selected_facet_id(), 1u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(4, 4), selectionmode_facet), 0u);
}

TEST_F(Picking3D, EveryShapeDrawsWithItsOwnVerticesAndFacetIds)
{
    // Shape b's indices count from its own first vertex: drawn without its
    // base vertex it would cover shape a's place.
    obj_member* o = make("v 0 0 0\nv 0.4 0 0\nv 0.4 0.4 0\n"
                         "v 0.6 0.6 0\nv 1 0.6 0\nv 1 1 0\nv 0.6 1 0\n"
                         "o a\nf 1 2 3\n"
                         "o b\nf 4 5 6 7\n",
                         3);
    clear();
    o->selection_render_facet();
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(20, 6), selectionmode_facet), 1u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(58, 44), selectionmode_facet), 1u);
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(44, 58), selectionmode_facet), 2u);
    clear();
    o->selection_render();
    EXPECT_EQ(kvl_3D_selectable_object::pick_in_mode(wxPoint(50, 50), selectionmode_object), 3u);
}

TEST_F(Picking3D, MovingFromOneObjectOntoAnotherNotifiesInOrder)
{
    std::vector<std::string> log;
    groups.push_back(std::make_unique<recording_group>(log, "A"));
    groups.push_back(std::make_unique<recording_group>(log, "B"));
    make(quad(0.0f, 0.5f), 1, groups[0].get());
    make(quad(0.5f, 1.0f), 300, groups[1].get());
    object_pass();
    kvl_3D_selectable_object::update_selected_id(wxPoint(10, 32));
    kvl_3D_selectable_object::update_selected_id(wxPoint(12, 32)); // no change, no notice
    kvl_3D_selectable_object::update_selected_id(wxPoint(50, 32));
    kvl_3D_selectable_object::update_selected_id(wxPoint(50, 2));
    kvl_3D_selectable_object::update_selected_id(wxPoint(40, 2));
    const std::vector<std::string> want = {"A+", "A-", "B+", "B-"};
    EXPECT_EQ(log, want);

    // The picked group is the front mouse receiver until the editor takes them all out.
    kvl_3D_selectable_object::update_selected_id(wxPoint(50, 32));
    EXPECT_TRUE(groups[1]->mutual_receiver_is_receiving());
    kvl_3D_selectable_group::deselect_all();
    EXPECT_FALSE(groups[1]->mutual_receiver_is_receiving());
}

TEST_F(Picking3D, SelectedVerticesDrawOnlyWhereTheMeshHasThem)
{
    obj_member* o = make(quad(0.25f, 0.75f), 9);
    // Id 3 is the corner (0.75, 0.75); 40 names nothing and must not be drawn.
    o->selected_vertices[3].id = 3;
    o->selected_vertices[40].id = 40;
    clear();
    o->render_vertex();
    o->render_vertex_selected_and_active();
    const kvl_test::rgba at = kvl_test::read_pixel(48, 48);
    EXPECT_EQ(at.r, 153);
    EXPECT_EQ(at.g, 0);
}

} // namespace
