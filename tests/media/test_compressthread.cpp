// The compressor thread on a raw-frame test media: blocks written and read
// back byte for byte (also from numbered PNG files, and from a sequence opened
// at the console through its cache check, as DXT5), the schedule's counting, suspension, blocks already on
// disk, failures that fail one block while the thread goes on, removal of a
// media in work, shut-down in the middle of a block and the status replies;
// then the media cache deleting a media in work and joining both threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <oscpack/osc/OscReceivedElements.h>
#include <squish.h>

#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_dialog_compressionsettings.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_medialoader.h"
#include "media/kvl_mtcompress.h"
#include "media/kvl_operator_request.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_rawmedia.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_heapmanager.h"
#include "widgets/kvl_oscreply.h"

namespace fs = std::filesystem;

namespace {

// Keeps every finished reply.
class capture_sink : public kvl_oscreply_sink {
public:
    bool available() const override { return true; }
    void send(const osc::OutboundPacketStream& p) override
    {
        // The bytes are copied out, since the stream keeps its own buffer and the packets are read
        // long after this call.
        packets.emplace_back(p.Data(), p.Data() + p.Size());
    }
    std::vector<std::vector<char>> packets;
};

// Drives the real thread and follows it through its notices: each one is stored with the media and
// both counts, and the tests wait on them with last_compressed. Media, folders and captured log
// belong to the fixture.
class Compressor : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvl_compressthread::t_editor_notices n;
        n.editor_exists = [] { return true; };
        n.frame_compressed = [this](kvl_cached_media* m, int requested, int compressed) {
            // Runs on the compressor thread while the main thread reads the same list in
            // last_compressed, so both take noticemutex.
            std::lock_guard<std::mutex> lock(noticemutex);
            notices.push_back({m, requested, compressed});
        };
        // Installed before any test starts the thread, so no notice is missed. TearDown removes
        // them only after the thread is joined, because the callback points into this fixture.
        kvl_compressthread::install_notices(n);
        scope = std::make_unique<kvl_test::log_capture::scope>(log);
    }
    void TearDown() override
    {
        ct.reset(); // joined before the media go
        kvl_compressthread::uninstall_notices();
        kvl_compressthread::send_pending_status(); // nothing left for the next test
        for (auto& m : media) {
            kvl_cachedmediaframe::unloadmemfiles(m.get());
            // loadprotocol is keyed by media pointer and outlives the test, so each entry is taken
            // out, under its lock, before the media is destroyed.
            std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::loadprotocol_critsect);
            kvl_globalmediacache::loadprotocol.erase(m.get());
        }
        media.clear();
        scope.reset();
    }

    kvl_test::raw_media* make(const std::string& name, uint32_t frames, bool lossless = false, uint32_t w = 8,
                              uint32_t h = 8)
    {
        media.push_back(std::make_unique<kvl_test::raw_media>(w, h, frames, 40.f, lossless));
        fs::create_directories(dir.path() / name);
        wxString path = wxString::FromUTF8((dir.path() / name / "img_0000.png").string());
        EXPECT_TRUE(media.back()->openVerifyInit(&path));
        return media.back().get();
    }
    // n is a block's first frame, such as 0 or 50. The cache path is copied because videoCachePath
    // rewrites its argument in place.
    static fs::path block_file(kvl_cached_media* m, int64_t n)
    {
        wxFileName f = m->cachepath;
        kvl_framecache::videoCachePath(f, m, long(n));
        return fs::path(f.GetFullPath().utf8_string());
    }
    static std::vector<std::string> files_in_cache(kvl_cached_media* m)
    {
        return kvl_test::folder_names(fs::path(m->cachepath.GetPath().utf8_string()));
    }
    // The latest count noted for this media, or 0 before its first notice. Counts are per media,
    // so a wait on one is not disturbed by another's progress.
    int last_compressed(kvl_cached_media* m)
    {
        std::lock_guard<std::mutex> lock(noticemutex);
        int c = 0;
        for (const auto& n : notices)
            if (n.media == m)
                c = n.compressed;
        return c;
    }
    // Separate from the set-up so that a test can fill, suspend or inspect the schedule before the
    // thread takes anything from it.
    void start() { ct->Run(kvl_globalmediacache::compressor_priority); }
    // Numbered PNG files of one colour each (BGRA, as FreeImage keeps 32-bit
    // pixels here) in the folder `name`.
    void write_pngs(const std::string& name, uint32_t frames, uint32_t w, uint32_t h,
                    const std::function<std::array<uint8_t, 4>(int)>& colour)
    {
        fs::create_directories(dir.path() / name);
        for (int f = 0; f < int(frames); ++f) {
            FIBITMAP* b = FreeImage_Allocate(int(w), int(h), 32);
            // ASSERT leaves just this helper, not the calling test; the test then fails but still
            // runs on.
            ASSERT_NE(b, nullptr);
            const std::array<uint8_t, 4> c = colour(f);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    std::memcpy(FreeImage_GetScanLine(b, int(y)) + x * 4, c.data(), 4);
            const fs::path file = dir.path() / name / kvl_test::raw_media::png_name(f).utf8_string();
            ASSERT_TRUE(FreeImage_Save(FIF_PNG, b, file.string().c_str(), 0));
            FreeImage_Unload(b);
        }
    }
    size_t errors_with(const wxString& text) const
    {
        // wxWidgets holds back messages logged on other threads until the main thread flushes
        // them, so without this the count could come out too low.
        wxLog::FlushActive(); // records of the compressor thread
        size_t n = 0;
        for (const wxString& e : log.errors())
            n += e.Contains(text) ? 1 : 0;
        return n;
    }

    struct notice {
        kvl_cached_media* media;
        int requested, compressed;
    };
    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    // Outlives the frames: their pixels go back to the heap that gave them.
    kvl_singleton_ref<kvl_heapmanager> heap;
    std::vector<std::unique_ptr<kvl_test::raw_media>> media;
    // Created here but not yet running. noticemutex and notices stand below it and would be
    // destroyed first, which is why TearDown resets ct itself: the thread is joined while they
    // still exist.
    std::unique_ptr<kvl_compressthread> ct = std::make_unique<kvl_compressthread>();
    std::mutex noticemutex;
    std::vector<notice> notices;
    kvl_test::log_capture log;
    std::unique_ptr<kvl_test::log_capture::scope> scope;
};

