/*
 * Checks the texture pool against live GL objects: reuse, release, memory accounting, size
 * queries, copies and clearing. The pool's state is static: giveTexture() enters a texture in
 * createdtextures and usedtextures, a release or the end of its lifetime moves it to freetextures,
 * and a matching request takes it from there again. Purging, resizing or clearing the pool deletes
 * textures for good. Many tests upload to or query GL_TEXTURE_2D right after giveTexture(), so
 * they depend on it leaving the given texture bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"

namespace {

using pool = kvl_globalmediacache;

// The base fixture's m_cache owns the pool, while the tests reach its functions and books as
// static members through the alias.
class TexturePoolTest : public kvl_test::gl_cache_fixture {
protected:
    // Gives a plain texture that stays in use until releaseTex(texlifetime_frame) or an explicit
    // release.
    static GLuint frame_rgba8(uint32_t w, uint32_t h)
    {
        return pool::giveTexture(w, h, pool::texlifetime_frame, pool::compression_raw, GL_RGBA8);
    }

    // Reads level 0 back as RGBA bytes. The caller's w and h must match the real GL size, since
    // glGetTexImage writes the whole image without knowing the buffer's length. It leaves texture
    // 0 bound, so a test that checks the binding, or queries the bound texture, has to do that
    // first.
    static std::vector<uint8_t> texels(GLuint t, int w, int h)
    {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }
};

TEST_F(TexturePoolTest, FixedTexturesHoldTheirPixels)
{
    EXPECT_EQ(texels(pool::blacktex, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(texels(pool::blacktex_transparent, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    // The texels on the diagonal are equal, which makes the pattern. Alpha is 46 throughout, so
    // the board is mostly transparent.
    EXPECT_EQ(texels(pool::chessboard_tex, 2, 2),
              (std::vector<uint8_t>{153, 153, 153, 46, 46, 46, 46, 46, 46, 46, 46, 46, 153, 153, 153, 46}));
    glBindTexture(GL_TEXTURE_2D, pool::chessboard_tex);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    // Nearest filtering keeps the squares' edges hard when enlarged, and repeat lets coordinates
    // beyond 1 tile the 2x2 pattern.
    EXPECT_EQ(v, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(TexturePoolTest, ReuseNeedsAnExactDescriptionAndTakesTheLowestName)
{
    const GLuint a = frame_rgba8(16, 8);
    const GLuint b = frame_rgba8(16, 8);
    const GLuint bgra = pool::giveTexture(16, 8, pool::texlifetime_frame, pool::compression_raw, GL_BGRA);
    // Both are in use at the same time, so an equal description must still give two textures.
    EXPECT_NE(a, b);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); // a BGRA request still gets RGBA storage
    pool::releaseTex(pool::texlifetime_frame);

    // Same storage, other requested format: never shared.
    EXPECT_EQ(pool::giveTexture(16, 8, pool::texlifetime_frame, pool::compression_raw, GL_BGRA), bgra);
    // GL does not promise rising names, so the order is worked out with min and max rather than
    // taken from the order of creation.
    EXPECT_EQ(frame_rgba8(16, 8), std::min(a, b));
    EXPECT_EQ(frame_rgba8(16, 8), std::max(a, b));
    const GLuint c = frame_rgba8(8, 16);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(TexturePoolTest, ReleaseByCase)
{
    const GLuint kept = pool::giveTexture(4, 4, pool::texlifetime_release, pool::compression_raw, GL_RGBA8);

    // Name 0 means the holder has no texture, and releasing it changes nothing.
    GLuint none = 0;
    pool::release_texture(&none);
    EXPECT_EQ(none, 0u);

    // This name comes straight from GL and is not in the pool's books. The pool leaves the
    // holder's variable as it is, and the test deletes the texture itself.
    GLuint foreign = 0;
    glGenTextures(1, &foreign);
    GLuint holder = foreign;
    pool::release_texture(&holder);
    EXPECT_EQ(holder, foreign);
    glDeleteTextures(1, &foreign);

    GLuint black = pool::blacktex;
    pool::release_texture(&black);
    EXPECT_EQ(black, 0u);
    // A fixed texture is shared, so releasing it just clears the caller's variable; the texture
    // itself stays in use.
    EXPECT_EQ(pool::usedtextures.count(pool::blacktex), 1u);

    // The frame end leaves a lifetime-2 texture alone; releasing it frees it at once.
    pool::releaseTex(pool::texlifetime_frame);
    EXPECT_EQ(pool::usedtextures.count(kept), 1u);
    // Two variables hold the same name, so the second release meets a texture that is already
    // free.
    GLuint mine = kept, again = kept;
    pool::release_texture(&mine);
    EXPECT_EQ(mine, 0u);
    EXPECT_EQ(pool::freetextures.count(kept), 1u);
    pool::release_texture(&again); // already free: only the holder's name changes
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(pool::freetextures.count(kept), 1u);
    // The texture was made with another lifetime and is still reused: lifetime is not part of the
    // description that has to match.
    EXPECT_EQ(pool::giveTexture(4, 4, pool::texlifetime_frame, pool::compression_raw, GL_RGBA8), kept);
}

TEST_F(TexturePoolTest, CompressedTexturesGetTheirStorage)
{
    const GLuint t = pool::giveTexture(8, 8, pool::texlifetime_frame, pool::compression_dxt5, GL_RGBA8);
    GLint compressed = 0, size = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    EXPECT_TRUE(compressed);
    // DXT5 takes 16 bytes for each 4x4 block, and 8x8 texels are 2 * 2 blocks, so 64 bytes.
    EXPECT_EQ(size, 64);
    EXPECT_NE(t, 0u);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The foundation and the widgets reach the cache only through the installed pool.
TEST_F(TexturePoolTest, CacheIsTheInstalledPoolWhileItLives)
{
    ASSERT_EQ(kvl_texturepool::installed(), m_cache.get());
    EXPECT_EQ(kvl_texturepool::black(), pool::blacktex);
    EXPECT_EQ(kvl_texturepool::black_transparent(), pool::blacktex_transparent);
    EXPECT_EQ(kvl_texturepool::chessboard(), pool::chessboard_tex);

    GLuint t = kvl_texturepool::give(8, 4, kvl_texturepool::texlifetime_release,
                                     kvl_texturepool::compression_raw, GL_RGBA8);
    ASSERT_EQ(pool::usedtextures.count(t), 1u);
    // Reads the lifetime from the pool's own record, which shows that the constant of
    // kvl_texturepool arrives as the matching one of the cache.
    EXPECT_EQ(pool::createdtextures.at(t)->lifetime, pool::texlifetime_release);
    // The name is kept aside because release() sets t to 0.
    const GLuint given = t;
    kvl_texturepool::release(&t);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(pool::freetextures.count(given), 1u);

    // Destroying the cache uninstalls it, after which black() answers 0 instead of a stale name.
    // This comes last, as the fixture has no pool from here on.
    m_cache.reset();
    EXPECT_EQ(kvl_texturepool::installed(), nullptr);
    EXPECT_EQ(kvl_texturepool::black(), 0u);
}

TEST_F(TexturePoolTest, WhiteTexturesHoldTheirPixels)
{
    EXPECT_EQ(texels(pool::whitetex, 1, 1), (std::vector<uint8_t>{255, 255, 255, 255}));
    // The colour stays full white with alpha 0, unlike blacktex_transparent, where all four bytes
    // are 0.
    EXPECT_EQ(texels(pool::whitetex_transparent, 1, 1), (std::vector<uint8_t>{255, 255, 255, 0}));
    glBindTexture(GL_TEXTURE_2D, pool::whitetex_transparent);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, pool::whitetex);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
}

struct memory_row {
    uint32_t w, h;
    pool::compressiontype compression;
    uint32_t format;
    // What the pool counts for this description, not what the driver really uses; for GL_RGBA32F
    // it counts 0 although a texture is made.
    long bytes;
    GLint storage; // GL's internal format of the made texture
};

TEST_F(TexturePoolTest, MemoryIsCountedByDescriptionAndGivenBackOnDelete)
{
    // Compressed sizes are rounded up to whole 4x4 blocks of 8 bytes (DXT1) or 16 bytes (DXT5):
    // 5x5 takes 2 * 2 blocks, 64 bytes in DXT5, and 6x2 takes 2 * 1 blocks, 16 bytes in DXT1. Raw
    // ones count 3 or 4 bytes a texel: 4 * 4 * 3 = 48 and 3 * 5 * 4 = 60.
    const memory_row rows[] = {
        {1, 1, pool::compression_dxt1, GL_RGBA8, 8, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
        {1, 1, pool::compression_dxt5, GL_RGBA8, 16, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {5, 5, pool::compression_dxt5, GL_RGBA8, 64, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {6, 2, pool::compression_dxt1, GL_RGBA8, 16, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
        {4, 4, pool::compression_raw, GL_BGR, 48, GL_RGB},
        {4, 4, pool::compression_raw, GL_RGB, 48, GL_RGB},
        {3, 5, pool::compression_raw, GL_RGBA8, 60, GL_RGBA},
        {3, 5, pool::compression_raw, GL_BGRA, 60, GL_RGBA},
        {4, 4, pool::compression_raw, GL_RGBA32F, 0, GL_RGBA},
    };
    // The fixed textures: 1x1 RGB, three 1x1 RGBA and the 2x2 chessboard.
    const long fixed = 3 + 4 + 4 + 4 + 16;
    EXPECT_EQ(pool::texmemory, fixed);
    long total = fixed;
    std::vector<GLuint> made;
    for (const memory_row& r : rows) {
        const GLuint t = pool::giveTexture(r.w, r.h, pool::texlifetime_release, r.compression, r.format);
        made.push_back(t);
        total += r.bytes;
        EXPECT_EQ(pool::createdtextures.at(t)->getMemory(), r.bytes) << r.w << "x" << r.h << " " << r.format;
        EXPECT_EQ(pool::texmemory, total);
        GLint storage = 0;
        // Queries the texture just given, which is still bound; the map lookups in between make no
        // GL calls that would change this.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &storage);
        // GL may report the sized form of an unsized raw request.
        const bool same = storage == r.storage || (r.storage == GL_RGBA && storage == GL_RGBA8) ||
                          (r.storage == GL_RGB && storage == GL_RGB8);
        EXPECT_TRUE(same) << r.format << " stored as " << storage;
    }
    // Free textures are deleted by the purge, textures in use are not.
    for (size_t i = 0; i < 3; ++i)
        pool::release_texture(&made[i]);
    pool::purge_freetextures();
    // The three released textures are the first three rows, with 8, 16 and 64 bytes.
    EXPECT_EQ(pool::texmemory, total - 8 - 16 - 64);
    EXPECT_TRUE(pool::freetextures.empty());
    // Five fixed textures and nine rows less the three purged ones leave 11.
    EXPECT_EQ(pool::createdtextures.size(), 5u + std::size(rows) - 3);
    // Unlike the purge, this drops textures in use and the fixed ones too, so the count returns to
    // 0 and blacktex is no longer a valid name.
    pool::cleartexturepool();
    EXPECT_EQ(pool::texmemory, 0);
    EXPECT_TRUE(pool::createdtextures.empty() && pool::usedtextures.empty());
    EXPECT_EQ(pool::blacktex, 0u);
}

TEST_F(TexturePoolTest, ResizeKeepsOnlyTexturesHeldUntilRelease)
{
    const GLuint pass = pool::giveTexture(16, 16, pool::texlifetime_unlock, pool::compression_raw, GL_RGBA8);
    const GLuint frame = frame_rgba8(16, 16);
    // Released before the resize, so that the free list has an entry to lose. Its variable is 0 by
    // then, and its deletion shows only in the total of 6 below.
    GLuint spare = frame_rgba8(32, 16);
    pool::release_texture(&spare);
    const GLuint held = pool::giveTexture(16, 16, pool::texlifetime_release, pool::compression_raw, GL_RGBA8);
    pool::onResize();
    EXPECT_EQ(pool::createdtextures.count(pass), 0u);
    EXPECT_EQ(pool::createdtextures.count(frame), 0u);
    EXPECT_EQ(pool::createdtextures.size(), 6u); // the five fixed ones and the held one
    ASSERT_EQ(pool::usedtextures.count(held), 1u);
    // The held texture keeps its record and its size, so its holder can go on using the name.
    EXPECT_EQ(pool::getTexSizeCached(GL_TEXTURE_2D, held), wxSize(16, 16));
    // Asks GL itself, since a texture could be missing from the pool's books and still exist.
    EXPECT_FALSE(glIsTexture(pass));

    // The end of a pass only returns the pass's textures.
    const GLuint p2 = pool::giveTexture(8, 8, pool::texlifetime_unlock, pool::compression_raw, GL_RGBA8);
    const GLuint f2 = frame_rgba8(8, 8);
    pool::onUnlock();
    EXPECT_EQ(pool::freetextures.count(p2), 1u);
    EXPECT_EQ(pool::usedtextures.count(f2), 1u);
}

TEST_F(TexturePoolTest, FormatAndSizeQueries)
{
    const GLuint bgra = pool::giveTexture(4, 2, pool::texlifetime_release, pool::compression_raw, GL_BGRA);
    EXPECT_TRUE(pool::hasTextureInternalFormat(bgra, GL_BGRA));
    EXPECT_TRUE(pool::hasTextureInternalFormat(bgra, 0xFF00));
    EXPECT_TRUE(pool::hasTextureInternalFormat(bgra, 0xFF10));
    EXPECT_FALSE(pool::hasTextureInternalFormat(bgra, 0xFF20));
    // The query compares the requested format, not the storage: this texture is stored as RGBA,
    // yet it answers to GL_BGRA and not to GL_RGBA8.
    EXPECT_FALSE(pool::hasTextureInternalFormat(bgra, GL_RGBA8));

    GLuint foreign = 0, rect = 0, bound = 0;
    glGenTextures(1, &foreign);
    glGenTextures(1, &rect);
    glGenTextures(1, &bound);
    glBindTexture(GL_TEXTURE_2D, foreign);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 7, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // GL does hold this texture as GL_RGBA8, but the pool has no record of it, so the answer is
    // false.
    EXPECT_FALSE(pool::hasTextureInternalFormat(foreign, GL_RGBA8));
    // Binds a different texture on each target, so that a size query which failed to restore a
    // binding would show up in the checks below.
    glBindTexture(GL_TEXTURE_RECTANGLE, rect);
    glBindTexture(GL_TEXTURE_2D, bound);
    // Asked of GL every time, and the bindings stay as they were.
    EXPECT_EQ(pool::getTexSizeCached(GL_TEXTURE_2D, foreign), wxSize(7, 3));
    EXPECT_EQ(pool::getTexSizeCached(GL_TEXTURE_2D, foreign), wxSize(7, 3));
    GLint b2d = 0, brect = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &b2d);
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &brect);
    EXPECT_EQ(GLuint(b2d), bound);
    EXPECT_EQ(GLuint(brect), rect);
    EXPECT_EQ(pool::getTexSizeCached(GL_TEXTURE_2D, bgra), wxSize(4, 2));
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDeleteTextures(1, &foreign);
    glDeleteTextures(1, &rect);
    glDeleteTextures(1, &bound);
}

TEST_F(TexturePoolTest, CopyTextureRawCopiesTheRegion)
{
    const int w = 4, h = 4;
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // The factor 7 is odd, so the 64 values stay distinct even where they wrap past 255, and a
    // misplaced byte shows in the comparison.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i * 7 + 1);
    const GLuint src = pool::giveTexture(w, h, pool::texlifetime_release, pool::compression_raw, GL_RGBA8);
    // The upload goes to the bound texture, so it has to come before the next giveTexture(), which
    // binds dst.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const GLuint dst = pool::giveTexture(w, h, pool::texlifetime_release, pool::compression_raw, GL_RGBA8);

    // The source is bound again before the copy, as giveTexture() left dst bound; the copy then
    // leaves dst bound.
    glBindTexture(GL_TEXTURE_2D, src);
    pool::copy_texture(src, dst, wxRect(0, 0, w, h));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), dst);
    EXPECT_EQ(texels(dst, w, h), px);

    // A region starting at (1, 2) of the source becomes the whole destination.
    glBindTexture(GL_TEXTURE_2D, src);
    pool::copy_texture(src, dst, wxRect(1, 2, 2, 2));
    // Picks columns 1 and 2 of rows 2 and 3. The first byte taken is (2 * 4 + 1) * 4 = 36, and 2 *
    // 2 * 4 = 16 bytes result.
    std::vector<uint8_t> expect;
    for (int y = 2; y < 4; ++y)
        for (int x = 1; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                expect.push_back(px[size_t((y * w + x) * 4 + c)]);
    EXPECT_EQ(pool::getTexSizeCached(GL_TEXTURE_2D, dst), wxSize(4, 4)); // the record keeps its size
    glBindTexture(GL_TEXTURE_2D, dst);
    GLint dw = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &dw);
    // GL now has a 2x2 image while the pool still reports 4x4, so the size passed to texels() must
    // be the real one. The width is read first because texels() unbinds the texture.
    EXPECT_EQ(dw, 2);
    EXPECT_EQ(texels(dst, 2, 2), expect);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexturePoolTest, CopyTextureDxtCopiesTheCompressedImage)
{
    // Two DXT1 blocks per row, two rows: 4 blocks of 8 bytes with distinct colours.
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 4; ++b) {
        // The shifts give each block its own colour pair: c0 runs 0xF800, 0x1F00, 0x03E0, 0x007C
        // and c1 runs 0x001F, 0x003E, 0x007C, 0x00F8. Blocks copied to the wrong place would
        // therefore be noticed.
        const uint16_t c0 = uint16_t(0xF800 >> (b * 3)), c1 = uint16_t(0x001F << b);
        // A DXT1 block starts with its two 16-bit colours, low byte first, followed by four bytes
        // of texel indices.
        const uint8_t block[8] = {uint8_t(c0 & 0xFF),
                                  uint8_t(c0 >> 8),
                                  uint8_t(c1 & 0xFF),
                                  uint8_t(c1 >> 8),
                                  0x1B,
                                  0xE4,
                                  0x1B,
                                  0xE4};
        blocks.insert(blocks.end(), block, block + 8);
    }
    const GLuint src = pool::giveTexture(8, 8, pool::texlifetime_release, pool::compression_dxt1, GL_RGBA8);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                              GLsizei(blocks.size()), blocks.data());
    const GLuint dst = pool::giveTexture(8, 8, pool::texlifetime_release, pool::compression_dxt1, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, src);
    pool::copy_texture(src, dst, wxRect(0, 0, 8, 8));
    std::vector<uint8_t> back(blocks.size());
    glBindTexture(GL_TEXTURE_2D, dst);
    glGetCompressedTexImage(GL_TEXTURE_2D, 0, back.data());
    // Compares the compressed bytes themselves, so decoding and compressing again on the way would
    // not pass unnoticed.
    EXPECT_EQ(back, blocks);
    GLint pack = 0, unpack = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
    // A pixel buffer left bound would make GL take the pointers of later uploads and readbacks,
    // such as the one in texels(), as offsets into that buffer.
    EXPECT_EQ(pack, 0);
    EXPECT_EQ(unpack, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexturePoolTest, BlackenClearsToTheClearColourExceptWhileShuttingDown)
{
    const int w = 3, h = 2;
    const std::vector<uint8_t> white(size_t(w) * h * 4, 255);
    GLuint t = pool::giveTexture(w, h, pool::texlifetime_release, pool::compression_raw, GL_RGBA8);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    // The clear uses the current GL clear colour, so it is set here to make the expected bytes
    // known: 0 in all four channels, alpha included.
    glClearColor(0, 0, 0, 0);
    GLint viewport_before[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport_before);

    // The flag is static, so it is put back right after the call; otherwise the second call, and
    // later tests, would also skip the clearing.
    kvl_frameclock::shuttingdown = 1;
    pool::blacken_texture(&t);
    kvl_frameclock::shuttingdown = 0;
    EXPECT_EQ(texels(t, w, h), white);

    pool::blacken_texture(&t);
    EXPECT_EQ(texels(t, w, h), std::vector<uint8_t>(size_t(w) * h * 4, 0));
    // Starts at -1 so that a query which wrote nothing could not pass for the default framebuffer
    // 0.
    GLint fbo = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    EXPECT_EQ(fbo, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TexturePoolTest, PreparedTexturesWaitInTheFreePool)
{
    kvl_singleton_ref<kvl_config> conf;
    // The render size must be in the store before prepare_textures(), which makes its frame
    // textures in that size.
    conf->setLong("/windows/out/", "use_different_rendersize", 1);
    conf->setLong("/windows/out/", "rendersizeX", 64);
    conf->setLong("/windows/out/", "rendersizeY", 48);
    pool::track_count_hook = [] { return 2; };
    pool::prepare_textures({{16, 16, GL_RGBA8, pool::compression_dxt5}});
    // The hook is static and would otherwise stay in force for later tests.
    pool::track_count_hook = nullptr;
    // Two textures of 64x48 for the track count of 2, and the one 16x16 DXT5 texture from the
    // list.
    EXPECT_EQ(pool::freetextures.size(), 3u);
    const size_t made = pool::createdtextures.size();
    // The next frame finds them: no new texture.
    frame_rgba8(64, 48);
    frame_rgba8(64, 48);
    pool::giveTexture(16, 16, pool::texlifetime_frame, pool::compression_dxt5, GL_RGBA8);
    EXPECT_EQ(pool::createdtextures.size(), made);
    // Together with the unchanged total, the empty free list shows that each of the three requests
    // took one prepared texture.
    EXPECT_TRUE(pool::freetextures.empty());
}

} // namespace
