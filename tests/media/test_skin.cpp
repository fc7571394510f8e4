// The skin: the atlas from the resource folder, the texels each cell draws,
// failed loads reported once, single pictures that arrive without the frame
// waiting for them, and picture names that must stay inside the skin folder.
#include "widgets/kvl_skin.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/gl_target.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_paths.h"

// After the wx headers: it defines _WINDOWS_, which wx takes for a Windows build.
#include <FreeImage.h>

namespace fs = std::filesystem;

namespace kvl_test {
// Found by the test macros next to the type; internal to this file.
static std::ostream& operator<<(std::ostream& o, const rgba& c)
{
    return o << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
} // namespace kvl_test

namespace {

constexpr int S = 512; // canvas and target size, one GL unit per pixel

// A picture whose every pixel tells where it is: red and green the low bytes
// of x and y (y counted upwards from the bottom edge), blue their high bits.
kvl_test::rgba coord_colour(int x, int y)
{
    return {uint8_t(x & 255), uint8_t(y & 255), uint8_t((x >> 8) * 16 + (y >> 8)), 255};
}

// Writes a PNG through FreeImage; `colour` gives the pixel at (x, y), y upwards.
void write_png(const fs::path& file, int w, int h, const std::function<kvl_test::rgba(int, int)>& colour)
{
    fs::create_directories(file.parent_path());
    FIBITMAP* b = FreeImage_Allocate(w, h, 32);
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < h; ++y) {
        BYTE* row = FreeImage_GetScanLine(b, y); // row 0 is the bottom row
        for (int x = 0; x < w; ++x) {
            const kvl_test::rgba c = colour(x, y);
            row[x * 4 + FI_RGBA_RED] = c.r;
            row[x * 4 + FI_RGBA_GREEN] = c.g;
            row[x * 4 + FI_RGBA_BLUE] = c.b;
            row[x * 4 + FI_RGBA_ALPHA] = c.a;
        }
    }
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, file.string().c_str(), 0));
    FreeImage_Unload(b);
}

void write_bytes(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

bool near(const kvl_test::rgba& a, const kvl_test::rgba& b)
{
    auto d = [](uint8_t p, uint8_t q) { return std::abs(int(p) - int(q)) <= 1; };
    return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b) && d(a.a, b.a);
}

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kvl_test::have_gui())
            KVL_SKIP_OR_FAIL("needs a display with GL");
        home = std::make_unique<kvl_test::temp_home>();
        gl = std::make_unique<kvl_test::gl_context>(64, 64);
        ASSERT_TRUE(gl->ok());
        kvl_glstate_forget_all();
        // The skin opens its pictures through the media cache; the test pool
        // installed after it hands out the textures.
        media = std::make_unique<kvl_globalmediacache>();
        textures = std::make_unique<kvl_test::texture_pool>();
        target = std::make_unique<kvl_gltest::colour_target>(S, S);
        target->fbo.Bind();
        kvl_glViewport(0, 0, S, S);
        set_projection_matrix();
        kvl_glLoadIdentity();
        kvl_glOrtho(0, S, 0, S, -1, 1);
        set_modelview_matrix();
        kvl_glLoadIdentity();
        glEnableClientState(GL_VERTEX_ARRAY);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        logscope = std::make_unique<kvl_test::log_capture::scope>(log);
        folder = dir.path() / "skin";
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        logscope.reset();
        if (!gl)
            return;
        FramebufferObject::Disable();
        target.reset();
        textures.reset();
        media.reset();
        gl.reset();
        home.reset();
    }

    std::unique_ptr<kvl_skin> skin_in(const fs::path& f)
    {
        return std::make_unique<kvl_skin>(wxString::FromUTF8(f.string()));
    }
    // A skin folder without an atlas, for the single pictures; the atlas report is dropped.
    std::unique_ptr<kvl_skin> picture_skin()
    {
        auto sk = skin_in(folder);
        log.clear();
        return sk;
    }

    // Draws with the unit box covering (x, y)-(x + w, y + h) in pixels.
    static void draw_at(float x, float y, float w, float h, const std::function<void()>& f)
    {
        set_modelview_matrix();
        glmodelmatrixpusher push(t_matrixpushertype::identity);
        kvl_glTranslated(x, y, 0);
        kvl_glScaled(w, h, 1);
        f();
    }

    // Asks for a picture until `done` holds for the answer, or about 20 s.
    template <class F>
    t_skinmedia ask_until(kvl_skin& sk, F&& ask, const std::function<bool(const t_skinmedia&)>& done)
    {
        t_skinmedia m = ask(sk);
        for (int i = 0; i < 4000 && !done(m); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m = ask(sk);
        }
        return m;
    }

    size_t count_errors(const wxString& text) const { return log.count(wxLOG_Error, text); }

    std::unique_ptr<kvl_test::temp_home> home;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_globalmediacache> media;
    std::unique_ptr<kvl_test::texture_pool> textures;
    std::unique_ptr<kvl_gltest::colour_target> target;
    kvl_test::log_capture log;
    std::unique_ptr<kvl_test::log_capture::scope> logscope;
    kvl_test::temp_dir dir;
    fs::path folder;
};

