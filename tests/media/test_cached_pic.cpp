// Still pictures: the compression threshold, decoding by content, the
// loader's texts and its semaphore, damaged files that pass the signature
// check showing the chessboard, pictures whose header claims more than a
// texture holds, compressed pictures with sides not multiples of 4, and the
// pool texture kept from the first request and given back.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_cached_pic.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_movies.h"
#include "support/kvl_test_process.h"
#include "support/kvl_test_pictures.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_texturepool.h"
#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its public interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, size_t),
                                                         void (*on_free)(const volatile void*));
#define KVL_TEST_MALLOC_HOOKS 1
#endif

namespace fs = std::filesystem;
using kvl_test::test_picture;

namespace {

wxString u8(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

void set_threshold(const char* value)
{
    kvl_singleton_ref<kvl_config> conf;
    if (value)
        conf->setLong("/media/images/", "image_maxbytes_for_static_texture", std::stoll(value));
    kvl_cached_pic::maxbytes_for_static_texture = 0;
}

#ifdef KVL_TEST_MALLOC_HOOKS
// The largest single allocation while armed, on any thread.
std::atomic<bool> hook_armed{false};
std::atomic<size_t> largest_allocation{0};
void on_malloc(const volatile void*, size_t size)
{
    if (!hook_armed.load(std::memory_order_relaxed))
        return;
    size_t seen = largest_allocation.load(std::memory_order_relaxed);
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
}
void on_free(const volatile void*) {}
#endif

} // namespace

// ---------------------------------------------------------------- the threshold

TEST(StillPictureThreshold, CompressesAboveTheStoredBytesComparedUnsigned)
{
    kvl_test::temp_home home;
    struct row {
        const char* threshold; // null: the default, 64 MiB
        uint32_t w, h;
        bool internal;
        bool compressed;
    };
    const row rows[] = {
        {nullptr, 4096, 4096, false, false}, // exactly 64 MiB
        {nullptr, 4097, 4096, false, true},
        {nullptr, 4097, 4096, true, false}, // the system's own pictures never
        {"0", 1, 1, false, true},
        {"0", 1, 1, true, false},
        {"-1", 65535, 65535, false, false},   // no limit
        {nullptr, 65536, 65536, false, true}, // 16 GiB: wraps to 0 in 32 bits
        {"100", 5, 5, false, false},
        {"100", 6, 5, false, true},
    };
    for (const row& r : rows) {
        kvl_test::temp_home row_home;
        kvl_singleton_ref<kvl_config> held; // the store lives for the row
        set_threshold(r.threshold);
        kvl_cached_pic pic;
        pic.internal = r.internal ? 1 : 0;
        pic.setDimensions(r.w, r.h, 1, kvl_cached_pic::still_frame_ms, 0);
        EXPECT_EQ(pic.should_compress(), r.compressed) << (r.threshold ? r.threshold : "default") << " "
                                                       << r.w << "x" << r.h << " internal " << r.internal;
    }
    // The default stands in the configuration afterwards.
    kvl_test::temp_home fresh;
    kvl_singleton_ref<kvl_config> held;
    set_threshold(nullptr);
    kvl_cached_pic pic;
    pic.should_compress();
    kvl_singleton_ref<kvl_config> conf;
    EXPECT_EQ(conf->getLong("/media/images/", "image_maxbytes_for_static_texture", 1), 67108864);
    kvl_cached_pic::maxbytes_for_static_texture = 0;
}

// ---------------------------------------------------------------- decoding

namespace {

class StillPicture : public kvl_test::gl_cache_fixture {
protected:
    void TearDown() override
    {
        kvl_cached_pic::maxbytes_for_static_texture = 0;
        gl_cache_fixture::TearDown();
    }
    static bool settle(kvl_cached_pic& pic) { return pic.wait() != kvl_cached_pic::loading; }
    static GLuint texture_of(kvl_cached_pic& pic)
    {
        int io = 0;
        pic.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
        return GLuint(io);
    }
    static std::pair<int, int> texture_size(GLuint tex)
    {
        GLint w = 0, h = 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        return {w, h};
    }
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> held; // settings made by a test live for the test
};

bool near(kvl_test::rgba a, kvl_test::rgba b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

} // namespace

TEST_F(StillPicture, ShowsUprightAndUnmirroredInItsTexture)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(file, test_picture::quadrants_png);
    kvl_cached_pic pic;
    wxString name = u8(file);
    ASSERT_TRUE(pic.openVerifyInit(&name)) << pic.errortext;
    ASSERT_EQ(pic.wait(), kvl_cached_pic::ready) << pic.errortext;
    EXPECT_EQ(pic.width, 64u);
    EXPECT_EQ(pic.height, 32u);
    const GLuint tex = texture_of(pic);
    ASSERT_NE(tex, kvl_texturepool::black());
    // Texture rows run bottom-up: the top of the picture is the last row.
    EXPECT_EQ(kvl_test::texture_pixel(tex, 4, 28), (kvl_test::rgba{255, 0, 0, 255}));
    EXPECT_EQ(kvl_test::texture_pixel(tex, 60, 28), (kvl_test::rgba{0, 255, 0, 255}));
    EXPECT_EQ(kvl_test::texture_pixel(tex, 4, 3), (kvl_test::rgba{0, 0, 255, 255}));
    EXPECT_EQ(kvl_test::texture_pixel(tex, 60, 3), (kvl_test::rgba{255, 255, 255, 255}));
    // Uploaded once: the same texture comes back without the pixels.
    EXPECT_EQ(texture_of(pic), tex);
}

TEST_F(StillPicture, TheContentDecidesTheFormatBeforeTheName)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(png, test_picture::red_png);
    const fs::path misnamed = dir.path() / "really_a_png.jpg";
    fs::copy_file(png, misnamed);
    kvl_cached_pic pic;
    wxString name = u8(misnamed);
    ASSERT_TRUE(pic.openVerifyInit(&name));
    ASSERT_EQ(pic.wait(), kvl_cached_pic::ready) << pic.errortext;
    EXPECT_EQ(kvl_test::texture_pixel(texture_of(pic), 8, 8), (kvl_test::rgba{255, 0, 0, 255}));
}

