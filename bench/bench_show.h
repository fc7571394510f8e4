#pragma once
// What the show benchmarks share: the widget registry their widgets register
// with, the render-size settings the passes read, clips that each play one
// opaque picture held in a texture of its own, and the plain-quad baseline the
// passes are measured against. Each benchmark file keeps its
// own show of these for the run. Main thread, with the benchmark context
// current.
#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "show/kvl_clip.h"
#include "support/kvl_test_media.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widgetregistry.h"

namespace kvl_bench {

// A widget registry as the service while there is none; it goes, with the
// widgets marked for deletion, when the scope ends.
class registry_scope {
public:
    registry_scope()
    {
        if (!kvl_widget::mr) {
            m_reg = std::make_unique<kvl_widgetregistry>();
            kvl_widget::mr = m_reg.get();
        }
    }
    ~registry_scope()
    {
        if (m_reg && kvl_widget::mr == m_reg.get()) {
            m_reg->clear_widgets_marked_for_deletion();
            kvl_widget::mr = nullptr;
        }
    }
    registry_scope(const registry_scope&) = delete;
    registry_scope& operator=(const registry_scope&) = delete;

private:
    std::unique_ptr<kvl_widgetregistry> m_reg;
};

// The settings, held for the run, with the track count and a w x h render size.
inline std::unique_ptr<kvl_singleton_ref<kvl_config>> render_settings(long tracks, long w, long h)
{
    auto cfg = std::make_unique<kvl_singleton_ref<kvl_config>>();
    (*cfg)->setLong("/windows/misc/", "track_count", tracks);
    (*cfg)->setLong("/windows/out/", "use_different_rendersize", 1);
    (*cfg)->setLong("/windows/out/", "rendersizeX", w);
    (*cfg)->setLong("/windows/out/", "rendersizeY", h);
    return cfg;
}

// Clips, each with a solid w x h media and its picture in a texture of its own
// (one grey level, linear filtering).
class picture_clips {
public:
    picture_clips() = default;
    ~picture_clips() { clear(); }
    picture_clips(const picture_clips&) = delete;
    picture_clips& operator=(const picture_clips&) = delete;

    kvl_clip& add(int w, int h, uint8_t level, const wxString& name)
    {
        const std::vector<uint8_t> px(size_t(w) * size_t(h) * 4, level);
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        textures.push_back(t);
        media.push_back(std::make_unique<kvl_test::solid_media>(uint32_t(w), uint32_t(h), 1, 40.0f));
        wxString opened = name;
        media.back()->openVerifyInit(&opened);
        clips.push_back(std::make_unique<kvl_clip>());
        clips.back()->setMedia(media.back().get(), 1);
        return *clips.back();
    }
    // The clips go before their media.
    void clear()
    {
        clips.clear();
        media.clear();
    }

    std::vector<GLuint> textures;
    std::vector<std::unique_ptr<kvl_test::solid_media>> media;
    std::vector<std::unique_ptr<kvl_clip>> clips;
};

// The baseline of the pass benchmarks: each texture drawn as one full-screen
// quad (blended when `blend`) into `target` of w x h through `fbo`, finished.
inline void draw_quads_into(FramebufferObject& fbo, GLuint target, int w, int h,
                            const std::vector<GLuint>& textures, bool blend = false)
{
    glstatesaver state;
    glviewportrestorer viewport;
    fbo.Bind();
    fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
    kvl_glViewport(0, 0, w, h);
    glClear(GL_COLOR_BUFFER_BIT);
    set_projection_matrix();
    kvl_glLoadIdentity();
    kvl_glOrtho(0, 1, 0, 1, -1, 1);
    set_modelview_matrix();
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    for (GLuint t : textures)
        draw_textured_rect(BBOX(0, 0, 1, 1), wxRealPoint(1, 1), t);
    if (blend)
        glDisable(GL_BLEND);
    fbo.Unbind();
    glFinish();
}

// A texture cleared to transparent black through `fbo`, so that a check of
// what a pass drew into it does not read what an earlier pass left there.
inline void clear_texture(FramebufferObject& fbo, GLuint texture)
{
    fbo.Bind();
    fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    fbo.Unbind();
}

// The colour at the middle of a w x h texture, read back through `fbo`: what
// a pass drew there, for the check that it drew at all.
inline std::array<uint8_t, 4> middle_pixel(FramebufferObject& fbo, GLuint texture, int w, int h)
{
    std::array<uint8_t, 4> px{};
    fbo.Bind();
    fbo.AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    fbo.Unbind();
    return px;
}

// Whether `draw` drew into the w x h `texture`: cleared to transparent black
// first, the middle pixel read back after it is not. For the once-a-run check
// that a pass or its baseline did its work.
template <class F> bool draws_into(FramebufferObject& fbo, GLuint texture, int w, int h, F&& draw)
{
    clear_texture(fbo, texture);
    draw();
    const std::array<uint8_t, 4> px = middle_pixel(fbo, texture, w, h);
    return px[0] != 0 || px[1] != 0 || px[2] != 0 || px[3] != 0;
}

} // namespace kvl_bench
