// The output renderer's "Render" panel drawn by its draw callback on the real
// main canvas with the engine's renderer: the panel's size and place in the
// command's rectangle, the open section's panel directly below the renderer's
// box and the window's content growing by it, the preview's texture as the
// view switch says, and the clock and runtime texts.
#include "canvas/kvl_glcanvas.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <wx/frame.h>

#include <chrono>

#include "render/kvl_render.h"
#include "render/kvl_render_panel.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_frame_events.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_widget.h"

namespace {

using namespace std::chrono_literals;

class RenderPanelGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        kvl_glcanvas_install_shell(kvl_glcanvas_shell{});
        frame = new wxFrame(nullptr, wxID_ANY, "render panel", wxPoint(0, 0), wxSize(1200, 800));
        canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        frame->Show();
        for (int i = 0; i < 200 && !(canvas->IsShownOnScreen() && kvl_widget::breite >= 1100); ++i)
            kvl_test::pump_events(5ms);
        ASSERT_TRUE(canvas->go_context()) << "the canvas is realised";
        canvas->InitGL();
        ASSERT_TRUE(canvas->engine_up());
        ASSERT_NE(kvl_widget::rm, nullptr);
        ASSERT_GE(kvl_widget::breite, 1100);
        ASSERT_GE(kvl_widget::hoehe, 700);
    }

    void TearDown() override
    {
        if (kvl_widget::rm) {
            kvl_widget::rm->preview_texture = 0;
            kvl_widget::rm->corrected_result = 0;
        }
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        if (frame) {
            canvas->ShutdownGL();
            frame->Destroy();
            kvl_test::pump_events(10ms);
            kvl_glslproxy::shadercache.clear();
            kvl_glstate_forget_all();
        }
        kvl_glcanvas_clear_shell();
    }

    // The callback as ImGui calls it, for a rectangle of w x h window pixels
    // whose top-left corner is `left`, `top` (ImGui's y downwards).
    void draw(float left, float top, float w, float h)
    {
        ASSERT_TRUE(canvas->go_context());
        kvl_render_panel_record record{kvl_widget::rm, nullptr};
        ImDrawCmd cmd;
        cmd.ClipRect = ImVec4(left, top, left + w, top + h);
        cmd.UserCallbackData = &record;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        render_render_cb(nullptr, &cmd);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    GLuint texture(const float rgb[3])
    {
        textures.push_back(kvl_test::solid_texture(64, 36, rgb));
        return textures.back();
    }

    kvl_test::temp_home home;
    wxFrame* frame = nullptr;
    kvlGLCanvas* canvas = nullptr;
    std::vector<GLuint> textures;
};

} // namespace

TEST_F(RenderPanelGl, ThePanelIsFourTenthsOfTheWidthHighAtTheTopOfTheRectangle)
{
    const float top = 50, left = 20;
    const struct {
        float w, h, panel_h;
    } rows[] = {{1000, 300, 300}, {1000, 600, 400}};
    for (const auto& r : rows) {
        draw(left, top, r.w, r.h);
        const BBOX e = kvl_widget::rm->getExtents().ordered();
        SCOPED_TRACE(testing::Message() << r.w << " x " << r.h);
        EXPECT_NEAR(e.x1, left, 1);
        EXPECT_NEAR(e.x2 - e.x1, r.w, 1);
        EXPECT_NEAR(e.y2 - e.y1, r.panel_h, 1);
        // GL's y grows upwards: the rectangle's top edge is at hoehe - top.
        EXPECT_NEAR(e.y2, float(kvl_widget::hoehe) - top, 1);
    }
}

