#pragma once
// A GL canvas for drawing the show's widgets and reading them back: the
// context (the desktop helpers' main window), a texture pool, a widget
// registry, a text cache and, when asked, a skin as the service pointers, the
// canvas size and the frame clock. A test's fixture derives from it, opens the
// canvas first in SetUp and closes it last in TearDown, after its own widgets
// are gone. Main thread only.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <memory>

#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/gl_target.h"
#include "utils/kvl_config.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_test {

class show_canvas : public ::testing::Test {
protected:
    // Skipped (or failed, where every test must run) without GL; then
    // canvas_ready() is false and SetUp should return.
    void open_canvas(int w, int h, bool with_skin = false)
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, w, h);
        reset_gl_state_for_passes();
        kvl_desktop_set_main_window(wxDynamicCast(gl->canvas()->GetParent(), wxFrame), gl->canvas());
        pool = std::make_unique<texture_pool>();
        reg = std::make_unique<kvl_widgetregistry>();
        text = std::make_unique<kvl_textcache>();
        services.set(kvl_widget::mr, reg.get()).set(kvl_widget::tr, nullptr).set(kvl_widget::tc, text.get());
        if (with_skin) {
            skin = std::make_unique<kvl_skin>();
            services.set(kvl_widget::sk, skin.get());
        }
        kvl_widget::breite = w;
        kvl_widget::hoehe = h;
        set_frame_clock(10000);
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_widget::mouse_update_last_active({});
    }
    bool canvas_ready() const { return gl && gl->ok(); }

    // The canvas's drawing set-up for one frame into `target` of `w` x `h`
    // pixels: `units_w` x
    // `units_h` units from the lower left, the modelview scaled by `scale`
    // (so a test can give pixels), no depth test or scissor, blending as the
    // canvas does, the vertex array on, cleared to `backdrop`.
    static void begin_frame(kvl_gltest::colour_target& target, int w, int h, float units_w, float units_h,
                            float scale = 1, rgba backdrop = {0, 0, 0, 255})
    {
        target.fbo.Bind();
        kvl_glViewport(0, 0, w, h);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, units_w, 0, units_h, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        if (scale != 1)
            kvl_glScaled(scale, scale, 1);
        set_scissor_box_xywh(BBOX(0, 0, float(w), float(h)));
        disable_scissor();
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableClientState(GL_VERTEX_ARRAY);
        kvl_gltest::clear_to(backdrop.r, backdrop.g, backdrop.b, backdrop.a);
    }

    // The frame clock moves on by `ms` and the last frame's picks are gone.
    static void next_frame(int ms = frame_ms)
    {
        kvl_widget::millis = kvl_widget::millis + ms;
        kvl_widget::millis_double = double(kvl_widget::millis.load());
        ++kvl_widget::framecounter;
        kvl_widget::invalidate_widget_glu_pickList();
    }
    static constexpr int frame_ms = 33;

    void close_canvas()
    {
        if (canvas_ready())
            FramebufferObject::Disable();
        if (reg)
            reg->clear_widgets_marked_for_deletion();
        services.restore();
        reg.reset();
        // Programs are cached by name; the next test draws in another context.
        kvl_glslproxy::shadercache.clear();
        skin.reset();
        text.reset();
        pool.reset();
        kvl_widget::invalidate_widget_glu_pickList();
        kvl_desktop_set_main_window(nullptr, nullptr);
        gl.reset();
    }

    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<gl_context> gl;
    std::unique_ptr<texture_pool> pool;
    std::unique_ptr<kvl_widgetregistry> reg;
    std::unique_ptr<kvl_textcache> text;
    std::unique_ptr<kvl_skin> skin;
    kvl_test::services services;
};

} // namespace kvl_test
