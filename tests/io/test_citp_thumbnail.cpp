// CITP thumbnails from the browser's pixels: rescaled to the size asked for,
// rows kept the right way up, and a JPEG too large for its message made again
// at half the size until it fits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "citp_role_fixture.h"
#include "io/kvl_citp_thumbnail.h"

namespace {

using namespace citp_role_test;
namespace th = kvl_citp_thumbnail;

// 24-bit pixels, rows bottom-up: the bottom half blue, the top half red.
std::vector<uint8_t> halves(int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
            const bool top = y >= h / 2;
            p[0] = top ? 0 : 255; // blue
            p[1] = 0;
            p[2] = top ? 255 : 0; // red
        }
    return px;
}

TEST(CitpThumbnail, RescalesToTheAskedSizeTheRightWayUp)
{
    const auto px = halves(256, 256);
    std::vector<uint8_t> jpeg;
    wxSize made;
    ASSERT_TRUE(th::encode(px.data(), px.size(), 256, 256, wxSize(64, 40), jpeg, made));
    EXPECT_EQ(made, wxSize(64, 40));
    const auto d = decode_jpeg(jpeg);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->width, 64);
    EXPECT_EQ(d->height, 40);
    // FreeImage reads rows bottom-up as well: near the bottom is blue.
    FIMEMORY* mem = FreeImage_OpenMemory(jpeg.data(), DWORD(jpeg.size()));
    FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_JPEG, mem, 0);
    RGBQUAD bottom, top;
    ASSERT_TRUE(FreeImage_GetPixelColor(dib, 32, 5, &bottom));
    ASSERT_TRUE(FreeImage_GetPixelColor(dib, 32, 35, &top));
    EXPECT_GT(bottom.rgbBlue, 200);
    EXPECT_LT(bottom.rgbRed, 60);
    EXPECT_GT(top.rgbRed, 200);
    EXPECT_LT(top.rgbBlue, 60);
    FreeImage_Unload(dib);
    FreeImage_CloseMemory(mem);
}

TEST(CitpThumbnail, AJpegTooLargeIsMadeAgainAtHalfSizeOrNotAtAll)
{
    const int side = 256;
    std::vector<uint8_t> noise(size_t(side) * side * 3);
    uint32_t x = 88172645u;
    for (uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    std::vector<uint8_t> jpeg;
    wxSize made;
    ASSERT_TRUE(th::encode(noise.data(), noise.size(), side, side, wxSize(512, 512), jpeg, made));
    const size_t full = jpeg.size();
    ASSERT_TRUE(th::encode(noise.data(), noise.size(), side, side, wxSize(512, 512), jpeg, made, full / 3));
    EXPECT_LT(made.x, 512);
    EXPECT_EQ(made.x, made.y);
    EXPECT_LE(jpeg.size(), full / 3);
    const auto d = decode_jpeg(jpeg);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->width, made.x);
    // Not even one pixel fits.
    EXPECT_FALSE(th::encode(noise.data(), noise.size(), side, side, wxSize(512, 512), jpeg, made, 10));
    EXPECT_TRUE(jpeg.empty());
}

TEST(CitpThumbnail, BadSizesAndShortPixelsMakeNothing)
{
    const auto px = halves(8, 8);
    std::vector<uint8_t> jpeg;
    wxSize made;
    EXPECT_FALSE(th::encode(px.data(), px.size() - 1, 8, 8, wxSize(8, 8), jpeg, made));
    EXPECT_FALSE(th::encode(px.data(), px.size(), 8, 8, wxSize(0, 8), jpeg, made));
    EXPECT_FALSE(th::encode(px.data(), px.size(), 0, 8, wxSize(8, 8), jpeg, made));
    EXPECT_FALSE(th::encode(nullptr, 0, 8, 8, wxSize(8, 8), jpeg, made));
    const struct {
        wxSize in, out;
    } rows[] = {{{512, 300}, {256, 150}}, {{3, 1}, {1, 1}}, {{1, 1}, {0, 0}}, {{1, 2}, {1, 1}}};
    for (const auto& r : rows)
        EXPECT_EQ(th::halved(r.in), r.out) << r.in.x << " x " << r.in.y;
}

} // namespace
