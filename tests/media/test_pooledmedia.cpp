// Pooled media on a real GL context: uploads by frame format read back from
// the texture, what a widget gets when a fetch fails, the shared buffer's
// growth and life (also past its context), the cache-completion step and the
// fences; and numbered PNG files through the compressor, the cache reader and
// the pooled upload, back as DXT textures of their colours.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glx.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "framecache_fixture.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_dialog_compressionsettings.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_medialoader.h"
#include "media/kvl_memcachefile.h"
#include "media/kvl_operator_request.h"
#include "media/kvl_pooledmedia.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_heapmanager.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;
using namespace framecache_fixture;
namespace fc = kvl_framecache;
using cache = kvl_globalmediacache;

namespace {

constexpr uint32_t W = 16, H = 8;

class pooled : public kvl_pooledmedia {
public:
    explicit pooled(mediatype type = mediatype_picturefolder) : m_type(type) {}
    mediatype getType() override { return m_type; }
    bool openVerifyInit(void*) override { return true; }

private:
    mediatype m_type;
};

// An asking widget: only its identity matters here.
class asker : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::button; }
};

class PooledMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_gl.ok())
            KVL_SKIP_OR_FAIL("no GL context on this display");
        m_cache = std::make_unique<kvl_globalmediacache>();
        m_services.set(kvl_widget::mr, m_registry.get());
    }

    void TearDown() override
    {
        kvl_cached_media::reset_clip_hook = nullptr;
        if (!m_gl.ok())
            return;
        kvl_cachedmediaframe::unloadallmemfiles();
        m_cache.reset();
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    // Binds the media's first frames to a block file of that format, as the
    // cache reader does.
    bool bind_block(kvl_cached_media& m, const format_row& f)
    {
        const fs::path p = fs::path(m_dir.path()) / "__0.kvc";
        write_file(p, block_file(f, m.width, m.height, m.framecount, 0));
        auto* file = new kvl_memcachefile(wxString::FromUTF8(p.string()), long(fs::file_size(p)), &m,
                                          kvl_memcachefile::filemode_map);
        const fc::t_blockscan s = file->scan(0);
        if (s.verdict != fc::block_accepted) {
            delete file;
            return false;
        }
        file->takeRecords(s);
        file->initFrames();
        return true;
    }

    static bytes texture_bytes(GLuint tex, bool compressed, size_t n)
    {
        bytes out(n, 0xEE);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (compressed)
            glGetCompressedTexImage(GL_TEXTURE_2D, 0, out.data());
        else
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }

    static GLuint load(kvl_pooledmedia& m, int frame, kvl_widget* widget)
    {
        int io = frame;
        m.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(widget), 0);
        return GLuint(io);
    }

    kvl_test::temp_home m_home;
    kvl_test::temp_dir m_dir;
    kvl_test::gl_context m_gl{32, 32};
    std::unique_ptr<kvl_globalmediacache> m_cache;
    kvl_singleton_ref<kvl_heapmanager> m_heap;
    std::unique_ptr<kvl_widgetregistry> m_registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services m_services;
};