TEST_F(StillPicture, CompressedSidesAreRoundedDownSoEveryTexelIsWritten)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(file, test_picture::odd_10x7_png);
    set_threshold("0");
    kvl_cached_pic pic;
    wxString name = u8(file);
    ASSERT_TRUE(pic.openVerifyInit(&name));
    ASSERT_EQ(pic.wait(), kvl_cached_pic::ready) << pic.errortext;
    ASSERT_TRUE(pic.should_compress());
    EXPECT_EQ(pic.width, 10u); // the media keeps the picture's size
    EXPECT_EQ(pic.height, 7u);
    EXPECT_EQ(pic.compressed_width(), 8u);
    EXPECT_EQ(pic.compressed_height(), 4u);
    const GLuint tex = texture_of(pic);
    ASSERT_NE(tex, kvl_texturepool::black());
    EXPECT_EQ(texture_size(tex), std::make_pair(8, 4));
    // Left half red, right half blue, over the whole texture (read back
    // decompressed by GL).
    std::vector<uint8_t> px(8 * 4 * 4);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (int y = 0; y < 4; ++y) {
        const uint8_t* left = &px[size_t(y * 8 + 0) * 4];
        const uint8_t* right = &px[size_t(y * 8 + 7) * 4];
        EXPECT_TRUE(near({left[0], left[1], left[2], 255}, {255, 0, 0, 255}, 40)) << "row " << y;
        EXPECT_TRUE(near({right[0], right[1], right[2], 255}, {0, 0, 255, 255}, 40)) << "row " << y;
    }
    // Uploaded once, as an uncompressed picture is: the same texture comes back.
    EXPECT_EQ(pic.poll(), kvl_cached_pic::ready);
    EXPECT_EQ(texture_of(pic), tex);
}

