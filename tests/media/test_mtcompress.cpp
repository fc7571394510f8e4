// The frame compression routines: DXT5 golden blocks and sizes, the four
// compressors against their source on llvmpipe, the same bytes for teams of 1
// and 8 and for callers sharing the team at once, edge replication for odd sizes, the quality table, the sliced
// encoding's round trips and refusals, and the swaps.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/kvl_mtcompress.h"
#include "support/kvl_test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

// One compressor under test. The name goes into the failure message, since a bare function pointer
// would not tell which row failed.
struct compressor_row {
    const char* name;
    mt_dxt5_compressor fn;
};

const compressor_row compressors[] = {
    {"fastdxtc", mt_compress_dxt5_fastdxtc},
    {"squish_fast", mt_compress_dxt5_squish_fast},
    {"squish_slow", mt_compress_dxt5_squish_slow},
    {"stb", mt_compress_dxt5_stb},
};

// A w x h RGBA picture of smooth gradients with a few hard edges.
bytes picture(int w, int h)
{
    // The cast comes before the multiplication, so the product is worked out in size_t and not in
    // int.
    bytes px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // The ramp reaches 255 in the last column. The max with 1 keeps a picture one pixel
            // wide from dividing by zero; the next line does the same for one row.
            p[0] = uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = uint8_t(y * 255 / std::max(1, h - 1));
            // A checkerboard of 8-pixel cells. Its edges fall on 4-pixel block borders, so no
            // block holds both 200 and 40.
            p[2] = uint8_t((x / 8 + y / 8) % 2 ? 200 : 40);
            // Alpha falls by one per pixel along both axes and wraps: x + y = 255 gives 0 and 256
            // gives 255. In a 148 x 116 picture the sum reaches 262, so that jump does occur
            // there.
            p[3] = uint8_t(255 - (x + y) % 256);
        }
    return px;
}

bytes compress(mt_dxt5_compressor fn, const bytes& src, int w, int h)
{
    // The buffer holds exactly the size the library reports, 37 * 29 * 16 = 17168 bytes for 148 x
    // 116, so a compressor that writes more leaves the vector.
    bytes out(mt_dxt5_size(w, h));
    fn(src.data(), out.data(), w, h);
    return out;
}

