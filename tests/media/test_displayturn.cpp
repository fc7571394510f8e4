// A movie's display matrix read into one of the eight turns, and a picture
// plane copied turned: the matrices as FFmpeg builds them (and as a stream
// copy with a rotate tag writes them), each turn's picture written out by
// hand, for one-byte and four-byte pixels.
#include <gtest/gtest.h>

#include "media/kvl_displayturn.h"

extern "C" {
#include <libavutil/display.h>
}

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using kvl_displayturn::t_turn;

// FFmpeg's display matrix of a clockwise turn by the angle, then mirrored
// left to right when asked.
std::array<int32_t, 9> matrix_of(double angle, bool mirrored)
{
    std::array<int32_t, 9> m{};
    av_display_rotation_set(m.data(), angle);
    if (mirrored)
        av_display_matrix_flip(m.data(), 1, 0);
    return m;
}

TEST(DisplayTurn, EachMatrixFfmpegBuildsGivesItsTurn)
{
    const struct {
        double angle;
        bool mirrored;
        t_turn want;
    } rows[] = {
        {0, false, t_turn::none},
        {90, false, t_turn::quarter_right},
        {180, false, t_turn::half},
        {-180, false, t_turn::half},
        {-90, false, t_turn::quarter_left},
        {270, false, t_turn::quarter_left},
        {0, true, t_turn::mirrored},
        {90, true, t_turn::mirrored_quarter_right},
        {180, true, t_turn::mirrored_half},
        {-90, true, t_turn::mirrored_quarter_left},
        // A matrix a little off a quarter turn takes the nearest one.
        {89.0, false, t_turn::quarter_right},
        {-2.0, false, t_turn::none},
        {182.0, true, t_turn::mirrored_half},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.angle) + (r.mirrored ? " mirrored" : ""));
        const auto m = matrix_of(r.angle, r.mirrored);
        // The library reads the angle back counter-clockwise.
        if (!r.mirrored) {
            ASSERT_NEAR(std::remainder(av_display_rotation_get(m.data()) + r.angle, 360.0), 0.0, 0.01);
        }
        EXPECT_STREQ(kvl_displayturn::turn_name(kvl_displayturn::turn_of_matrix(m.data())),
                     kvl_displayturn::turn_name(r.want));
    }
}

TEST(DisplayTurn, RotateTagMatricesAndMatricesThatNameNoPictureAreRead)
{
    constexpr int32_t one = 1 << 16, w = 1 << 30;
    // As the MP4 muxer writes the tags 90, 180 and 270 (read back by ffprobe).
    const int32_t tag_90[9] = {0, -one, 0, one, 0, 0, 0, 0, w};
    const int32_t tag_180[9] = {-one, 0, 0, 0, -one, 0, 0, 0, w};
    const int32_t tag_270[9] = {0, one, 0, -one, 0, 0, 0, 0, w};
    const int32_t empty[9] = {0, 0, 0, 0, 0, 0, 0, 0, w};
    // Scaled, and at the far ends of the entries' range.
    const int32_t scaled[9] = {0, -3 * one, 0, 3 * one, 0, 0, 0, 0, w};
    const int32_t extreme[9] = {INT32_MIN, 0, 0, 0, INT32_MIN, 0, 0, 0, w};
    EXPECT_EQ(kvl_displayturn::turn_of_matrix(tag_90), t_turn::quarter_left);
    EXPECT_EQ(kvl_displayturn::turn_of_matrix(tag_180), t_turn::half);
    EXPECT_EQ(kvl_displayturn::turn_of_matrix(tag_270), t_turn::quarter_right);
    EXPECT_EQ(kvl_displayturn::turn_of_matrix(empty), t_turn::none);
    EXPECT_EQ(kvl_displayturn::turn_of_matrix(scaled), t_turn::quarter_left);
    EXPECT_EQ(kvl_displayturn::turn_of_matrix(extreme), t_turn::half);
    EXPECT_EQ(kvl_displayturn::turn_of_matrix(nullptr), t_turn::none);
    EXPECT_EQ(kvl_displayturn::turn_of_stream(nullptr), t_turn::none);
}

// The coded picture abc/def (3 x 2) as each turn shows it, row by row.
struct turned_row {
    t_turn turn;
    unsigned w, h;
    const char* shown;
};
constexpr turned_row turned_rows[] = {
    {t_turn::none, 3, 2,
     "abc"
     "def"},
    {t_turn::quarter_left, 2, 3,
     "cf"
     "be"
     "ad"},
    {t_turn::half, 3, 2,
     "fed"
     "cba"},
    {t_turn::quarter_right, 2, 3,
     "da"
     "eb"
     "fc"},
    {t_turn::mirrored, 3, 2,
     "cba"
     "fed"},
    {t_turn::mirrored_quarter_left, 2, 3,
     "fc"
     "eb"
     "da"},
    {t_turn::mirrored_half, 3, 2,
     "def"
     "abc"},
    {t_turn::mirrored_quarter_right, 2, 3,
     "ad"
     "be"
     "cf"},
};

