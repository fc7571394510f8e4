// The projector camera: its construction pose and matrices, the reset, the
// saved form (a missing field of view keeps 30; out-of-range ones are held
// to 1..120), an up that cannot orient it keeps the last orientation, the
// mouse (double click shows the handles, release re-derives the
// orientation, right release opens the menu), and its dialog: typed values
// move it, limits hold, unreadable fields keep their values, Return
// evaluates like the keypad's Enter, the roll turns about the viewing axis.
#include <gtest/gtest.h>

#include <tinyxml.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "dialog_fixture.h"
#include "keystone_imgui_strip.h"
#include "mapping/kvl_dialog_3Dtransformation_camera.h"
#include "mapping/kvl_keystone_tab_dialog_hook.h"
#include "mapping/kvl_widget3D_camera.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_gldraw.h"

namespace {

using camera_t = kvl_widget3D_camera;

void expect_vec3(glm::vec3 got, glm::vec3 want, float tol = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

bool finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

class Camera : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_runner = camera_t::popup_runner();
        camera_t::popup_runner() = [this](camera_t&, wxMenu& m) {
            menu.clear();
            for (const wxMenuItem* item : m.GetMenuItems())
                menu.emplace_back(item->IsSeparator() ? -1 : item->GetId(),
                                  item->IsSeparator() ? wxString() : item->GetItemLabelText());
            if (click_id) {
                wxCommandEvent ev(wxEVT_MENU, click_id);
                m.ProcessEvent(ev);
            }
        };
    }
    void TearDown() override { camera_t::popup_runner() = saved_runner; }

    camera_t::t_popup_runner saved_runner;
    std::vector<std::pair<int, wxString>> menu;
    int click_id = 0;
};

TEST_F(Camera, ConstructionPoseAndMatrices)
{
    camera_t c;
    expect_vec3(c.get_camera_translation(), {0.5f, 1, 10});
    expect_vec3(c.get_target_translation(), {0.5f, 0.5f, 5});
    expect_vec3(c.get_camera_upvector(), {0, 1, 0});
    EXPECT_EQ(c.fov, 30.0f);
    EXPECT_FLOAT_EQ(c.aspect, 16.0f / 9.0f);
    EXPECT_FALSE(c.show_handles);
    EXPECT_EQ(c.body_handle.rotation_ring_mask, 4);
    EXPECT_EQ(c.target_handle.rotation_ring_mask, 0);
    EXPECT_FALSE(c.body_handle.own_menu_enabled);
    EXPECT_EQ(glm::vec4(c.body_handle.handle_offset), glm::vec4(0, 0, 0.3f, 0));
    EXPECT_EQ(c.get_dialog_title(), "Video Projector");

    glm::mat4 p, v;
    c.get_modelview_matrix(p, v);
    EXPECT_NEAR(p[0][0], 2.0993f, 1e-4f);
    EXPECT_NEAR(p[1][1], 3.7321f, 1e-4f);
    EXPECT_NEAR(p[2][2], -1.004008f, 1e-6f);
    EXPECT_NEAR(p[3][2], -0.2004008f, 1e-6f);
    EXPECT_EQ(p[2][3], -1.0f);
    // The view takes the body to the origin and the target onto -z.
    const glm::vec4 eye = v * glm::vec4(0.5f, 1, 10, 1), target = v * glm::vec4(0.5f, 0.5f, 5, 1);
    expect_vec3(glm::vec3(eye), {0, 0, 0});
    EXPECT_NEAR(target.x, 0, 1e-5f);
    EXPECT_NEAR(target.y, 0, 1e-5f);
    EXPECT_LT(target.z, 0);

    // The lens read back from the projection.
    float fov = 0, aspect = 0, znear = 0, zfar = 0;
    gl_get_camera_parameter_from_perspective_matrix(fov, aspect, znear, zfar, &p[0][0]);
    EXPECT_NEAR(glm::degrees(fov), 30.0f, 1e-4f);
}

