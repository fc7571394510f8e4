// The cache reader and the cache-loader thread on blocks the compressor wrote:
// what a read makes of missing, locked, stale, empty, cut and foreign files in
// both open modes, one load record per bound block, and the loader reading
// ahead of a play position that the main thread moves while it copies frames,
// then stopping cleanly; the same with a real clip playing on a frame clock,
// and clips coming and going while the loader asks them (the answer goes with
// the last one); a bound frame uploaded as a DXT5 texture reads back its
// source's colour.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>

#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_medialoader.h"
#include "show/kvl_clip.h"
#include "show/kvl_clip_prediction_install.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_heapmanager.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;
using gmc = kvl_globalmediacache;

namespace {

class Loader : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvl_compressthread::t_editor_notices n;
        n.editor_exists = [] { return true; };
        kvl_compressthread::install_notices(n);
    }
    void TearDown() override
    {
        kvl_compressthread::uninstall_notices();
        kvl_clip_prediction::substitute(nullptr);
        {
            std::lock_guard<std::recursive_mutex> lock(gmc::smartmedia_critsect);
            for (const wxString& k : keys)
                gmc::p_smartmedia.erase(k);
        }
        for (auto& m : media) {
            kvl_cachedmediaframe::unloadmemfiles(m.get());
            std::lock_guard<std::recursive_mutex> lock(gmc::loadprotocol_critsect);
            gmc::loadprotocol.erase(m.get());
        }
        clips.clear();
        media.clear();
        registry.reset();
        services.restore();
    }

    // A media whose blocks are all on disk (written by the compressor, one
    // pass per block, no thread), with its raw frames dropped again.
    kvl_test::raw_media* make_cached(const std::string& name, uint32_t frames, bool solid = false)
    {
        media.push_back(std::make_unique<kvl_test::raw_media>(8, 8, frames));
        kvl_test::raw_media* m = media.back().get();
        m->solid = solid;
        fs::create_directories(dir.path() / name);
        wxString path = wxString::FromUTF8((dir.path() / name / "seq_0000.png").string());
        EXPECT_TRUE(m->openVerifyInit(&path));
        kvl_compressthread ct;
        for (long f = 0; f < long(frames); f += 50) {
            ct.request_compressing_of_block(m, f);
            ct.pass();
        }
        for (uint32_t f = 0; f < frames; ++f)
            m->getFrame(f)->setData(nullptr, 0, 0);
        kvl_cachedmediaframe::unloadmemfiles(m);
        std::lock_guard<std::recursive_mutex> lock(gmc::loadprotocol_critsect);
        gmc::loadprotocol.erase(m);
        return m;
    }
    static fs::path block_file(kvl_cached_media* m, int64_t n)
    {
        wxFileName f = m->cachepath;
        kvl_framecache::videoCachePath(f, m, long(n));
        return fs::path(f.GetFullPath().utf8_string());
    }
    static std::vector<int> records_of(kvl_cached_media* m)
    {
        std::lock_guard<std::recursive_mutex> lock(gmc::loadprotocol_critsect);
        std::vector<int> starts;
        auto it = gmc::loadprotocol.find(m);
        if (it != gmc::loadprotocol.end())
            for (const tloadproto& r : it->second)
                starts.push_back(r.firstframe);
        return starts;
    }
    void register_media(kvl_cached_media* m, const wxString& key)
    {
        std::lock_guard<std::recursive_mutex> lock(gmc::smartmedia_critsect);
        gmc::p_smartmedia[key] = m;
        keys.push_back(key);
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    // Outlives the frames: their pixels go back to the heap that gave them.
    kvl_singleton_ref<kvl_heapmanager> heap;
    kvl_test::services services;
    std::unique_ptr<kvl_widgetregistry> registry;
    std::vector<std::unique_ptr<kvl_test::raw_media>> media;
    std::vector<std::unique_ptr<kvl_clip>> clips;
    std::vector<wxString> keys;
};