TEST_F(Compressor, CountsEachRequestedBlockOnceWithinTheMedia)
{
    kvl_test::raw_media* m = make("count", 120);
    struct row {
        long frame;
        int requested;
        std::vector<int64_t> blocks;
    };
    // The thread is not started, so requests pile up from row to row. Frames 0, 10 and 49 all fall
    // in block 0 and count its 50 frames once. Frame 110 adds block 100 with 20 frames, making 70,
    // and frame 60 adds block 50, making 120.
    const row rows[] = {
        {0, 50, {0}},
        {10, 50, {0}},
        {49, 50, {0}},
        {110, 70, {0, 100}}, // the last block counts its 20 frames
        {130, 70, {0, 100}}, // wrapped to frame 10
        {-1, 70, {0, 100}},  // wrapped to frame 119
        {60, 120, {0, 50, 100}},
    };
    for (const row& r : rows) {
        ct->request_compressing_of_block(m, r.frame);
        const t_cacheschedule s = ct->schedule_copy();
        ASSERT_EQ(s.count(m), 1u);
        EXPECT_EQ(s.at(m).requested, r.requested) << r.frame;
        EXPECT_EQ(std::vector<int64_t>(s.at(m).blocks.begin(), s.at(m).blocks.end()), r.blocks) << r.frame;
    }
    // Media that are not cached kinds never enter the schedule.
    kvl_test::raw_media movie(8, 8, 10, 40.f, false, mediatype_ffmpeg);
    ct->request_compressing_of_block(&movie, 0);
    EXPECT_EQ(ct->schedule_copy().count(&movie), 0u);
}