// Turns bytes into text such as "F0 0F 49". The comparisons work on this text, so a mismatch
// prints readable blocks, and the expected strings must keep upper case and single spaces.
std::string hex(const uint8_t* p, size_t n)
{
    std::string s;
    // Room for a space, two digits and the terminating zero.
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Taking the array by reference fixes its shape at 16 pixels of 4 bytes, so the 64 bytes copied
// are always there.
bytes block_of(const uint8_t (&px)[16][4])
{
    bytes b(64);
    std::memcpy(b.data(), px, 64);
    return b;
}

// The fast block compressor written plainly from its description, one pixel
// and one channel at a time: the SSE2 code must give the same bytes.
void reference_block(const uint8_t* px, uint8_t* out)
{
    // Works in three stages: the range of each channel, then the alpha half of the block (bytes 0
    // to 7), then the colour half (bytes 8 to 15). Plain ints hold the intermediate sums without
    // wrapping.
    int mn[4], mx[4];
    for (int c = 0; c < 4; ++c) {
        mn[c] = 255;
        mx[c] = 0;
        for (int i = 0; i < 16; ++i) {
            mn[c] = std::min(mn[c], int(px[i * 4 + c]));
            mx[c] = std::max(mx[c], int(px[i * 4 + c]));
        }
        // Both ends move inwards by a sixteenth of the range, rounded down. A range of 0 to 255
        // gives an inset of 15 and the ends 15 and 240; a range below 16 is not narrowed.
        const int inset = (mx[c] - mn[c]) >> 4;
        mn[c] += inset;
        mx[c] -= inset;
    }
    // The larger alpha goes first. In DXT5 a0 > a1 selects the palette with six values between the
    // ends, which the thresholds below assume.
    const int a0 = mx[3], a1 = mn[3];
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    // Half of one palette step, as the steps are a seventh of the range. Added to a palette value
    // it gives the border with the next higher one: for 240 and 15 it is 225 / 14 = 16.
    const int mid = (a0 - a1) / 14;
    const int t[7] = {(a1 + mid) & 255,
                      ((6 * a0 + a1) / 7 + mid) & 255,
                      ((5 * a0 + 2 * a1) / 7 + mid) & 255,
                      ((4 * a0 + 3 * a1) / 7 + mid) & 255,
                      ((3 * a0 + 4 * a1) / 7 + mid) & 255,
                      ((2 * a0 + 5 * a1) / 7 + mid) & 255,
                      ((a0 + 6 * a1) / 7 + mid) & 255};
    uint64_t abits = 0;
    for (int i = 0; i < 16; ++i) {
        // Counts the thresholds at or above this alpha, then turns the count into DXT5's order,
        // where 0 and 1 are the ends and 2 to 7 run downwards between them. With ends 240 and 15,
        // alpha 200 is under 223 only, so the count 1 gives index 2, the value 207. Counts 0 and 7
        // give 1 and 0, which the swap turns into 0 for the high end and 1 for the low end.
        int c = 0;
        for (int k = 0; k < 7; ++k)
            c += px[i * 4 + 3] <= t[k];
        int index = (c + 1) % 8;
        if (index < 2)
            index ^= 1;
        // Three bits per pixel with pixel 0 lowest, 48 bits in all. They are stored low byte first
        // below.
        abits |= uint64_t(index) << (3 * i);
    }
    for (int b = 0; b < 6; ++b)
        out[2 + b] = uint8_t(abits >> (8 * b));
    // Red takes the top five bits, green the middle six and blue the low five, all cut off without
    // rounding. 240 in each channel gives 0xF79E, stored as 9E F7.
    auto c565 = [](const int* v) { return ((v[0] >> 3) << 11) | ((v[1] >> 2) << 5) | (v[2] >> 3); };
    const int c0 = c565(mx), c1 = c565(mn);
    out[8] = uint8_t(c0);
    out[9] = uint8_t(c0 >> 8);
    out[10] = uint8_t(c1);
    out[11] = uint8_t(c1 >> 8);
    int pal[4][3];
    for (int c = 0; c < 3; ++c) {
        // The palette is built from the ends as a decoder sees them, after 565 has dropped their
        // low bits. The top bits are repeated below: 240 becomes 247 in red and blue and 243 in
        // green.
        pal[0][c] = c == 1 ? ((mx[c] & 0xFC) | (mx[c] >> 6)) : ((mx[c] & 0xF8) | (mx[c] >> 5));
        pal[1][c] = c == 1 ? ((mn[c] & 0xFC) | (mn[c] >> 6)) : ((mn[c] & 0xF8) | (mn[c] >> 5));
        // Multiplying by 21846 and shifting by 16 divides by 3, rounding down. It is exact here
        // because the sums do not exceed 3 * 255 = 765.
        pal[2][c] = ((2 * pal[0][c] + pal[1][c]) * 21846) >> 16;
        pal[3][c] = ((pal[0][c] + 2 * pal[1][c]) * 21846) >> 16;
    }
    uint32_t cbits = 0;
    for (int i = 0; i < 16; ++i) {
        int d[4];
        for (int k = 0; k < 4; ++k) {
            d[k] = 0;
            for (int c = 0; c < 3; ++c)
                d[k] += std::abs(int(px[i * 4 + c]) - pal[k][c]);
        }
        // Five comparisons pick the nearest palette entry without a search. For a pixel nearest to
        // entry 1, b0, b2 and b4 hold while b1 and b3 do not, which gives index 1. All comparisons
        // are strict, so four equal distances give index 0.
        const bool b0 = d[0] > d[3], b1 = d[1] > d[2], b2 = d[0] > d[2], b3 = d[1] > d[3], b4 = d[2] > d[3];
        const int index = (b0 && b4) + 2 * ((b1 && b2) || (b0 && b3));
        cbits |= uint32_t(index) << (2 * i);
    }
    for (int b = 0; b < 4; ++b)
        out[12 + b] = uint8_t(cbits >> (8 * b));
}

} // namespace

TEST(MtCompress, FastBlockCompressorMatchesItsPlainDescription)
{
    // The fixed seed gives the same 3000 blocks on each run, so the block number in a failure can
    // be found again.
    std::mt19937 rng(11);
    for (int k = 0; k < 3000; ++k) {
        uint8_t px[64];
        // Full-range noise, narrow ranges (small insets) and two-level blocks.
        const int kind = k % 3;
        // The base is reduced so that base plus spread stays within a byte. A spread of 256 leaves
        // base % 1 = 0 and so the full range; a spread of 10 leaves a base of at most 246, and 246
        // + 9 = 255.
        const int base = int(rng() % 256), spread = kind == 1 ? int(rng() % 24) + 1 : 256;
        for (int i = 0; i < 64; ++i) {
            if (kind == 2)
                px[i] = (rng() & 1) ? uint8_t(base) : uint8_t(255 - base);
            else
                px[i] = uint8_t(std::min(255, base % (257 - spread) + int(rng() % unsigned(spread))));
        }
        uint8_t got[16], want[16];
        CompressBlockDXT5(px, got);
        reference_block(px, want);
        ASSERT_EQ(hex(got, 16), hex(want, 16)) << "block " << k << ": " << hex(px, 64);
    }
}