// Every pixel kind a PNG, TIFF or BMP file may store, written by convert
// from a 16 x 8 picture: its left half light grey, its right half dark grey,
// half transparent or, for palettes with a transparent entry, transparent.
TEST_F(StillPicture, EveryPixelKindOfPngTiffAndBmpShowsInItsColours)
{
    if (!m_gl.ok())
        return;
    if (!kvl_test::on_path("convert"))
        KVL_SKIP_OR_FAIL("convert is needed to write the pictures");
    enum right_kind { opaque, half, clear };
    const struct {
        const char* name;
        right_kind right;
        std::vector<std::string> args; // convert's, before the output
        const char* out;               // the output's coder and extension
        int tolerance = 2;             // a channel's, for the samples' bits
    } rows[] = {
        {"png grey 8", opaque, {"-define", "png:color-type=0", "-depth", "8"}, "PNG:x.png"},
        {"png grey 16", opaque, {"-define", "png:color-type=0", "-depth", "16"}, "PNG:x.png"},
        {"png grey 4", opaque, {"-define", "png:color-type=0", "-define", "png:bit-depth=4"}, "PNG:x.png"},
        {"png grey alpha 8", half, {"-define", "png:color-type=4", "-depth", "8"}, "PNG:x.png"},
        {"png grey alpha 16", half, {"-define", "png:color-type=4", "-depth", "16"}, "PNG:x.png"},
        {"png rgb 16", opaque, {}, "PNG48:x.png"},
        {"png rgba 16", half, {}, "PNG64:x.png"},
        {"png palette transparent entry", clear, {}, "PNG8:x.png"},
        {"png palette 4 bits", opaque, {"-define", "png:bit-depth=4", "-define", "png:color-type=3"}, "PNG:x.png"},
        {"tiff grey 8", opaque, {"-colorspace", "Gray", "-depth", "8"}, "TIFF:x.tif"},
        {"tiff grey 16", opaque, {"-colorspace", "Gray", "-depth", "16"}, "TIFF:x.tif"},
        {"tiff grey alpha 8", half, {"-colorspace", "Gray", "-depth", "8"}, "TIFF:x.tif"},
        {"tiff rgb 16", opaque, {"-type", "TrueColor", "-depth", "16"}, "TIFF:x.tif"},
        {"tiff rgba 16", half, {"-type", "TrueColorAlpha", "-depth", "16"}, "TIFF:x.tif"},
        {"tiff rgb float", opaque, {"-type", "TrueColor", "-define", "quantum:format=floating-point", "-depth", "32"},
         "TIFF:x.tif"},
        {"tiff palette", opaque, {"-type", "Palette"}, "TIFF:x.tif"},
        {"bmp palette 8", opaque, {"-type", "Palette"}, "BMP3:x.bmp"},
        {"bmp palette 4", opaque, {"-type", "Palette", "-colors", "4"}, "BMP3:x.bmp"},
        {"bmp rgb 16", opaque, {"-define", "bmp:subtype=RGB555"}, "BMP3:x.bmp", 8},
        {"bmp rgb 24", opaque, {"-type", "TrueColor"}, "BMP3:x.bmp"},
    };
    // 204 and 51 are exact in 4, 8 and 16 bits.
    const kvl_test::rgba light{204, 204, 204, 255};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string right = r.right == opaque ? "xc:rgb(51,51,51)"
                                  : r.right == half ? "xc:rgba(51,51,51,0.6)"
                                                    : "xc:rgba(51,51,51,0)";
        std::string out = r.out;
        const size_t colon = out.find(':');
        const fs::path file = dir.path() / (std::string("kind_") + std::to_string(&r - rows) + out.substr(colon + 2));
        std::vector<std::string> command = {"convert", "-size", "8x8", "xc:rgb(204,204,204)", right, "+append"};
        if (r.right != opaque)
            command.insert(command.begin() + 1, {"-background", "none"});
        command.insert(command.end(), r.args.begin(), r.args.end());
        command.push_back(out.substr(0, colon + 1) + file.string());
        std::string why;
        // The TIFF writer complains of tags it sets itself for floats, and
        // writes the file all the same.
        const bool written = kvl_test::run_program(command, &why);
        ASSERT_TRUE(written || (fs::exists(file) && fs::file_size(file) > 0)) << why;
        kvl_cached_pic pic;
        wxString name = u8(file);
        ASSERT_TRUE(pic.openVerifyInit(&name)) << pic.errortext;
        ASSERT_EQ(pic.wait(), kvl_cached_pic::ready) << pic.errortext;
        EXPECT_EQ(pic.width, 16u);
        EXPECT_EQ(pic.height, 8u);
        const GLuint tex = texture_of(pic);
        const kvl_test::rgba l = kvl_test::texture_pixel(tex, 3, 4), d = kvl_test::texture_pixel(tex, 12, 4);
        EXPECT_TRUE(near(l, light, r.tolerance) && l.a == 255)
            << "left " << int(l.r) << " " << int(l.g) << " " << int(l.b) << " " << int(l.a);
        if (r.right == clear) {
            EXPECT_EQ(d.a, 0) << "right alpha";
        } else {
            EXPECT_TRUE(near(d, {51, 51, 51, 255}, r.tolerance))
                << "right " << int(d.r) << " " << int(d.g) << " " << int(d.b);
            EXPECT_NEAR(d.a, r.right == half ? 153 : 255, 2) << "right alpha";
        }
    }
}