TEST_F(Compressor, WritesEveryBlockWholeAndTheReaderBindsTheSameBytes)
{
    // Both passes use the same thread: the first starts it, the second adds its requests while it
    // is already running.
    for (bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "DXT5");
        kvl_test::raw_media* m = make(lossless ? "lossless" : "dxt", 120, lossless);
        for (long f : {0L, 50L, 100L})
            ct->request_compressing_of_block(m, f);
        if (!ct->IsRunning())
            start();
        // 120 is the sum over the three blocks, 50 + 50 + 20.
        ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(m) == 120; }));
        // The last frame's notice comes just before the cache is marked complete.
        EXPECT_TRUE(kvl_test::wait_until([&] { return m->cachecomplete.load() == 1; }));
        // The names come in text order, which puts __100 before __50.
        EXPECT_EQ(files_in_cache(m), (std::vector<std::string>{"__0.kvc", "__100.kvc", "__50.kvc"}));

        const size_t rgba = size_t(m->width) * m->height * 4;
        // The ends of the first block, the start of the second and the very last frame, which lies
        // in the short block of 20.
        for (int f : {0, 49, 50, 119}) {
            ASSERT_EQ(kvl_readcache(m, f), 1);
            kvl_cachedmediaframe* frame = m->getFrame(unsigned(f));
            ASSERT_TRUE(frame->holds_cached_data());
            std::vector<uint8_t> px = m->pixels(f);
            // Copied before the flip below, so the lossless pass compares with the pixels exactly
            // as the media delivers them.
            std::vector<uint8_t> expected = px;
            if (!lossless) {
                // The expected DXT5 bytes are made the way the block's were: swap the channel
                // order in place, then compress. Leaving out the swap would give other bytes.
                mt_flip_it_bgra(px.data(), px.size());
                expected.assign(m->compsize, 0);
                mt_compress_dxt5_fastdxtc(px.data(), expected.data(), int(m->width), int(m->height));
            }
            std::vector<uint8_t> got(lossless ? rgba : size_t(m->compsize), 0);
            ASSERT_TRUE(frame->copyTo(got.data(), got.size()));
            EXPECT_EQ(got, expected) << "frame " << f;
        }
    }
}

// A picture folder of numbered PNG files made here: one colour per file.
TEST_F(Compressor, NumberedPngFilesBecomeBlocksThatReadBackTheirColours)
{
    constexpr uint32_t frames = 60, w = 8, h = 8;
    // Two channels change with the frame, one falling and one rising, so a frame in the wrong
    // place or a swapped channel shows. Up to frame 59 they stay within a byte: 200 - 59 = 141 and
    // 3 * 59 = 177.
    const auto colour = [](int f) {
        return std::array<uint8_t, 4>{uint8_t(200 - f), 100, uint8_t(3 * f), 255};
    };
    write_pngs("pngs", frames, w, h, colour);
    kvl_test::raw_media* m = make("pngs", frames, true, w, h);
    // Set before the blocks are requested, so the thread takes the frames from the files written
    // above.
    m->from_png_files = true;
    ct->request_compressing_of_block(m, 0);
    ct->request_compressing_of_block(m, 50);
    start();
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(m) == int(frames); }));
    EXPECT_EQ(files_in_cache(m), (std::vector<std::string>{"__0.kvc", "__50.kvc"}));
    for (int f : {0, 1, 49, 50, 59}) {
        ASSERT_EQ(kvl_readcache(m, f), 1) << f;
        std::vector<uint8_t> got(size_t(w) * h * 4, 0);
        ASSERT_TRUE(m->getFrame(unsigned(f))->copyTo(got.data(), got.size())) << f;
        const std::array<uint8_t, 4> c = colour(f);
        // Lossless blocks keep the files' channel order, so each group of four bytes must equal
        // the colour exactly.
        for (size_t i = 0; i < got.size(); i += 4)
            ASSERT_TRUE(std::equal(c.begin(), c.end(), got.begin() + long(i)))
                << "frame " << f << " byte " << i;
    }
}

