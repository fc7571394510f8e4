// The HAP frame functions: Snappy, chunked and plain frames of one source
// unpack to the same bytes; hand-written frames (long headers, offset tables,
// the two textures of HAP Q Alpha) round-trip; damaged frames each give their
// code without reading outside the packet or writing outside the output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/kvl_hapframe.h"
#include "media/kvl_hapthreadpool.h"
#include "support/kvl_test_hapwriter.h"
#include "support/kvl_test_movies.h"

namespace {

using kvl_test::hap_bytes;
using kvl_test::hap_texture_options;
using kvl_test::test_movie;
namespace hs = kvl_test::hap_section;

// Block-compressed textures store 4x4 pixel blocks, so 160x120 is 40 by 30 blocks; at 8 bytes a
// block that makes 9600 bytes. The RGTC1 alpha textures have the same block size and use this
// constant too.
constexpr std::size_t dxt1_160x120 = 40 * 30 * 8;
// With 16 bytes a block the same picture takes 19200 bytes. BPTC blocks are as large, so the HAP R
// frames are decoded with this size as well.
constexpr std::size_t dxt5_160x120 = 40 * 30 * 16;
constexpr std::uint8_t canary = 0x5A;
constexpr std::size_t canary_bytes = 64;

// What one decode() call gave. The texture is filled only when rc is kvl_hap_ok, so comparing it
// with a non-empty texture also fails when the decoding failed, and several tests rely on that
// instead of checking rc.
struct decoded {
    unsigned rc = ~0u;
    hap_bytes texture;
    unsigned format = 0;
    bool canary_intact = true;
};

// Decodes from an exactly sized copy of the frame (an overread is caught by
// the address checker) into an output of `capacity` bytes followed by canary
// bytes that must stay untouched.
decoded decode(const hap_bytes& frame, unsigned index, std::size_t capacity,
               HapDecodeCallback callback = HapMTDecode)
{
    const hap_bytes input(frame);
    // Filled with the canary value throughout, not just behind the capacity, so bytes the decoder
    // never wrote also show up as wrong in a texture comparison.
    hap_bytes out(capacity + canary_bytes, canary);
    decoded d;
    std::size_t used = 0;
    // HapDecode is told the capacity without the canary bytes. An empty frame is passed as a null
    // pointer with size 0, which is what the "empty packet" row of the damaged frames tests.
    d.rc = HapDecode(input.empty() ? nullptr : input.data(), input.size(), index, callback, nullptr,
                     out.data(), capacity, &used, &d.format);
    for (std::size_t k = capacity; k < out.size(); ++k)
        d.canary_intact = d.canary_intact && out[k] == canary;
    // Cut to the bytes reported as used, so a capacity above the texture's size does not add
    // trailing bytes to the result.
    if (d.rc == kvl_hap_ok)
        d.texture.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(used));
    return d;
}

std::vector<hap_bytes> packets_of(const std::filesystem::path& file)
{
    std::vector<hap_bytes> packets;
    int w = 0, h = 0;
    std::string why;
    // EXPECT and not ASSERT, because the fatal form needs a function returning void. After a
    // failed read the callers go on with whatever was read, so they compare frame counts or sizes
    // themselves.
    EXPECT_TRUE(kvl_test::read_video_packets(file, packets, &w, &h, &why)) << why;
    EXPECT_FALSE(packets.empty());
    return packets;
}

// A texture that Snappy shrinks but that is not uniform.
hap_bytes test_texture(std::size_t bytes)
{
    hap_bytes t(bytes);
    // Eight bytes at a time share one value, which gives Snappy repeats to find, and the fourth
    // byte of each group also gets i / 64. Bytes 64 to 71, for example, are 8 * 7 = 56, except
    // byte 67, which is 56 + 1 = 57. The cast keeps the low 8 bits, so the values wrap round.
    for (std::size_t i = 0; i < bytes; ++i)
        t[i] = static_cast<std::uint8_t>((i / 8) * 7 + (i % 8 == 3 ? i / 64 : 0));
    return t;
}

// One HAP codec with its movies. Format and size hold for the plain movie and for the others
// alike, since only the storage differs.
struct variant_row {
    const char* name;
    test_movie plain;               // no second-stage compressor, 1 chunk: the reference payload
    std::vector<test_movie> others; // the same source, stored otherwise
    unsigned format;
    std::size_t texture_bytes;
};