TEST_F(Camera, ResetReturnsToTheConstructionPose)
{
    camera_t c;
    c.set_target_translation({0, 0, 0});
    c.set_camera_translation({3, 4, 5});
    c.set_fov(60);
    c.set_aspect(1);
    c.reset_projectors();
    expect_vec3(c.get_camera_translation(), {0.5f, 1, 10});
    expect_vec3(c.get_target_translation(), {0.5f, 0.5f, 5});
    EXPECT_EQ(c.fov, 30.0f);
    EXPECT_FLOAT_EQ(c.aspect, 16.0f / 9.0f);
    // The menu's entry does the same.
    c.set_camera_translation({3, 4, 5});
    click_id = camera_t::id_reset_projector;
    c.show_popupmenu();
    expect_vec3(c.get_camera_translation(), {0.5f, 1, 10});
}

TEST_F(Camera, SavedFormRoundTripsAndHoldsTheFieldOfView)
{
    camera_t a;
    a.set_camera_translation({1, 2, 3});
    a.set_target_translation({-1, 0, -2});
    a.set_fov(42.5f);
    a.set_aspect(1.25f);
    TiXmlElement root("root");
    a.save(root);
    TiXmlElement* e = root.FirstChildElement("Filebased3DCamera");
    ASSERT_NE(e, nullptr);
    int handles = 0;
    for (TiXmlElement* h = e->FirstChildElement("ObjectHandle3D"); h; h = h->NextSiblingElement("ObjectHandle3D"))
        ++handles;
    EXPECT_EQ(handles, 2);

    camera_t b;
    b.load(*e, 0);
    expect_vec3(b.get_camera_translation(), {1, 2, 3});
    expect_vec3(b.get_target_translation(), {-1, 0, -2});
    EXPECT_FLOAT_EQ(b.fov, 42.5f);
    // The aspect is not saved.
    EXPECT_FLOAT_EQ(b.aspect, 16.0f / 9.0f);

    struct row {
        const char* fov; // null: no attribute
        float want;
    };
    for (const row& r : {row{nullptr, 30}, row{"0", 1}, row{"500", 120}, row{"nan", 30}, row{"x", 30}, row{"2", 2}}) {
        TiXmlElement f("Filebased3DCamera");
        if (r.fov)
            f.SetAttribute("FOV", r.fov);
        camera_t c;
        c.load(f, 0);
        EXPECT_EQ(c.fov, r.want) << (r.fov ? r.fov : "missing");
        // Without handle elements the pose stays.
        expect_vec3(c.get_camera_translation(), {0.5f, 1, 10});
        glm::mat4 p, v;
        c.get_modelview_matrix(p, v);
        EXPECT_TRUE(finite(p));
    }
}

TEST_F(Camera, UpThatCannotOrientKeepsTheLastOrientation)
{
    camera_t c;
    c.set_camera_upvector({1, 0, 0});
    c.set_camera_upvector({0, 1, 0});
    const glm::mat4 before = c.body_handle.rotation;
    glm::mat4 p, v0;
    c.get_modelview_matrix(p, v0);
    const glm::vec3 axis = glm::normalize(c.get_target_translation() - c.get_camera_translation());
    for (const glm::vec3& up : {glm::vec3(0), axis, -axis * 3.0f, glm::vec3(NAN, 0, 0)}) {
        c.set_camera_upvector(up);
        EXPECT_EQ(c.body_handle.rotation, before);
        glm::mat4 v;
        c.get_modelview_matrix(p, v);
        EXPECT_TRUE(finite(v));
    }
    // The target on the body: no direction to look along; the view keeps the
    // orientation the handles hold, never NaN.
    c.set_target_translation(c.get_camera_translation());
    c.update_camera_orientation();
    EXPECT_EQ(c.body_handle.rotation, before);
    glm::mat4 v;
    c.get_modelview_matrix(p, v);
    ASSERT_TRUE(finite(v));
    const glm::vec4 eye = v * glm::vec4(c.get_camera_translation(), 1);
    expect_vec3(glm::vec3(eye), {0, 0, 0});
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row)
            EXPECT_NEAR(v[col][row], v0[col][row], 1e-5f);
}