// The eight EXIF orientations in JPEGs: the quadrants picture stored turned
// or mirrored as each says must show upright. A photo
// from a phone held upright is stored on its side with orientation 6.
TEST_F(StillPicture, EveryExifOrientationShowsThePictureUpright)
{
    if (!m_gl.ok())
        return;
    if (!kvl_test::on_path("convert"))
        KVL_SKIP_OR_FAIL("convert is needed to write the pictures");
    // How the upright picture is turned into what the file stores, and the
    // orientation that says so.
    const struct {
        const char* orient;
        std::vector<std::string> stored;
    } rows[] = {
        {"TopLeft", {}},
        {"TopRight", {"-flop"}},
        {"BottomRight", {"-rotate", "180"}},
        {"BottomLeft", {"-flip"}},
        {"LeftTop", {"-transpose"}},
        {"RightTop", {"-rotate", "-90"}},
        {"RightBottom", {"-transverse"}},
        {"LeftBottom", {"-rotate", "90"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.orient);
        const fs::path file = dir.path() / (std::string("orient_") + r.orient + ".jpg");
        std::vector<std::string> command = {"convert", "(",       "-size", "32x16", "xc:#ff0000", "xc:#00ff00",
                                            "+append", ")",       "(",     "-size", "32x16",      "xc:#0000ff",
                                            "xc:#ffffff", "+append", ")",  "-append", "+repage"};
        command.insert(command.end(), r.stored.begin(), r.stored.end());
        command.insert(command.end(), {"-quality", "95", "JPEG:" + file.string()});
        std::string why;
        ASSERT_TRUE(kvl_test::run_program(command, &why)) << why;
        ASSERT_TRUE(kvl_test::set_jpeg_orientation(file, int(&r - rows) + 1));
        kvl_cached_pic pic;
        wxString name = u8(file);
        ASSERT_TRUE(pic.openVerifyInit(&name)) << pic.errortext;
        ASSERT_EQ(pic.wait(), kvl_cached_pic::ready) << pic.errortext;
        EXPECT_EQ(pic.width, 64u);
        EXPECT_EQ(pic.height, 32u);
        const GLuint tex = texture_of(pic);
        // Texture rows run bottom-up: the top of the picture is the last row.
        EXPECT_TRUE(near(kvl_test::texture_pixel(tex, 8, 24), {255, 0, 0, 255}, 24)) << "top left red";
        EXPECT_TRUE(near(kvl_test::texture_pixel(tex, 56, 24), {0, 255, 0, 255}, 24)) << "top right green";
        EXPECT_TRUE(near(kvl_test::texture_pixel(tex, 8, 7), {0, 0, 255, 255}, 24)) << "bottom left blue";
        EXPECT_TRUE(near(kvl_test::texture_pixel(tex, 56, 7), {255, 255, 255, 255}, 24)) << "bottom right white";
    }
}

TEST_F(StillPicture, OpeningAndDecodingTexts)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(png, test_picture::red_png);
    std::ofstream(dir.path() / "text.png") << "not a picture at all";
    std::ofstream(dir.path() / "text.qqq") << "not a picture at all";
    fs::copy_file(png, dir.path() / "cut.png");
    // The header stands, the pixel data breaks off.
    fs::resize_file(dir.path() / "cut.png", fs::file_size(png) - 20);
    struct row {
        const char* label;
        std::string file;
        bool pictures_open;
        bool opens;
        const char* text;
    };
    const row rows[] = {
        {"pictures off", "text.png", false, false, "do not open pics by prefs"},
        {"missing", "none.png", true, false, "ME009: File does not exist"},
        {"a folder", "", true, false, "ME009: File does not exist"},
        // The header is read at the opening: no pixel memory, and a reload
        // keeps the old picture.
        {"unknown by content and name", "text.qqq", true, false, "unknown image format "},
        {"known by name only", "text.png", true, false, "cannot open image format "},
        // The decode fails on the loader: the chessboard and one line.
        {"cut short", "cut.png", true, true, "cannot open image format "},
    };
    for (const row& r : rows) {
        kvl_test::temp_home row_home;
        kvl_singleton_ref<kvl_config> row_conf;
        row_conf->setLong("/media/images/", "open", r.pictures_open ? 1 : 0);
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        {
            kvl_cached_pic pic;
            wxString name = u8(dir.path() / r.file);
            EXPECT_EQ(pic.openVerifyInit(&name), r.opens) << r.label;
            if (r.opens) {
                EXPECT_EQ(pic.wait(), kvl_cached_pic::failed) << r.label;
                EXPECT_EQ(texture_of(pic), kvl_texturepool::chessboard()) << r.label;
            }
            EXPECT_EQ(pic.errortext, r.text) << r.label;
        }
        wxLog::FlushActive(); // lines of the loader thread wait for the main thread
        size_t lines = 0;
        for (const auto& rec : log.records())
            lines += rec.text.Contains("ME034") ? 1 : 0;
        EXPECT_EQ(lines, r.opens ? 1u : 0u) << r.label;
    }
}