TEST_F(Loader, AReadBindsAcceptedBlocksOnceAndLeavesTheRestAsTheRulesSay)
{
    enum t_fate { kept, gone };
    struct row {
        const char* what;
        std::function<void(kvl_test::raw_media*, const fs::path&)> prepare;
        std::function<void()> undo;
        t_readcache_result result;
        t_fate file;
    };
    const std::string valid_bytes = [&] {
        kvl_test::raw_media* probe = make_cached("probe", 50);
        return kvl_test::file_bytes(block_file(probe, 0));
    }();
    auto write = [](const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    };
    const row rows[] = {
        {"accepted", [](auto*, const fs::path&) {}, [] {}, readcache_bound, kept},
        {"missing", [](auto*, const fs::path& p) { fs::remove(p); }, [] {}, readcache_missing, gone},
        {"being written",
         [](auto*, const fs::path& p) {
             std::lock_guard<std::mutex> lock(kvl_compressthread::lockedfile_mutex);
             kvl_compressthread::writelockedfile = wxString::FromUTF8(p.string());
         },
         [] {
             std::lock_guard<std::mutex> lock(kvl_compressthread::lockedfile_mutex);
             kvl_compressthread::writelockedfile = kvl_compressthread::nowritelockedfile;
         },
         readcache_busy, kept},
        {"being opened by the other reader",
         [](auto*, const fs::path& p) {
             kvl_compressthread::lock_for_reading(wxString::FromUTF8(p.string()));
         },
         [] {
             std::lock_guard<std::mutex> lock(kvl_compressthread::lockedfile_mutex);
             kvl_compressthread::readlockedfiles.clear();
         },
         readcache_busy, kept},
        {"older than the source",
         [](kvl_test::raw_media* m, const fs::path&) { m->set_block_time(0, 4102444800); }, [] {},
         readcache_missing, kept},
        {"empty", [&](auto*, const fs::path& p) { write(p, ""); }, [] {}, readcache_deleted, gone},
        {"cut inside the tenth payload",
         [&](auto*, const fs::path& p) {
             write(p, valid_bytes.substr(0, 365 + (valid_bytes.size() - 365) / 50 * 9 + 10));
         },
         [] {}, readcache_deleted, gone},
        {"foreign magic",
         [&](auto*, const fs::path& p) {
             std::string b = valid_bytes;
             b[0] = 'X';
             write(p, b);
         },
         [] {}, readcache_missing, kept},
    };
    for (bool mapped : {false, true}) {
        conf->setLong("/performance/", "checkbox_optimize_ssd", mapped ? 1 : 0);
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + (mapped ? " (mapped)" : " (read)"));
            kvl_test::raw_media* m = make_cached(std::string("m") + r.what + (mapped ? "1" : "0"), 120);
            const fs::path file = block_file(m, 0);
            r.prepare(m, file);
            EXPECT_EQ(kvl_readcache_result(m, 10), r.result);
            r.undo();
            EXPECT_EQ(fs::exists(file), r.file == kept);
            if (r.result == readcache_bound) {
                EXPECT_TRUE(m->getFrame(49)->holds_cached_data());
                EXPECT_FALSE(m->getFrame(50)->holds_cached_data());
                // Bound already: not read again, no second record.
                EXPECT_EQ(kvl_readcache_result(m, 0), readcache_already);
                EXPECT_EQ(records_of(m), (std::vector<int>{0}));
            } else {
                EXPECT_FALSE(m->getFrame(0)->holds_cached_data());
                EXPECT_TRUE(records_of(m).empty());
            }
        }
    }
}

TEST_F(Loader, ARefusedBlockIsReadAgainOnceTheCompressorRewroteIt)
{
    kvl_test::raw_media* m = make_cached("rewritten", 50);
    const fs::path file = block_file(m, 0);
    std::string bytes = kvl_test::file_bytes(file);
    bytes[0] = 'X';
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(kvl_readcache_result(m, 0), readcache_missing);
    EXPECT_EQ(kvl_readcache_result(m, 0), readcache_missing);
    // The same size, most likely within the same second: still a new file.
    kvl_compressthread ct;
    ct.request_compressing_of_block(m, 0);
    ct.pass();
    EXPECT_EQ(fs::file_size(file), bytes.size());
    for (uint32_t f = 0; f < 50; ++f)
        m->getFrame(f)->setData(nullptr, 0, 0);
    EXPECT_EQ(kvl_readcache_result(m, 0), readcache_bound);
}

