#pragma once
// A keystone manager on a real GL context at a small result size, as the
// renderer hands it over: the widget registry as the service, the render and
// result size from the configuration, and a pass runner that sets what the
// renderer sets before the correction and reads the target back. Elements of
// the test kind show a texture of the test's choosing. Main thread only.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <memory>
#include <vector>

#include "mapping/kvl_keystone2.h"
#include "mapping/kvl_keystone2element.h"
#include "mapping/kvl_keystone2pivot.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_undo.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_keystone_test {

// A standard element whose content is a fixed texture.
class pattern_element : public kvl_keystone2element {
public:
    pattern_element(BBOX position, BBOX uv, int n, int precision, GLuint texture_)
        : kvl_keystone2element(position, uv, n, precision, kind_element), texture(texture_)
    {
    }
    GLuint get_current_texture() override { return texture; }
    GLuint texture = 0;
};

class keystone_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        kvl_test::reset_gl_state_for_passes();
        reg = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, reg.get()).set(kvl_widget::tr, nullptr).set(kvl_widget::rm, nullptr);
        set_result_size(w, h);
        cfg->setLong("/performance/", "keystone_multisampling_size", 0);
        cfg->setLong("/performance/", "undo_steps", 25);
        undomanager_global_clear();
        ks = std::make_unique<kvl_keystone2>();
    }

    void TearDown() override
    {
        if (!gl)
            return;
        ks.reset();
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        reg->clear_widgets_marked_for_deletion();
        reg.reset();
        services.restore();
        undomanager_global_clear();
        cfg->setLong("/windows/out/", "use_different_rendersize", 0);
        cfg->setLong("/performance/", "keystone_multisampling_size", 0);
        kvl_glslproxy::shadercache.clear();
        kvl_glstate_forget_all();
        gl.reset();
    }

    void set_result_size(int width, int height)
    {
        w = width;
        h = height;
        cfg->setLong("/windows/out/", "use_different_rendersize", 1);
        cfg->setLong("/windows/out/", "rendersizeX", w);
        cfg->setLong("/windows/out/", "rendersizeY", h);
    }

    // An opaque w x h texture of four quarters (lower left, lower right,
    // upper left, upper right), kept until the test ends.
    GLuint quarters()
    {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const kvl_test::rgba c = quarter_colour(x < w / 2, y < h / 2);
                uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
            }
        return keep(kvl_test::rgba_texture(w, h, px));
    }
    static kvl_test::rgba quarter_colour(bool left, bool lower)
    {
        if (lower)
            return left ? kvl_test::rgba{200, 30, 30, 255} : kvl_test::rgba{30, 200, 30, 255};
        return left ? kvl_test::rgba{30, 30, 200, 255} : kvl_test::rgba{220, 220, 40, 255};
    }
    GLuint solid(const float rgb[3]) { return keep(kvl_test::solid_texture(w, h, rgb)); }
    GLuint keep(GLuint t)
    {
        textures.push_back(t);
        return t;
    }

    // A listed element covering the unit box (bx) showing `texture`.
    pattern_element* add_element(GLuint texture, BBOX position = BBOX(-0.5f, -0.5f, 0.5f, 0.5f), int n = 2,
                                 int precision = 8, wxRealPoint at = wxRealPoint(0.5, 0.5))
    {
        auto* e =
            kvl_keystone2element::adopt<pattern_element>(position, BBOX(0, 0, 1, 1), n, precision, texture);
        e->set_translation_xy(float(at.x), float(at.y));
        ks->elements.push_back(kvl_wptr<kvl_keystone2element>(e));
        return e;
    }

    // One correction pass into a new target as the renderer runs it; the
    // target's pixels, rows bottom-up.
    std::vector<uint8_t> pass()
    {
        const GLuint target =
            keep(kvl_test::rgba_texture(w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4, 7)));
        {
            glstatesaver state;
            set_projection_matrix();
            kvl_glLoadIdentity();
            kvl_glOrtho(0, 1, 0, 1, -1, 1);
            set_modelview_matrix();
            kvl_glViewport(0, 0, w, h);
            glEnable(GL_TEXTURE_2D);
            ks->draw(target);
            glDisable(GL_TEXTURE_2D);
        }
        FramebufferObject::Disable();
        return kvl_test::read_texture(target, w, h);
    }
    // Editor drawing into a new tw x th target under an orthographic
    // projection of (x1, y1)-(x2, y2), blending as the editor does; the
    // target's pixels, rows bottom-up.
    std::vector<uint8_t> draw_into(int tw, int th, BBOX ortho, const std::function<void()>& draw)
    {
        const GLuint t =
            keep(kvl_test::rgba_texture(tw, th, std::vector<uint8_t>(size_t(tw) * size_t(th) * 4, 0)));
        FramebufferObject fbo;
        {
            glstatesaver state;
            fbo.Bind();
            fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t);
            set_projection_matrix();
            kvl_glLoadIdentity();
            kvl_glOrtho(ortho.x1, ortho.x2, ortho.y1, ortho.y2, -1, 1);
            set_modelview_matrix();
            kvl_glViewport(0, 0, tw, th);
            enable_state(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            draw();
            disable_state(GL_BLEND);
        }
        FramebufferObject::Disable();
        return kvl_test::read_texture(t, tw, th);
    }
    kvl_test::rgba at(const std::vector<uint8_t>& px, int x, int y) const
    {
        const uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> reg;
    kvl_test::services services;
    kvl_singleton_ref<kvl_config> cfg;
    std::unique_ptr<kvl_keystone2> ks;
    std::vector<GLuint> textures;
    int w = 64, h = 48;
};

} // namespace kvl_keystone_test
