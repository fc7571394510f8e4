// The route window in real ImGui frames on a GL context: when it shows, where
// it opens, and what its formula button, Close, Delete and Pause do when
// clicked with a scripted pointer.
#include "io/kvl_route.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dialogs/kvl_routedialog.h"
#include "io/kvl_iobase.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_support.h"
#include "widgets/frame_fixture.h"
#include "widgets/kvl_imgui_impl.h"

#include "route_test_scope.h"

using kvl_frametest::probe;

namespace {

// Holds one route from a to b and draws it by hand. A test changes the flags or the pointer, calls
// draw() or click(), and then looks at the window through shown().
class RouteWindow : public kvl_frametest::FrameTest {
protected:
    static constexpr int W = 800;
    static constexpr int H = 600;

    void SetUp() override
    {
        FrameTest::SetUp();
        KVL_GL_CONTEXT_OR_SKIP(ctx, W, H);
        routes.emplace();
        saved_live = kvl_iobase::services.liveeditor_active;
        // The lambda reads the live field at each call, so a test can switch the editor on and
        // off. It captures this fixture, which is why TearDown() has to put the saved function
        // back.
        kvl_iobase::services.liveeditor_active = [this] { return live; };
        old_w = kvl_widget::breite;
        old_h = kvl_widget::hoehe;
        // These are static and shared by all widgets, so they are matched to the ImGui display
        // size here and restored in TearDown().
        kvl_widget::breite = W;
        kvl_widget::hoehe = H;
        ASSERT_TRUE(imgui.start_without_gl(ImVec2(W, H)));

        a = make();
        b = make();
        // With the extents of b these fix where the window opens: x1 of 100 and 400 average to
        // 250, y1 of 300 and 100 to 200.
        a->extents = BBOX(100, 300, 200, 340);
        b->extents = BBOX(400, 100, 500, 140);
        a->store_w(kvl_wptr<kvl_widget>(b));
        route = dynamic_cast<kvl_route*>(a->getRouteOut(0).get());
        ASSERT_NE(route, nullptr);
        // Has to equal the title the route gives its window, or shown() would find nothing.
        name = std::string(kvl_route::window_name) + std::to_string(route->runtime_id);
    }
    void TearDown() override
    {
        imgui.stop();
        // A test may leave a lambda here that refers to its own local variables, which are gone by
        // now.
        kvl_routedialog::run_modal = nullptr;
        kvl_iobase::services.liveeditor_active = saved_live;
        routes.reset();
        kvl_widget::breite = old_w;
        kvl_widget::hoehe = old_h;
        FrameTest::TearDown();
        ctx.reset();
    }

    // One ImGui frame with the route drawn, pointer at `mouse`, left button `down`.
    void draw()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 30.0f;
        io.MousePos = mouse;
        // Pointer and button are set before NewFrame(), which is where ImGui takes in the input
        // for the frame.
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        // Looked up anew in every frame and not taken from the route field: after Delete the
        // lookup gives null and the frame is drawn without it.
        if (kvl_route* r = dynamic_cast<kvl_route*>(a->getRouteOut(0).get()))
            r->render();
        ImGui::Render();
    }
    // Hover, press and release each need a frame of their own, since ImGui notices a button change
    // only from one frame to the next and its buttons normally act on the release.
    void click(ImVec2 p)
    {
        mouse = p;
        down = false;
        draw();
        down = true;
        draw();
        down = false;
        draw();
    }
    ImGuiWindow* shown()
    {
        ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
        // ImGui still finds a window by name after it is no longer drawn, so only Active tells
        // whether it was part of the latest frame.
        return w && w->Active ? w : nullptr;
    }
    // The centre of an item laid out in the window: row 0 or 1, x from the
    // content start, width w.
    ImVec2 item(ImGuiWindow* win, int row, float x, float w)
    {
        const ImGuiStyle& st = ImGui::GetStyle();
        const float fh = ImGui::GetFrameHeight();
        const ImVec2 start(win->Pos.x + st.WindowPadding.x,
                           win->Pos.y + win->TitleBarHeight() + st.WindowPadding.y);
        // With a frame height of 19 and a spacing of 4, for example, the centre of row 1 lies 19 +
        // 4 + 9.5 = 32.5 below the content start.
        return ImVec2(start.x + x + w / 2, start.y + row * (fh + st.ItemSpacing.y) + fh / 2);
    }