TEST_F(PooledMediaTest, CachedFramesUploadAndReadBack)
{
    for (const format_row& f : formats()) {
        pooled m;
        const bool dxt1 = f.code == frameformat_dxt1;
        ASSERT_TRUE(m.setDimensions(W, H, 3, 40.f, dxt1 ? 0 : 1)) << f.name;
        ASSERT_TRUE(bind_block(m, f)) << f.name;
        for (int i = 0; i < 3; ++i) {
            const GLuint tex = load(m, i, nullptr);
            ASSERT_NE(tex, cache::blacktex) << f.name << " frame " << i;
            const bool compressed = f.expanded != rgba_size;
            EXPECT_EQ(texture_bytes(tex, compressed, f.expanded(W, H)), frame_bytes(i, f.expanded(W, H)))
                << f.name << " frame " << i;
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << f.name;
        cache::releaseTex(kvl_texturepool::texlifetime_frame);
        kvl_cachedmediaframe::unloadallmemfiles();
    }
}

// Blocks of a size that is no multiple of 4 cover the size rounded up, row
// for row: the whole texture takes them, and its compressed image is theirs;
// also for a picture one row high, whose blocks outweigh its pixels.
TEST_F(PooledMediaTest, DxtFramesOfSizesNotAMultipleOfFourKeepTheirRows)
{
    struct size {
        uint32_t w, h;
    };
    for (const auto [w, h] : {size{18, 10}, size{6, 1}})
        for (const format_row& f : formats()) {
            if (f.expanded == rgba_size)
                continue;
            SCOPED_TRACE(testing::Message() << w << " x " << h);
            pooled m;
            ASSERT_TRUE(m.setDimensions(w, h, 2, 40.f, f.code == frameformat_dxt1 ? 0 : 1)) << f.name;
            ASSERT_TRUE(bind_block(m, f)) << f.name;
            const GLuint tex = load(m, 1, nullptr);
            ASSERT_NE(tex, cache::blacktex) << f.name;
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << f.name;
            EXPECT_EQ(texture_bytes(tex, true, f.expanded(w, h)), frame_bytes(1, f.expanded(w, h))) << f.name;
            cache::releaseTex(kvl_texturepool::texlifetime_frame);
            kvl_cachedmediaframe::unloadallmemfiles();
        }
}

TEST_F(PooledMediaTest, RawBgraFrameUploadsAsItsBytes)
{
    pooled m;
    ASSERT_TRUE(m.setDimensions(W, H, 2, 40.f, 1));
    const bytes px = frame_bytes(5, rgba_size(W, H));
    m.getFrame(1)->setData(px.data(), unsigned(px.size()), frameformat_bgra);
    const GLuint tex = load(m, 1, nullptr);
    EXPECT_TRUE(cache::hasTextureInternalFormat(tex, GL_BGRA));
    EXPECT_EQ(texture_bytes(tex, false, px.size()), px);
}

// A failed fetch shows the widget's own copy of its last picture, never a
// texture that went back to the pool; black before it had one.
TEST_F(PooledMediaTest, FailedFetchGivesBlackFirstThenTheWidgetsOwnCopy)
{
    pooled m;
    ASSERT_TRUE(m.setDimensions(W, H, 3, 40.f, 1));
    asker widget;
    kvl_widget* const a = &widget;
    EXPECT_EQ(load(m, 0, a), cache::blacktex);

    const bytes px = frame_bytes(2, rgba_size(W, H));
    m.getFrame(1)->setData(px.data(), unsigned(px.size()), frameformat_bgra);
    const GLuint shown = load(m, 1, a);
    ASSERT_NE(shown, cache::blacktex);
    EXPECT_EQ(m.accesspatterns[a].lasttexture, shown);
    cache::releaseTex(kvl_texturepool::texlifetime_frame);

    // Another holder takes a texture of that description and fills it with
    // its own picture.
    const GLuint other = cache::giveTexture(W, H, kvl_texturepool::texlifetime_frame,
                                            kvl_texturepool::compression_raw, GL_BGRA);
    const bytes grey(rgba_size(W, H), 0x40);
    glBindTexture(GL_TEXTURE_2D, other);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_BGRA, GL_UNSIGNED_BYTE, grey.data());

    const GLuint fallback = load(m, 2, a);
    EXPECT_NE(fallback, other);
    EXPECT_EQ(texture_bytes(fallback, false, px.size()), px);
    EXPECT_EQ(load(m, 2, nullptr), cache::blacktex) << "another widget has no picture yet";
}

