// The sink step at the end of the output's pass: the virtual output texture
// and an armed PNG screenshot take the result that "Record before keystone"
// chooses, nothing runs while the virtual output is off, and every NDI sender
// sends its widget's preview upside down (rows from the top), a frame late,
// from memory that stays as sent until the next send.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/string.h>

#include "media/kvl_ndilibrary.h"
#include "render/kvl_render.h"
#include "render/render_show.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_glstate.h"
#include "widgets/kvl_previewable.h"
#include "widgets/kvl_textbutton.h"
// After the wx headers: FreeImage defines Windows names that wx would take for the platform.
#include <FreeImage.h>

namespace {

using namespace kvl_render_test;

constexpr rgb8 keystone_blue{0, 0, 255};

// Stands in for the keystone mapping: the corrected result is plain blue.
kvl_render* g_render = nullptr;
void blue_correction(GLuint target)
{
    g_render->mix_framebuffer->AttachTexture(GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
}
bool g_before_keystone = true;

class RenderSinkStep : public render_show {
protected:
    void SetUp() override
    {
        render_show::SetUp();
        cfg->setBool("/media/virtual/", "open", true);
    }
    void TearDown() override
    {
        kvl_render::correction_draw_hook = nullptr;
        kvl_render::render_before_keystone_hook = nullptr;
        kvl_render::ndi_library = nullptr;
        kvl_render::ndi_sinks_hook = nullptr;
        g_render = nullptr;
        cfg->setBool("/media/virtual/", "open", true);
        render_show::TearDown();
    }
};

// The upright RGB picture of a PNG file, rows bottom-up as GL has them.
std::vector<uint8_t> read_png(const std::string& path, int& w, int& h)
{
    std::vector<uint8_t> rgba;
    FIBITMAP* png = FreeImage_Load(FIF_PNG, path.c_str());
    if (!png)
        return rgba;
    w = int(FreeImage_GetWidth(png));
    h = int(FreeImage_GetHeight(png));
    rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t* line = FreeImage_GetScanLine(png, y); // scanline 0 is the bottom
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = line[x * 3 + FI_RGBA_RED];
            p[1] = line[x * 3 + FI_RGBA_GREEN];
            p[2] = line[x * 3 + FI_RGBA_BLUE];
            p[3] = 255;
        }
    }
    FreeImage_Unload(png);
    return rgba;
}

} // namespace

TEST_F(RenderSinkStep, VirtualOutputAndScreenshotTakeTheResultRecordBeforeKeystoneChooses)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    show_quarters_alone();
    g_render = render.get();
    kvl_render::correction_draw_hook = &blue_correction;
    kvl_render::render_before_keystone_hook = [] { return g_before_keystone; };
    struct row {
        const char* what;
        bool before_keystone;
        rgb8 lower_left_shown, upper_right_shown;
    };
    const row rows[] = {
        {"before keystone: the uncorrected result", true, lower_left, upper_right},
        {"after keystone: the corrected result", false, keystone_blue, keystone_blue},
        {"and back, from the next frame on", true, lower_left, upper_right},
    };
    GLuint virtual_texture = 0;
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        g_before_keystone = r.before_keystone;
        const std::string path = (home.path() / ("shot" + std::to_string(n++) + ".png")).string();
        render->make_screenshot_pngfile_set_flags(wxString::FromUTF8(path), wxRect(0, 0, 0, 0));
        EXPECT_TRUE(render->screenshot_armed);
        frame();
        EXPECT_FALSE(render->screenshot_armed) << "written once, then disarmed";

        // Made at the first step, kept for the run at the render size.
        ASSERT_NE(render->virtual_output_texture, 0u);
        if (virtual_texture == 0)
            virtual_texture = render->virtual_output_texture;
        EXPECT_EQ(render->virtual_output_texture, virtual_texture);
        const auto& d = pool->at(virtual_texture);
        EXPECT_EQ(d.width, uint32_t(W));
        EXPECT_EQ(d.height, uint32_t(H));
        EXPECT_EQ(d.lifetime, kvl_texturepool::texlifetime_release);
        EXPECT_TRUE(pool->in_use(virtual_texture)) << "the frame's end does not take it back";

        const std::vector<uint8_t> shown = kvl_test::read_texture(virtual_texture, W, H);
        EXPECT_EQ(rgb_at(shown, W, 1, 1), r.lower_left_shown);
        EXPECT_EQ(rgb_at(shown, W, W - 2, H - 2), r.upper_right_shown);

        int pw = 0, ph = 0;
        const std::vector<uint8_t> png = read_png(path, pw, ph);
        ASSERT_FALSE(png.empty()) << path;
        ASSERT_EQ(pw, W);
        ASSERT_EQ(ph, H);
        EXPECT_EQ(rgb_at(png, W, 1, 1), r.lower_left_shown);
        EXPECT_EQ(rgb_at(png, W, W - 2, H - 2), r.upper_right_shown);
    }
}