// The picture folder's way in: numbered PNG files opened at the console are
// checked, the operator is asked once ("Very Fast", 60 frames per second), the
// running compressor writes the blocks as DXT5 that decode to the files'
// colours, and a second open of the same files finds the cache complete
// without asking or queueing.
TEST_F(Compressor, ASequenceOpenedAtTheConsoleIsCompressedOnceAndThenFoundComplete)
{
    if (!kvl_test::have_gui())
        KVL_SKIP_OR_FAIL("needs a display for the compression dialog");
    constexpr uint32_t frames = 60, w = 8, h = 8;
    // At frame 59 the values are 236 and 14, still within a byte.
    const auto colour = [](int f) {
        return std::array<uint8_t, 4>{uint8_t(4 * f), 60, uint8_t(250 - 4 * f), 255};
    };
    write_pngs("seq", frames, w, h, colour);
    // Stored as lossless beforehand, so finding 0 after the open proves that the operator's choice
    // replaced it.
    conf->setLong("/compression/", "quality", kvl_dialog_compressionsettings::quality_lossless);
    int asked = 0;
    kvl_dialog_compressionsettings::set_runner([&](kvl_dialog_compressionsettings& d) {
        ++asked;
        d.slider_quality->SetValue(0);
        d.radiobox_fps->SetSelection(3);
        return int(wxID_OK);
    });
    // The media cache's compressor, as the open reaches it.
    struct published {
        // The member is initialised before the constructor's body runs, so it holds the pointer
        // from before the exchange. The destructor puts it back even when an ASSERT leaves the
        // test early, and also clears the runner, which refers to the local count asked.
        kvl_compressthread* const saved = kvl_globalmediacache::p_CT;
        explicit published(kvl_compressthread* ct) { kvl_globalmediacache::p_CT = ct; }
        ~published()
        {
            kvl_globalmediacache::p_CT = saved;
            kvl_dialog_compressionsettings::set_runner({});
        }
        published(const published&) = delete;
        published& operator=(const published&) = delete;
    } as_the_cache_has_it(ct.get());
    // Each call makes a new media object for the same files. Both flags are set before the open,
    // because the open itself runs the cache check, and the console request ends with the call.
    const auto open_at_console = [&] {
        media.push_back(std::make_unique<kvl_test::raw_media>(w, h, frames));
        kvl_test::raw_media* m = media.back().get();
        m->from_png_files = true;
        m->checks_cache_on_open = true;
        wxString path = wxString::FromUTF8((dir.path() / "seq" / "img_0000.png").string());
        kvl_operator_request console;
        EXPECT_TRUE(m->openVerifyInit(&path));
        return m;
    };

    kvl_test::raw_media* first = open_at_console();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(conf->getLong("/compression/", "quality", -1), 0);
    EXPECT_EQ(conf->getLong("/compression/", "framespersecond", -1), 3);
    EXPECT_FALSE(first->isLossless());
    start();
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(first) == int(frames); }));
    EXPECT_EQ(files_in_cache(first), (std::vector<std::string>{"__0.kvc", "__50.kvc"}));
    ASSERT_TRUE(kvl_test::wait_until([&] { return first->cachecomplete.load() == 1; }));
    for (int f : {0, 30, 59}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(kvl_readcache(first, f), 1);
        kvl_cachedmediaframe* frame = first->getFrame(unsigned(f));
        const int32_t format = frame->getFormat();
        // Either DXT5 layout will do: copyTo gives plain blocks that squish can decode.
        EXPECT_TRUE(format == frameformat_dxt5 || format == frameformat_dxt5_sliced) << format;
        std::vector<uint8_t> blocks(size_t(w) * h); // DXT5: one byte a pixel
        ASSERT_TRUE(frame->copyTo(blocks.data(), blocks.size()));
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        squish::DecompressImage(rgba.data(), int(w), int(h), blocks.data(), squish::kDxt5);
        const std::array<uint8_t, 4> c = colour(f);
        // The files' colours are BGRA and squish gives RGBA, so the first and third channels
        // change places: frame 30 is written as 120, 60, 130 and expected as 130, 60, 120. The
        // tolerance of 8 below allows for the loss in DXT5.
        const std::array<int, 4> want{c[2], c[1], c[0], c[3]};
        for (size_t i = 0; i < rgba.size(); i += 4)
            for (size_t k = 0; k < 4; ++k)
                ASSERT_NEAR(int(rgba[i + k]), want[k], 8) << "pixel " << i / 4 << " channel " << k;
    }

    // A second object knows nothing of the first, so what it finds comes from the files on disk.
    // The count of questions stays at 1.
    kvl_test::raw_media* again = open_at_console();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(again->cachecomplete.load(), 1);
    EXPECT_EQ(ct->schedule_copy().count(again), 0u);
}