TEST(HapFrame, SnappyChunkedAndPlainFramesOfOneSourceGiveThePlainPayload)
{
    const variant_row rows[] = {
        {"hap",
         test_movie::hap_dxt1_plain,
         {test_movie::hap_dxt1, test_movie::hap_dxt1_chunks4, test_movie::hap_dxt1_plain_chunks4},
         kvl_hap_texture_rgb_dxt1,
         dxt1_160x120},
        {"hap_alpha",
         test_movie::hap_alpha_plain,
         {test_movie::hap_alpha, test_movie::hap_alpha_chunks4},
         kvl_hap_texture_rgba_dxt5,
         dxt5_160x120},
        {"hap_q",
         test_movie::hap_q_plain,
         {test_movie::hap_q, test_movie::hap_q_chunks4},
         kvl_hap_texture_ycocg_dxt5,
         dxt5_160x120},
    };
    for (const variant_row& row : rows) {
        SCOPED_TRACE(row.name);
        KVL_TEST_MOVIE(plain_file, row.plain);
        const std::vector<hap_bytes> plain = packets_of(plain_file);
        std::vector<hap_bytes> payloads;
        for (const hap_bytes& p : plain) {
            // A plain frame is a section header (the encoder writes the 8-byte
            // form) and the texture itself.
            const std::size_t header = p.size() >= 8 && p[0] == 0 && p[1] == 0 && p[2] == 0 ? 8 : 4;
            // For the DXT1 row with the 8-byte header this is 9600 + 8 = 9608 bytes. Three zero
            // length bytes mark the long form, where the real length follows the type byte in four
            // more bytes.
            ASSERT_EQ(p.size(), row.texture_bytes + header);
            // The high half of the type byte is the storage, and 0xA is plain. Without this check
            // a compressed frame could become the reference for the others.
            ASSERT_EQ(p[3] >> 4, 0xA);
            const decoded d = decode(p, 0, row.texture_bytes);
            ASSERT_EQ(d.rc, kvl_hap_ok);
            EXPECT_EQ(d.format, row.format);
            EXPECT_EQ(d.texture, hap_bytes(p.begin() + static_cast<std::ptrdiff_t>(header), p.end()));
            // Kept in frame order, because the other movies are compared with it index by index.
            payloads.push_back(d.texture);
        }
        for (test_movie other : row.others) {
            SCOPED_TRACE(kvl_test::describe(other).name);
            KVL_TEST_MOVIE(file, other);
            const std::vector<hap_bytes> frames = packets_of(file);
            // Stops here on a difference, since payloads[i] below would otherwise be read past its
            // end.
            ASSERT_EQ(frames.size(), payloads.size());
            for (std::size_t i = 0; i < frames.size(); ++i) {
                unsigned count = 0, format = 0;
                EXPECT_EQ(HapGetFrameTextureCount(frames[i].data(), frames[i].size(), &count), kvl_hap_ok);
                EXPECT_EQ(count, 1u);
                EXPECT_EQ(HapGetFrameTextureFormat(frames[i].data(), frames[i].size(), 0, &format),
                          kvl_hap_ok);
                EXPECT_EQ(format, row.format);
                // Each frame is decoded through the pool and without a callback, and both ways
                // must give the same bytes. The casts give the list one element type, which a
                // function name and nullptr do not have in common.
                for (HapDecodeCallback cb : {HapDecodeCallback(HapMTDecode), HapDecodeCallback(nullptr)}) {
                    const decoded d = decode(frames[i], 0, row.texture_bytes, cb);
                    ASSERT_EQ(d.rc, kvl_hap_ok) << "frame " << i;
                    EXPECT_EQ(d.texture, payloads[i]) << "frame " << i;
                }
            }
        }
    }
}

TEST(HapFrame, TheChunkedFixturesAreChunked)
{
    // Otherwise the comparison above would not reach the chunk tables.
    // (Without a second-stage compressor the encoder writes one plain section
    // whatever the chunk count; the writer's frames cover plain chunks.)
    for (test_movie m :
         {test_movie::hap_dxt1_chunks4, test_movie::hap_alpha_chunks4, test_movie::hap_q_chunks4}) {
        KVL_TEST_MOVIE(file, m);
        // Byte 3 is the type byte in the short and the long header alike, so this reads the
        // storage without knowing which form was written.
        for (const hap_bytes& p : packets_of(file))
            EXPECT_EQ(p[3] >> 4, 0xC) << kvl_test::describe(m).name;
    }
}