TEST_F(StillPicture, AHeaderClaimingAHugePictureFailsBeforeItsPixelsTakeMemory)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(png, test_picture::red_png);
    const fs::path huge = dir.path() / "huge.png";
    ASSERT_TRUE(kvl_test::write_png_declaring(huge, png, 100000, 100000));
#ifdef KVL_TEST_MALLOC_HOOKS
    ASSERT_EQ(__sanitizer_install_malloc_and_free_hooks(on_malloc, on_free), 1);
    largest_allocation = 0;
    hook_armed = true;
#endif
    kvl_cached_pic pic;
    wxString name = u8(huge);
    EXPECT_FALSE(pic.openVerifyInit(&name));
    EXPECT_EQ(pic.errortext, "cannot open image format ");
#ifdef KVL_TEST_MALLOC_HOOKS
    hook_armed = false;
    EXPECT_LT(largest_allocation.load(), size_t(16) << 20);
#endif
}

TEST_F(StillPicture, SidesAboveTheLargestTextureAreScaledDownToFit)
{
    if (!m_gl.ok())
        return;
    const int side = get_gl_max_texture_size();
    ASSERT_GT(side, 0);
    // Twice the largest side wide, 8 rows: few pixels, one side too long
    // (written here: ImageMagick's policy refuses such sides).
    const fs::path wide = dir.path() / "wide.png";
    const int w = 2 * side, h = 8;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = x < side ? 255 : 0;
            p[1] = 0;
            p[2] = x < side ? 0 : 255;
            p[3] = 255;
        }
    ASSERT_TRUE(kvl_test::write_png(wide.string(), rgba, w, h));
    kvl_cached_pic pic;
    wxString name = u8(wide);
    ASSERT_TRUE(pic.openVerifyInit(&name)) << pic.errortext;
    ASSERT_EQ(pic.wait(), kvl_cached_pic::ready) << pic.errortext;
    EXPECT_EQ(pic.width, uint32_t(side));
    EXPECT_EQ(pic.height, 4u);
    const GLuint tex = texture_of(pic);
    ASSERT_NE(tex, kvl_texturepool::black());
    EXPECT_EQ(texture_size(tex), std::make_pair(side, 4));
    EXPECT_TRUE(near(kvl_test::texture_pixel(tex, 2, 2), {255, 0, 0, 255}, 8));
    EXPECT_TRUE(near(kvl_test::texture_pixel(tex, side - 3, 2), {0, 0, 255, 255}, 8));
}