    std::unique_ptr<kvl_test::gl_context> ctx;
    std::optional<route_test_scope> routes;
    std::function<bool()> saved_live;
    float old_w = 0, old_h = 0;
    bool live = true;
    kvl_test::imgui_scope imgui;
    // ImGui's value for no pointer at all, so nothing is hovered before the first click.
    ImVec2 mouse{-FLT_MAX, -FLT_MAX};
    bool down = false;
    probe* a = nullptr;
    probe* b = nullptr;
    kvl_route* route = nullptr;
    std::string name;
};

} // namespace

TEST_F(RouteWindow, ShowsOnlyInTheLiveEditorWithARouteFlagAndBothEndsOnScreen)
{
    struct row {
        const char* what;
        bool live;
        int show_a, show_b;
        bool zero_width;
        bool want;
    };
    const row rows[] = {
        {"no route flag", true, 0, 0, false, false},
        {"not in the live editor", false, 1, 0, false, false},
        {"an end not on screen", true, 1, 0, true, false},
        {"the source's flag", true, 1, 0, false, true},
        {"the target's flag", true, 0, 1, false, true},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        live = c.live;
        a->show_routes = uint8_t(c.show_a);
        b->show_routes = uint8_t(c.show_b);
        // Set in every row, so the zero width of one row does not carry over into the next.
        b->extents = c.zero_width ? BBOX(400, 100, 400, 140) : BBOX(400, 100, 500, 140);
        draw();
        EXPECT_EQ(shown() != nullptr, c.want);
    }
}

TEST_F(RouteWindow, OpensHalfwayBetweenItsEndsAndDrawsItsLines)
{
    a->show_routes = 1;
    draw();
    ImGuiWindow* w = shown();
    ASSERT_NE(w, nullptr);
    draw(); // auto-resized to its content from the second frame
    // The midpoint of the two lower-left corners is the window's bottom centre.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 250, 1.5);
    // The tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(w->Pos.y + w->Size.y, 200, 1.5);
    EXPECT_GT(ImGui::GetForegroundDrawList()->VtxBuffer.Size, 0);
    // Its own box for the next frame's hit test, in canvas units.
    EXPECT_NEAR(route->box.x1, 250.0f * 17 / W, 1e-4);
    // The box starts at 250 * 17 / 800 = 5.3125 and measures 2 by 1 in these units, whatever size
    // the window has in pixels.
    EXPECT_NEAR(route->box.x2 - route->box.x1, 2, 1e-5);
    EXPECT_NEAR(route->box.y2 - route->box.y1, 1, 1e-5);
}

TEST_F(RouteWindow, ItsControlsPauseEditCloseAndDelete)
{
    a->show_routes = 1;
    route->setFormula("x * 0.5 // half");
    draw();
    // The second frame gives the window its final size, which the item positions below depend on.
    draw();
    ImGuiWindow* w = shown();
    ASSERT_NE(w, nullptr);
    const float sp = ImGui::GetStyle().ItemSpacing.x;

    // Third in its row, behind two buttons 45 wide: with a spacing of 8 it starts at 2 * 53 = 106.
    click(item(w, 1, 2 * (45 + sp), ImGui::GetFrameHeight())); // Pause
    EXPECT_FALSE(route->running());
    a->value = 0.8;
    frame();
    // This list was never cleared, so nothing has reached b since it was made.
    EXPECT_TRUE(b->values.empty());
    click(item(w, 1, 2 * (45 + sp), ImGui::GetFrameHeight()));
    EXPECT_TRUE(route->running());

    int opened = 0;
    wxString offered;
    // Stands in for the modal loop, which would wait for a user, and records the formula the
    // dialog was opened with.
    kvl_routedialog::run_modal = [&](kvl_routedialog& d) {
        ++opened;
        offered = d.get_formula();
        return wxID_CANCEL;
    };
    // The dialog needs a working GUI; without one only this step is left out.
    if (kvl_test::have_gui()) {
        click(item(w, 0, 0, 100)); // the formula's button
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(offered, "x * 0.5 // half");
    }

    click(item(w, 1, 0, 45)); // Close
    EXPECT_EQ(a->show_routes, 0);
    EXPECT_EQ(b->show_routes, 0);
    // The window was still drawn in the frame of the release, so it takes one more to see it gone.
    draw();
    EXPECT_EQ(shown(), nullptr);

    // Reopened through the target's flag this time, again with two frames to settle its size.
    b->show_routes = 1;
    draw();
    draw();
    w = shown();
    ASSERT_NE(w, nullptr);
    // A weak pointer, to watch the route's end without keeping it alive. The route field must not
    // be used after Delete.
    kvl_wptr<kvl_widget> h(route);
    click(item(w, 1, 45 + sp, 45)); // Delete
    EXPECT_FALSE(a->has_routes());
    EXPECT_FALSE(b->has_routes());
    frame();
    EXPECT_FALSE(h);
}
