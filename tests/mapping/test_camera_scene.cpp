// The projector camera on the real main canvas, as the operator uses it: a
// double click on the frustum (picked under the pointer) shows its handles
// and turns it orange; numbers typed into the camera's dialog, a real
// window, move the frustum. Each step is drawn and read back.
#include <gtest/gtest.h>

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "dialog_fixture.h"
#include "mapping/kvl_dialog_3Dtransformation_camera.h"
#include "mapping/kvl_widget3D_camera.h"
#include "support/kvl_test_displaylock.h"
#include "widgets/scene_fixture.h"

namespace {

using receiver = kvl_mutual_exclusive_eventreceiver<wxMouseEvent>;

class CameraScene : public kvl_scenetest::scene {
protected:
    void SetUp() override
    {
        if (!scene_ready())
            return;
        camera = std::make_unique<kvl_widget3D_camera>();
        // The scene's eye 1.5 units behind the projector, on its axis.
        const glm::vec3 body = camera->get_camera_translation();
        const glm::vec3 axis = glm::normalize(camera->get_target_translation() - body);
        set_projection_matrix();
        kvl_glLoadMatrix(glm::perspective(glm::radians(30.0f), float(W) / float(H), 0.05f, 100.0f));
        set_modelview_matrix();
        kvl_glLoadMatrix(glm::lookAt(body - axis * 1.5f, body, glm::vec3(0, 1, 0)));
    }
    void TearDown() override
    {
        camera.reset();
        kvl_test::pump_events(std::chrono::milliseconds(50));
        kvl_3D_selectable_object::selected_id.clear();
        scene::TearDown();
    }

    void draw()
    {
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        camera->render();
        glFinish();
    }
    void pick()
    {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        camera->selection_render();
        kvl_3D_selectable_object::update_selected_id(BBOX(0, 0, float(W), float(H)));
    }
    static bool orange(const uint8_t* p) { return p[0] > 230 && p[1] > 130 && p[1] < 190 && p[2] < 40; }
    static bool black(const uint8_t* p) { return p[0] < 20 && p[1] < 20 && p[2] < 20; }
    static bool gizmo_blue(const uint8_t* p) { return p[0] < 120 && p[1] > 130 && p[2] > 200; }
    // The mean x of the orange pixels; -1 without any.
    static double orange_centre_x()
    {
        const std::vector<uint8_t> px = kvl_test::read_pixels(0, 0, W, H);
        double sum = 0;
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (orange(&px[size_t(y * W + x) * 4])) {
                    sum += x;
                    ++n;
                }
        return n ? sum / n : -1;
    }
    int count(bool (*lit)(const uint8_t*)) { return count_lit(lit, 0, 0, W, H).inside; }

    std::unique_ptr<kvl_widget3D_camera> camera;
};

TEST_F(CameraScene, DoubleClickOnTheFrustumShowsItsHandles)
{
    draw();
    EXPECT_GT(count(black), 100); // the frustum's lines
    EXPECT_EQ(count(orange), 0);
    EXPECT_EQ(count(gizmo_blue), 0);

    // The near rectangle lies under the middle of the canvas.
    point(W / 2, H / 2);
    pick();
    ASSERT_EQ(kvl_3D_selectable_object::get_selected_id(), camera->get_id());
    EXPECT_TRUE(camera->mutual_receiver_is_receiving());
    receiver::forward_event(wxMouseEvent(wxEVT_LEFT_DCLICK));
    EXPECT_TRUE(camera->show_handles);
    EXPECT_TRUE(camera->redraw_needed());

    draw();
    EXPECT_GT(count(orange), 100);
    EXPECT_GT(count(gizmo_blue), 20);

    // A second double click hides them again.
    receiver::forward_event(wxMouseEvent(wxEVT_LEFT_DCLICK));
    draw();
    EXPECT_EQ(count(orange), 0);

    // Away from the frustum the camera lets go of the mouse.
    point(5, 5);
    pick();
    EXPECT_FALSE(camera->mutual_receiver_is_receiving());
}

TEST_F(CameraScene, TypedNumbersInTheDialogMoveTheFrustum)
{
    camera->toggle_render_handles();
    draw();
    const double before = orange_centre_x();
    ASSERT_GT(before, 0);
    EXPECT_NEAR(before, W / 2.0, 10);

    camera->transformation_dialog_shown = true;
    camera->show_transformation_dialog(1);
    kvl_dialog_3Dtransformation_camera* d = camera->get_dialog();
    ASSERT_NE(d, nullptr);
    wxTextCtrl* x = d->field(kvl_dialog_3Dtransformation_camera::body_x);
    {
        kvl_test::display_lock exclusive;
        ASSERT_TRUE(kvl_dialogtest::focus_for_typing(*d, x));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        x->SelectAll();
        wxUIActionSimulator keys;
        keys.Text("3/4");
        keys.Char(WXK_RETURN);
        while (std::fabs(camera->get_camera_translation().x - 0.75f) > 1e-6f &&
               std::chrono::steady_clock::now() < until)
            kvl_test::pump_events(std::chrono::milliseconds(10));
    }
    EXPECT_FLOAT_EQ(camera->get_camera_translation().x, 0.75f);
    EXPECT_EQ(x->GetValue(), "0.750000");
    // A quarter unit to the right: the frustum moves right on the canvas.
    draw();
    const double after = orange_centre_x();
    EXPECT_GT(after, before + 40) << before << " -> " << after;
}

} // namespace