struct cell_case {
    const char* name;
    void (kvl_skin::*draw)();
    int x1, y1, x2, y2;
};

const cell_case cells[] = {
    {"scrollbar_horizontal_left", &kvl_skin::draw_scrollbar_horizontal_left, 50, 0, 83, 17},
    {"scrollbar_horizontal_right", &kvl_skin::draw_scrollbar_horizontal_right, 50, 17, 83, 34},
    {"scrollbar_vertical_top", &kvl_skin::draw_scrollbar_vertical_top, 15, 0, 32, 33},
    {"scrollbar_vertical_bottom", &kvl_skin::draw_scrollbar_vertical_bottom, 32, 0, 50, 33},
    {"zoompan_horizontal", &kvl_skin::draw_zoompan_horizontal, 84, 0, 114, 15},
    {"zoompan", &kvl_skin::draw_zoompan, 0, 351, 15, 381},
    {"panel_resizer_grip", &kvl_skin::draw_panel_resizer_grip, 0, 0, 15, 15},
    {"folder_icon", &kvl_skin::draw_folder_icon, 436, 0, 499, 64},
    {"audio_icon", &kvl_skin::draw_audio_icon, 313, 64, 370, 119},
    {"curvetype_catmull", &kvl_skin::draw_curvetype_catmull, 0, 336, 15, 351},
    {"curvetype_linear", &kvl_skin::draw_curvetype_linear, 0, 321, 15, 336},
    {"curvetype_point", &kvl_skin::draw_curvetype_point, 0, 306, 15, 321},
    {"clip_sliders", &kvl_skin::draw_clip_sliders, 0, 497, 75, 512},
    {"clip_sliders2", &kvl_skin::draw_clip_sliders2, 0, 482, 240, 497},
    {"clip_sliders3", &kvl_skin::draw_clip_sliders3, 0, 467, 240, 482},
    {"clip_sliders_stop", &kvl_skin::draw_clip_sliders_stop, 0, 452, 240, 467},
    {"clip_sliders_play", &kvl_skin::draw_clip_sliders_play, 0, 437, 240, 452},
    {"layer_sliders", &kvl_skin::draw_layer_sliders, 106, 497, 210, 512},
    {"render_sliders", &kvl_skin::draw_render_sliders, 211, 497, 330, 512},
    {"trackbuttonup", &kvl_skin::do_trackbuttonup, 76, 497, 90, 512},
    {"trackbuttondown", &kvl_skin::do_trackbuttondown, 91, 497, 105, 512},
};