TEST(DisplayTurn, PlanesOfOneAndFourBytesComeOutTurnedAtTheShownSize)
{
    const std::string coded = "abcdef";
    for (const turned_row& r : turned_rows) {
        SCOPED_TRACE(kvl_displayturn::turn_name(r.turn));
        unsigned sw = 0, sh = 0;
        kvl_displayturn::shown_size(r.turn, 3, 2, sw, sh);
        EXPECT_EQ(sw, r.w);
        EXPECT_EQ(sh, r.h);
        for (unsigned bpp : {1u, 4u}) {
            SCOPED_TRACE(bpp);
            // Source rows padded as a decoder pads them; the shown rows too,
            // with a guard byte the copy must leave alone.
            const ptrdiff_t src_stride = 3 * bpp + 5, dst_stride = r.w * bpp + 3;
            std::vector<uint8_t> src(size_t(src_stride) * 2, 0xEE);
            for (unsigned y = 0; y < 2; ++y)
                for (unsigned x = 0; x < 3; ++x)
                    for (unsigned k = 0; k < bpp; ++k)
                        src[y * src_stride + x * bpp + k] = uint8_t(coded[y * 3 + x] + 16 * k);
            std::vector<uint8_t> dst(size_t(dst_stride) * r.h, 0x55);
            kvl_displayturn::turn_plane(src.data(), src_stride, 3, 2, bpp, r.turn, dst.data(), dst_stride);
            std::string shown, channels_agree = "yes";
            for (unsigned y = 0; y < r.h; ++y) {
                for (unsigned x = 0; x < r.w; ++x) {
                    const uint8_t* p = &dst[y * dst_stride + x * bpp];
                    shown += char(p[0]);
                    for (unsigned k = 1; k < bpp; ++k)
                        if (p[k] != uint8_t(p[0] + 16 * k))
                            channels_agree = "no";
                }
                for (ptrdiff_t pad = r.w * bpp; pad < dst_stride; ++pad)
                    EXPECT_EQ(dst[y * dst_stride + pad], 0x55) << "row " << y << " written past its end";
            }
            EXPECT_EQ(shown, r.shown);
            EXPECT_EQ(channels_agree, "yes") << "a pixel's bytes were split";
        }
    }
}

// A pass on the GPU turns a texture by drawing a quad over the shown picture
// with the coded corners' coordinates: each shown pixel's centre, with the
// coordinates interpolated across the quad, must fall on the coded pixel the
// copy on the CPU puts there.
TEST(DisplayTurn, CodedCornersSampleEachShownPixelFromTheCodedPixelTheCopyPutsThere)
{
    const std::string coded = "abcdef";
    for (const turned_row& r : turned_rows) {
        SCOPED_TRACE(kvl_displayturn::turn_name(r.turn));
        float c[8];
        kvl_displayturn::coded_corners(r.turn, c);
        std::string shown;
        for (unsigned y = 0; y < r.h; ++y)
            for (unsigned x = 0; x < r.w; ++x) {
                // Corners (0,0), (0,1), (1,1), (1,0): bilinear across the quad.
                const float u = (float(x) + 0.5f) / float(r.w), v = (float(y) + 0.5f) / float(r.h);
                const float s =
                    (1 - u) * (1 - v) * c[0] + (1 - u) * v * c[2] + u * v * c[4] + u * (1 - v) * c[6];
                const float t =
                    (1 - u) * (1 - v) * c[1] + (1 - u) * v * c[3] + u * v * c[5] + u * (1 - v) * c[7];
                const int cx = int(std::floor(s * 3)), cy = int(std::floor(t * 2));
                ASSERT_TRUE(cx >= 0 && cx < 3 && cy >= 0 && cy < 2) << "sampled outside at " << s << "," << t;
                // Nearest sampling reads the texel whose centre this is.
                EXPECT_NEAR(s * 3, cx + 0.5f, 1e-4f);
                EXPECT_NEAR(t * 2, cy + 0.5f, 1e-4f);
                shown += coded[size_t(cy) * 3 + size_t(cx)];
            }
        EXPECT_EQ(shown, r.shown);
    }
}

TEST(DisplayTurn, AQuarterTurnOfAPictureLargerThanItsCopyTilesKeepsEveryPixel)
{
    // Sides that are no whole number of tiles, so partial tiles at both edges.
    constexpr unsigned w = 77, h = 45;
    std::vector<uint32_t> src(w * h);
    for (unsigned i = 0; i < w * h; ++i)
        src[i] = i;
    for (t_turn turn : {t_turn::quarter_left, t_turn::quarter_right, t_turn::mirrored_quarter_left,
                        t_turn::mirrored_quarter_right}) {
        SCOPED_TRACE(kvl_displayturn::turn_name(turn));
        std::vector<uint32_t> dst(w * h, UINT32_MAX);
        kvl_displayturn::turn_plane(reinterpret_cast<const uint8_t*>(src.data()), w * 4, w, h, 4, turn,
                                    reinterpret_cast<uint8_t*>(dst.data()), h * 4);
        const kvl_displayturn::t_mapping m = kvl_displayturn::mapping_of(turn);
        // Each coded corner lands on the shown corner its turn names.
        const auto at = [&](unsigned x, unsigned y) { return dst[y * h + x]; };
        const uint32_t top_left = 0, top_right = w - 1, bottom_left = (h - 1) * w;
        if (turn == t_turn::quarter_left) {
            EXPECT_EQ(at(0, 0), top_right);
            EXPECT_EQ(at(0, w - 1), top_left);
            EXPECT_EQ(at(h - 1, w - 1), bottom_left);
        } else if (turn == t_turn::quarter_right) {
            EXPECT_EQ(at(h - 1, 0), top_left);
            EXPECT_EQ(at(0, 0), bottom_left);
            EXPECT_EQ(at(h - 1, w - 1), top_right);
        }
        std::vector<bool> seen(w * h, false);
        for (uint32_t v : dst)
            if (v < w * h)
                seen[v] = true;
        unsigned missing = 0;
        for (bool s : seen)
            missing += s ? 0 : 1;
        EXPECT_EQ(missing, 0u) << "swap " << m.swap;
    }
}

} // namespace
