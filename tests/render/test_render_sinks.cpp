// PNG screenshots: which part of the output a crop keeps, the file an armed
// screenshot goes to, and the written file decoded again against the picture
// it came from (rows padded as GL packs them, corners from the top).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "render/kvl_render_sinks.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_support.h"

// After the wx headers: FreeImage defines Windows names that wx would take for the platform.
#include <FreeImage.h>

namespace {

// A w x h picture whose every pixel tells where it is: blue = x, green = row
// from the top, red = a mark; stored bottom row first at GL's pack pitch.
struct picture {
    int w, h;
    size_t pitch;
    std::vector<uint8_t> rows;

    picture(int aw, int ah) : w(aw), h(ah), pitch(kvl_bgr_row_pitch(aw)), rows(pitch * size_t(ah), 0xee)
    {
        for (int top = 0; top < h; ++top) {
            uint8_t* row = rows.data() + size_t(h - 1 - top) * pitch;
            for (int x = 0; x < w; ++x) {
                row[x * 3 + 0] = uint8_t(x);
                row[x * 3 + 1] = uint8_t(top);
                row[x * 3 + 2] = uint8_t(x * 7 + top);
            }
        }
    }
};

} // namespace

TEST(ScreenshotFile, NameFolderAndFrame)
{
    const struct {
        const char* name;
        const char* dir;
        const char* file;
    } rows[] = {
        {"", "/shots/", "/shots/Korvalith_Frame_4711.png"},
        {"stage", "/shots/", "/shots/stage.png"},
        {"stage.jpg", "/shots/", "/shots/stage.png"},
        {"/abs/stage.jpg", "/shots/", "/abs/stage.jpg"}, // absolute: unchanged
    };
    for (const auto& r : rows)
        EXPECT_EQ(kvl_screenshot_filename(r.name, r.dir, 4711), r.file) << r.name;
}

TEST(ScreenshotFile, RowPitchIsPaddedToFourBytes)
{
    EXPECT_EQ(kvl_bgr_row_pitch(1366), 4100u); // 4098 bytes of pixels
    EXPECT_EQ(kvl_bgr_row_pitch(1920), 5760u);
    EXPECT_EQ(kvl_bgr_row_pitch(1), 4u);
}

TEST(ScreenshotFile, WrittenSectionDecodesToThePicturePart)
{
    kvl_test::temp_dir dir;
    const struct {
        const char* what;
        int w, h;
        wxRect crop;
        wxRect kept;
    } rows[] = {
        {"whole", 64, 40, wxRect(0, 0, 64, 40), wxRect(0, 0, 64, 40)},
        {"corner", 64, 40, wxRect(0, 0, 20, 10), wxRect(0, 0, 20, 10)},
        {"offset", 64, 40, wxRect(10, 5, 20, 10), wxRect(10, 5, 20, 10)},
        {"too large", 64, 40, wxRect(50, 30, 4000, 4000), wxRect(50, 30, 14, 10)},
        {"width 0", 64, 40, wxRect(10, 5, 0, 10), wxRect(0, 0, 64, 40)},
        {"1366 wide", 1366, 6, wxRect(1300, 2, 66, 3), wxRect(1300, 2, 66, 3)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const picture pic(r.w, r.h);
        const wxString path = wxString::FromUTF8((dir.path() / "shot.png").string());
        wxRect crop = r.crop;
        ASSERT_TRUE(kvl_write_screenshot_png(pic.rows.data(), pic.w, pic.h, pic.pitch, crop, path));
        EXPECT_EQ(crop, r.kept) << "the section written is stored back";

        FIBITMAP* png = FreeImage_Load(FIF_PNG, path.utf8_str());
        ASSERT_NE(png, nullptr);
        ASSERT_EQ(int(FreeImage_GetWidth(png)), r.kept.width);
        ASSERT_EQ(int(FreeImage_GetHeight(png)), r.kept.height);
        int wrong = 0;
        for (int top = 0; top < r.kept.height; ++top) {
            const uint8_t* line = FreeImage_GetScanLine(png, r.kept.height - 1 - top);
            for (int x = 0; x < r.kept.width; ++x) {
                const int px = r.kept.x + x, py = r.kept.y + top;
                const uint8_t* p = line + x * 3;
                wrong += p[FI_RGBA_BLUE] != uint8_t(px) || p[FI_RGBA_GREEN] != uint8_t(py) ||
                         p[FI_RGBA_RED] != uint8_t(px * 7 + py);
            }
        }
        FreeImage_Unload(png);
        EXPECT_EQ(wrong, 0);
        std::filesystem::remove(dir.path() / "shot.png");
    }
}

TEST(ScreenshotFile, SectionOutsideTheImageWritesNothingAndSaysSo)
{
    kvl_test::temp_dir dir;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope active(log);
    const picture pic(64, 40);
    const std::filesystem::path file = dir.path() / "outside.png";
    wxRect crop(100, 100, 20, 20);
    EXPECT_FALSE(kvl_write_screenshot_png(pic.rows.data(), pic.w, pic.h, pic.pitch, crop,
                                          wxString::FromUTF8(file.string())));
    EXPECT_FALSE(std::filesystem::exists(file));
    bool reported = false;
    for (const auto& text : log.take_texts())
        reported |= text.Contains("outside");
    EXPECT_TRUE(reported);
}