TEST(MtCompress, FastBlockCompressorGivesTheGoldenBytes)
{
    uint8_t white[16][4];
    std::memset(white, 0xFF, sizeof white);
    // Upper half black and transparent, lower half white and opaque.
    uint8_t halves[16][4] = {};
    for (int i = 8; i < 16; ++i)
        std::memset(halves[i], 0xFF, 4);
    // In the second row the ends are 240 and 15. The upper eight pixels take alpha index 1, whose
    // 24 bits are 49 92 24, and the lower eight take 0. For colour, index 1 four times over makes
    // the byte 55 for each of the upper two rows. Opaque white has equal ends, reaches all seven
    // thresholds and so gets alpha index 1 throughout.
    const struct {
        const char* name;
        bytes block;
        const char* expected;
    } rows[] = {
        {"opaque white", block_of(white), "FF FF 49 92 24 49 92 24 FF FF FF FF 00 00 00 00"},
        {"black over white", block_of(halves), "F0 0F 49 92 24 00 00 00 9E F7 61 08 55 55 00 00"},
    };
    for (const auto& r : rows) {
        uint8_t out[16] = {};
        CompressBlockDXT5(r.block.data(), out);
        EXPECT_EQ(hex(out, 16), r.expected) << r.name;
        // The same block through the image path.
        const bytes img = compress(mt_compress_dxt5_fastdxtc, r.block, 4, 4);
        EXPECT_EQ(hex(img.data(), img.size()), r.expected) << r.name;
    }
}