TEST_F(Compressor, SuspendedMediaWaitWithTheirBlocksWhileOthersAreWritten)
{
    kvl_test::raw_media* a = make("a", 60);
    kvl_test::raw_media* b = make("b", 60);
    ct->request_compressing_of_block(a, 0);
    ct->request_compressing_of_block(a, 50);
    ct->request_compressing_of_block(b, 0);
    // Suspended before the thread starts, so no block of this media can already be in work.
    ct->suspend_compression(a);
    // The two blocks of the suspended media do not count towards the size.
    EXPECT_EQ(ct->size_of_compressing_schedule(), 1);
    start();
    // Only block 0 of b was requested, so its count ends at 50 although the media has 60 frames.
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(b) == 50; }));
    // An empty journal shows that not a single frame was loaded while suspended, which is more
    // than having no file.
    EXPECT_TRUE(a->journal().empty());
    EXPECT_TRUE(files_in_cache(a).empty());
    const t_cacheschedule s = ct->schedule_copy();
    ASSERT_EQ(s.count(a), 1u);
    EXPECT_EQ(s.at(a).blocks.size(), 2u);

    ct->suspend_compression(a); // resumes
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(a) == 60; }));
    EXPECT_EQ(files_in_cache(a), (std::vector<std::string>{"__0.kvc", "__50.kvc"}));
}

TEST_F(Compressor, ABlockAlreadyOnDiskIsBoundNotRewritten)
{
    kvl_test::raw_media* first = make("same", 50);
    ct->request_compressing_of_block(first, 0);
    start();
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(first) == 50; }));
    const fs::path file = block_file(first, 0);
    // Inode and time are kept to tell a reused file from a rewritten one: a replaced file would
    // have another inode, one written in place another time.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    // A second object of the same source: its block is on disk already.
    media.push_back(std::make_unique<kvl_test::raw_media>(8, 8, 50));
    kvl_test::raw_media* second = media.back().get();
    // The same source path leads to the same block file, which is what makes the second object
    // meet the first one's block.
    wxString path = first->sourcefile.GetFullPath();
    ASSERT_TRUE(second->openVerifyInit(&path));
    ct->request_compressing_of_block(second, 0);
    ASSERT_TRUE(kvl_test::wait_until([&] { return second->getFrame(0)->holds_cached_data(); }));
    ASSERT_TRUE(kvl_test::wait_until([&] { return ct->schedule_copy().count(second) == 0; }));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // No frame was loaded from the source, so the data came from the block file. Binding covers
    // the whole block, hence the check of frame 49 as well.
    EXPECT_TRUE(second->journal().empty());
    EXPECT_TRUE(second->getFrame(49)->holds_cached_data());
}

