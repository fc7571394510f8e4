#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/kvl_globalmediacache.h"
#include "support/kvl_test_support.h"

namespace {

using pool = kvl_globalmediacache;

class TexturePoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        m_cache = std::make_unique<kvl_globalmediacache>();
    }

    void TearDown() override
    {
        if (!m_gl.ok())
            return;
        m_cache.reset();
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    static GLuint frame_rgba8(uint32_t w, uint32_t h)
    {
        return pool::giveTexture(w, h, pool::texlifetime_frame, pool::compression_raw, GL_RGBA8);
    }

    static std::vector<uint8_t> texels(GLuint t, int w, int h)
    {
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        glBindTexture(GL_TEXTURE_2D, t);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }

    kvl_test::temp_home m_home;
    kvl_test::gl_context m_gl{32, 32};
    std::unique_ptr<kvl_globalmediacache> m_cache;
};

TEST_F(TexturePoolTest, FixedTexturesHoldTheirPixels)
{
    EXPECT_EQ(texels(pool::blacktex, 1, 1), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(texels(pool::blacktex_transparent, 1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(texels(pool::chessboard_tex, 2, 2),
              (std::vector<uint8_t>{153, 153, 153, 46, 46, 46, 46, 46, 46, 46, 46, 46, 153, 153, 153, 46}));
    glBindTexture(GL_TEXTURE_2D, pool::chessboard_tex);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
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
    EXPECT_NE(a, b);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); // a BGRA request still gets RGBA storage
    pool::releaseTex(pool::texlifetime_frame);

    // Same storage, other requested format: never shared.
    EXPECT_EQ(pool::giveTexture(16, 8, pool::texlifetime_frame, pool::compression_raw, GL_BGRA), bgra);
    EXPECT_EQ(frame_rgba8(16, 8), std::min(a, b));
    EXPECT_EQ(frame_rgba8(16, 8), std::max(a, b));
    const GLuint c = frame_rgba8(8, 16);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(TexturePoolTest, ReleaseByCase)
{
    const GLuint kept = pool::giveTexture(4, 4, pool::texlifetime_release, pool::compression_raw, GL_RGBA8);

    GLuint none = 0;
    pool::release_texture(&none);
    EXPECT_EQ(none, 0u);

    GLuint foreign = 0;
    glGenTextures(1, &foreign);
    GLuint holder = foreign;
    pool::release_texture(&holder);
    EXPECT_EQ(holder, foreign);
    glDeleteTextures(1, &foreign);

    GLuint black = pool::blacktex;
    pool::release_texture(&black);
    EXPECT_EQ(black, 0u);
    EXPECT_EQ(pool::usedtextures.count(pool::blacktex), 1u);

    // The frame end leaves a lifetime-2 texture alone; releasing it frees it at once.
    pool::releaseTex(pool::texlifetime_frame);
    EXPECT_EQ(pool::usedtextures.count(kept), 1u);
    GLuint mine = kept, again = kept;
    pool::release_texture(&mine);
    EXPECT_EQ(mine, 0u);
    EXPECT_EQ(pool::freetextures.count(kept), 1u);
    pool::release_texture(&again); // already free: only the holder's name changes
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(pool::freetextures.count(kept), 1u);
    EXPECT_EQ(pool::giveTexture(4, 4, pool::texlifetime_frame, pool::compression_raw, GL_RGBA8), kept);
}

TEST_F(TexturePoolTest, CompressedTexturesGetTheirStorage)
{
    const GLuint t = pool::giveTexture(8, 8, pool::texlifetime_frame, pool::compression_dxt5, GL_RGBA8);
    GLint compressed = 0, size = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
    EXPECT_TRUE(compressed);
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
    EXPECT_EQ(pool::createdtextures.at(t)->lifetime, pool::texlifetime_release);
    const GLuint given = t;
    kvl_texturepool::release(&t);
    EXPECT_EQ(t, 0u);
    EXPECT_EQ(pool::freetextures.count(given), 1u);

    m_cache.reset();
    EXPECT_EQ(kvl_texturepool::installed(), nullptr);
    EXPECT_EQ(kvl_texturepool::black(), 0u);
}

} // namespace