// The widget keeps the texture of its last upload as its own picture; the one
// it kept before goes back to the pool at the end of the frame of the next
// upload, not earlier, so every name handed out in a frame holds its picture
// until the frame's end; and uploads frame after frame make no textures.
TEST_F(PooledMediaTest, TheKeptPictureGoesBackAtTheEndOfTheFrameOfTheNextUpload)
{
    pooled m;
    ASSERT_TRUE(m.setDimensions(W, H, 2, 40.f, 1));
    std::vector<bytes> px;
    for (unsigned f = 0; f < 2; ++f) {
        px.push_back(frame_bytes(int(f) + 4, rgba_size(W, H)));
        m.getFrame(f)->setData(px[f].data(), unsigned(px[f].size()), frameformat_bgra);
    }
    const auto in_use = [](GLuint name) { return cache::usedtextures.count(name) != 0; };
    const auto take_one = [] {
        return cache::giveTexture(W, H, kvl_texturepool::texlifetime_frame, kvl_texturepool::compression_raw,
                                  GL_BGRA);
    };
    asker widget;
    const GLuint first = load(m, 0, &widget);
    cache::releaseTex(kvl_texturepool::texlifetime_frame);
    EXPECT_TRUE(in_use(first)) << "kept past the frame's end";

    const GLuint second = load(m, 1, &widget);
    ASSERT_NE(second, first);
    EXPECT_EQ(m.accesspatterns[&widget].owncopy, second);
    EXPECT_NE(take_one(), first) << "the picture handed out before is not given again in this frame";
    EXPECT_EQ(texture_bytes(first, false, px[0].size()), px[0]);
    cache::releaseTex(kvl_texturepool::texlifetime_frame);
    EXPECT_FALSE(in_use(first)) << "back at the end of the frame";
    EXPECT_TRUE(in_use(second));

    const size_t made = cache::createdtextures.size();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(texture_bytes(load(m, i % 2, &widget), false, px[0].size()), px[size_t(i % 2)]) << i;
        cache::releaseTex(kvl_texturepool::texlifetime_frame);
    }
    EXPECT_EQ(cache::createdtextures.size(), made);
}

// The widget's own copy holds exactly the picture uploaded, compressed or not.
TEST_F(PooledMediaTest, TheOwnCopyOfACachedFrameIsItsExactPicture)
{
    for (const format_row& f : formats()) {
        pooled m;
        ASSERT_TRUE(m.setDimensions(W, H, 2, 40.f, f.code == frameformat_dxt1 ? 0 : 1)) << f.name;
        ASSERT_TRUE(bind_block(m, f)) << f.name;
        asker widget;
        ASSERT_NE(load(m, 1, &widget), cache::blacktex) << f.name;
        cache::releaseTex(kvl_texturepool::texlifetime_frame);
        kvl_cachedmediaframe::unloadallmemfiles(); // the block is unloaded: nothing to upload
        const GLuint fallback = load(m, 1, &widget);
        EXPECT_EQ(fallback, m.accesspatterns[&widget].owncopy) << f.name;
        const bool compressed = f.expanded != rgba_size;
        EXPECT_EQ(texture_bytes(fallback, compressed, f.expanded(W, H)), frame_bytes(1, f.expanded(W, H)))
            << f.name;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << f.name;
    }
}

TEST_F(PooledMediaTest, SharedBufferGrowsOnlyAndGoesWithTheLastMedia)
{
    struct row {
        uint32_t w1, h1, w2, h2;
        uint64_t after_first, after_second;
    };
    const row rows[] = {
        {3840, 2160, 1920, 1080, 33177600, 33177600},
        {1920, 1080, 3840, 2160, 8294400, 33177600},
    };
    for (const row& r : rows) {
        {
            pooled first, second;
            ASSERT_TRUE(first.setDimensions(r.w1, r.h1, 1, 40.f, 1));
            EXPECT_EQ(kvl_pbo_memorypool::pbo_memory_size, r.after_first);
            ASSERT_TRUE(second.setDimensions(r.w2, r.h2, 1, 40.f, 1));
            EXPECT_EQ(kvl_pbo_memorypool::pbo_memory_size, r.after_second);
            GLint64 size = 0;
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, kvl_pbo_memorypool::pbo);
            glGetBufferParameteri64v(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            EXPECT_EQ(uint64_t(size), r.after_second);
            EXPECT_EQ(kvl_pbo_memorypool::refcount, 2);
        }
        EXPECT_EQ(kvl_pbo_memorypool::refcount, 0);
        EXPECT_EQ(kvl_pbo_memorypool::pbo, 0u);
        EXPECT_TRUE(kvl_pbo_memorypool::sync_set.empty());
    }
}