// Without a correction the corrected result and the virtual output are the
// result to the byte, made as copies where a copy gives the same pixels: to
// the byte what drawing them makes (a scissor over the whole target draws the
// same pixels, but is state the copy leaves to the draw), on a translucent
// result (made so by the final effect), in GL's defaults and in the engine's
// state, whose blending would darken a drawn one.
TEST_F(RenderSinkStep, CopiedResultsMatchDrawnOnesToTheByte)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    ASSERT_TRUE(use_translucent_effect());
    build_show();
    use_varied_picture();
    show_first_track_alone();
    manager->getTrack(0)->setValue(0.5f);
    render->final_effect_name = translucent_effect;
    struct outputs {
        std::vector<uint8_t> mixed, corrected, shown;
    };
    auto one_frame = [&] {
        outputs o;
        o.mixed = frame();
        // Given back at the frame's end, still holding the frame's picture.
        o.corrected = kvl_test::read_texture(render->getRenderResultTexture(0), W, H);
        o.shown = kvl_test::read_texture(render->virtual_output_texture, W, H);
        return o;
    };
    for (const bool engine_state : {false, true}) {
        SCOPED_TRACE(engine_state ? "the engine's state" : "GL's defaults");
        if (engine_state)
            set_engine_gl_defaults();
        const outputs copied = one_frame();
        ASSERT_LT(copied.mixed[3], 200) << "a translucent result";
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, W, H);
        const outputs drawn = one_frame();
        glDisable(GL_SCISSOR_TEST);
        ASSERT_EQ(drawn.mixed, copied.mixed);
        EXPECT_TRUE(drawn.corrected == copied.corrected) << "the corrected result";
        EXPECT_TRUE(drawn.shown == copied.shown) << "the virtual output";
        EXPECT_TRUE(copied.corrected == copied.mixed);
        EXPECT_TRUE(copied.shown == copied.mixed);
    }
}

TEST_F(RenderSinkStep, AnArmedScreenshotWaitsWhileTheVirtualOutputIsOffAndTheLastArmingCounts)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    build_show();
    show_quarters_alone();
    const std::string path = (home.path() / "waits.png").string();
    render->make_screenshot_pngfile_set_flags(wxString::FromUTF8(path), wxRect(0, 0, 0, 0));
    cfg->setBool("/media/virtual/", "open", false);
    frame();
    frame();
    EXPECT_TRUE(render->screenshot_armed);
    EXPECT_EQ(render->virtual_output_texture, 0u);
    EXPECT_FALSE(std::filesystem::exists(path));

    cfg->setBool("/media/virtual/", "open", true);
    frame();
    EXPECT_FALSE(render->screenshot_armed);
    EXPECT_NE(render->virtual_output_texture, 0u);
    EXPECT_TRUE(std::filesystem::exists(path));

    // Armed twice before a frame: one file, the last name and crop.
    const std::string first = (home.path() / "first.png").string();
    const std::string last = (home.path() / "last.png").string();
    render->make_screenshot_pngfile_set_flags(wxString::FromUTF8(first), wxRect(0, 0, 0, 0));
    render->make_screenshot_pngfile_set_flags(wxString::FromUTF8(last), wxRect(0, 0, 8, 4));
    frame();
    EXPECT_FALSE(std::filesystem::exists(first));
    int pw = 0, ph = 0;
    const std::vector<uint8_t> png = read_png(last, pw, ph);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(pw, 8);
    EXPECT_EQ(ph, 4);
    // The crop counts from the top: the picture's upper-left corner.
    EXPECT_EQ(rgb_at(png, pw, 0, 0), upper_left);
}

namespace {

// A previewable widget of its own picture, reached at its static address.
class pattern_widget : public kvl_textbutton, public kvl_previewable {
public:
    using kvl_previewable::make_preview;
    void make_preview(wxSize size, unsigned char fx) override
    {
        kvl_previewable::make_preview(picture, size, fx);
    }
    GLuint picture = 0;
};

struct sent_frame {
    std::string sender;
    std::vector<uint8_t> bgrx;
    const uint8_t* at = nullptr;
};
struct ndi_journal {
    std::vector<std::string> calls;
    std::vector<sent_frame> sent;
    int w = 0, h = 0;
};
ndi_journal g_ndi;

void* ndi_create(const char* name)
{
    return new std::string(name);
}
void ndi_destroy(void* s)
{
    delete static_cast<std::string*>(s);
}
void* ndi_frame(int w, int h, int)
{
    g_ndi.w = w;
    g_ndi.h = h;
    return new int(0);
}
void ndi_free(void* f)
{
    delete static_cast<int*>(f);
}
void ndi_send(void* s, void*, const uint8_t* pixels)
{
    const std::string& name = *static_cast<std::string*>(s);
    // The pixels of this sender's previous send must still be as they were sent.
    const auto last = std::find_if(g_ndi.sent.rbegin(), g_ndi.sent.rend(),
                                   [&](const sent_frame& f) { return f.sender == name; });
    if (last != g_ndi.sent.rend()) {
        EXPECT_EQ(std::memcmp(last->at, last->bgrx.data(), last->bgrx.size()), 0)
            << "changed before the next send";
    }
    g_ndi.calls.push_back("send " + name);
    g_ndi.sent.push_back(
        {name, std::vector<uint8_t>(pixels, pixels + size_t(g_ndi.w) * size_t(g_ndi.h) * 4), pixels});
    if (name == "/kvl/render" && g_ndi.sent.size() == 1)
        throw std::runtime_error("send refused");
}

// The BGRX bytes at (x, y) counted from the top row.
rgb8 bgrx_at(const std::vector<uint8_t>& px, int x, int y_from_top)
{
    const uint8_t* p = &px[(size_t(y_from_top) * size_t(W) + size_t(x)) * 4];
    return {p[2], p[1], p[0]};
}

} // namespace