TEST_F(Compressor, AFailedBlockIsReportedAndRemovedWhileTheThreadGoesOn)
{
    kvl_test::raw_media* throws = make("throws", 120);
    // Frame 60 lies in block 50, so blocks 0 and 100 of this media must still be written.
    throws->fail_at(60);
    kvl_test::raw_media* unwritable = make("unwritable", 10);
    // The cache folder is a plain file: no block file can be made in it, for
    // any user, root included.
    const fs::path folder = block_file(unwritable, 0).parent_path();
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    kvl_test::raw_media* fine = make("zfine", 10);
    for (kvl_test::raw_media* m : {throws, unwritable, fine})
        for (long f = 0; f < long(m->framecount); f += 50)
            ct->request_compressing_of_block(m, f);
    start();
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(fine) == 10; }));
    // The schedule must be empty too, since the other media's blocks may still be waiting when
    // this one is done.
    ASSERT_TRUE(kvl_test::wait_until([&] { return ct->schedule_copy().empty(); }));

    // Exactly one of each: a failed block is reported and dropped, not tried again.
    EXPECT_EQ(errors_with("compressor: _crm->loadFrame crashed, restart recommended"), 1u);
    EXPECT_EQ(errors_with("Compression of img_0000 frames 50-99 failed.\nBuilt in encoder failed. Please use "
                          "the standalone encoder."),
              1u);
    EXPECT_EQ(errors_with("ME030: Cannot open the cache file for writing: "), 1u);
    // The message names the full range of the block, 0-49, although this media has 10 frames. Both
    // failing media are called img_0000, so a count of 1 also shows that block 0 of the other did
    // not fail.
    EXPECT_EQ(errors_with("Compression of img_0000 frames 0-49 failed."), 1u);
    // The failed block left nothing behind; the blocks around it are there.
    EXPECT_EQ(files_in_cache(throws), (std::vector<std::string>{"__0.kvc", "__100.kvc"}));
    EXPECT_TRUE(fs::is_regular_file(folder));
    EXPECT_EQ(files_in_cache(fine), (std::vector<std::string>{"__0.kvc"}));
    // The mark has to be cleared on the failing path as well, for all 50 frames of the block.
    for (int f = 50; f < 100; ++f)
        EXPECT_EQ(throws->getFrame(unsigned(f))->in_compression, 0) << f;
}

TEST_F(Compressor, RemovingAMediaInWorkWaitsForItsBlockAndGivesItUp)
{
    kvl_test::raw_media* m = make("removed", 50);
    kvl_test::raw_media* next = make("znext", 5);
    // The load of frame 3 stops until release(3), which keeps the block in work for as long as the
    // test needs.
    m->hold(3);
    ct->request_compressing_of_block(m, 0);
    ct->request_compressing_of_block(next, 0);
    start();
    ASSERT_TRUE(m->wait_for_load(3));
    // Removal waits for the block in work, and that block waits for release(3), so calling it on
    // this thread would hang.
    std::thread remover([&] { ct->remove_request_compressing(m); });
    // The entry leaves the schedule before the wait for the block is over. Releasing only after
    // that makes sure the thread goes on with the removal already in effect.
    ASSERT_TRUE(kvl_test::wait_until([&] { return ct->schedule_copy().count(m) == 0; }));
    m->release(3);
    remover.join();
    // Once removal returned the thread no longer touches the media.
    const size_t loads = m->journal().size();
    // Frames 0 to 3 were loaded by the time of the hold and one more is allowed for; a block
    // carried to its end would show 50.
    EXPECT_LE(loads, 5u);
    kvl_cachedmediaframe::unloadmemfiles(m);
    const std::vector<std::string> left = files_in_cache(m);
    // m was made first, so this is its slot. The folder's names were read before, since m must not
    // be used from here on.
    media.erase(media.begin());
    EXPECT_TRUE(left.empty());
    // Giving up one block must not stop the thread: the other media is still written.
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(next) == 5; }));
}

