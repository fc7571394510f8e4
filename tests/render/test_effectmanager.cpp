// The effect manager as clips use it: which effects it knows, the parameter
// controls it keeps per effect and owner (made once, saved, loaded, reported,
// dropped with the owner), and on a real GL context its passes: the media's
// frame or the input texture copied unchanged into a frame-lifetime texture,
// the pass's own textures given back, -33 for an effect it does not know.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <tinyxml.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

class EffectManager : public ::testing::Test {
protected:
    void SetUp() override { services.set(kvl_widget::mr, registry.get()); }
    // Rows of the choosers are deleted through the registry, while it is installed.
    void TearDown() override { registry->clear_widgets_marked_for_deletion(); }

    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
};

TEST_F(EffectManager, KnowsItsThreeEffectsAndIsTheClipsManagerWhileItLives)
{
    {
        kvl_effectmanager fx;
        EXPECT_EQ(kvl_clip::effects, static_cast<kvl_clip_effects*>(&fx));
        EXPECT_THROW(kvl_effectmanager second, std::logic_error);
        EXPECT_EQ(kvl_clip::effects, static_cast<kvl_clip_effects*>(&fx));
        const struct {
            const char* name;
            bool known;
        } rows[] = {{"0-No-Effect", true},
                    {"sys_SlowMotion", true},
                    {"sys_visual_finalizer", true},
                    {"sys_visual_Finalizer", false},
                    {"", false},
                    {"blur.frag", false}};
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            EXPECT_EQ(fx.checkeffect(r.name), r.known);
            EXPECT_EQ(fx.get_parameter_count(r.name), r.known ? 4 : 0);
            EXPECT_FALSE(fx.getFXUsesFramelookups(r.name));
            wxString name(r.name);
            EXPECT_FALSE(fx.suggest_replacement_effect(name));
            EXPECT_EQ(name, r.name);
        }
        kvl_clip clip;
        // Not a GL call: an unknown effect is refused before anything is drawn.
        EXPECT_EQ(fx.renderWithFx(nullptr, 7, "blur.frag", clip, wxRealPoint(8, 8)), -33);
        EXPECT_EQ(fx.effect_list().Index("0-No-Effect"), 0);
    }
    EXPECT_EQ(kvl_clip::effects, nullptr);
}

TEST_F(EffectManager, FourParameterControlsPerEffectAndOwner)
{
    kvl_effectmanager fx;
    kvl_clip a, b;
    const kvl_wptr<kvl_widget> a0 = fx.getFxParam("sys_SlowMotion", a, 0);
    ASSERT_TRUE(a0);
    EXPECT_EQ(fx.getFxParam("sys_SlowMotion", a, 0), a0) << "made once";
    EXPECT_NE(fx.getFxParam("sys_SlowMotion", b, 0), a0);
    EXPECT_NE(fx.getFxParam("sys_visual_finalizer", a, 0), a0);
    EXPECT_TRUE(fx.getFxParam("sys_SlowMotion", a, 3));
    EXPECT_FALSE(fx.getFxParam("sys_SlowMotion", a, 4));
    EXPECT_FALSE(fx.getFxParam("sys_SlowMotion", a, -1));
    EXPECT_FALSE(fx.getFxParam("blur.frag", a, 0));
    EXPECT_FALSE(fx.getFxColor("sys_SlowMotion", a, 0));
    // The owner is the control's parent, so addresses lead back to the clip.
    EXPECT_EQ(a0->getParent().get(), static_cast<kvl_widget*>(&a));

    // Saved for one owner, loaded for another.
    for (int i = 0; i < 4; ++i)
        fx.getFxParam("sys_SlowMotion", a, i)->setValue(0.1f * float(i + 1));
    TiXmlElement saved("fx");
    fx.save_parameter_slider("sys_SlowMotion", a, saved);
    int n = 0;
    for (TiXmlElement* e = saved.FirstChildElement(); e; e = e->NextSiblingElement(), ++n)
        fx.load_parameter_slider("sys_SlowMotion", n, b, *e, 0);
    EXPECT_EQ(n, 4);
    std::map<std::string, float> state;
    fx.storeState("/c/effect/1", state, "sys_SlowMotion", b);
    EXPECT_EQ(state.size(), 4u);
    EXPECT_FLOAT_EQ(state.at("/c/effect/1/param/1"), 0.1f);
    EXPECT_FLOAT_EQ(state.at("/c/effect/1/param/4"), 0.4f);
    fx.storeState("/c/effect/2", state, "blur.frag", b);
    EXPECT_EQ(state.size(), 4u);

    fx.widget_remove(a);
    EXPECT_FALSE(a0) << "the owner's controls go with it";
    EXPECT_TRUE(fx.getFxParam("sys_SlowMotion", b, 0));
}

class EffectManagerGL : public EffectManager {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        EffectManager::SetUp();
        cache = std::make_unique<kvl_globalmediacache>();
        fx = std::make_unique<kvl_effectmanager>();
    }
    void TearDown() override
    {
        if (!gl)
            return;
        fx.reset();
        cache.reset();
        EffectManager::TearDown();
        gl.reset();
    }
    static kvl_test::rgba centre_of(GLuint texture) { return kvl_test::texture_pixel(texture, 2, 2); }
    static kvl_test::rgba rgba_of(unsigned frame)
    {
        const auto c = kvl_test::solid_media::colour_of(frame);
        return {c.r, c.g, c.b, c.a};
    }

    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_globalmediacache> cache;
    std::unique_ptr<kvl_effectmanager> fx;
};

TEST_F(EffectManagerGL, PassesCopyTheMediaFrameOrTheInputIntoAFrameTexture)
{
    kvl_test::solid_media media(6, 4, 10, 10);
    wxString name("m");
    ASSERT_TRUE(media.openVerifyInit(&name));
    kvl_clip clip;
    clip.setMedia(&media, 1);
    clip.setSpeed(0);
    clip.set_position(0.75);
    clip.on_set_position(); // current frame 7.5

    const int64_t first = fx->renderWithFx(&media, 0, "0-No-Effect", clip, wxRealPoint(6, 4));
    ASSERT_GT(first, 0);
    const GLuint t = static_cast<GLuint>(first);
    EXPECT_EQ(centre_of(t), rgba_of(7));
    EXPECT_EQ(kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, t), wxSize(6, 4));
    ASSERT_EQ(kvl_globalmediacache::usedtextures.count(t), 1u);
    EXPECT_EQ(kvl_globalmediacache::usedtextures.at(t)->lifetime, kvl_texturepool::texlifetime_frame);

    // Input passes: no size takes the input's.
    const int64_t second = fx->renderWithFx(nullptr, t, "sys_visual_finalizer", clip, wxRealPoint(0, 0));
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(centre_of(static_cast<GLuint>(second)), rgba_of(7));
    EXPECT_EQ(kvl_globalmediacache::getTexSizeCached(GL_TEXTURE_2D, GLuint(second)), wxSize(6, 4));

    // At the very end of the media (a finished one-shot) the last frame shows.
    clip.set_position(1.0);
    clip.on_set_position();
    const int64_t end = fx->renderWithFx(&media, 0, "sys_SlowMotion", clip, wxRealPoint(6, 4));
    EXPECT_EQ(centre_of(static_cast<GLuint>(end)), rgba_of(9));

    // Nothing to draw from: the transparent black texture.
    EXPECT_EQ(fx->renderWithFx(nullptr, 0, "0-No-Effect", clip, wxRealPoint(0, 0)),
              int64_t(kvl_globalmediacache::blacktex_transparent));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