// At shut-down the window's context can go before the last media: nothing of
// the old buffer is kept, and a media made under a context again gets a new
// buffer that uploads.
TEST_F(PooledMediaTest, TheLastMediaGoneAfterItsContextLeavesNoStaleBuffer)
{
    {
        pooled m;
        ASSERT_TRUE(m.setDimensions(W, H, 1, 40.f, 1));
        const bytes px = frame_bytes(0, rgba_size(W, H));
        m.getFrame(0)->setData(px.data(), unsigned(px.size()), frameformat_bgra);
        load(m, 0, nullptr); // leaves a fence
        cache::releaseTex(kvl_texturepool::texlifetime_frame);
        ASSERT_FALSE(kvl_pbo_memorypool::sync_set.empty());
        ASSERT_TRUE(glXMakeCurrent(glXGetCurrentDisplay(), None, nullptr));
    }
    EXPECT_EQ(kvl_pbo_memorypool::pbo, 0u);
    EXPECT_EQ(kvl_pbo_memorypool::pbo_memory_size, 0u);
    EXPECT_TRUE(kvl_pbo_memorypool::sync_set.empty());

    m_gl.make_current();
    pooled again;
    ASSERT_TRUE(again.setDimensions(W, H, 1, 40.f, 1));
    ASSERT_NE(kvl_pbo_memorypool::pbo, 0u);
    const bytes px = frame_bytes(3, rgba_size(W, H));
    again.getFrame(0)->setData(px.data(), unsigned(px.size()), frameformat_bgra);
    EXPECT_EQ(texture_bytes(load(again, 0, nullptr), false, px.size()), px);
}

TEST_F(PooledMediaTest, CacheCompletionDropsRawFramesOnceAndOnlyForPictureFolders)
{
    struct row {
        mediatype type;
        bool drops;
    };
    for (const row& r : {row{mediatype_picturefolder, true}, row{mediatype_live, false}}) {
        pooled m(r.type);
        ASSERT_TRUE(m.setDimensions(W, H, 2, 40.f, 1));
        const bytes px = frame_bytes(1, rgba_size(W, H));
        m.getFrame(0)->setData(px.data(), unsigned(px.size()), frameformat_bgra);
        m.setCachecomplete(1);
        EXPECT_EQ(m.cachecomplete, 1);
        EXPECT_EQ(m.getFrame(0)->getFormat(), r.drops ? frameformat_none : frameformat_bgra) << r.type;
        // Already complete: a frame loaded since stays.
        m.getFrame(1)->setData(px.data(), unsigned(px.size()), frameformat_bgra);
        m.setCachecomplete(1);
        EXPECT_EQ(m.getFrame(1)->getFormat(), frameformat_bgra) << r.type;
        m.setCachecomplete(0);
        EXPECT_EQ(m.cachecomplete, 0);
        m.on_frame_end_globalmediacache();
    }
}

// Completion comes from the compressor thread; the clips it resets are the
// main thread's and are reset at its end of frame, once.
TEST_F(PooledMediaTest, CompletionResetsClipsOnTheMainThreadAtFrameEnd)
{
    std::vector<kvl_clip*> reset;
    kvl_cached_media::reset_clip_hook = [&](kvl_clip& c) { reset.push_back(&c); };
    pooled m;
    ASSERT_TRUE(m.setDimensions(W, H, 2, 40.f, 1));
    kvl_clip clip;
    auto gone = std::make_unique<kvl_clip>();
    m.addToResetList(1, kvl_wptr<kvl_clip>(&clip));
    m.addToResetList(1, kvl_wptr<kvl_clip>(gone.get()));
    gone.reset();

    std::thread compressor([&] { m.setCachecomplete(1); });
    compressor.join();
    EXPECT_TRUE(reset.empty()) << "nothing reset on the compressor thread";
    m.on_frame_end_globalmediacache();
    EXPECT_EQ(reset, (std::vector<kvl_clip*>{&clip}));

    m.setCachecomplete(1);
    m.on_frame_end_globalmediacache();
    EXPECT_EQ(reset.size(), 1u) << "a media already complete resets nothing";
}

TEST_F(PooledMediaTest, FencesStayBoundedOverManyUploads)
{
    pooled m;
    ASSERT_TRUE(m.setDimensions(W, H, 1, 40.f, 1));
    const bytes px = frame_bytes(0, rgba_size(W, H));
    m.getFrame(0)->setData(px.data(), unsigned(px.size()), frameformat_bgra);
    for (int i = 0; i < 500; ++i) {
        load(m, 0, nullptr);
        glFinish();
        cache::releaseTex(kvl_texturepool::texlifetime_frame);
    }
    EXPECT_EQ(kvl_pbo_memorypool::sync_set.size(), 1u)
        << "every signalled fence is deleted at the next upload";
}

