// End to end in the test process: the engine's effect manager draws a clip's
// chain through a pack the test wrote, on the main GL context the canvas
// registers. After the pack file is replaced, the canvas's effect reload (the
// command behind "Reload Effects") shows the new formula in the next frame,
// and no parameter widget of the old pack is left.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "ui/wx/kvl_glcanvas/kvl_cacheclearing.h"
#include "ui/wx/kvl_glcanvas/kvl_engine_services.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

// A pack whose formula scales the clip's frame by a colour, with one slider.
std::string formula(const char* colour)
{
    return kvl_test::fragment_stage(
        "uniform sampler2D kvl_tex_plus_0_kvl;\nuniform float kvl_vertslider_Amount_0_1_1_kvl;",
        std::string("gl_FragColor = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st) * vec4(") + colour +
            ") * kvl_vertslider_Amount_0_1_1_kvl;");
}

TEST(EffectReload, ReloadEffectsShowsTheReplacedPackInTheNextFrame)
{
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
    kvl_test::reset_gl_state_for_passes();
    // The reload makes this context current, as it does the main canvas's.
    kvl_set_main_gl_canvas(gl->canvas(), gl->context());
    kvl_test::temp_home home;
    kvl_test::temp_dir packs;
    const std::string pack = (packs.path() / "formula.fxpack").string();
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack, formula("1.0, 0.0, 0.0, 1.0")));
    // The internal packs the chain needs besides the test's (the media's first pass).
    const std::filesystem::path internal(std::string(getResourceFilePath("effects/").utf8_str()));
    for (const auto& e : std::filesystem::directory_iterator(internal))
        std::filesystem::copy_file(e.path(), packs.path() / e.path().filename());

    {
        // The engine makes the registry and the media cache itself.
        kvl_engine_services engine;
        ASSERT_NE(kvl_widget::fx, nullptr);
        kvl_widget::fx->folder = wxString::FromUTF8(packs.path().string() + "/");
        kvl_reload_effects();
        ASSERT_TRUE(kvl_widget::fx->checkeffect("formula"));

        kvl_test::solid_media media(8, 8, 10, 10);
        wxString name("m");
        ASSERT_TRUE(media.openVerifyInit(&name));
        kvl_clip clip;
        clip.setMedia(&media, 1);
        clip.setSpeed(0);
        clip.set_position(0.35);
        clip.on_set_position();
        clip.effect_names.Clear();
        clip.effect_names.Add("formula");
        const auto c = kvl_test::solid_media::colour_of(3);
        const auto next_frame = [&] {
            kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
            ++kvl_frameclock::framecounter;
            clip.updatecliptex();
            return kvl_test::texture_pixel(clip.clip_texture, 4, 4);
        };
        const auto slider = [&] {
            return kvl_widget::fx->getFxParam("formula", kvl_wptr<kvl_widget>(&clip), 0);
        };
        EXPECT_EQ(next_frame(), (kvl_test::rgba{c.r, 0, 0, 255}));
        const kvl_wptr<kvl_widget> old_slider = slider();
        ASSERT_TRUE(old_slider);

        ASSERT_TRUE(kvl_test::write_simple_fxpack(pack, formula("0.0, 1.0, 0.0, 1.0")));
        kvl_reload_effects();
        EXPECT_EQ(next_frame(), (kvl_test::rgba{0, c.g, 0, 255}));
        EXPECT_FALSE(old_slider) << "the old pack's slider would still answer the clip's addresses";
        EXPECT_TRUE(slider());
    }
    EXPECT_EQ(kvl_widget::fx, nullptr);
    kvl_set_main_gl_canvas(nullptr, nullptr);
}

} // namespace