TEST(MtCompress, SizesFollowWholeBlocksAndNothingIsWrittenForEmptyImages)
{
    // Sides round up to whole blocks of 16 bytes: 5 x 3 is two blocks by one, so 32, and 1920 x
    // 1080 is 480 * 270 * 16. A zero or negative side gives 0 and must not wrap to a huge size_t.
    const struct {
        int w, h;
        size_t size;
    } rows[] = {{4, 4, 16}, {1920, 1080, 2073600}, {5, 3, 32}, {1, 1, 16}, {0, 4, 0}, {4, -4, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(mt_dxt5_size(r.w, r.h), r.size) << r.w << "x" << r.h;

    const bytes src = picture(8, 8);
    for (const auto& c : compressors) {
        // The 64 bytes are what a full 8 x 8 picture takes, so a compressor that ignored the empty
        // side would overwrite the fill and show up in the comparison.
        bytes dst(64, 0xAB);
        c.fn(src.data(), dst.data(), 0, 8);
        c.fn(src.data(), dst.data(), 8, 0);
        c.fn(src.data(), dst.data(), -4, 8);
        EXPECT_EQ(dst, bytes(64, 0xAB)) << c.name;
    }
}

TEST(MtCompress, TeamsOfOneAndEightGiveTheSameBytes)
{
    // 37 x 29 blocks: enough for a team, and the split does not come out even.
    const int w = 148, h = 116;
    const bytes src = picture(w, h);
    for (const auto& c : compressors) {
        set_num_threads(1);
        const bytes one = compress(c.fn, src, w, h);
        set_num_threads(8);
        const bytes eight = compress(c.fn, src, w, h);
        EXPECT_EQ(one, eight) << c.name;
    }
}

TEST(MtCompress, CallersOnSeveralThreadsShareTheTeamAndEachGetsItsOwnBytes)
{
    // Each caller's frame is whole and its own while the others' are under
    // way on the same team; sizes differ so no run of one frame fits another.
    const int sizes[][2] = {{148, 116}, {256, 64}, {132, 200}, {400, 44}};
    // The reference frames are made one after another with a team of one, before any caller
    // starts, so nothing shared can have touched them.
    std::vector<bytes> sources, alone;
    set_num_threads(1);
    for (const auto& wh : sizes) {
        sources.push_back(picture(wh[0], wh[1]));
        alone.push_back(compress(mt_compress_dxt5_fastdxtc, sources.back(), wh[0], wh[1]));
    }
    // The outer vector gets its full length before the threads start. Each caller then appends to
    // its own element only, so no lock is needed; growing the outer vector meanwhile would move
    // elements in use.
    std::vector<std::vector<bytes>> shared(std::size(sizes));
    std::vector<std::thread> callers;
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference and outlives them through the joins below.
    for (size_t i = 0; i < std::size(sizes); ++i)
        callers.emplace_back([&, i] {
            set_num_threads(8);
            for (int round = 0; round < 20; ++round)
                shared[i].push_back(compress(mt_compress_dxt5_fastdxtc, sources[i], sizes[i][0], sizes[i][1]));
        });
    for (std::thread& t : callers)
        t.join();
    for (size_t i = 0; i < std::size(sizes); ++i)
        for (const bytes& b : shared[i])
            ASSERT_EQ(b, alone[i]) << "caller " << i;
}

TEST(MtCompress, OddSizesArePaddedByRepeatingTheLastRowAndColumn)
{
    // Neither side is a multiple of 4, so the right column of blocks and the bottom row both need
    // padding. In the copy made by hand, pixel (7, 7) repeats pixel (5, 4).
    const int w = 6, h = 5;
    const bytes src = picture(w, h);
    // The same picture padded by hand to 8 x 8.
    bytes padded(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            std::memcpy(&padded[(size_t(y) * 8 + x) * 4],
                        &src[(size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)) * 4], 4);
    for (const auto& c : compressors) {
        // Exactly sized source: the sanitiser sees any read past the picture.
        const bytes exact(src);
        EXPECT_EQ(compress(c.fn, exact, w, h), compress(c.fn, padded, 8, 8)) << c.name;
    }
}

TEST(MtCompress, QualityTableSelectsTheCompressor)
{
    // The function pointers themselves are compared, not their output. Only 0 and 2 lead away from
    // stb; numbers outside the table, such as -1, must still give a usable compressor.
    const struct {
        int quality;
        mt_dxt5_compressor fn;
    } rows[] = {
        {0, mt_compress_dxt5_fastdxtc}, {1, mt_compress_dxt5_stb}, {2, mt_compress_dxt5_squish_fast},
        {3, mt_compress_dxt5_stb},      {4, mt_compress_dxt5_stb}, {-1, mt_compress_dxt5_stb},
    };
    for (const auto& r : rows)
        EXPECT_EQ(mt_dxt5_compressor_for_quality(r.quality), r.fn) << r.quality;
}

TEST(MtCompress, EachCompressorReadsBackCloseToItsSourceAsS3tcOnGl)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_test::gl_context gl(16, 16);
    ASSERT_TRUE(gl.ok());
    const int w = 64, h = 32;
    const bytes src = picture(w, h);
    for (const auto& c : compressors) {
        // The picture goes through GL's own decoder, so an error that the compressors and their
        // tests had in common would still show.
        const bytes dxt = compress(c.fn, src, w, h);
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        // GL checks the byte count against the picture's size, here 16 * 8 blocks of 16 bytes =
        // 2048, and reports an error if they differ.
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, w, h, 0,
                               GLsizei(dxt.size()), dxt.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.name;
        bytes back(src.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        glDeleteTextures(1, &tex);
        double sum = 0;
        int worst = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            const int d = std::abs(int(src[i]) - int(back[i]));
            sum += d;
            worst = std::max(worst, d);
        }
        // DXT5 keeps colours to a few steps of 565 and alpha to 3-bit steps
        // between two end points; a wrong block order or channel order is far off.
        EXPECT_LT(sum / double(src.size()), 6.0) << c.name;
        // The mean can hide a few bad blocks, the largest error cannot. A block from a
        // neighbouring checkerboard cell would be off by 160 in blue.
        EXPECT_LT(worst, 90) << c.name;
    }
}

TEST(MtCompress, SlicedEncodingRoundTripsAndDoesNotDependOnTheMode)
{
    std::mt19937 rng(7);
    bytes noise(600000);
    for (auto& b : noise)
        b = uint8_t(rng());
    // Each value is held for four bytes and the whole repeats every 388 bytes, so this input has
    // much to gain from packing, unlike the noise.
    bytes pattern(1 << 20);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t((i / 4) % 97);
    // In the rows, bytes{42} is one element of value 42, while bytes(3 << 20, 0) is a count and a
    // value. Swapping the kind of bracket changes the input.
    const struct {
        const char* name;
        bytes data;
    } rows[] = {
        {"one byte", bytes{42}},
        {"zeros, several slices", bytes(3 << 20, 0)},
        {"noise, kept as it is", noise},
        {"pattern", pattern},
        {"slice edge", bytes(256 << 10, 9)},
    };
    for (const auto& r : rows) {
        const uint32_t n = uint32_t(r.data.size());
        bytes packed(mt_compress_bound(n));
        const uint32_t len1 = mt_compress(r.data.data(), n, packed.data(), uint32_t(packed.size()), 1);
        ASSERT_GT(len1, 0u) << r.name;
        bytes packed0(packed.size());
        const uint32_t len0 = mt_compress(r.data.data(), n, packed0.data(), uint32_t(packed0.size()), 0);
        ASSERT_EQ(len0, len1) << r.name;
        // Only the first len1 bytes belong to the result; the buffers are as long as the bound,
        // which may be more.
        EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + len1, packed0.begin())) << r.name;

        // A copy cut to the packed length, so that reading past the end of the input leaves the
        // allocation.
        const bytes exact(packed.begin(), packed.begin() + len1);
        bytes out(n);
        EXPECT_EQ(mt_decompress(exact.data(), len1, out.data(), n, 1), n) << r.name;
        EXPECT_EQ(out, r.data) << r.name;
    }
}

