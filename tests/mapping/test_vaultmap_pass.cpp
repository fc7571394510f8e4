// The dome correction in the keystone output pass: generated maps applied to
// the four-colour pattern and read back, against a CPU reference of the
// pass's fragment stage; missing or broken maps; the correction switched off.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "keystone_fixture.h"
#include "vaultmap_fixture.h"

using namespace kvl_keystone_test;
using namespace kvl_vaultmap_test;
namespace fs = std::filesystem;

namespace {

wxString wx(const fs::path& p)
{
    return wxString::FromUTF8(p.string());
}

class VaultmapPass : public keystone_fixture {
protected:
    void SetUp() override
    {
        keystone_fixture::SetUp();
        if (!gl)
            return;
        ks->clear_elements();
        kvl_vaultmap::set_folder(wx(maps));
        cfg->setLong("/windows/vaultmapping/", "open_on_start", 1);
    }
    void TearDown() override
    {
        cfg->setLong("/windows/vaultmapping/", "open_on_start", 0);
        kvl_vaultmap::set_folder(wxString());
        keystone_fixture::TearDown();
    }

    void place(const kvl_fibitmap& map, const char* name)
    {
        wxString why;
        ASSERT_TRUE(kvl_vaultmap::place_map_in_folder(wx(maps), name, map.get(), why)) << why;
    }
    // The map as written, to compute the reference from the same bytes.
    kvl_fibitmap written(const char* name)
    {
        wxString why;
        kvl_fibitmap m = kvl_vaultmap::read_image_file(wx(maps / name), why);
        EXPECT_TRUE(m) << why;
        return m;
    }
    // Texel (i, j) of a map, j counted from the bottom as GL counts it.
    static bgra texel(const kvl_fibitmap& m, int i, int j) { return pixel_at(m, i, m.height() - 1 - j); }

    kvl_test::temp_dir dir;
    fs::path maps = dir.path() / "vaultmapping";
};

} // namespace

// The warp map mirrors the output left to right; the blend map halves the
// right half; the black-level map lifts red and green.
TEST_F(VaultmapPass, AppliesTheMapsAsTheFragmentStageSays)
{
    place(make_bitmap(w, h,
                      [&](int x, int y) {
                          // Texel i (row j from the bottom) points at x = w - i, y = j
                          // pixels: the filtered read half a texel on lands on the
                          // mirrored pixel's centre.
                          const int j = h - 1 - y;
                          return warp_pixel(double(w - x) / w, double(h - j) / h);
                      }),
          "warpmap.png");
    place(make_bitmap(w, h,
                      [&](int x, int) {
                          const uint8_t f = x < w / 2 ? 255 : 128;
                          return bgra{f, f, f, 255};
                      }),
          "blendmap.png");
    place(make_bitmap(w, h, [](int, int) { return bgra{0, 20, 40, 255}; }), "blackadjustmap.png");
    add_element(quarters());
    const std::vector<uint8_t> px = pass();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const kvl_fibitmap warp = written("warpmap.png"), blend = written("blendmap.png"),
                       black = written("blackadjustmap.png");
    int checked = 0, bad = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The warp read: linear, at (x + 1, y + 1) in texel units, clamped.
            double r = 0, g = 0, b = 0, a = 0;
            for (int i : {x, std::min(x + 1, w - 1)})
                for (int j : {y, std::min(y + 1, h - 1)}) {
                    const bgra t = texel(warp, i, j);
                    r += t.r / 255.0 / 4, g += t.g / 255.0 / 4, b += t.b / 255.0 / 4, a += t.a / 255.0 / 4;
                }
            const double ox = ((r * 256 + g) * 256 / 32768 - 0.5) * w;
            const double oy = h - ((b * 256 + a) * 256 / 32768 - 0.5) * h;
            // Reads within rounding of a quarter's edge may take either side.
            if (std::abs(ox - w / 2) < 0.75 || std::abs(oy - h / 2) < 0.75)
                continue;
            const int sx = std::clamp(int(std::floor(ox)), 0, w - 1);
            const int sy = std::clamp(int(std::floor(oy)), 0, h - 1);
            const kvl_test::rgba c = quarter_colour(sx < w / 2, sy < h / 2);
            const bgra bl = texel(blend, x, y), bk = texel(black, x, y);
            auto channel = [](uint8_t content, uint8_t factor, uint8_t lift) {
                const double v = content / 255.0 * (factor / 255.0);
                return 255.0 * (1 - (1 - v) * (1 - lift / 255.0));
            };
            const double want[3] = {channel(c.r, bl.r, bk.r), channel(c.g, bl.g, bk.g),
                                    channel(c.b, bl.b, bk.b)};
            const kvl_test::rgba got = at(px, x, y);
            const uint8_t have[3] = {got.r, got.g, got.b};
            ++checked;
            for (int k = 0; k < 3; ++k)
                if (std::abs(have[k] - want[k]) > 2.5) {
                    if (bad++ < 3)
                        ADD_FAILURE() << "at " << x << "," << y << " channel " << k << ": got "
                                      << int(have[k]) << ", want " << want[k];
                    break;
                }
        }
    EXPECT_EQ(bad, 0);
    // Only the rows and columns next to the mirrored edges are left out.
    EXPECT_GT(checked, w * h * 8 / 10);
    // The mirror itself, plainly: the lower left shows the lower right's green
    // (200, not halved there), lifted by the black level's 20: 255 - 55 * 235 / 255.
    EXPECT_NEAR(at(px, 2, 2).g, 204, 3);
    EXPECT_EQ(ks->vaultmap.vaultmap_size, wxSize(w, h));
}