// A picture with more pixels than the output shows is held at what it shows
// (its shorter side the render size's longer one, at least 1920), with
// ME038 naming both sizes; the media keeps its own size for its placement.
// Held whole: a shorter side within the output's, and the system's own
// pictures. The texture still shows the picture: its quadrants' colours.
TEST_F(StillPicture, APictureLargerThanTheOutputShowsIsHeldAtWhatItShows)
{
    if (!m_gl.ok())
        return;
    constexpr int w = 4000, h = 2400;
    // Top left red, top right green, bottom left blue, bottom right white
    // (rows bottom-up).
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            const bool right = x >= w / 2, bottom = y < h / 2;
            p[0] = !bottom && !right ? 255 : bottom && right ? 255 : 0;
            p[1] = !bottom && right ? 255 : bottom && right ? 255 : 0;
            p[2] = bottom ? 255 : 0;
            p[3] = 255;
        }
    const fs::path file = dir.path() / "poster.png";
    ASSERT_TRUE(kvl_test::write_png(file.string(), rgba, w, h));
    struct row {
        const char* label;
        int render_w, render_h;
        const char* threshold; // null: the default
        bool internal;
        int held_w, held_h;
        bool compressed;
    };
    const row rows[] = {
        {"output of 1280 x 720: held at the least side", 1280, 720, nullptr, false, 3200, 1920, false},
        {"output of 2200 x 1000", 2200, 1000, nullptr, false, 3667, 2200, false},
        {"held compressed when scaled", 1280, 720, "0", false, 3200, 1920, true},
        // 38.4 MB whole, 24.6 MB held: the held size decides.
        {"scaled below the threshold it passed whole", 1280, 720, "30000000", false, 3200, 1920, false},
        {"whole above the threshold", 2400, 1350, "30000000", false, w, h, true},
        {"output as wide as the shorter side", 2400, 1350, nullptr, false, w, h, false},
        {"the system's own picture", 1280, 720, nullptr, true, w, h, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        held->setLong("/windows/out/", "use_different_rendersize", 1);
        held->setLong("/windows/out/", "rendersizeX", r.render_w);
        held->setLong("/windows/out/", "rendersizeY", r.render_h);
        set_threshold(r.threshold ? r.threshold : "67108864");
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        kvl_cached_pic pic;
        pic.internal = r.internal ? 1 : 0;
        wxString name = u8(file);
        ASSERT_TRUE(pic.openVerifyInit(&name)) << pic.errortext;
        ASSERT_EQ(pic.wait(), kvl_cached_pic::ready) << pic.errortext;
        EXPECT_EQ(pic.width, uint32_t(w));
        EXPECT_EQ(pic.height, uint32_t(h));
        EXPECT_EQ(pic.held_width(), uint32_t(r.held_w));
        EXPECT_EQ(pic.held_height(), uint32_t(r.held_h));
        const int tex_w = r.compressed ? r.held_w & ~3 : r.held_w, tex_h = r.compressed ? r.held_h & ~3 : r.held_h;
        EXPECT_EQ(pic.compressed_width(), r.compressed ? uint32_t(tex_w) : 0u);
        const GLuint tex = texture_of(pic);
        ASSERT_NE(tex, kvl_texturepool::black());
        ASSERT_EQ(texture_size(tex), std::make_pair(tex_w, tex_h));
        // Read back whole (decompressed by GL); rows bottom-up, so the top
        // of the picture is the last row.
        std::vector<uint8_t> px(size_t(tex_w) * size_t(tex_h) * 4);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        const auto at = [&](int x, int y) {
            const uint8_t* p = &px[(size_t(y) * size_t(tex_w) + size_t(x)) * 4];
            return kvl_test::rgba{p[0], p[1], p[2], p[3]};
        };
        const int tolerance = r.compressed ? 24 : 4;
        EXPECT_TRUE(near(at(8, tex_h - 9), {255, 0, 0, 255}, tolerance));
        EXPECT_TRUE(near(at(tex_w - 9, tex_h - 9), {0, 255, 0, 255}, tolerance));
        EXPECT_TRUE(near(at(8, 8), {0, 0, 255, 255}, tolerance));
        EXPECT_TRUE(near(at(tex_w - 9, 8), {255, 255, 255, 255}, tolerance));
        EXPECT_TRUE(near(at(tex_w / 2 - 8, tex_h / 2 + 8), {255, 0, 0, 255}, tolerance));
        EXPECT_TRUE(near(at(tex_w / 2 + 8, tex_h / 2 - 8), {255, 255, 255, 255}, tolerance));
        wxLog::FlushActive(); // lines of the loader thread wait for the main thread
        std::vector<wxString> lines;
        for (const auto& rec : log.records())
            if (rec.text.Contains("ME038"))
                lines.push_back(rec.text);
        const bool scaled = r.held_w != w;
        ASSERT_EQ(lines.size(), scaled ? 1u : 0u);
        if (scaled) {
            EXPECT_TRUE(lines[0].Contains(wxString::Format("from %dx%d to %dx%d", w, h, r.held_w, r.held_h)))
                << lines[0];
            EXPECT_TRUE(lines[0].Contains("poster.png")) << lines[0];
        }
    }
}