TEST(MtCompress, SlicedEncodingRefusesBadArgumentsAndDamagedInput)
{
    const bytes src = picture(64, 64);
    const uint32_t n = uint32_t(src.size());
    bytes packed(mt_compress_bound(n));
    const uint32_t len = mt_compress(src.data(), n, packed.data(), uint32_t(packed.size()), 1);
    ASSERT_GT(len, 0u);
    packed.resize(len);

    // Too small a destination for the result gives 0.
    bytes tiny(16);
    EXPECT_EQ(mt_compress(src.data(), n, tiny.data(), uint32_t(tiny.size()), 1), 0u);
    EXPECT_EQ(mt_compress(src.data(), n, packed.data(), len, 2), 0u);

    // A refusal must come before anything is written: the destination still has to hold this fill
    // after each row.
    const bytes canary(n, 0x5A);
    const struct {
        const char* name;
        const void* src;
        uint32_t srclen;
        uint32_t dstlen;
        int mode;
    } refused[] = {
        {"mode 2", packed.data(), len, n, 2},
        {"no source", nullptr, len, n, 1},
        {"source length 0", packed.data(), 0, n, 1},
        {"destination length 0", packed.data(), len, 0, 1},
        {"another length", packed.data(), len, n - 4, 1},
        {"cut source", packed.data(), len / 2, n, 1},
        {"header only", packed.data(), 8, n, 1},
    };
    for (const auto& r : refused) {
        bytes out(canary);
        EXPECT_EQ(mt_decompress(r.src, r.srclen, out.data(), r.dstlen, r.mode), 0u) << r.name;
        EXPECT_EQ(out, canary) << r.name;
    }
    // Kept out of the table because the loop there passes a real destination for each row.
    EXPECT_EQ(mt_decompress(packed.data(), len, nullptr, n, 1), 0u);

    // Garbled bytes anywhere: refused, or expanded into exactly n bytes; the
    // destination is exactly n bytes, so the sanitiser sees any write past it.
    for (uint32_t at = 0; at < len; at += std::max(1u, len / 97)) {
        bytes bad(packed);
        bad[at] ^= 0xA5;
        bytes out(n);
        const uint32_t r = mt_decompress(bad.data(), len, out.data(), n, 1);
        // The contents are not compared, since a changed byte may still decode to other data of
        // the right length.
        EXPECT_TRUE(r == 0 || r == n) << "byte " << at;
    }
}

TEST(MtCompress, SwapsExchangeTheFirstAndThirdByteOfEachPixel)
{
    // The length is passed in bytes, not pixels. The fourth byte of each pixel stays in place,
    // while mt_flip_it below works on pixels of three bytes.
    bytes four{1, 2, 3, 4, 5, 6, 7, 8};
    mt_flip_it_bgra(four.data(), four.size());
    EXPECT_EQ(four, (bytes{3, 2, 1, 4, 7, 6, 5, 8}));
    bytes three{1, 2, 3, 4, 5, 6};
    mt_flip_it(three.data(), three.size());
    EXPECT_EQ(three, (bytes{3, 2, 1, 6, 5, 4}));
    // A partial group at the end is left alone.
    bytes partial{1, 2, 3, 4, 5, 6};
    mt_flip_it_bgra(partial.data(), partial.size());
    EXPECT_EQ(partial, (bytes{3, 2, 1, 4, 5, 6}));
}