TEST(HapFrame, WrittenTexturesRoundTripThroughEveryStorage)
{
    struct row {
        const char* name;
        hap_texture_options options;
    };
    // The options are, in order, the storage, the number of chunks, an offset table and long
    // headers. 19200 bytes do not divide by 7, so the chunks of that row cannot all be the same
    // size, and the decoder has to take each chunk's place from the tables.
    const row rows[] = {
        {"plain", {kvl_test::hap_store::plain, 1, false, false}},
        {"snappy", {kvl_test::hap_store::snappy, 1, false, false}},
        {"snappy long headers", {kvl_test::hap_store::snappy, 1, false, true}},
        {"plain 4 chunks", {kvl_test::hap_store::plain, 4, false, false}},
        {"snappy 7 chunks", {kvl_test::hap_store::snappy, 7, false, false}},
        {"snappy 5 chunks, offset table, reversed", {kvl_test::hap_store::snappy, 5, true, false}},
        {"plain 3 chunks, offset table, long headers", {kvl_test::hap_store::plain, 3, true, true}},
    };
    const hap_bytes texture = test_texture(dxt5_160x120);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A frame with a single texture is just that texture's section, with nothing wrapped round
        // it.
        const hap_bytes frame = kvl_test::hap_texture_section(hs::format_dxt5, texture, r.options);
        const decoded d = decode(frame, 0, texture.size());
        ASSERT_EQ(d.rc, kvl_hap_ok);
        EXPECT_EQ(d.texture, texture);
        EXPECT_EQ(d.format, kvl_hap_texture_rgba_dxt5);
        // A larger output is fine: the bytes used tell the texture's size.
        EXPECT_EQ(decode(frame, 0, texture.size() + 100).texture, texture);
    }
}

TEST(HapFrame, EveryTextureFormatIsReported)
{
    // The low half of the type byte as it is stored, against the constant the library reports for
    // it.
    const struct {
        std::uint8_t nibble;
        unsigned format;
    } rows[] = {{hs::format_dxt1, kvl_hap_texture_rgb_dxt1},
                {hs::format_dxt5, kvl_hap_texture_rgba_dxt5},
                {hs::format_ycocg_dxt5, kvl_hap_texture_ycocg_dxt5},
                {hs::format_rgtc1, kvl_hap_texture_a_rgtc1},
                {hs::format_bptc, kvl_hap_texture_rgba_bptc}};
    for (const auto& r : rows) {
        // 64 bytes are a whole number of blocks for every format here, 8 blocks of 8 bytes or 4 of
        // 16. Decoding only unpacks the storage, so the contents need not be a real picture.
        const hap_bytes frame = kvl_test::hap_texture_section(r.nibble, test_texture(64), {});
        unsigned format = 0;
        EXPECT_EQ(HapGetFrameTextureFormat(frame.data(), frame.size(), 0, &format), kvl_hap_ok);
        EXPECT_EQ(format, r.format);
        // HapDecode reports the format by its own out parameter, which must agree with the query
        // above.
        EXPECT_EQ(decode(frame, 0, 64).format, r.format);
    }
}

TEST(HapFrame, QAlphaFramesHoldTheColourAndTheAlphaTexture)
{
    const hap_bytes colour = test_texture(dxt5_160x120);
    const hap_bytes alpha = kvl_test::rgtc1_test_texture(160, 120, 3);
    hap_texture_options chunked;
    // Only the alpha texture is split into chunks, so the two textures of the frame are stored
    // differently and each must be read by its own header.
    chunked.chunks = 4;
    const hap_bytes frame =
        kvl_test::hap_multiple_image_frame({kvl_test::hap_texture_section(hs::format_ycocg_dxt5, colour, {}),
                                            kvl_test::hap_texture_section(hs::format_rgtc1, alpha, chunked)});
    unsigned count = 0, f0 = 0, f1 = 0;
    EXPECT_EQ(HapGetFrameTextureCount(frame.data(), frame.size(), &count), kvl_hap_ok);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(HapGetFrameTextureFormat(frame.data(), frame.size(), 0, &f0), kvl_hap_ok);
    EXPECT_EQ(HapGetFrameTextureFormat(frame.data(), frame.size(), 1, &f1), kvl_hap_ok);
    EXPECT_EQ(f0, kvl_hap_texture_ycocg_dxt5);
    EXPECT_EQ(f1, kvl_hap_texture_a_rgtc1);
    // The index selects the texture, and the capacity is that of the one asked for: 19200 bytes
    // for the colour, 9600 for the alpha.
    EXPECT_EQ(decode(frame, 0, colour.size()).texture, colour);
    EXPECT_EQ(decode(frame, 1, alpha.size()).texture, alpha);
}