TEST_F(Compressor, StoppingInTheMiddleOfABlockJoinsAndLeavesNoFile)
{
    kvl_test::raw_media* m = make("stopped", 50);
    // Set before the request, so the thread is sure to get stuck at frame 2 and the stop falls in
    // the middle of the block.
    m->leave_empty(2); // the thread waits for its data
    ct->request_compressing_of_block(m, 0);
    start();
    ASSERT_TRUE(m->wait_for_load(2));
    // wxThread's Delete asks the thread to end and waits for it, so the checks below see its final
    // state.
    ct->Delete();
    EXPECT_FALSE(ct->IsRunning());
    EXPECT_TRUE(files_in_cache(m).empty());
    for (int f = 0; f < 50; ++f)
        EXPECT_EQ(m->getFrame(unsigned(f))->in_compression, 0) << f;
}

TEST_F(Compressor, StatusRepliesRiseToOneOnTheMainThread)
{
    capture_sink sink;
    kvl_oscreply::sink = &sink;
    kvl_test::raw_media* m = make("status", 60);
    ct->request_compressing_of_block(m, 0);
    ct->request_compressing_of_block(m, 50);
    start();
    ASSERT_TRUE(kvl_test::wait_until([&] { return last_compressed(m) == 60; }));
    // A frame's status is queued just after its notice: send until the last came.
    kvl_test::wait_until([&] {
        // Replies wait in a queue until the main thread sends them, which this poll does each time
        // round. A timeout shows in the count checked after it.
        kvl_compressthread::send_pending_status();
        return sink.packets.size() >= 60;
    });
    // The sink is a local of this test, so the global pointer to it is cleared before it goes.
    kvl_oscreply::sink = nullptr;

    // One reply for each of the 60 frames.
    ASSERT_EQ(sink.packets.size(), 60u);
    float previous = 0;
    for (const auto& bytes : sink.packets) {
        osc::ReceivedPacket packet(bytes.data(), osc::osc_bundle_element_size_t(bytes.size()));
        ASSERT_TRUE(packet.IsBundle());
        // Each reply is a bundle whose first message holds, in this order, a 64-bit number, the
        // word "compressionstatus", the source path and the fraction done.
        osc::ReceivedBundle bundle(packet);
        const osc::ReceivedMessage msg(*bundle.ElementsBegin());
        EXPECT_STREQ(msg.AddressPattern(), "/kvl/reply");
        auto arg = msg.ArgumentsBegin();
        EXPECT_TRUE(arg->IsInt64());
        ++arg;
        EXPECT_STREQ(arg->AsString(), "compressionstatus");
        ++arg;
        EXPECT_EQ(std::string(arg->AsString()), m->sourcefile.GetFullPath().utf8_string());
        ++arg;
        const float fraction = arg->AsFloat();
        // Equal neighbours are allowed, falling values are not; the last must be 60/60.
        EXPECT_GE(fraction, previous);
        previous = fraction;
    }
    EXPECT_FLOAT_EQ(previous, 1.0f);
}

} // namespace

// The threads as the media cache runs them.
class CacheThreads : public ::testing::Test {
protected:
    // The context comes first, and the notices are installed before the cache is made, because the
    // cache brings its own compressor thread. TearDown goes the other way round.
    void SetUp() override
    {
        KVL_GL_CONTEXT_OR_SKIP(gl, 32, 32);
        kvl_compressthread::t_editor_notices n;
        n.editor_exists = [] { return true; };
        kvl_compressthread::install_notices(n);
        cache = std::make_unique<kvl_globalmediacache>();
    }
    void TearDown() override
    {
        cache.reset();
        kvl_compressthread::uninstall_notices();
        gl.reset();
    }
    // A raw-frame media registered under its path; the registry owns it.
    kvl_test::raw_media* add(const std::string& name, uint32_t frames)
    {
        auto* m = new kvl_test::raw_media(8, 8, frames);
        fs::create_directories(dir.path() / name);
        wxString path = wxString::FromUTF8((dir.path() / name / "img_0000.png").string());
        EXPECT_TRUE(m->openVerifyInit(&path));
        std::lock_guard<std::recursive_mutex> lock(kvl_globalmediacache::smartmedia_critsect);
        // The key must be the same text as the media's full source path, by which the deletion
        // test asks for it.
        kvl_globalmediacache::p_smartmedia[path] = m;
        return m;
    }