// Draws a cell 1:1 at (8, 8) and checks every pixel against `texel`, and that
// nothing lands beside it.
void expect_cell(kvl_skin& sk, const cell_case& c, const std::function<kvl_test::rgba(int, int)>& texel)
{
    kvl_gltest::clear_to(0, 0, 0, 0);
    const int w = c.x2 - c.x1, h = c.y2 - c.y1;
    {
        set_modelview_matrix();
        glmodelmatrixpusher push(t_matrixpushertype::identity);
        kvl_glTranslated(8, 8, 0);
        kvl_glScaled(float(w), float(h), 1);
        (sk.*c.draw)();
    }
    const std::vector<uint8_t> px = kvl_test::read_pixels(8, 8, w, h);
    int bad = 0;
    for (int j = 0; j < h && bad < 3; ++j)
        for (int i = 0; i < w && bad < 3; ++i) {
            const uint8_t* p = &px[size_t(j * w + i) * 4];
            const kvl_test::rgba got{p[0], p[1], p[2], p[3]};
            const kvl_test::rgba want = texel(c.x1 + i, c.y1 + j);
            if (!near(got, want)) {
                ADD_FAILURE() << c.name << " pixel " << i << "," << j << " is " << got << ", want " << want;
                ++bad;
            }
        }
    EXPECT_EQ(kvl_test::read_pixel(8 + w, 8 + h / 2), (kvl_test::rgba{0, 0, 0, 0})) << c.name;
    EXPECT_EQ(kvl_test::read_pixel(8 + w / 2, 8 + h), (kvl_test::rgba{0, 0, 0, 0})) << c.name;
}

} // namespace

TEST_F(SkinTest, EveryCellDrawsItsTexelsTheRightWayUp)
{
    write_png(folder / "default_skin.png", 512, 512, coord_colour);
    auto sk = skin_in(folder);
    ASSERT_EQ(sk->loaded, 1);
    EXPECT_NE(sk->texture, 0u);
    EXPECT_EQ(sk->width, 512u);
    EXPECT_EQ(sk->height, 512u);
    EXPECT_FLOAT_EQ(sk->atlas_size, 512);
    EXPECT_TRUE(log.errors().empty());
    for (const cell_case& c : cells)
        expect_cell(*sk, c, coord_colour);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SkinTest, DoQuadTakesX1X2Y1Y2AndTheFillColour)
{
    write_png(folder / "default_skin.png", 512, 512, coord_colour);
    auto sk = skin_in(folder);
    ASSERT_EQ(sk->loaded, 1);

    // 114, 179, 0, 64: the cell (114, 0)-(179, 64), 65 wide and 64 high.
    kvl_gltest::clear_to(0, 0, 0, 0);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    sk->do_quad(114, 179, 0, 64, glcolor(1, 1, 1, 1), BBOX(10, 20, 75, 84));
    for (auto [i, j] : {std::pair{0, 0}, {64, 0}, {0, 63}, {64, 63}, {30, 17}})
        EXPECT_TRUE(near(kvl_test::read_pixel(10 + i, 20 + j), coord_colour(114 + i, j)))
            << i << "," << j << " " << kvl_test::read_pixel(10 + i, 20 + j);
    EXPECT_EQ(kvl_test::read_pixel(75, 40), (kvl_test::rgba{0, 0, 0, 0}));

    // The fill colour tints the texels.
    kvl_gltest::clear_to(0, 0, 0, 0);
    sk->do_quad(200, 201, 100, 101, glcolor(1, 0, 1, 1), BBOX(0, 0, 4, 4));
    const kvl_test::rgba want = coord_colour(200, 100);
    EXPECT_TRUE(near(kvl_test::read_pixel(2, 2), (kvl_test::rgba{want.r, 0, want.b, 255})))
        << kvl_test::read_pixel(2, 2);
}