TEST_F(StillPicture, AskedBeforeItsDecodeItIsBlackThenThePictureWhileDecodesWaitForASlot)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(png, test_picture::green_png);
    std::vector<std::unique_ptr<kvl_cached_pic>> pics;
    pics.push_back(std::make_unique<kvl_cached_pic>());
    // Every decoding slot taken: the loader waits.
    wxSemaphore* slots = kvl_cached_pic::max_image_compressing_thread_count_sema;
    ASSERT_NE(slots, nullptr);
    int taken = 0;
    while (slots->TryWait() == wxSEMA_NO_ERROR)
        ++taken;
    EXPECT_EQ(taken, std::max(1, wxThread::GetCPUCount()));
    wxString name = u8(png);
    ASSERT_TRUE(pics[0]->openVerifyInit(&name));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pics[0]->poll(), kvl_cached_pic::loading);
    EXPECT_EQ(texture_of(*pics[0]), kvl_texturepool::black());
    EXPECT_EQ(pics[0]->width, 1u);
    for (int i = 0; i < taken; ++i)
        slots->Post();
    ASSERT_EQ(pics[0]->wait(), kvl_cached_pic::ready);
    EXPECT_EQ(kvl_test::texture_pixel(texture_of(*pics[0]), 8, 8), (kvl_test::rgba{0, 255, 0, 255}));
    pics.clear();
    // The last picture took the semaphore along.
    EXPECT_EQ(kvl_cached_pic::max_image_compressing_thread_count_sema, nullptr);
}

namespace {

class pic_without_loader : public kvl_cached_pic {
protected:
    wxThreadError start_loader() override { return wxTHREAD_NO_RESOURCE; }
};

} // namespace

TEST_F(StillPicture, ALoaderThatCannotStartFailsTheOpening)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(png, test_picture::red_png);
    pic_without_loader pic;
    wxString name = u8(png);
    EXPECT_FALSE(pic.openVerifyInit(&name));
    EXPECT_EQ(pic.errortext, "ME033: cannot start the picture loader");
    EXPECT_EQ(pic.poll(), kvl_cached_pic::loading);
}