TEST(HapFrame, TheWrittenQAlphaAndRMoviesDecode)
{
    KVL_TEST_MOVIE(q_alpha, test_movie::hap_q_alpha);
    KVL_TEST_MOVIE(q, test_movie::hap_q);
    const std::vector<hap_bytes> frames = packets_of(q_alpha);
    const std::vector<hap_bytes> colour = packets_of(q);
    // The frames are paired by index below, so both movies must hold the same number.
    ASSERT_EQ(frames.size(), colour.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        unsigned count = 0;
        EXPECT_EQ(HapGetFrameTextureCount(frames[i].data(), frames[i].size(), &count), kvl_hap_ok);
        EXPECT_EQ(count, 2u);
        // Both sides are decoded before they are compared, so the two movies may store the colour
        // differently.
        EXPECT_EQ(decode(frames[i], 0, dxt5_160x120).texture, decode(colour[i], 0, dxt5_160x120).texture);
        // The expected alpha is generated from the frame index, so a frame out of order or
        // repeated would not match.
        EXPECT_EQ(decode(frames[i], 1, dxt1_160x120).texture,
                  kvl_test::rgtc1_test_texture(160, 120, static_cast<int>(i)));
    }
    KVL_TEST_MOVIE(r, test_movie::hap_r);
    const std::vector<hap_bytes> r_frames = packets_of(r);
    // Also keeps the loop below from passing without having compared anything.
    ASSERT_EQ(r_frames.size(), 25u);
    for (std::size_t i = 0; i < r_frames.size(); ++i) {
        const decoded d = decode(r_frames[i], 0, dxt5_160x120);
        EXPECT_EQ(d.format, kvl_hap_texture_rgba_bptc);
        EXPECT_EQ(d.texture, kvl_test::bptc_test_texture(160, 120, static_cast<int>(i)));
    }
}

