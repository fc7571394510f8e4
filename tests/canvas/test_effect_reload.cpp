// End to end on the real main canvas and the engine it starts: a clip on the
// first track's first layer runs a pack the test wrote, and the track texture
// shows the pack's formula. After the pack file is replaced, the canvas's
// "Reload Effects" command shows the new formula in the next frame and leaves
// no parameter widget of the old pack.
#include "canvas/kvl_glcanvas.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <wx/frame.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "media/kvl_globalmediacache.h"
#include "render/kvl_effectmanager.h"
#include "render/kvl_render.h"
#include "show/kvl_clip.h"
#include "show/kvl_track.h"
#include "show/kvl_trackmanager.h"
#include "support/kvl_test_fxpack.h"
#include "support/kvl_test_media.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_paths.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace {

using namespace std::chrono_literals;

// A pack whose formula scales the clip's frame by a colour, with one slider.
std::string formula(const char* colour)
{
    return kvl_test::fragment_stage(
        "uniform sampler2D kvl_tex_plus_0_kvl;\nuniform float kvl_vertslider_Amount_0_1_1_kvl;",
        std::string("gl_FragColor = texture2D(kvl_tex_plus_0_kvl, gl_TexCoord[0].st) * vec4(") + colour +
            ") * kvl_vertslider_Amount_0_1_1_kvl;");
}

// The middle pixel of a texture, whatever its size.
kvl_test::rgba middle_pixel(GLuint texture)
{
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    return kvl_test::texture_pixel(texture, w / 2, h / 2);
}

class CanvasEffectReload : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        kvl_glcanvas_install_shell(kvl_glcanvas_shell{});
        frame = new wxFrame(nullptr, wxID_ANY, "effect reload", wxPoint(0, 0), wxSize(320, 200));
        canvas = new kvlGLCanvas(frame, wxID_ANY, kvlGLCanvas::pixel_format());
        frame->Show();
        for (int i = 0; i < 200 && !(canvas->IsShownOnScreen() && kvl_widget::breite > 0); ++i)
            kvl_test::pump_events(5ms);
        ASSERT_TRUE(canvas->go_context()) << "the canvas is realised";
        canvas->InitGL();
        ASSERT_TRUE(canvas->engine_up());
    }

    void TearDown() override
    {
        if (frame) {
            canvas->ShutdownGL();
            frame->Destroy();
            kvl_test::pump_events(10ms);
        }
        kvl_glcanvas_clear_shell();
    }

    kvl_test::temp_home home;
    wxFrame* frame = nullptr;
    kvlGLCanvas* canvas = nullptr;
};

} // namespace

TEST_F(CanvasEffectReload, ReloadEffectsShowsTheReplacedPackInTheTrackTextureOfTheNextFrame)
{
    // The engine's effect manager reads a folder holding the internal packs
    // (the media's first pass) and the test's pack.
    kvl_test::temp_dir packs;
    const std::string pack = (packs.path() / "formula.fxpack").string();
    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack, formula("1.0, 0.0, 0.0, 1.0")));
    const std::filesystem::path internal(std::string(getResourceFilePath("effects/").utf8_str()));
    for (const auto& e : std::filesystem::directory_iterator(internal))
        std::filesystem::copy_file(e.path(), packs.path() / e.path().filename());
    ASSERT_NE(kvl_widget::fx, nullptr);
    ASSERT_NE(kvl_widget::tr, nullptr);
    ASSERT_NE(kvl_widget::rm, nullptr);
    kvl_widget::fx->folder = wxString::FromUTF8(packs.path().string() + "/");
    wxCommandEvent reload;
    canvas->ReloadFx(reload);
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
    kvl_track& track = *kvl_widget::tr->getTrack(0);
    ASSERT_TRUE(track.addLayer(kvl_wptr<kvl_clip>(&clip), 0));

    // The output renderer's frame pass: every layer's clip, then every track.
    const auto next_frame = [&] {
        EXPECT_TRUE(canvas->go_context());
        kvl_globalmediacache::releaseTex(kvl_texturepool::texlifetime_frame);
        ++kvl_frameclock::framecounter;
        kvl_widget::rm->render();
        EXPECT_NE(track.getTextureHandle(), 0u);
        const kvl_test::rgba shown = middle_pixel(track.getTextureHandle());
        EXPECT_EQ(middle_pixel(clip.clip_texture), shown) << "the clip's own texture";
        return shown;
    };
    const auto slider = [&] { return kvl_widget::fx->getFxParam("formula", kvl_wptr<kvl_widget>(&clip), 0); };
    const auto c = kvl_test::solid_media::colour_of(3);
    EXPECT_EQ(next_frame(), (kvl_test::rgba{c.r, 0, 0, 255}));
    const kvl_wptr<kvl_widget> old_slider = slider();
    ASSERT_TRUE(old_slider);

    ASSERT_TRUE(kvl_test::write_simple_fxpack(pack, formula("0.0, 1.0, 0.0, 1.0")));
    canvas->ReloadFx(reload);
    EXPECT_EQ(next_frame(), (kvl_test::rgba{0, c.g, 0, 255}));
    EXPECT_FALSE(old_slider) << "the old pack's slider would still answer the clip's addresses";
    EXPECT_TRUE(slider());

    // The clip goes before the engine that holds its layer.
    track.removeLayer(0);
}