TEST(StillPictureTexture, TheKeptTextureGoesBackToThePoolWithTheMedia)
{
    std::unique_ptr<kvl_test::gl_context> gl;
    KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
    kvl_test::temp_home home;
    kvl_singleton_ref<kvl_config> held;
    KVL_TEST_PICTURE(png, test_picture::red_png);
    kvl_test::texture_pool pool;
    // Uncompressed and, above a threshold of 0, compressed: either is kept
    // from its first request on, not handed out anew for every frame.
    for (const char* threshold : {"67108864", "0"}) {
        SCOPED_TRACE(threshold);
        set_threshold(threshold);
        GLuint tex = 0;
        {
            kvl_cached_pic pic;
            wxString name = u8(png);
            ASSERT_TRUE(pic.openVerifyInit(&name));
            ASSERT_EQ(pic.wait(), kvl_cached_pic::ready);
            int io = 0;
            pic.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(), 0);
            tex = GLuint(io);
            ASSERT_TRUE(pool.in_use(tex));
            EXPECT_EQ(pool.at(tex).lifetime, kvl_texturepool::texlifetime_release);
        }
        EXPECT_TRUE(pool.is_free(tex));
    }
    kvl_cached_pic::maxbytes_for_static_texture = 0;
}

// A file that passes for a picture by its signature but does not decode goes
// the way of media that cannot be opened: one ME034 line and the chessboard,
// never a black picture that looks like a dark frame.
TEST_F(StillPicture, DamagedFilesWithAPictureSignatureShowTheChessboardAndAreReportedOnce)
{
    if (!m_gl.ok())
        return;
    KVL_TEST_PICTURE(png, test_picture::red_png);
    KVL_TEST_PICTURE(jpg, test_picture::red_jpg);
    const auto bytes_of = [](const fs::path& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    };
    const std::string png_bytes = bytes_of(png);
    const std::string jpg_bytes = bytes_of(jpg);
    // Signature (8) and the IHDR chunk (4 length, 4 type, 13 data, 4 check).
    constexpr size_t png_header_end = 8 + 25;
    ASSERT_GT(png_bytes.size(), png_header_end);
    write("header_only.png", png_bytes.substr(0, png_header_end));
    write("signature_only.png", png_bytes.substr(0, 8));
    write("signature_only.jpg", jpg_bytes.substr(0, 3));
    // The first Huffman table's counts overwritten: the decoder gives up.
    std::string bad_table = jpg_bytes;
    const size_t dht = bad_table.find("\xff\xc4");
    ASSERT_NE(dht, std::string::npos);
    ASSERT_GT(bad_table.size(), dht + 40);
    for (size_t i = dht + 4; i < dht + 40; ++i)
        bad_table[i] = char(0xff);
    write("bad_table.jpg", bad_table);
    // Named as the other kind: the content decides, and still fails.
    write("signature_only_named.jpg", png_bytes.substr(0, 8));

    const char* const files[] = {"header_only.png", "signature_only.png", "signature_only.jpg",
                                 "bad_table.jpg", "signature_only_named.jpg"};
    for (const char* file : files) {
        kvl_test::log_capture log;
        kvl_test::log_capture::scope scope(log);
        const wxString name = u8(dir.path() / file);
        kvl_cached_media* media = m_cache->openMedia(name, 0, 0);
        ASSERT_NE(media, nullptr) << file << ": the signature lets it open";
        auto* pic = dynamic_cast<kvl_cached_pic*>(media);
        ASSERT_NE(pic, nullptr) << file;
        EXPECT_EQ(pic->wait(), kvl_cached_pic::failed) << file;
        // Asked as a clip asks every frame: the chessboard each time.
        for (int frame = 0; frame < 3; ++frame) {
            const GLuint tex = texture_of(*pic);
            EXPECT_EQ(tex, kvl_texturepool::chessboard()) << file;
            EXPECT_EQ(kvl_test::texture_pixel(tex, 0, 0), (kvl_test::rgba{153, 153, 153, 46})) << file;
            EXPECT_EQ(kvl_test::texture_pixel(tex, 1, 0), (kvl_test::rgba{46, 46, 46, 46})) << file;
        }
        wxLog::FlushActive(); // lines of the loader thread wait for the main thread
        size_t lines = 0;
        for (const auto& rec : log.records())
            if (rec.text.Contains("ME034")) {
                ++lines;
                EXPECT_TRUE(rec.text.Contains(file)) << rec.text;
            }
        EXPECT_EQ(lines, 1u) << file;
    }
}