TEST_F(RenderPanelGl, TheOpenSectionLiesDirectlyBelowTheRenderersBox)
{
    kvl_render& r = *kvl_widget::rm;
    const struct {
        float transforms, effects;
        kvl_panel* drawn;
        float height_in_box_units;
    } rows[] = {
        {1, 0, &r.transforms_panel, kvl_render_transforms_panel_height(6)},
        // No final effect: no parameter rows.
        {0, 1, &r.effects_panel, kvl_render_effects_panel_height(0)},
    };
    for (const auto& row : rows) {
        // The other one closed first: a toggle closed by value reports a release,
        // on which the renderer closes the other section.
        (row.transforms ? r.effects_toggle : r.transforms_toggle).setValue(0);
        (row.transforms ? r.transforms_toggle : r.effects_toggle).setValue(1);
        draw(0, 0, 1000, 700);
        const BBOX box = r.getExtents().ordered();
        const BBOX panel = row.drawn->getExtents().ordered();
        SCOPED_TRACE(testing::Message() << "transforms " << row.transforms << ", effects " << row.effects);
        EXPECT_NEAR(panel.y2, box.y1, 1);
        EXPECT_NEAR(panel.x1, box.x1, 1);
        EXPECT_NEAR(panel.x2, box.x2, 1);
        EXPECT_NEAR(panel.y2 - panel.y1,
                    (box.y2 - box.y1) * row.height_in_box_units / kvl_render_panel_box::height, 1);
    }
    r.transforms_toggle.setValue(0);
    r.effects_toggle.setValue(0);
}

TEST_F(RenderPanelGl, ThePreviewShowsTheMixOrTheCorrectedResultAsTheViewSwitchSays)
{
    kvl_render& r = *kvl_widget::rm;
    const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
    r.preview_texture = texture(red);
    r.corrected_result = texture(green);
    const struct {
        float view;
        kvl_test::rgba shown;
    } rows[] = {{0, {255, 0, 0, 255}}, {1, {0, 255, 0, 255}}};
    for (const auto& row : rows) {
        r.view_toggle.setValue(row.view);
        draw(0, 0, 1000, 400);
        const BBOX e = r.getExtents().ordered();
        const wxRealPoint c = e.get_center();
        EXPECT_EQ(kvl_test::read_pixel(int(c.x), int(c.y)), row.shown) << "view " << row.view;
    }
    r.view_toggle.setValue(0);
}

TEST_F(RenderPanelGl, AnOpenSectionMakesTheWindowsContentTallerUntilItCloses)
{
    kvl_render& r = *kvl_widget::rm;
    // Frames through the canvas's own loop: the renderer declares the window,
    // ImGui calls the draw callback, the next frame sizes the content.
    const auto content_height = [&] {
        for (int i = 0; i < 3; ++i) {
            wxCommandEvent tick(wxEVT_KVL_UPDATEFRAME);
            canvas->PrePaint(tick);
        }
        const ImGuiWindow* w =
            ImGui::GetCurrentContext() ? ImGui::FindWindowByName(kvl_render_window::title) : nullptr;
        return w ? w->ContentSize.y : -1.0f;
    };
    const float closed = content_height();
    ASSERT_GE(closed, 0) << "the window is declared";
    r.transforms_toggle.setValue(1);
    const float open = content_height();
    const BBOX box = r.getExtents().ordered();
    const BBOX panel = r.transforms_panel.getExtents().ordered();
    EXPECT_GT(open, closed);
    EXPECT_NEAR(open, (box + panel).y2 - (box + panel).y1, 1)
        << "the renderer's box and the section below it";
    r.transforms_toggle.setValue(0);
    EXPECT_LT(content_height(), open);
}

TEST_F(RenderPanelGl, ClockAndRuntimeChangeOnEvery25thFrameWithHoursBeyondADay)
{
    kvl_render& r = *kvl_widget::rm;
    const int64_t frame_before = kvl_frameclock::framecounter, millis_before = kvl_frameclock::millis;
    const int64_t now = 200000000;
    kvl_frameclock::millis = now;
    const struct {
        int64_t frame;
        int64_t running_ms;
        const char* runtime;
    } rows[] = {
        {125, (25 * 3600 + 61) * 1000, "25:01:01"}, // not wrapped at 24 hours
        {126, 5000, "25:01:01"},                    // between the 25th frames: kept
        {150, 5000, "00:00:05"},
    };
    for (const auto& row : rows) {
        kvl_frameclock::framecounter = row.frame;
        r.runtime_start = now - row.running_ms;
        // Away from the screen's corner, where the test display keeps its pointer:
        // over a section toggle the row shows the section's name instead.
        draw(300, 300, 800, 320);
        ASSERT_EQ(r.transforms_toggle.pointer_inside() + r.effects_toggle.pointer_inside(), 0u);
        EXPECT_EQ(r.runtime_text.getText(), row.runtime) << "frame " << row.frame;
    }
    EXPECT_EQ(r.clock_text.getText().length(), 8u) << "hh:mm:ss";
    kvl_frameclock::framecounter = frame_before;
    kvl_frameclock::millis = millis_before;
}