TEST_F(Loader, TheGovernorUnloadsWhatTheReaderRecorded)
{
    kvl_test::raw_media* m = make_cached("governed", 120);
    register_media(m, "/governed");
    for (int f : {0, 50, 100})
        ASSERT_EQ(kvl_readcache(m, f), 1);
    EXPECT_EQ(records_of(m), (std::vector<int>{0, 50, 100}));
    const int64_t old_millis = kvl_frameclock::millis.load();
    gmc::reset_memory_governor();
    gmc::memory_seam.memory_in_use = [] { return int64_t(300) * 1048576; }; // over half of 512 MiB
    kvl_frameclock::millis = 1000;
    gmc::checkMem();
    gmc::memory_seam = gmc::t_memory_seam();
    gmc::reset_memory_governor();
    kvl_frameclock::millis = old_millis;
    // No clip plays the media: every block it read is closed again.
    EXPECT_TRUE(records_of(m).empty());
    EXPECT_TRUE(kvl_cachedmediaframe::open_blocks(m).empty());
    for (int f : {0, 49, 119})
        EXPECT_FALSE(m->getFrame(unsigned(f))->holds_cached_data()) << f;
}

TEST_F(Loader, ReadsAheadOfThePlayPositionOncePerBlockAndStopsCleanly)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("clips need the toolkit");
    registry = std::make_unique<kvl_widgetregistry>();
    services.set(kvl_widget::mr, registry.get());
    kvl_test::raw_media* played = make_cached("played", 300);
    kvl_test::raw_media* unused = make_cached("unused", 100);
    register_media(played, "/played");
    register_media(unused, "/unused");
    clips.push_back(std::make_unique<kvl_clip>());
    played->setClipRefcount(1, kvl_wptr<kvl_clip>(clips.back().get()));

    // The clip's prediction: the block of the play position and the next one.
    std::atomic<int> position{0};
    kvl_clip_prediction::substitute([&](kvl_clip&, std::list<int>& blocks, int seconds) {
        EXPECT_EQ(seconds, -1);
        const int p = position.load();
        blocks.push_back(p / 50 * 50);
        blocks.push_back(p / 50 * 50);
        blocks.push_back((p / 50 + 1) * 50 % 300);
        return 1;
    });
    kvl_queueingcacheloader loader;
    loader.Run(gmc::loader_priority);
    std::vector<uint8_t> out(played->compsize);
    for (int p = 0; p < 300; p += 10) {
        position = p;
        kvl_cachedmediaframe* frame = played->getFrame(unsigned(p));
        ASSERT_TRUE(kvl_test::wait_until([&] { return frame->holds_cached_data(); })) << p;
        // The main thread plays the frame while the loader goes on.
        EXPECT_TRUE(frame->copyTo(out.data(), out.size())) << p;
    }
    loader.Delete();
    EXPECT_FALSE(loader.IsRunning());
    EXPECT_EQ(records_of(played), (std::vector<int>{0, 50, 100, 150, 200, 250}));
    EXPECT_TRUE(records_of(unused).empty());
}