TEST_F(Camera, MouseDoubleClickReleaseAndMenu)
{
    camera_t c;
    c.redraw_needed();
    EXPECT_EQ(c.event_happened(wxMouseEvent(wxEVT_LEFT_DCLICK)), consumed);
    EXPECT_TRUE(c.show_handles);
    EXPECT_TRUE(c.redraw_needed());
    EXPECT_EQ(c.event_happened(wxMouseEvent(wxEVT_MIDDLE_DCLICK)), consumed);
    EXPECT_FALSE(c.show_handles);

    // A release rebuilds both handles' orientation from position, target and up.
    c.set_target_translation({3, 0.5f, 5});
    EXPECT_EQ(c.body_handle.rotation, glm::mat4(1.0f));
    EXPECT_EQ(c.event_happened(wxMouseEvent(wxEVT_LEFT_UP)), consumed);
    const glm::mat4 want = glm::inverse(glm::lookAt(glm::vec3(0.5f, 1, 10), glm::vec3(3, 0.5f, 5), glm::vec3(0, 1, 0)));
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(c.body_handle.rotation[col][row], want[col][row], 1e-5f);
            EXPECT_NEAR(c.target_handle.rotation[col][row], want[col][row], 1e-5f);
        }
    EXPECT_EQ(glm::vec3(c.body_handle.rotation[3]), glm::vec3(0));

    // The right release opens the menu.
    EXPECT_EQ(c.event_happened(wxMouseEvent(wxEVT_RIGHT_UP)), consumed);
    const std::vector<std::pair<int, wxString>> want_menu = {
        {5999, "Show Translation Dialog"}, {-1, ""}, {6001, "Reset Projector"}, {-1, ""}, {-1, ""}, {6002, "Reset View"}};
    EXPECT_EQ(menu, want_menu);
}

TEST_F(Camera, PanelWindowResetsTheProjector)
{
    camera_t c;
    c.set_camera_translation({3, 4, 5});
    c.set_fov(60);
    c.transformation_dialog_shown = true;
    kvl_keystone_test::imgui_strip strip;
    ImVec2 mouse(-1, -1);
    bool button = false;
    const auto frame = [&] {
        kvl_test::feed_pointer(mouse, button);
        strip.frame([&] { c.camera_menu_fn(); });
    };
    frame();
    // The camera window's last line holds "Reset".
    ImGuiWindow* w = ImGui::FindWindowByName("Camera##244");
    ASSERT_NE(w, nullptr);
    const ImVec2 reset(w->DC.CursorStartPos.x + 10, w->DC.CursorPosPrevLine.y + w->DC.PrevLineSize.y * 0.5f);
    kvl_test::click_in_frames(reset, mouse, button, frame);
    expect_vec3(c.get_camera_translation(), {0.5f, 1, 10});
    EXPECT_EQ(c.fov, 30.0f);
    // Unticking the dialog's box closes the window.
    c.transformation_dialog_shown = false;
    frame();
    EXPECT_FALSE(ImGui::FindWindowByName("Camera##244")->Active);
}

// ---- the dialog, a real window ----

class CameraDialog : public Camera {
protected:
    // The dialog takes the display's keyboard focus and the tests read it:
    // held from before the dialog shows until it is gone.
    kvl_test::display_lock display;

    void SetUp() override
    {
        Camera::SetUp();
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display");
        saved_hook = kvl_keystone_tab_dialog_hook;
        kvl_keystone_tab_dialog_hook = [this](wxDialog* d, bool on) { hook_calls.emplace_back(d, on); };
        c = std::make_unique<camera_t>();
        click_id = camera_t::id_show_dialog;
        c->show_popupmenu();
        click_id = 0;
        ASSERT_NE(c->get_dialog(), nullptr);
    }
    void TearDown() override
    {
        c.reset();
        kvl_test::pump_events(std::chrono::milliseconds(50));
        kvl_keystone_tab_dialog_hook = saved_hook;
        Camera::TearDown();
    }