    kvl_test::temp_home home;
    kvl_test::temp_dir dir;
    kvl_singleton_ref<kvl_config> conf;
    kvl_singleton_ref<kvl_heapmanager> heap;
    std::unique_ptr<kvl_test::gl_context> gl;
    std::unique_ptr<kvl_globalmediacache> cache;
};

TEST_F(CacheThreads, DeletingAMediaInWorkWaitsForItsBlock)
{
    kvl_test::raw_media* m = add("deleted", 50);
    // Key and folder are copied now, because the media no longer exists when they are used at the
    // end.
    const wxString key = m->sourcefile.GetFullPath();
    const wxFileName cachefolder = m->cachepath;
    // The cache's compressor is already running, so the hold has to be in place before the
    // request.
    m->hold(3);
    kvl_globalmediacache::p_CT->request_compressing_of_block(m, 0);
    ASSERT_TRUE(m->wait_for_load(3));
    bool deleted = false;
    // Deleting waits for the block in work, so it needs its own thread; the result is read after
    // the join.
    std::thread deleter([&] { deleted = cache->delete_media_if_not_used_by_clips(key); });
    ASSERT_TRUE(
        kvl_test::wait_until([&] { return kvl_globalmediacache::p_CT->schedule_copy().count(m) == 0; }));
    m->release(3); // the media is gone once the deleter returns
    deleter.join();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(kvl_globalmediacache::p_smartmedia.count(key), 0u);
    // The block was given up, so no file of it may remain.
    EXPECT_TRUE(kvl_test::folder_names(fs::path(cachefolder.GetPath().utf8_string())).empty());
}

TEST_F(CacheThreads, TheCacheJoinsBothThreadsInTheMiddleOfABlock)
{
    kvl_test::raw_media* m = add("shutdown", 50);
    const wxFileName cachefolder = m->cachepath;
    // Frame 2 never gets its data, so the block cannot finish by itself and the shut-down has to
    // break into it.
    m->leave_empty(2);
    kvl_globalmediacache::p_CT->request_compressing_of_block(m, 0);
    ASSERT_TRUE(m->wait_for_load(2));
    // The registry owns the media, so m is not used after this; the folder was copied before.
    cache.reset();
    // Both published pointers must be null afterwards, so that nothing can reach a thread that has
    // ended.
    EXPECT_EQ(kvl_globalmediacache::p_CT, nullptr);
    EXPECT_EQ(kvl_globalmediacache::p_QL, nullptr);
    EXPECT_TRUE(kvl_test::folder_names(fs::path(cachefolder.GetPath().utf8_string())).empty());
}

// A reader that met the old file of a block reports it (and asks for the block
// again) a moment after the compressor took the block: the block written then
// is in place at the next pass, and the media is complete again.
TEST_F(CacheThreads, ABlockAskedForAgainWhileItIsWrittenCompletesTheMedia)
{
    kvl_test::raw_media* m = add("again", 50);
    // Keeps block 0 in work, so that the report below arrives between its start and its end.
    m->hold(3);
    kvl_globalmediacache::p_CT->request_compressing_of_block(m, 0);
    ASSERT_TRUE(m->wait_for_load(3));
    // Frame 10 belongs to block 0, the very block being written. The call clears cachecomplete at
    // once and asks for that block again.
    kvl_readcache_damaged(m, 10);
    EXPECT_EQ(m->cachecomplete.load(), 0);
    m->release(3);
    EXPECT_TRUE(kvl_test::wait_until([&] { return m->cachecomplete.load() != 0; }, std::chrono::seconds(10)))
        << "the media stayed incomplete with its block in place";
    EXPECT_TRUE(m->getFrame(10)->holds_cached_data());
    // The repeated request has to go as well: once the block is found in place, nothing of this
    // media stays scheduled.
    EXPECT_TRUE(
        kvl_test::wait_until([&] { return kvl_globalmediacache::p_CT->schedule_copy().count(m) == 0; }));
}