TEST_F(SkinTest, AtlasOfTheResourceFolderLoadsAndDrawsItsPixels)
{
    const fs::path file = kvl_test::program_path().parent_path() / "skin" / "default_skin.png";
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    kvl_skin sk; // the resource folder is the program's folder, where the tests run
    ASSERT_EQ(sk.loaded, 1);
    EXPECT_EQ(sk.width, 512u);
    EXPECT_EQ(sk.height, 512u);
    EXPECT_TRUE(log.errors().empty());

    // The same file decoded here, bottom row first as the atlas is uploaded.
    FIBITMAP* b0 = FreeImage_Load(FIF_PNG, file.string().c_str(), 0);
    ASSERT_NE(b0, nullptr);
    FIBITMAP* b = FreeImage_ConvertTo32Bits(b0);
    FreeImage_Unload(b0);
    auto texel = [b](int x, int y) {
        const BYTE* p = FreeImage_GetScanLine(b, y) + x * 4;
        return kvl_test::rgba{p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE], p[FI_RGBA_ALPHA]};
    };
    // Every drawn cell of the artwork holds something visible.
    for (const cell_case& c : cells) {
        int opaque = 0;
        for (int y = c.y1; y < c.y2; ++y)
            for (int x = c.x1; x < c.x2; ++x)
                opaque += texel(x, y).a > 0;
        EXPECT_GT(opaque, 0) << c.name << " is empty in the artwork";
        expect_cell(sk, c, texel);
    }
    FreeImage_Unload(b);
}