// The whole way of a picture folder's frames: numbered PNG files made here are
// opened at the console, the compression manager asks the operator and queues
// the missing blocks, the compressor writes them, the cache reader binds them
// (read or mapped), and the pooled upload gives DXT5 textures of the files'
// colours.
TEST_F(PooledMediaTest, NumberedPngFilesComeBackFromTheCacheAsDxtTexturesOfTheirColours)
{
    constexpr uint32_t frames = 60, w = 16, h = 8;
    // BGRA, as FreeImage keeps 32-bit pixels here.
    const auto colour = [](int f) {
        return std::array<uint8_t, 4>{uint8_t(40 + 3 * f), 90, uint8_t(230 - 2 * f), 255};
    };
    kvl_singleton_ref<kvl_config> conf;
    for (bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "read");
        conf->setLong("/performance/", "checkbox_optimize_ssd", mapped ? 1 : 0);
        const fs::path folder = fs::path(m_dir.path()) / (mapped ? "mapped" : "read");
        fs::create_directories(folder);
        for (int f = 0; f < int(frames); ++f) {
            FIBITMAP* b = FreeImage_Allocate(int(w), int(h), 32);
            ASSERT_NE(b, nullptr);
            const std::array<uint8_t, 4> c = colour(f);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    std::memcpy(FreeImage_GetScanLine(b, int(y)) + x * 4, c.data(), 4);
            const fs::path file = folder / kvl_test::raw_media::png_name(f).utf8_string();
            ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, file.string().c_str(), 0));
            FreeImage_Unload(b);
        }
        kvl_test::raw_media m(w, h, frames);
        m.from_png_files = true;
        m.checks_cache_on_open = true;
        wxString path = wxString::FromUTF8((folder / "img_0000.png").string());
        {
            // The compressor takes blocks only while an editor is there to hear of them.
            kvl_compressthread::t_editor_notices editor;
            editor.editor_exists = [] { return true; };
            kvl_compressthread::install_notices(editor);
            kvl_compressthread ct;
            // The media cache's compressor, as the open reaches it, and the
            // operator choosing "Very Fast".
            kvl_compressthread* const saved = cache::p_CT;
            cache::p_CT = &ct;
            int asked = 0;
            kvl_dialog_compressionsettings::set_runner([&](kvl_dialog_compressionsettings& d) {
                ++asked;
                d.slider_quality->SetValue(0);
                return int(wxID_OK);
            });
            {
                kvl_operator_request console;
                EXPECT_TRUE(m.openVerifyInit(&path));
            }
            cache::p_CT = saved;
            kvl_dialog_compressionsettings::set_runner({});
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(ct.size_of_compressing_schedule(), 1) << "the open queued its blocks";
            ct.pass();
            ct.pass();
            kvl_compressthread::uninstall_notices();
        }
        ASSERT_EQ(m.cachecomplete, 1);
        m.on_frame_end_globalmediacache();
        kvl_cachedmediaframe::unloadmemfiles(&m);
        {
            std::lock_guard<std::recursive_mutex> lock(cache::loadprotocol_critsect);
            cache::loadprotocol.erase(&m);
        }
        asker widget;
        for (int f : {0, 1, 49, 50, 59}) {
            SCOPED_TRACE(f);
            EXPECT_NE(m.getFrame(unsigned(f))->getFormat(), frameformat_bgra) << "raw frames dropped";
            ASSERT_EQ(kvl_readcache(&m, f), 1);
            ASSERT_TRUE(m.getFrame(unsigned(f))->holds_cached_data());
            const GLuint tex = load(m, f, &widget);
            ASSERT_NE(tex, cache::blacktex);
            EXPECT_TRUE(cache::hasTextureInternalFormat(tex, frameformat_dxt5));
            const bytes got = texture_bytes(tex, false, rgba_size(w, h));
            const std::array<uint8_t, 4> c = colour(f);
            for (size_t i = 0; i < got.size(); i += 4)
                for (size_t k = 0; k < 4; ++k)
                    ASSERT_NEAR(got[i + k], c[k], 8) << "byte " << i + k;
            cache::releaseTex(kvl_texturepool::texlifetime_frame);
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        kvl_cachedmediaframe::unloadmemfiles(&m);
        std::lock_guard<std::recursive_mutex> lock(cache::loadprotocol_critsect);
        cache::loadprotocol.erase(&m);
    }
}

} // namespace