// Without usable maps the pass still runs, every map a texture 0: no GL
// error, and the output is one colour (every pixel reads the same place).
TEST_F(VaultmapPass, MissingOrBrokenMapsLeaveThePassRunning)
{
    struct row {
        const char* name;
        std::function<void(const fs::path&)> fill;
    };
    const row rows[] = {
        {"no folder", [](const fs::path&) {}},
        {"broken files",
         [](const fs::path& d) {
             fs::create_directories(d);
             write_bytes(d / "warpmap.png", "not a picture");
             write_bytes(d / "blendmap.png", png_header_only(70000, 70000));
             write_bytes(d / "blackadjustmap.png", "");
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(maps);
        r.fill(maps);
        ks.reset();
        ks = std::make_unique<kvl_keystone2>();
        ks->clear_elements();
        add_element(quarters());
        const std::vector<uint8_t> px = pass();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_TRUE(ks->vaultmap.maps_loaded);
        EXPECT_EQ(ks->vaultmap.warpmap, 0u);
        EXPECT_EQ(ks->vaultmap.blendmap, 0u);
        EXPECT_EQ(ks->vaultmap.blackmap, 0u);
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 5)
                ASSERT_EQ(at(px, x, y), at(px, 0, 0)) << x << "," << y;
        // The folder is there now, writable by nobody but its owner.
        struct stat st {};
        ASSERT_EQ(stat(maps.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 022, 0u);
    }
}

TEST_F(VaultmapPass, SwitchedOffThePassShowsTheKeystoneResultAndSwitchedOnItFollowsTheRenderSize)
{
    add_element(quarters());
    cfg->setLong("/windows/vaultmapping/", "open_on_start", 0);
    const std::vector<uint8_t> px = pass();
    EXPECT_EQ(at(px, 2, 2), quarter_colour(true, true));
    EXPECT_EQ(at(px, w - 2, h - 2), quarter_colour(false, false));
    EXPECT_EQ(ks->vaultmap.vaultmap_texture, 0u);
    EXPECT_FALSE(ks->vaultmap.maps_loaded);

    cfg->setLong("/windows/vaultmapping/", "open_on_start", 1);
    for (wxSize s : {wxSize(64, 48), wxSize(96, 64), wxSize(40, 30)}) {
        set_result_size(s.x, s.y);
        ks->elements.clear();
        add_element(quarters());
        pass();
        EXPECT_EQ(ks->vaultmap.vaultmap_size, s);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}