// Hand-made pieces of damaged frames.
void put_u32(hap_bytes& out, std::uint32_t v)
{
    // Lowest byte first, the byte order of the lengths, sizes and offsets in a frame: 0xFFFFFFF8
    // becomes F8 FF FF FF.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
// The length is taken from the body and is therefore right; rows that need a wrong one write the
// header bytes by hand or cut the result. An empty body needs the long form, because a short
// header with length 0 has the three zero bytes that announce a long one.
hap_bytes section(std::uint8_t type, const hap_bytes& body, bool long_form = false)
{
    hap_bytes out;
    kvl_test::hap_put_header(out, body.size(), type, long_form);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// The left side is taken by value, so shared pieces such as plain_tables_ok can be reused by
// several rows.
hap_bytes operator+(hap_bytes a, const hap_bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A chunked DXT1 texture section from its tables and data.
hap_bytes chunked(const hap_bytes& tables, const hap_bytes& data)
{
    // The decode instructions come first and the chunk data directly after them. For the
    // well-formed row the tables take 6 + 12 = 18 bytes, their section 22, and with 16 bytes of
    // data and the outer header the frame has 42.
    return section(hs::store_chunked | hs::format_dxt1, section(hs::decode_instructions, tables) + data);
}
// The body of a size or offset table, 4 bytes for each chunk. For two chunks {8, 8} gives 8 bytes.
hap_bytes u32s(std::initializer_list<std::uint32_t> values)
{
    hap_bytes out;
    for (std::uint32_t v : values)
        put_u32(out, v);
    return out;
}

TEST(HapFrame, DamagedFramesGiveTheirCode)
{
    const hap_bytes texture = test_texture(dxt1_160x120);
    const hap_bytes plain =
        kvl_test::hap_texture_section(hs::format_dxt1, texture, {kvl_test::hap_store::plain});
    const hap_bytes snappy = kvl_test::hap_texture_section(hs::format_dxt1, texture, {});
    const hap_bytes long_snappy = kvl_test::hap_texture_section(
        hs::format_dxt1, texture, {kvl_test::hap_store::snappy, 1, false, true});
    const hap_bytes four =
        kvl_test::hap_texture_section(hs::format_dxt1, texture, {kvl_test::hap_store::snappy, 4});
    const hap_bytes cut = [&] {
        // One byte short, while the header still states the full length.
        hap_bytes c = snappy;
        c.pop_back();
        return c;
    }();
    // Round brackets on purpose: eight bytes of value 1, then eight of value 2. The data is 16
    // bytes long, so sizes {8, 9} end at 17, and so does a second chunk of 8 bytes at offset 9;
    // both rows must be refused for that one byte.
    const hap_bytes two_plain_chunks = hap_bytes(8, 1) + hap_bytes(8, 2);
    // Correct by themselves, as the "chunked, well formed" row shows. In the rows that add an
    // offset table to them, the offset table is therefore the only thing wrong.
    const hap_bytes plain_tables_ok = section(hs::chunk_compressors, {hs::chunk_plain, hs::chunk_plain}) +
                                      section(hs::chunk_sizes, u32s({8, 8}));
    // Copy of 4 bytes at offset 1 before anything was written.
    const hap_bytes snappy_bad_copy = {16, 0x01, 0x01};
    // Claims 100 bytes, holds a literal of 16.
    const hap_bytes snappy_short = hap_bytes{100, 0x3C} + hap_bytes(16, 7);
    // The compressor table and the size table both describe 5000 chunks, and all the sizes are 0,
    // so the tables agree with each other and with the empty data. What is left to refuse is the
    // number of chunks.
    hap_bytes many_chunks_compressors(5000, hs::chunk_plain);
    hap_bytes many_chunks_sizes(4 * 5000, 0);
    const hap_bytes colour_only = kvl_test::hap_multiple_image_frame({snappy});
    // The "second texture cut" row drops the last byte of this frame and asks for texture 0, which
    // is itself intact. The frame must be refused all the same.
    const hap_bytes two_textures = kvl_test::hap_multiple_image_frame({snappy, snappy});

    struct row {
        const char* name;
        hap_bytes frame;
        unsigned index;
        std::size_t capacity;
        unsigned expected;
    };
    // Each row has one defect, so its code can be traced to one check. The values near 2^32 are
    // there for the arithmetic: offset 0xFFFFFFF8 plus a chunk of 8 bytes is 2^32, which is 0 in
    // 32 bits, so a sum of that width would look as if it lay inside the frame. In "Snappy
    // preamble cut" both bytes have the continuation bit set, so the stated length never ends. A
    // texture index the frame does not have counts as a bad argument, not as a bad frame.
    const std::vector<row> rows = {
        {"empty packet", {}, 0, dxt1_160x120, kvl_hap_bad_arguments},
        {"cut inside the short header", hap_bytes(snappy.begin(), snappy.begin() + 3), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"cut inside the long header", hap_bytes(long_snappy.begin(), long_snappy.begin() + 6), 0,
         dxt1_160x120, kvl_hap_bad_frame},
        {"section length past the packet", cut, 0, dxt1_160x120, kvl_hap_bad_frame},
        {"long length of 2^32 - 1",
         hap_bytes{0, 0, 0, hs::store_snappy | hs::format_dxt1} + u32s({0xFFFFFFFF}) +
             hap_bytes(snappy.begin() + 4, snappy.end()),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"unknown storage", section(0x5B, texture), 0, dxt1_160x120, kvl_hap_bad_frame},
        {"unknown texture format", section(0xA2, texture), 0, dxt1_160x120, kvl_hap_bad_frame},
        {"corrupt Snappy data", section(hs::store_snappy | hs::format_dxt1, snappy_bad_copy), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"Snappy stream shorter than its stated size",
         section(hs::store_snappy | hs::format_dxt1, snappy_short), 0, dxt1_160x120, kvl_hap_bad_frame},
        {"Snappy preamble cut", section(hs::store_snappy | hs::format_dxt1, {0xFF, 0xFF}), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"plain output too small", plain, 0, dxt1_160x120 - 1, kvl_hap_buffer_too_small},
        {"Snappy output too small", snappy, 0, dxt1_160x120 - 1, kvl_hap_buffer_too_small},
        {"chunked output too small", four, 0, dxt1_160x120 - 1, kvl_hap_buffer_too_small},
        {"chunked, well formed", chunked(plain_tables_ok, two_plain_chunks), 0, 16, kvl_hap_ok},
        {"no decode instructions",
         section(hs::store_chunked | hs::format_dxt1, section(0x02, {0x0A}) + hap_bytes(8)), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"zero chunks",
         chunked(section(hs::chunk_compressors, {}, true) + section(hs::chunk_sizes, {}, true), {}), 0,
         dxt1_160x120, kvl_hap_bad_frame},
        {"5000 chunks",
         chunked(section(hs::chunk_compressors, many_chunks_compressors) +
                     section(hs::chunk_sizes, many_chunks_sizes),
                 {}),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"compressor table past the instructions",
         chunked(hap_bytes{0xFF, 0xFF, 0x00, hs::chunk_compressors, hs::chunk_plain}, {}), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"size table shorter than the compressor table",
         chunked(section(hs::chunk_compressors, {hs::chunk_plain, hs::chunk_plain}) +
                     section(hs::chunk_sizes, u32s({8})),
                 two_plain_chunks),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"no size table", chunked(section(hs::chunk_compressors, {hs::chunk_plain}), hap_bytes(8)), 0,
         dxt1_160x120, kvl_hap_bad_frame},
        {"chunk size past the frame",
         chunked(section(hs::chunk_compressors, {hs::chunk_plain, hs::chunk_plain}) +
                     section(hs::chunk_sizes, u32s({8, 9})),
                 two_plain_chunks),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"chunk size of 2^32 - 1",
         chunked(section(hs::chunk_compressors, {hs::chunk_plain}) +
                     section(hs::chunk_sizes, u32s({0xFFFFFFFF})),
                 two_plain_chunks),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"offset table pointing outside the frame",
         chunked(plain_tables_ok + section(hs::chunk_offsets, u32s({0, 9})), two_plain_chunks), 0,
         dxt1_160x120, kvl_hap_bad_frame},
        {"offset past the end by 2^32 - 8",
         chunked(plain_tables_ok + section(hs::chunk_offsets, u32s({0, 0xFFFFFFF8})), two_plain_chunks), 0,
         dxt1_160x120, kvl_hap_bad_frame},
        {"offset table of the wrong length",
         chunked(plain_tables_ok + section(hs::chunk_offsets, u32s({0})), two_plain_chunks), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"unknown chunk compressor",
         chunked(section(hs::chunk_compressors, {hs::chunk_plain, 0x0C}) +
                     section(hs::chunk_sizes, u32s({8, 8})),
                 two_plain_chunks),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"corrupt Snappy chunk",
         chunked(section(hs::chunk_compressors, {hs::chunk_snappy}) + section(hs::chunk_sizes, u32s({3})),
                 snappy_bad_copy),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"Snappy chunk shorter than its stated size",
         chunked(section(hs::chunk_compressors, {hs::chunk_snappy}) +
                     section(hs::chunk_sizes, u32s({std::uint32_t(snappy_short.size())})),
                 snappy_short),
         0, dxt1_160x120, kvl_hap_bad_frame},
        {"missing second texture", colour_only, 1, dxt1_160x120, kvl_hap_bad_arguments},
        {"texture index 2", kvl_test::hap_multiple_image_frame({snappy, snappy}), 2, dxt1_160x120,
         kvl_hap_bad_arguments},
        {"three textures", kvl_test::hap_multiple_image_frame({snappy, snappy, snappy}), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"empty multiple-image section", section(hs::multiple_images, {}, true), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"multiple images inside multiple images",
         kvl_test::hap_multiple_image_frame({kvl_test::hap_multiple_image_frame({snappy})}), 0, dxt1_160x120,
         kvl_hap_bad_frame},
        {"second texture cut", hap_bytes(two_textures.begin(), two_textures.end() - 1), 0, dxt1_160x120,
         kvl_hap_bad_frame},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const decoded d = decode(r.frame, r.index, r.capacity);
        EXPECT_EQ(d.rc, r.expected);
        // Checked for the refused frames too. In the "too small" rows the capacity is one byte
        // short, so a full write would put the texture's last byte, (9599 / 8) * 7 = 8393 or 201
        // in 8 bits, on the first canary byte, which holds 90.
        EXPECT_TRUE(d.canary_intact);
        // The same frame without a callback. The code must not depend on whether the chunks go
        // through the pool.
        const decoded serial = decode(r.frame, r.index, r.capacity, nullptr);
        EXPECT_EQ(serial.rc, r.expected);
        EXPECT_TRUE(serial.canary_intact);
    }
}

TEST(HapFrame, FrameParsingErrorsReachTheCountAndFormatToo)
{
    const hap_bytes snappy = kvl_test::hap_texture_section(hs::format_dxt1, test_texture(64), {});
    // Any value that no call here would report for this frame, so that an output left alone can be
    // told from one that was written.
    unsigned count = 7, format = 7;
    // The buffer is longer, but the stated size of 3 is what counts, and it ends inside the 4-byte
    // header.
    EXPECT_EQ(HapGetFrameTextureCount(snappy.data(), 3, &count), kvl_hap_bad_frame);
    EXPECT_EQ(HapGetFrameTextureFormat(snappy.data(), 3, 0, &format), kvl_hap_bad_frame);
    EXPECT_EQ(count, 7u) << "left alone on failure";
    EXPECT_EQ(HapGetFrameTextureCount(nullptr, snappy.size(), &count), kvl_hap_bad_arguments);
    EXPECT_EQ(HapGetFrameTextureCount(snappy.data(), snappy.size(), nullptr), kvl_hap_bad_arguments);
    EXPECT_EQ(HapGetFrameTextureFormat(snappy.data(), snappy.size(), 0, nullptr), kvl_hap_bad_arguments);
    // The frame holds one texture, so index 1 is already out of range.
    EXPECT_EQ(HapGetFrameTextureFormat(snappy.data(), snappy.size(), 1, &format), kvl_hap_bad_arguments);
    hap_bytes out(64);
    std::size_t used = 0;
    // The output buffer and the count of bytes used are required: each is null in one of these two
    // calls. The last call shows that the format pointer may be null.
    EXPECT_EQ(HapDecode(snappy.data(), snappy.size(), 0, nullptr, nullptr, nullptr, 64, &used, nullptr),
              kvl_hap_bad_arguments);
    EXPECT_EQ(HapDecode(snappy.data(), snappy.size(), 0, nullptr, nullptr, out.data(), 64, nullptr, nullptr),
              kvl_hap_bad_arguments);
    EXPECT_EQ(HapDecode(snappy.data(), snappy.size(), 0, nullptr, nullptr, out.data(), 64, &used, nullptr),
              kvl_hap_ok);
}

// Callbacks that break their promise.
void skipping_callback(HapDecodeWorkFunction work, void* argument, unsigned count, void*)
{
    // Leaves out the last chunk, so of four chunks 0, 1 and 2 run. Writing i + 1 < count instead
    // of i < count - 1 keeps a count of 0 from wrapping round to a huge number.
    for (unsigned i = 0; i + 1 < count; ++i)
        work(argument, i);
}
void throwing_callback(HapDecodeWorkFunction, void*, unsigned, void*)
{
    // Thrown before any chunk has run. HapDecode has to catch it and turn it into a code,
    // otherwise the exception would leave the call and fail the test.
    throw std::runtime_error("no threads");
}

TEST(HapFrame, ACallbackThatSkipsChunksOrThrowsIsAnInternalError)
{
    const hap_bytes texture = test_texture(dxt1_160x120);
    const hap_bytes four =
        kvl_test::hap_texture_section(hs::format_dxt1, texture, {kvl_test::hap_store::snappy, 4});
    // The three chunks that ran decode without an error, so HapDecode has to notice that the
    // fourth never did; kvl_hap_ok here would pass off a texture with a hole as whole.
    EXPECT_EQ(decode(four, 0, texture.size(), skipping_callback).rc, kvl_hap_internal_error);
    EXPECT_EQ(decode(four, 0, texture.size(), throwing_callback).rc, kvl_hap_internal_error);
}

} // namespace
