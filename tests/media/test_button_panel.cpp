// One of each button kind drawn side by side into an off-screen target and
// written to <build>/artifacts/button_panel.png, to look at after a run.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/gl_target.h"
#include "utils/kvl_desktop.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_editabletextbutton.h"
#include "widgets/kvl_glyphbutton.h"
#include "widgets/kvl_skin.h"
#include "widgets/kvl_skinnedbutton.h"
#include "widgets/kvl_textbutton.h"
#include "widgets/kvl_textcache.h"
#include "widgets/kvl_widgetregistry.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace fs = std::filesystem;

namespace {

constexpr int W = 1020;
constexpr int H = 360;
constexpr float U = W / 17.0f; // pixels per unit: the interface is 17 units across

const glcolor background(0.1f, 0.1f, 0.12f, 1);
const glcolor button_fill(0.35f, 0.35f, 0.42f, 1);

bool write_png(const fs::path& file, const std::vector<uint8_t>& rgba, int w, int h)
{
    FIBITMAP* b = FreeImage_Allocate(w, h, 32);
    if (!b)
        return false;
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, y); // bottom row first, as GL reads
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgba[size_t(y * w + x) * 4];
            row[x * 4 + FI_RGBA_RED] = p[0];
            row[x * 4 + FI_RGBA_GREEN] = p[1];
            row[x * 4 + FI_RGBA_BLUE] = p[2];
            row[x * 4 + FI_RGBA_ALPHA] = 255;
        }
    }
    const bool ok = FreeImage_Save(FIF_PNG, b, file.string().c_str(), 0);
    FreeImage_Unload(b);
    return ok;
}

class ButtonPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, W, H);
        kvl_desktop_set_main_window(wxDynamicCast(gl->canvas()->GetParent(), wxFrame), gl->canvas());
        kvl_glstate_forget_all();
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
        kvl_widget::breite = W;
        kvl_widget::hoehe = H;
        kvl_widget::millis = 10000;
        kvl_widget::millis_double = 10000;
        target = std::make_unique<kvl_gltest::colour_target>(W, H);
        target->fbo.Bind();
        kvl_glViewport(0, 0, W, H);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, 17, 0, H / U, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        disable_scissor();
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The skin opens its pictures through the media cache; the fresh test
        // pool installed after it hands out the textures (names pooled under an
        // earlier context mean nothing here).
        media = std::make_unique<kvl_globalmediacache>();
        textures = std::make_unique<kvl_test::texture_pool>();
        text = std::make_unique<kvl_textcache>();
        drawing.set(kvl_widget::tc, text.get());
        skin = std::make_unique<kvl_skin>();
        drawing.set(kvl_widget::sk, skin.get());
    }
    void TearDown() override
    {
        if (!gl)
            return;
        widgets.clear();
        drawing.restore();
        skin.reset();
        textures.reset();
        media.reset();
        text.reset();
        FramebufferObject::Disable();
        target.reset();
        registry.reset();
        services.restore();
        kvl_desktop_set_main_window(nullptr, nullptr);
        gl.reset();
    }

    // Places the next widget of a row; boxes are in units.
    template <class T> T& place(std::unique_ptr<T> w, float x, float y, float width, float height = 0.8f)
    {
        w->box = BBOX(x, y, x + width, y + height);
        T& ref = *w;
        widgets.push_back(std::move(w));
        return ref;
    }

    void draw_all()
    {
        kvl_gltest::clear_to(26, 26, 31);
        for (auto& w : widgets) {
            button_fill.set_color();
            w->render();
        }
        for (auto& extra : extra_draws)
            extra();
    }

    kvl_test::temp_home home;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::unique_ptr<kvl_gltest::colour_target> target;
    std::unique_ptr<kvl_textcache> text;
    std::unique_ptr<kvl_globalmediacache> media;
    std::unique_ptr<kvl_test::texture_pool> textures;
    std::unique_ptr<kvl_skin> skin;
    kvl_test::services services; // mr
    kvl_test::services drawing;  // tc and sk
    std::vector<std::unique_ptr<kvl_widget>> widgets;
    std::vector<std::function<void()>> extra_draws;
};

} // namespace