// The clips' own answer: a real clip playing on a frame clock the test moves.
TEST_F(Loader, ARealClipIsAskedAheadOfItsPlayPositionWhileTheMainThreadPlays)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("clips need the toolkit");
    registry = std::make_unique<kvl_widgetregistry>();
    services.set(kvl_widget::mr, registry.get());
    kvl_test::raw_media* m = make_cached("clip", 400); // 25 frames a second
    register_media(m, "/clip");
    const double old_ms = kvl_frameclock::millis_double;
    auto set_clock = [](double ms) {
        kvl_frameclock::millis_double = ms;
        kvl_frameclock::millis.store(int64_t(ms));
    };
    set_clock(1000);
    clips.push_back(std::make_unique<kvl_clip>());
    kvl_clip& clip = *clips.back();
    clip.setMedia(m, 1); // at frame 0, looping at normal speed
    ASSERT_TRUE(kvl_clip_prediction::installed());

    kvl_queueingcacheloader loader;
    loader.Run(gmc::loader_priority);
    // Eight seconds ahead of frame 0 reach frame 175: blocks 0 to 150, and no further.
    ASSERT_TRUE(kvl_test::wait_until([&] { return m->getFrame(150)->holds_cached_data(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(records_of(m), (std::vector<int>{0, 50, 100, 150}));

    // The main thread plays on and copies each frame it reaches, which the
    // loader has bound by then or soon after.
    std::vector<uint8_t> out(m->compsize);
    double ms = 1000;
    for (int step = 0; step < 100; ++step) {
        set_clock(ms += 200); // five frames a step
        clip.advance();
        const unsigned f = unsigned(clip.getCurrentframe());
        kvl_cachedmediaframe* frame = m->getFrame(f);
        ASSERT_TRUE(kvl_test::wait_until([&] { return frame->holds_cached_data(); })) << f;
        EXPECT_TRUE(frame->copyTo(out.data(), out.size())) << f;
    }
    loader.Delete();
    EXPECT_FALSE(loader.IsRunning());
    // Looping over all of it read every block once: bound blocks are not read again.
    EXPECT_EQ(records_of(m), (std::vector<int>{0, 50, 100, 150, 200, 250, 300, 350}));
    set_clock(old_ms);
}

// While the loader asks, clips come and go: the answer stays while any clip
// lives, goes with the last one, and no clip is asked after its end.
TEST_F(Loader, TheLastClipTakesTheAnswerWithItAndNoEndedClipIsAsked)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("clips need the toolkit");
    registry = std::make_unique<kvl_widgetregistry>();
    services.set(kvl_widget::mr, registry.get());
    ASSERT_EQ(kvl_clip_prediction_install::holders(), 0u);
    ASSERT_FALSE(kvl_clip_prediction::installed());
    kvl_test::raw_media* m = make_cached("coming and going", 200);
    register_media(m, "/coming and going");

    kvl_queueingcacheloader loader;
    loader.Run(gmc::loader_priority);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        auto first = std::make_unique<kvl_clip>();
        auto second = std::make_unique<kvl_clip>();
        EXPECT_TRUE(kvl_clip_prediction::installed());
        first->setMedia(m, 1);
        second->setMedia(m, 1);
        second->set_position(double(round % 4) / 4.0);
        second->on_set_position();
        if (round == 0) { // the loader did ask the real clips
            ASSERT_TRUE(kvl_test::wait_until([&] { return m->getFrame(0)->holds_cached_data(); }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
        first.reset();
        EXPECT_TRUE(kvl_clip_prediction::installed());
        second.reset();
        EXPECT_FALSE(kvl_clip_prediction::installed());
    }
    loader.Delete();
    std::list<int> blocks;
    kvl_clip_prediction::ask_clips(*m, blocks, -1);
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(m->getClipRefcount(), 0);
}

TEST_F(Loader, ABoundFrameUploadsAsACompressedTextureOfItsSourceColour)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display with GL");
    kvl_test::gl_context gl(32, 32);
    ASSERT_TRUE(gl.ok());
    kvl_test::raw_media* m = make_cached("upload", 60, true);
    for (int f : {7, 55}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(kvl_readcache(m, f), 1);
        kvl_cachedmediaframe* frame = m->getFrame(unsigned(f));
        std::vector<uint8_t> dxt(m->compsize);
        ASSERT_TRUE(frame->copyTo(dxt.data(), dxt.size()));
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GLsizei(m->width),
                               GLsizei(m->height), 0, GLsizei(dxt.size()), dxt.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<uint8_t> rgba(size_t(m->width) * m->height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glDeleteTextures(1, &tex);
        // The source's BGRA bytes, read back as RGBA within DXT's rounding.
        const std::vector<uint8_t> src = m->pixels(f);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            EXPECT_NEAR(rgba[i], src[i + 2], 8) << i;
            EXPECT_NEAR(rgba[i + 1], src[i + 1], 8) << i;
            EXPECT_NEAR(rgba[i + 2], src[i], 8) << i;
            EXPECT_EQ(rgba[i + 3], 255) << i;
        }
    }
}

} // namespace