    wxTextCtrl* field(int i) { return c->get_dialog()->field(i); }
    static bool focus(wxTextCtrl* t) { return kvl_dialogtest::focus(t); }
    void key(int code) { kvl_dialogtest::key(*c->get_dialog(), code); }
    static void text_enter(wxTextCtrl* t) { kvl_dialogtest::text_enter(t); }

    std::unique_ptr<camera_t> c;
    std::function<void(wxDialog*, bool)> saved_hook;
    std::vector<std::pair<wxDialog*, bool>> hook_calls;
};

TEST_F(CameraDialog, ShowsTheCameraAndRegistersWithTheKeystoneTab)
{
    ASSERT_EQ(hook_calls.size(), 1u);
    EXPECT_EQ(hook_calls[0], std::make_pair(static_cast<wxDialog*>(c->get_dialog()), true));
    EXPECT_TRUE(c->get_dialog()->IsShown());
    EXPECT_TRUE(c->transformation_dialog_shown);
    EXPECT_EQ(c->get_dialog()->GetTitle(), "Video Projector");
    EXPECT_EQ(field(kvl_dialog_3Dtransformation_camera::body_z)->GetValue(), "10.000000");
    EXPECT_EQ(field(kvl_dialog_3Dtransformation_camera::target_y)->GetValue(), "0.500000");
    EXPECT_EQ(field(kvl_dialog_3Dtransformation_camera::body_roll)->GetValue(), "0.000000");
    EXPECT_EQ(field(kvl_dialog_3Dtransformation_camera::field_of_view)->GetValue(), "30.000000");
    // A drag of a handle reaches the dialog at the next redraw question.
    c->body_handle.translate_base({1, 1, 10, 0});
    c->redraw_needed();
    EXPECT_EQ(field(kvl_dialog_3Dtransformation_camera::body_x)->GetValue(), "1.000000");

    // The menu now raises instead of showing.
    c->show_popupmenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front().first, camera_t::id_raise_dialog);

    wxDialog* d = c->get_dialog();
    c.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (hook_calls.size() < 2 && std::chrono::steady_clock::now() < until)
        kvl_test::pump_events(std::chrono::milliseconds(10));
    ASSERT_EQ(hook_calls.size(), 2u);
    EXPECT_EQ(hook_calls[1], std::make_pair(d, false));
}

TEST_F(CameraDialog, TypedValuesMoveTheCameraWithinLimits)
{
    using f = kvl_dialog_3Dtransformation_camera;
    field(f::body_x)->ChangeValue("35");
    field(f::target_z)->ChangeValue("-2*3");
    field(f::field_of_view)->ChangeValue("2");
    text_enter(field(f::target_z));
    EXPECT_EQ(c->get_camera_translation().x, 20.0f);
    EXPECT_EQ(field(f::body_x)->GetValue(), "20.000000");
    EXPECT_EQ(c->get_target_translation().z, -6.0f);
    EXPECT_EQ(c->fov, 2.0f);
    EXPECT_EQ(field(f::field_of_view)->GetValue(), "2.000000");

    struct row {
        const char* typed;
        float want;
    };
    for (const row& r : {row{"500", 120}, row{"0", 1}, row{"-5", 1}, row{"45", 45}}) {
        field(f::field_of_view)->ChangeValue(r.typed);
        text_enter(field(f::field_of_view));
        EXPECT_EQ(c->fov, r.want) << r.typed;
    }
}