TEST_F(ButtonPanel, EveryKindIsDrawnAndWrittenAsPicture)
{
    ASSERT_TRUE(text->is_baked()) << "the interface font did not load";
    ASSERT_TRUE(skin->loaded) << "the skin atlas did not load";
    // The atlas came through the media cache, as an internal still picture.
    bool through_cache = false;
    for (const auto& [path, m] : kvl_globalmediacache::p_smartmedia)
        through_cache = through_cache || (m->internal && m->getType() == mediatype_picture &&
                                          m->getDisplayName() == "default_skin.png");
    EXPECT_TRUE(through_cache);

    // Row 1: text buttons and their kinds.
    float x = 0.2f, y = 4.6f;
    auto& t = place(std::make_unique<kvl_textbutton>(), x, y, 2.6f);
    t.setText("Text button");
    x += 2.8f;
    place(std::make_unique<kvl_addbutton>(), x, y, 0.8f);
    place(std::make_unique<kvl_deletebutton>(), x += 1.0f, y, 0.8f);
    place(std::make_unique<kvl_subtractbutton>(), x += 1.0f, y, 0.8f);
    place(std::make_unique<kvl_minimizebutton>(), x += 1.0f, y, 0.8f);
    auto& idx = place(std::make_unique<kvl_internalindexforwarding_textbutton>(), x += 1.0f, y, 2.0f);
    idx.setText("Index 3");
    auto& ed = place(std::make_unique<kvl_editabletextbutton>(), x += 2.2f, y, 2.4f);
    ed.setText("Editable");
    auto& fn = place(std::make_unique<kvl_filenamebutton>("*.xml|*.xml"), x += 2.6f, y, 4.2f);
    fn.setText("/show/patches/artnet_patch.xml");

    // Row 2: glyph buttons, one unit each.
    x = 0.2f;
    y = 2.6f;
    auto& play = place(std::make_unique<kvl_playbutton>(), x, y, 1.0f, 1.0f);
    play.toggled = 0;                                                    // the play triangle
    place(std::make_unique<kvl_playbutton>(), x += 1.2f, y, 1.0f, 1.0f); // the stop square
    auto& pause = place(std::make_unique<kvl_pausebutton>(), x += 1.2f, y, 1.0f, 1.0f);
    pause.toggled = 0; // red bars
    place(std::make_unique<kvl_playpausebutton>(), x += 1.2f, y, 1.0f, 1.0f);
    place(std::make_unique<kvl_stepfirstbutton>(), x += 1.2f, y, 1.0f, 1.0f);
    place(std::make_unique<kvl_stepprevbutton>(), x += 1.2f, y, 1.0f, 1.0f);
    place(std::make_unique<kvl_stepnextbutton>(), x += 1.2f, y, 1.0f, 1.0f);
    place(std::make_unique<kvl_skiptonextbutton>(), x += 1.2f, y, 1.0f, 1.0f);
    for (int d = 0; d < 4; ++d)
        place(std::make_unique<kvl_arrowbutton>(d), x += 1.2f, y, 1.0f, 1.0f);
    place(std::make_unique<kvl_maximizebutton>(), x += 1.2f, y, 1.0f, 1.0f);
    auto& textured = place(std::make_unique<kvl_texturedbutton>(), x += 1.2f, y, 1.0f, 1.0f);
    const uint8_t checker[16] = {255, 200, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 200, 0, 255};
    const GLuint tex = kvl_gltest::make_texture(2, 2, checker);
    extra_draws.push_back([&textured, tex] {
        button_fill.set_color();
        textured.render(tex, wxRealPoint(1, 1));
    });

    // Row 3: skinned buttons and choices, each choice off and on.
    x = 0.2f;
    y = 0.6f;
    // The folder icon's cell, a cell with artwork.
    auto& skinned = place(std::make_unique<kvl_skinnedbutton>(436, 499, 0, 64, 0), x, y, 1.0f, 1.0f);
    auto& off = place(std::make_unique<kvl_choice>(wxRect(308, 371, 0, 64)), x += 1.2f, y, 1.0f, 1.0f);
    auto& on = place(std::make_unique<kvl_choice>(wxRect(370, 434, 0, 64)), x += 1.2f, y, 1.0f, 1.0f);
    on.setValue(1);
    // The fold triangle is placed from the drawing origin: owners translate to the box.
    kvl_openpanelchoice closed, open;
    closed.box = open.box = BBOX(0, 0, 1.0f, 1.0f);
    open.setValue(1);
    const float px = (x += 1.2f), py = y;
    extra_draws.push_back([&closed, &open, px, py] {
        for (int i = 0; i < 2; ++i) {
            glmodelmatrixpusher push;
            kvl_glTranslated(px + 1.2f * i, py, 0);
            button_fill.set_color();
            (i ? open : closed).render();
        }
    });
    x += 1.2f;
    auto& toggle_off = place(std::make_unique<kvl_toggleabletextbutton>(), x += 1.2f, y, 2.4f);
    toggle_off.setText("Output off");
    auto& toggle_on = place(std::make_unique<kvl_toggleabletextbutton>(), x += 2.6f, y, 2.4f);
    toggle_on.setText("Output on");
    toggle_on.setValue(1);

    // Twice: the one-character buttons size their glyph from the frame before.
    draw_all();
    draw_all();
    const std::vector<uint8_t> px_all = kvl_test::read_pixels(0, 0, W, H);
    glDeleteTextures(1, &tex);

    const fs::path dir = fs::current_path().parent_path() / "artifacts";
    fs::create_directories(dir);
    const fs::path file = dir / "button_panel.png";
    fs::remove(file);
    ASSERT_TRUE(write_png(file, px_all, W, H));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), 1000u);

    // A few widgets, read where each draws: none is background any more.
    auto at = [&](float ux, float uy) {
        const int ix = int(ux * U), iy = int(uy * U);
        const uint8_t* p = &px_all[size_t(iy * W + ix) * 4];
        return kvl_test::rgba{p[0], p[1], p[2], 255};
    };
    const kvl_test::rgba bg{26, 26, 31, 255};
    EXPECT_EQ(at(0.1f, 0.1f), bg);
    for (const auto& w : widgets) {
        const BBOX b = w->box;
        EXPECT_NE(at(b.x1 + 0.05f, b.y1 + 0.05f), bg)
            << "type " << w->getType() << " at " << b.x1 << "," << b.y1;
    }
    // The skinned button shows its cell over the fill; an off choice only the fill.
    const kvl_test::rgba fill{89, 89, 107, 255};
    EXPECT_NE(at(skinned.box.x1 + 0.5f, skinned.box.y1 + 0.4f), fill);
    EXPECT_EQ(at(off.box.x1 + 0.5f, off.box.y1 + 0.5f), fill);
    EXPECT_FLOAT_EQ(on.getValue(), 1.0f);
}
