// The translation handle on the real main canvas, as the operator uses it:
// the pointer over the x arrow picks it (the handle takes the mouse), a drag
// with the left button moves the object it places, and numbers typed into
// the handle's dialog, a real window, move it too; the object is drawn and
// read back each time.
#include <gtest/gtest.h>

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "dialog_fixture.h"
#include "mapping/kvl_dialog_3Dtransformation.h"
#include "mapping/kvl_obj_object.h"
#include "mapping/kvl_widget3D_translation_handle.h"
#include "support/kvl_test_displaylock.h"
#include "widgets/scene_fixture.h"

namespace {

using handle_t = kvl_widget3D_translation_handle;
using receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

class HandleScene : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        // A camera 5 units in front of the origin, 30 degrees high: one unit
        // at the origin is about 112 pixels.
        set_projection_matrix();
        kvl_glLoadMatrix(glm::perspective(glm::radians(30.0f), float(W) / float(H), 0.1f, 100.0f));
        set_modelview_matrix();
        kvl_glLoadMatrix(glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0)));
        const std::filesystem::path p = dir.path() / "box.obj";
        std::ofstream(p) << "v -0.25 -0.25 0\nv 0.25 -0.25 0\nv 0.25 0.25 0\nv -0.25 0.25 0\nf 1 2 3 4\n";
        handle = std::make_unique<handle_t>();
        object = std::make_unique<kvl_3D_selectable_group_member_obj>(nullptr, p.string());
        ASSERT_EQ(object->triangle_count(), 2u);
    }
    void TearDown() override
    {
        object.reset();
        handle.reset();
        kvl_test::pump_events(std::chrono::milliseconds(50));
        kvl_3D_selectable_object::selected_id.clear();
        scene::TearDown();
    }

    // The object where the handle places it, white on black.
    void draw_object()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        kvl_glPushMatrix();
        handle->do_transforms();
        glcolor(1, 1, 1, 1).set_color();
        object->render();
        kvl_glPopMatrix();
        glFinish();
    }
    bool white(int x, int y) { return kvl_test::read_pixel(x, y).r > 200; }

    // The object-id pass of the handle under the pointer, as the 3D view runs it.
    void pick()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        handle->selection_render();
        kvl_3D_selectable_object::update_selected_id(BBOX(0, 0, float(W), float(H)));
    }

    kvl_test::temp_dir dir;
    std::unique_ptr<handle_t> handle;
    std::unique_ptr<kvl_3D_selectable_group_member_obj> object;
};

TEST_F(HandleScene, PointerPicksTheXArrowAndDragsTheObject)
{
    draw_object();
    EXPECT_TRUE(white(180, 150));
    EXPECT_FALSE(white(265, 150));

    // The arrow's tip lies about 100 pixels right of the handle point.
    point(300, 150);
    pick();
    ASSERT_EQ(kvl_3D_selectable_object::get_selected_id(), handle->handle_parts[handle_t::part_arrow_x]->get_id());
    EXPECT_TRUE(handle->mutual_receiver_is_receiving());

    // The canvas hands its mouse events to the front receiver.
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetLeftDown(true);
    receiver::forward_event(down);
    point(340, 150);
    wxMouseEvent motion(wxEVT_MOTION);
    motion.SetLeftDown(true);
    receiver::forward_event(motion);
    EXPECT_NEAR(handle->translation.x, 0.4f, 1e-5);

    draw_object();
    EXPECT_FALSE(white(180, 150));
    EXPECT_TRUE(white(265, 150));

    // Away from the gizmo the handle lets go of the mouse.
    point(20, 20);
    pick();
    EXPECT_EQ(kvl_3D_selectable_object::get_selected_id(), 0u);
    EXPECT_FALSE(handle->mutual_receiver_is_receiving());
}

TEST_F(HandleScene, TypedNumbersInTheDialogMoveTheObject)
{
    handle->show_transformation_dialog(1);
    kvl_dialog_3Dtransformation* d = handle->get_dialog();
    ASSERT_NE(d, nullptr);
    wxTextCtrl* y = d->field(kvl_dialog_3Dtransformation::translation_y);
    {
        kvl_test::display_lock exclusive;
        ASSERT_TRUE(kvl_dialogtest::focus_for_typing(*d, y));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        y->SelectAll();
        wxUIActionSimulator keys;
        keys.Text("1/2");
        keys.Char(WXK_RETURN);
        while (std::fabs(handle->translation.y - 0.5f) > 1e-6f && std::chrono::steady_clock::now() < until)
            kvl_test::pump_events(std::chrono::milliseconds(10));
    }
    EXPECT_FLOAT_EQ(handle->translation.y, 0.5f);
    EXPECT_EQ(y->GetValue(), "0.500000");
    // Half a unit up: the object now covers the rows around 206.
    draw_object();
    EXPECT_TRUE(white(200, 206));
    EXPECT_FALSE(white(200, 140));
}

} // namespace