TEST_F(RenderSinkStep, NdiSendersSendTheirWidgetsPreviewsTopRowFirstAFrameLate)
{
    if (!start_gl())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_ndi_library lib;
    lib.send_create = ndi_create;
    lib.send_destroy = ndi_destroy;
    lib.video_frame_create = ndi_frame;
    lib.video_frame_free = ndi_free;
    lib.send_video_async = ndi_send;
    kvl_render::ndi_library = &lib;
    kvl_render::ndi_sinks_hook = [] {
        return std::vector<std::string>{"/kvl/testpattern", "/kvl/render", "/kvl/plainbutton",
                                        "/kvl/nothing"};
    };
    g_ndi = {};
    pattern_widget pattern;
    pattern.setStatic("/kvl/testpattern");
    pattern.picture = quarters_texture(W, H);
    kvl_textbutton plain;
    plain.setStatic("/kvl/plainbutton");
    build_show();
    show_quarters_alone();
    ASSERT_EQ(render->ndi_senders.size(), 4u);
    EXPECT_EQ(g_ndi.w, W);
    EXPECT_EQ(g_ndi.h, H);

    kvl_test::log_capture log;
    kvl_test::log_capture::scope active(log);
    // Frame 1 sends the buffers never read into; frame 2 the first frame's
    // pictures (the output at full opacity); frame 3 the second's (halved).
    frame();
    render->slider_opacity.setValue(0.5f);
    frame();
    render->slider_opacity.setValue(1);
    frame();
    active.restore();

    // Address order; no widget or one without a preview: nothing sent.
    EXPECT_EQ(g_ndi.calls, (std::vector<std::string>{"send /kvl/render", "send /kvl/testpattern",
                                                     "send /kvl/render", "send /kvl/testpattern",
                                                     "send /kvl/render", "send /kvl/testpattern"}));
    int refused = 0;
    for (const wxString& t : log.take_texts())
        refused += t.Contains("S019: Exception during ndi send") ? 1 : 0;
    EXPECT_EQ(refused, 1) << "the throwing send reported, the next sender still sent";
    ASSERT_EQ(g_ndi.sent.size(), 6u);
    for (size_t i : {0u, 1u})
        EXPECT_EQ(g_ndi.sent[i].bgrx, std::vector<uint8_t>(size_t(W) * H * 4, 0)) << "first frame: zeros";
    EXPECT_NE(g_ndi.sent[2].at, g_ndi.sent[4].at) << "two buffers used in turn";

    struct expected {
        size_t send;
        float scale; // of the picture's colours
    };
    for (const expected e : {expected{2, 1.0f}, expected{3, 1.0f}, expected{4, 0.5f}, expected{5, 1.0f}}) {
        SCOPED_TRACE(g_ndi.sent[e.send].sender + " send " + std::to_string(e.send));
        const std::vector<uint8_t>& px = g_ndi.sent[e.send].bgrx;
        auto near = [&](rgb8 got, rgb8 want) {
            return std::abs(got.r - want.r * e.scale) <= 2.5f && std::abs(got.g - want.g * e.scale) <= 2.5f &&
                   std::abs(got.b - want.b * e.scale) <= 2.5f;
        };
        EXPECT_TRUE(near(bgrx_at(px, 1, 1), upper_left)) << bgrx_at(px, 1, 1);
        EXPECT_TRUE(near(bgrx_at(px, W - 2, 1), upper_right)) << bgrx_at(px, W - 2, 1);
        EXPECT_TRUE(near(bgrx_at(px, 1, H - 2), lower_left)) << bgrx_at(px, 1, H - 2);
        EXPECT_TRUE(near(bgrx_at(px, W - 2, H - 2), lower_right)) << bgrx_at(px, W - 2, H - 2);
    }
    render.reset();
    glDeleteTextures(1, &pattern.picture);
}