TEST_F(CameraDialog, UnreadableFieldsKeepTheirValues)
{
    using f = kvl_dialog_3Dtransformation_camera;
    c->set_camera_translation({1, 2, 9});
    c->set_fov(40);
    c->update_camera_orientation();
    c->redraw_needed(); // the element's question each frame refreshes the dialog
    field(f::body_y)->ChangeValue("two");
    field(f::target_x)->ChangeValue("(");
    field(f::field_of_view)->ChangeValue("");
    field(f::body_roll)->ChangeValue("roll");
    const glm::vec3 up = c->get_camera_upvector();
    text_enter(field(f::body_y));
    expect_vec3(c->get_camera_translation(), {1, 2, 9});
    EXPECT_EQ(c->get_target_translation().x, 0.5f);
    EXPECT_EQ(c->fov, 40.0f);
    // No roll: the orientation is only re-derived from the same up.
    EXPECT_NEAR(glm::dot(c->get_camera_upvector(), glm::normalize(up)), 1.0f, 1e-3f);
    EXPECT_EQ(field(f::body_y)->GetValue(), "2.000000");
}

TEST_F(CameraDialog, ReturnEvaluatesLikeTheKeypadEnter)
{
    using f = kvl_dialog_3Dtransformation_camera;
    wxTextCtrl* x = field(f::body_x);
    x->ChangeValue("2*3");
    text_enter(x);
    EXPECT_EQ(c->get_camera_translation().x, 6.0f);

    ASSERT_TRUE(focus(x));
    x->ChangeValue("1+1.5");
    key(WXK_RETURN);
    EXPECT_EQ(c->get_camera_translation().x, 2.5f);
    EXPECT_EQ(x->GetValue(), "2.500000");

    // The arrows step the digit at the caret and move the camera at once.
    x->ChangeValue("1.250");
    x->SetInsertionPoint(2);
    key(WXK_UP);
    EXPECT_EQ(x->GetValue(), "1.350000");
    EXPECT_FLOAT_EQ(c->get_camera_translation().x, 1.35f);
}

TEST_F(CameraDialog, RollTurnsAboutTheViewingAxis)
{
    using f = kvl_dialog_3Dtransformation_camera;
    c->event_happened(wxMouseEvent(wxEVT_LEFT_UP)); // orientation from the pose
    const glm::vec3 eye = c->get_camera_translation(), target = c->get_target_translation();
    const glm::vec3 axis = glm::normalize(target - eye);
    const glm::vec3 up0 = c->get_camera_upvector();
    field(f::body_roll)->ChangeValue("0.5");
    text_enter(field(f::body_roll));
    const glm::vec3 up1 = c->get_camera_upvector();
    // Position and target stay; up turns by the typed angle about the axis.
    expect_vec3(c->get_camera_translation(), eye);
    expect_vec3(c->get_target_translation(), target);
    EXPECT_NEAR(glm::dot(up1, axis), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(up1), 1.0f, 1e-5f);
    EXPECT_NEAR(std::acos(std::clamp(glm::dot(up0, up1), -1.0f, 1.0f)), 0.5f, 1e-4f);
    // A positive roll turns about the projector's own backward axis: up
    // leans towards the projector's left.
    EXPECT_LT(glm::dot(glm::cross(up0, up1), axis), 0.0f);
    // Applying the same text again does not turn further.
    text_enter(field(f::body_roll));
    EXPECT_NEAR(glm::dot(c->get_camera_upvector(), up1), 1.0f, 1e-5f);
}

TEST_F(CameraDialog, CloseBoxHidesAndClearsTheSharedFlag)
{
    wxCloseEvent close(wxEVT_CLOSE_WINDOW);
    c->get_dialog()->ProcessWindowEvent(close);
    EXPECT_FALSE(c->get_dialog()->IsShown());
    EXPECT_FALSE(c->transformation_dialog_shown);
    wxDialog* before = c->get_dialog();
    click_id = camera_t::id_show_dialog;
    c->show_popupmenu();
    EXPECT_EQ(c->get_dialog(), before);
    EXPECT_TRUE(c->get_dialog()->IsShown());
}

} // namespace
