#pragma once
// A real main canvas for scene and pointer tests: a GL context on the test
// display registered as the main window, a fresh registry, a pixel-exact
// orthographic projection (one GL unit per pixel, y up), an ImGui context and
// a pointer that tests move with canvas pixel coordinates.
#include <GL/glew.h>

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <wx/cursor.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "probe_widget.h"
#include "support/kvl_test_displaylock.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_scenetest {

using probe = kvl_widgettest::probe;

class scene : public ::testing::Test {
protected:
    static constexpr int W = 400;
    static constexpr int H = 300;

    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(ctx, W, H);
        frame_window = wxDynamicCast(ctx->canvas()->GetParent(), wxFrame);
        kvl_desktop_set_main_window(frame_window, ctx->canvas());
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        saved_canvas = {kvl_widget::breite, kvl_widget::hoehe};
        canvas_saved = true;
        kvl_widget::breite = W;
        kvl_widget::hoehe = H;
        kvl_widget::millis = 10000;
        kvl_widget::millis_double = 10000;
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_widget::pushedwidgets.clear();
        kvl_widget::mouse_update_last_active({});
        {
            std::lock_guard<std::recursive_mutex> lock(kvl_widget::frameperformance_lock);
            kvl_widget::frameperformance.clear();
        }

        kvl_glstate_forget_all();
        kvl_glViewport(0, 0, W, H);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, W, 0, H, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        disable_scissor();
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(float(W), float(H));
        io.DeltaTime = 1.0f / 30.0f;
        unsigned char* pixels = nullptr;
        int tw = 0, th = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);

        // Controls that light up under the pointer read it live; left where
        // other test programs put it, it could fall on a control of this one.
        point(W - 1, H - 1);
    }

    // The base SetUp for fixtures that add their own steps: false when the test
    // was skipped or failed there; else the current colour is transparent black.
    bool scene_ready()
    {
        scene::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return false;
        glcolor(0, 0, 0, 0).set_color();
        return true;
    }

    void TearDown() override
    {
        if (ImGui::GetCurrentContext()) {
            if (ImGui::GetCurrentContext()->WithinFrameScope)
                ImGui::EndFrame();
            ImGui::DestroyContext();
        }
        if (registry)
            registry->active_widget.release();
        widgets.clear();
        kvl_widget::mouse_update_last_active({});
        // The registry's widgets go while it is still the registry; then the
        // service pointers of the fixture and of the test come back.
        registry.reset();
        services.restore();
        text_cache.reset();
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_desktop_set_main_window(nullptr, nullptr);
        // Programs are cached by name; the next test draws in another context.
        kvl_glslproxy::shadercache.clear();
        ctx.reset();
        // Other tests of the same program draw for a canvas of their own.
        if (canvas_saved) {
            canvas_saved = false;
            kvl_widget::breite = saved_canvas.first;
            kvl_widget::hoehe = saved_canvas.second;
        }
    }

    // The interface's own projection: 17 GL units across the canvas, which the
    // widgets' pixel sizing and the text cache assume. With `pixels` the
    // model-view is scaled so that one of its units is one canvas pixel.
    enum class units { interface, pixels };
    void interface_projection(units mv = units::interface)
    {
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 17, 0, 17.0f * H / W, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        if (mv == units::pixels)
            kvl_glScaled(17.0f / W, 17.0f / W, 1);
    }

    // The first TrueType font under the program's font folder; empty when
    // there is none.
    static std::filesystem::path interface_font()
    {
        const auto fonts = kvl_test::program_path().parent_path() / "skin" / "font";
        if (std::filesystem::is_directory(fonts))
            for (const auto& e : std::filesystem::recursive_directory_iterator(fonts))
                if (e.path().extension() == ".ttf")
                    return e.path();
        return {};
    }

    // Bakes the interface font into a text cache that widgets draw with until
    // the test ends. Call it under ASSERT_NO_FATAL_FAILURE.
    void use_interface_text()
    {
        const std::filesystem::path font = interface_font();
        ASSERT_FALSE(font.empty()) << "no font under the program's skin/font folder";
        text_cache = std::make_unique<kvl_textcache>(wxString::FromUTF8(font.string()));
        ASSERT_TRUE(text_cache->is_baked());
        services.set(kvl_widget::tc, text_cache.get());
    }

    // How many pixels of the bound framebuffer `lit` picks (it gets each
    // pixel's RGBA bytes), inside the box and outside it; x1..x2 and y1..y2
    // count in either order, the upper bounds excluded.
    struct lit_pixels {
        int inside = 0, outside = 0;
    };
    template <class F> static lit_pixels count_lit(F lit, float x1, float y1, float x2, float y2)
    {
        const std::vector<uint8_t> px = kvl_test::read_pixels(0, 0, W, H);
        lit_pixels n;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint8_t* p = &px[size_t(y * W + x) * 4];
                if (!lit(p))
                    continue;
                const bool in = x >= std::min(x1, x2) && x < std::max(x1, x2) && y >= std::min(y1, y2) &&
                                y < std::max(y1, y2);
                (in ? n.inside : n.outside)++;
            }
        return n;
    }

    // A widget owned by the test, deleted before the registry.
    probe& add(kvl_wtype type, BBOX b)
    {
        widgets.push_back(std::make_unique<probe>(type, b));
        return *widgets.back();
    }

    // One frame as the canvas runs it: clock, pick list, ImGui frame, scene.
    // `draw` puts widgets on screen (by default every test widget, in order).
    void frame(int64_t ms = 33, bool end_imgui = true)
    {
        kvl_widget::millis = kvl_widget::millis + ms;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
        ++kvl_widget::framecounter;
        if (has_pin)
            pin(); // a new frame reads the pointer again
        kvl_widget::invalidate_widget_glu_pickList();
        ImGui::NewFrame();
        kvl_widget::render_scene();
        if (end_imgui)
            ImGui::EndFrame();
    }

    // Puts every test widget on the render list in creation order.
    void draw_all()
    {
        for (auto& w : widgets)
            kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(w.get()));
    }

    // One frame with `ws` on the render list, then every test widget.
    void show(std::initializer_list<kvl_widget*> ws)
    {
        for (kvl_widget* w : ws)
            kvl_widget::mr->render_trav_last(kvl_wptr<kvl_widget>(w));
        draw_all();
        frame();
    }
    void show(kvl_widget& w) { show({&w}); }

    // The canvas's calls of kvl_widget::mouse for the pointer at (x, y).
    void hover(int x, int y)
    {
        point(x, y);
        kvl_widget::mouse(-1, kvl_zs::hover);
    }
    void press(int x, int y, int button = 0)
    {
        point(x, y);
        kvl_widget::mouse(button, button == 2 ? kvl_zs::right_press : kvl_zs::press);
    }
    void drag(int x, int y)
    {
        point(x, y);
        kvl_widget::mouse(-1, kvl_zs::drag);
    }
    void release(int button = 0)
    {
        kvl_widget::mouse(button, button == 2 ? kvl_zs::right_release : kvl_zs::release);
    }
    void click(int x, int y, int button = 0)
    {
        press(x, y, button);
        release(button);
    }

    // Moves the pointer to (x, y) in canvas pixels with y counted from the
    // bottom. The pointer belongs to the whole display, and other test programs
    // may move it at the same time: the position is read back until it is ours,
    // and from then on the per-frame memory of the pointer holds it.
    void point(int x, int y)
    {
        pinned = wxPoint(x, H - y);
        has_pin = true;
        pin();
    }

    void pin()
    {
        kvl_test::display_lock exclusive; // not while a test holds the display
        for (int attempt = 0; attempt < 200; ++attempt) {
            ctx->canvas()->WarpPointer(pinned.x, pinned.y);
            ++kvl_widget::framecounter;
            if (getMousePositionInWindowsPixels() == pinned)
                return;
        }
        ADD_FAILURE() << "the pointer does not stay at " << pinned.x << "," << pinned.y;
    }

    // The GDK cursor kind of the main frame, and of a stock cursor.
    int frame_cursor() const { return gdk_cursor_get_cursor_type(frame_window->GetCursor().GetCursor()); }
    static int stock(wxStockCursor c) { return gdk_cursor_get_cursor_type(wxCursor(c).GetCursor()); }

    kvl_test::temp_home home;
    std::unique_ptr<kvl_test::gl_context> ctx;
    std::pair<decltype(kvl_widget::breite), decltype(kvl_widget::hoehe)> saved_canvas{};
    bool canvas_saved = false;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<kvl_textcache> text_cache; // of use_interface_text
    // Service pointers the fixture sets (mr, tc) and any a test sets for its run.
    kvl_test::services services;
    wxFrame* frame_window = nullptr;
    std::vector<std::unique_ptr<probe>> widgets;
    wxPoint pinned;
    bool has_pin = false;
};

} // namespace kvl_scenetest