TEST_F(SkinTest, UnusableAtlasIsReportedOnceAndTheSkinStillDraws)
{
    struct c {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const c cases[] = {
        {"missing", [](const fs::path&) {}},
        {"garbage", [](const fs::path& f) { write_bytes(f / "default_skin.png", std::string(300, 'x')); }},
        {"truncated",
         [](const fs::path& f) {
             write_png(f / "default_skin.png", 64, 64, coord_colour);
             fs::resize_file(f / "default_skin.png", 40);
         }},
        {"a folder", [](const fs::path& f) { fs::create_directories(f / "default_skin.png"); }},
    };
    int n = 0;
    for (const c& k : cases) {
        const fs::path f = dir.path() / ("case" + std::to_string(n++));
        fs::create_directories(f);
        k.make(f);
        log.clear();
        {
            auto sk = skin_in(f);
            EXPECT_EQ(sk->texture, 0u) << k.what;
            EXPECT_EQ(sk->loaded, 0) << k.what;
            // Drawing binds nothing and makes no GL error.
            draw_at(0, 0, 16, 16, [&] { sk->draw_panel_resizer_grip(); });
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << k.what;
        }
        EXPECT_EQ(count_errors("I002: cannot load skin texture"), 1u) << k.what;
        EXPECT_EQ(log.errors().size(), 1u) << k.what;
    }
}

TEST_F(SkinTest, InitializeTriesTheAtlasAgainOnlyWhenAsked)
{
    auto sk = skin_in(folder);
    EXPECT_EQ(sk->loaded, 0);
    write_png(folder / "default_skin.png", 512, 512, coord_colour);
    // Drawing does not look for the file again.
    draw_at(0, 0, 16, 16, [&] { sk->draw_panel_resizer_grip(); });
    EXPECT_EQ(sk->loaded, 0);
    EXPECT_EQ(count_errors("I002: cannot load skin texture"), 1u);
    sk->initialize();
    EXPECT_EQ(sk->loaded, 1);
    EXPECT_NE(sk->texture, 0u);
    EXPECT_EQ(count_errors("I002: cannot load skin texture"), 1u);
    expect_cell(*sk, cells[0], coord_colour);
    // Loading again hands the first texture back to the pool.
    const size_t used = textures->used_count();
    sk->initialize();
    EXPECT_EQ(textures->used_count(), used);
}

TEST_F(SkinTest, PictureArrivesOnALaterRequestWithoutTheFrameWaiting)
{
    auto sk = picture_skin();
    auto colour = [](int x, int y) { return kvl_test::rgba{uint8_t(40 * x), uint8_t(60 * y), 200, 255}; };
    write_png(folder / "keystone" / "1920x1080" / "Raster_Arrive.png", 6, 4, colour);
    auto ask = [](kvl_skin& s) {
        return s.get_skin_media("keystone", "1920x1080", "Raster_Arrive", nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    };

    // The request that starts the load answers at once with the black texture.
    const t_skinmedia first = ask(*sk);
    EXPECT_EQ(first.texture, textures->black_texture());
    EXPECT_EQ(first.width, 0);
    ASSERT_NE(first.media, nullptr);

    const t_skinmedia m = ask_until(*sk, ask, [](const t_skinmedia& r) { return r.width > 0; });
    ASSERT_EQ(m.width, 6);
    EXPECT_EQ(m.height, 4);
    EXPECT_EQ(m.factor_x, 1.0);
    EXPECT_EQ(m.factor_y, 1.0);
    EXPECT_EQ(m.media, first.media);
    ASSERT_NE(m.texture, 0u);
    EXPECT_NE(m.texture, textures->black_texture());

    // The texture holds the picture bottom row first.
    kvl_gltest::clear_to(0, 0, 0, 0);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    draw_textured_rect(BBOX(0, 0, 6, 4), BBOX(0, 0, 1, 1), m.texture);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_TRUE(near(kvl_test::read_pixel(x, y), colour(x, y))) << x << "," << y;

    // Cached: the same record, even with the file gone.
    fs::remove(folder / "keystone" / "1920x1080" / "Raster_Arrive.png");
    const t_skinmedia again = ask(*sk);
    EXPECT_EQ(again.texture, m.texture);
    EXPECT_EQ(again.media, m.media);
    EXPECT_EQ(again.width, 6);
    EXPECT_TRUE(log.errors().empty());
}

// Pictures belong to the media cache that opened them: after the cache is
// replaced (a new one may live at the old address) the skin opens them anew
// and never touches an object of the old cache.
TEST_F(SkinTest, PicturesOfAReplacedMediaCacheAreOpenedAnew)
{
    auto sk = picture_skin();
    write_png(folder / "media" / "Raster_Again.png", 3, 2, coord_colour);
    auto ask = [](kvl_skin& s) { return s.get_skin_media("media", "Raster_Again"); };
    const t_skinmedia first = ask_until(*sk, ask, [](const t_skinmedia& r) { return r.width > 0; });
    ASSERT_EQ(first.width, 3);
    for (int round = 0; round < 2; ++round) {
        textures.reset();
        media.reset();
        media = std::make_unique<kvl_globalmediacache>();
        textures = std::make_unique<kvl_test::texture_pool>();
        // The first request after the change starts a new load.
        const t_skinmedia restarted = ask(*sk);
        EXPECT_EQ(restarted.width, 0) << round;
        const t_skinmedia m = ask_until(*sk, ask, [](const t_skinmedia& r) { return r.width > 0; });
        ASSERT_EQ(m.width, 3) << round;
        EXPECT_TRUE(textures->in_use(m.texture)) << round;
        EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(wxString::FromUTF8(
                      fs::weakly_canonical(folder / "media" / "Raster_Again.png").string())),
                  1u);
    }
    EXPECT_TRUE(log.errors().empty());
}

// Several pictures of a replaced cache: asking for one must never reach another
// one's record (its object went with the old cache), whichever order their
// names sort in; each comes back as itself.
TEST_F(SkinTest, AfterTheCacheIsReplacedEachPictureComesBackAsItselfNeverAsAnother)
{
    auto sk = picture_skin();
    const struct {
        const char* name;
        int w, h;
    } pictures[] = {{"Raster_A", 3, 2}, {"Raster_B", 5, 4}, {"Raster_C", 2, 6}};
    for (const auto& p : pictures)
        write_png(folder / "media" / (std::string(p.name) + ".png"), p.w, p.h, coord_colour);
    auto ready = [](const t_skinmedia& r) { return r.width > 0; };
    for (const auto& p : pictures) {
        auto ask = [&](kvl_skin& s) { return s.get_skin_media("media", p.name); };
        ASSERT_EQ(ask_until(*sk, ask, ready).width, p.w) << p.name;
    }
    textures.reset();
    media.reset();
    media = std::make_unique<kvl_globalmediacache>();
    textures = std::make_unique<kvl_test::texture_pool>();
    // The first asked sorts before the others: their old records lie right behind it.
    for (const auto& p : pictures) {
        auto ask = [&](kvl_skin& s) { return s.get_skin_media("media", p.name); };
        EXPECT_EQ(ask(*sk).width, 0) << p.name << ": a new load";
        const t_skinmedia m = ask_until(*sk, ask, ready);
        EXPECT_EQ(m.width, p.w) << p.name;
        EXPECT_EQ(m.height, p.h) << p.name;
        EXPECT_TRUE(textures->in_use(m.texture)) << p.name;
    }
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(SkinTest, WithoutPoolNothingIsUploadedAndPicturesWaitForOne)
{
    write_png(folder / "default_skin.png", 512, 512, coord_colour);
    auto colour = [](int x, int y) { return kvl_test::rgba{uint8_t(40 * x), uint8_t(60 * y), 90, 255}; };
    write_png(folder / "keystone" / "1920x1080" / "Raster_Wait.png", 6, 4, colour);
    auto ask = [](kvl_skin& s) {
        return s.get_skin_media("keystone", "1920x1080", "Raster_Wait", nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    };
    textures.reset();

    // The atlas is read but has nowhere to go: no atlas, and no file error.
    auto sk = skin_in(folder);
    EXPECT_EQ(sk->loaded, 0);
    EXPECT_EQ(sk->texture, 0u);
    EXPECT_TRUE(log.errors().empty());

    ask(*sk);
    const t_skinmedia m = ask_until(*sk, ask, [](const t_skinmedia& r) { return r.width > 0; });
    ASSERT_EQ(m.width, 6);
    EXPECT_EQ(m.texture, 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Once a pool is there, the next request uploads the kept pixels.
    textures = std::make_unique<kvl_test::texture_pool>();
    const t_skinmedia later = ask(*sk);
    ASSERT_NE(later.texture, 0u);
    EXPECT_TRUE(textures->in_use(later.texture));
    kvl_gltest::clear_to(0, 0, 0, 0);
    set_modelview_matrix();
    kvl_glLoadIdentity();
    draw_textured_rect(BBOX(0, 0, 6, 4), BBOX(0, 0, 1, 1), later.texture);
    EXPECT_TRUE(near(kvl_test::read_pixel(5, 3), colour(5, 3)));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(SkinTest, NullPartsAreSkippedWhereverTheyStand)
{
    auto sk = picture_skin();
    write_png(folder / "media" / "ndi_nulls.png", 2, 2, coord_colour);
    auto ask = [](kvl_skin& s) {
        return s.get_skin_media("media", nullptr, "ndi_nulls", nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    const t_skinmedia m = ask_until(*sk, ask, [](const t_skinmedia& r) { return r.width > 0; });
    EXPECT_EQ(m.width, 2);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(SkinTest, MissingPictureIsReportedOnceAndTriedAgainOnlyWhenAsked)
{
    auto sk = picture_skin();
    auto ask = [](kvl_skin& s) {
        return s.get_skin_media("keystone", "1920x1080", "Raster_Missing", nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    };
    for (int i = 0; i < 5; ++i) {
        const t_skinmedia m = ask(*sk);
        EXPECT_EQ(m.texture, 0u);
        EXPECT_EQ(m.media, nullptr);
        EXPECT_EQ(m.width, 0);
        EXPECT_EQ(m.factor_x, 0);
    }
    EXPECT_EQ(count_errors("I004: cannot load skin picture keystone/1920x1080/Raster_Missing.png"), 1u);
    EXPECT_EQ(log.errors().size(), 1u);

    // It appears; the failure stands until the skin is loaded anew.
    write_png(folder / "keystone" / "1920x1080" / "Raster_Missing.png", 3, 3, coord_colour);
    EXPECT_EQ(ask(*sk).texture, 0u);
    sk->initialize();
    const t_skinmedia m = ask_until(*sk, ask, [](const t_skinmedia& r) { return r.width > 0; });
    EXPECT_EQ(m.width, 3);
    EXPECT_NE(m.texture, 0u);
}

TEST_F(SkinTest, PictureThatFailsToDecodeIsReportedOnce)
{
    auto sk = picture_skin();
    write_bytes(folder / "broken.png", "\x89PNG\r\n\x1a\n not really");
    auto ask = [](kvl_skin& s) { return s.get_skin_media("broken"); };
    const t_skinmedia first = ask(*sk);
    EXPECT_EQ(first.texture, textures->black_texture()); // still loading
    const t_skinmedia m = ask_until(*sk, ask, [](const t_skinmedia& r) { return r.media == nullptr; });
    EXPECT_EQ(m.texture, 0u);
    EXPECT_EQ(m.width, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(*sk).texture, 0u);
    EXPECT_EQ(count_errors("I004: cannot load skin picture broken.png"), 1u);
}

TEST_F(SkinTest, PictureNamesCannotLeaveTheSkinFolder)
{
    auto sk = picture_skin();
    // A real picture just outside the skin folder, and a link to it inside.
    write_png(dir.path() / "outside.png", 2, 2, coord_colour);
    write_png(dir.path() / "elsewhere" / "x.png", 2, 2, coord_colour);
    fs::create_symlink(dir.path() / "outside.png", folder / "linked.png");
    fs::create_directory_symlink(dir.path() / "elsewhere", folder / "linkeddir");

    const std::string abs = (dir.path() / "outside").string();
    struct c {
        const char* parts[3];
        const char* shown;
    };
    const c cases[] = {
        {{"..", "outside", nullptr}, "../outside.png"},
        {{"sub/../../outside", nullptr, nullptr}, "sub/../../outside.png"},
        {{"keystone", "..", "..\\outside"}, "keystone/../..\\outside.png"},
        {{"media/ndi", "x", nullptr}, "media/ndi/x.png"},
        {{abs.c_str(), nullptr, nullptr}, nullptr},
        {{"", "x", nullptr}, "/x.png"},
        {{".", "x", nullptr}, "./x.png"},
        {{".hidden", nullptr, nullptr}, ".hidden.png"},
        {{nullptr, nullptr, nullptr}, ".png"},
        {{"linked", nullptr, nullptr}, "linked.png"},
        {{"linkeddir", "x", nullptr}, "linkeddir/x.png"},
    };
    for (const c& k : cases) {
        log.clear();
        for (int i = 0; i < 3; ++i) {
            const t_skinmedia m = sk->get_skin_media(k.parts[0], k.parts[1], k.parts[2]);
            EXPECT_EQ(m.texture, 0u) << (k.shown ? k.shown : abs);
            EXPECT_EQ(m.media, nullptr) << (k.shown ? k.shown : abs);
        }
        const std::string shown = k.shown ? k.shown : abs + ".png";
        EXPECT_EQ(count_errors("I003: skin picture name refused: " + wxString::FromUTF8(shown)), 1u) << shown;
        EXPECT_EQ(log.errors().size(), 1u) << shown;
    }
}

TEST_F(SkinTest, ShippedPicturesLoadFromTheResourceFolder)
{
    kvl_skin sk;
    struct c {
        const char *a, *b, *n;
        double w, h;
    };
    const c cases[] = {
        {"keystone", "1920x1080", "Raster_White", 1920, 1080},
        {"keystone", "1920x1080", "Raster_Black", 1920, 1080},
        {"media", "ndi", "ndi_256x256_basic_flipped_mini_16-9", 256, 144},
    };
    for (const c& k : cases) {
        auto ask = [&](kvl_skin& s) { return s.get_skin_media(k.a, k.b, k.n); };
        const t_skinmedia m =
            ask_until(sk, ask, [](const t_skinmedia& r) { return r.width > 0 || !r.media; });
        EXPECT_EQ(m.width, k.w) << k.n;
        EXPECT_EQ(m.height, k.h) << k.n;
        EXPECT_NE(m.texture, 0u) << k.n;
    }
    EXPECT_TRUE(log.errors().empty());
}
