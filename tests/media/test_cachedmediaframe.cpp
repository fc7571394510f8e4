// Media frames and open cache files: raw-frame accounting, copyTo of raw and
// cached frames in both open modes, binding and unbinding, the raw-frame budget,
// double loads, failed reads, the mapping class, and copies racing unloads.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "framecache_fixture.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_mappedfile.h"
#include "media/kvl_memcachefile.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_heapmanager.h"

namespace fs = std::filesystem;
using namespace framecache_fixture;
namespace fc = kvl_framecache;
using filemode = kvl_memcachefile::t_memcachefile_filemode;

namespace {

// Eight by eight pixels keeps files and buffers tiny, and the tests always pass width and height
// as this pair.
constexpr uint32_t W = 8, H = 8;
// Loops over this array, or index it with k % 2, to run the same checks on a file read whole into
// memory and on one mapped into it.
const filemode modes[] = {kvl_memcachefile::filemode_read, kvl_memcachefile::filemode_map};

// Shared ground for the tests of process-wide state. The byte count and the list of open files are
// static, so a leak in one test would shift the numbers of the next; SetUp and TearDown therefore
// both demand zero.
class Frames : public ::testing::Test {
protected:
    // A fatal assert here keeps the test body from running on a count that is already off.
    void SetUp() override { ASSERT_EQ(kvl_cachedmediaframe::get_malloced(), 0); }
    void TearDown() override
    {
        // The body's local media are destroyed before TearDown runs. This call closes what is
        // still open, so that the check below sees only bytes that nobody gave back.
        kvl_cachedmediaframe::unloadallmemfiles();
        EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 0) << "bytes left counted after the test";
    }

    // Opens a block file as the cache reader does: scan, lists, bind.
    kvl_memcachefile* open_block(media& m, const fs::path& p, int64_t n, filemode mode)
    {
        // The size is taken from the disk at the moment of opening, so the file must be completely
        // written before this call.
        const int64_t size = int64_t(fs::file_size(p));
        // The object is owned here only until the verdict: a rejected file is deleted below, while
        // an accepted one is handed on by initFrames and goes away through the unload calls.
        // Callers must not delete the returned pointer, nor use it after an unload.
        auto* f = new kvl_memcachefile(wxString::FromUTF8(p.string()), long(size), &m, mode);
        const fc::t_blockscan s = f->scan(n);
        if (s.verdict != fc::block_accepted) {
            delete f;
            return nullptr;
        }
        // The records must be taken before initFrames, which binds the media's frames from the
        // offsets, sizes, frame numbers and format stored by this step.
        f->takeRecords(s);
        f->initFrames();
        return f;
    }

    kvl_test::temp_dir dir;
    // Holding a reference for the whole test keeps one heap alive, so its block counts can be
    // compared between steps. Being declared last, it is released before the directory is removed.
    kvl_singleton_ref<kvl_heapmanager> heap;
};

// Copies a frame into a buffer of exactly n bytes, prefilled with 0xEE. Bytes that still read 0xEE
// afterwards were not written, which lets a test tell a refused copy from one that wrote
// something. The result flag is optional.
bytes copy_out(kvl_cachedmediaframe* f, size_t n, bool* ok = nullptr)
{
    bytes out(n, 0xEE);
    const bool r = f->copyTo(out.data(), n);
    if (ok)
        *ok = r;
    return out;
}

} // namespace

TEST_F(Frames, SetDataAccountingTable)
{
    media m(W, H, 4);
    kvl_cachedmediaframe* f = m.getFrame(0);
    // As long as the longest row below, so setData never reads past the source.
    const bytes px(200, 7);
    // Each row starts from the length the row before it left, so the order matters: going from 100
    // to 60 bytes gives -40, from 60 to 200 gives 140, and clearing the 200 gives -200. Clearing
    // an empty frame changes nothing.
    const struct {
        unsigned len;
        int64_t delta;
    } rows[] = {{100, 100}, {100, 0}, {60, -40}, {200, 140}, {0, -200}, {0, 0}};
    for (const auto& r : rows) {
        const int64_t before = kvl_cachedmediaframe::get_malloced();
        f->setData(px.data(), r.len, frameformat_bgra);
        EXPECT_EQ(kvl_cachedmediaframe::get_malloced() - before, r.delta) << r.len;
        EXPECT_EQ(f->size, r.len) << r.len;
        EXPECT_EQ(f->data == nullptr, r.len == 0) << r.len;
        EXPECT_EQ(kvl_cachedmediaframe::rgb_frame_count(), r.len ? 1u : 0u) << r.len;
    }
    // Every block went back once: none is still handed out, none is free twice.
    EXPECT_EQ(heap->blocks(), heap->cached_blocks());

    // A second frame counts on its own; deleting the media gives its bytes back.
    {
        media other(W, H, 2);
        other.getFrame(1)->setData(px.data(), 50, frameformat_bgra);
        f->setData(px.data(), 30, frameformat_bgra);
        EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 80);
    }
    // The 50 bytes of the other media left with it at the end of the scope, so 80 falls to the 30
    // that f still holds.
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 30);
    f->setData(nullptr, 0, 0);
}

TEST_F(Frames, CopyToRawFrames)
{
    media m(W, H, 2);
    kvl_cachedmediaframe* f = m.getFrame(0);
    const bytes px = frame_bytes(3, 64);
    // Starts as true so that the false expected below can only have come from the copy.
    bool ok = true;
    EXPECT_EQ(copy_out(f, 64, &ok), bytes(64, 0xEE)) << "an empty frame writes nothing";
    EXPECT_FALSE(ok);
    EXPECT_FALSE(f->copyTo(nullptr, 64));

    // Raw pixels are copied only for the first two formats. For the others copyTo returns false
    // and must leave the destination alone, which the 0xEE filler proves.
    const struct {
        int32_t format;
        bool copied;
    } rows[] = {{frameformat_bgra, true},
                {frameformat_rgb, true},
                {frameformat_bgr, false},
                {frameformat_rgba, false}};
    for (const auto& r : rows) {
        f->setData(px.data(), 64, r.format);
        const bytes out = copy_out(f, 64, &ok);
        EXPECT_EQ(ok, r.copied) << std::hex << r.format;
        EXPECT_EQ(out, r.copied ? px : bytes(64, 0xEE)) << std::hex << r.format;
    }
    // A destination shorter than the frame gets only its own length.
    f->setData(px.data(), 64, frameformat_bgra);
    bytes shorter(16);
    // A short destination counts as success for a raw frame: 16 of 64 bytes arrive and the result
    // is true. Frames bound to a cache file behave differently and refuse a buffer that is one
    // byte short.
    EXPECT_TRUE(f->copyTo(shorter.data(), shorter.size()));
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), px.begin()));
    f->setData(nullptr, 0, 0);
}

TEST_F(Frames, CachedFramesCopyTheirSourceInBothModesForEveryFormat)
{
    // With 60 frames, the block starting at 50 is a short last block: it holds only frames 50 to
    // 59.
    const int64_t frames = 60;
    for (const format_row& fmt : formats()) {
        for (filemode mode : modes) {
            media m(W, H, uint32_t(frames));
            // The media's own flags say otherwise: the frame's code decides.
            m.setSliced(fmt.code == frameformat_dxt5_sliced || fmt.code == frameformat_lossless_sliced ? 0
                                                                                                       : 1);
            const fs::path p = dir.path() / "__50.kvc";
            write_file(p, block_file(fmt, W, H, frames, 50));
            kvl_memcachefile* file = open_block(m, p, 50, mode);
            ASSERT_NE(file, nullptr) << fmt.name;
            EXPECT_TRUE(file->isOpen()) << fmt.name;
            // An open file counts with its full size in both modes, so a mapped file weighs as
            // much in the count as one read into memory.
            EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), int64_t(fs::file_size(p))) << fmt.name;
            for (int64_t i = 50; i < frames; ++i) {
                kvl_cachedmediaframe* f = m.getFrame(unsigned(i));
                EXPECT_EQ(f->format, fmt.code) << fmt.name;
                EXPECT_TRUE(f->holds_cached_data());
                const size_t n = fmt.expanded(W, H);
                bool ok = false;
                EXPECT_EQ(copy_out(f, n, &ok), frame_bytes(i, n))
                    << fmt.name << " mode " << mode << " frame " << i;
                EXPECT_TRUE(ok);
            }
            EXPECT_FALSE(m.getFrame(0)->holds_cached_data()) << "another block stays unbound";
            // Unloading comes before the next round, which writes a new file to the same path; the
            // old one must not still be bound or mapped then. The checks after it show that
            // unbinding resets both the format and the file pointer of a frame.
            kvl_cachedmediaframe::unloadmemfile(&m, 50);
            EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 0) << fmt.name;
            EXPECT_EQ(m.getFrame(55)->format, frameformat_none) << fmt.name;
            EXPECT_EQ(m.getFrame(55)->memcachefile, nullptr) << fmt.name;
        }
    }
}

TEST_F(Frames, DamagedPayloadsAndWrongLengthsWriteNoMoreThanAsked)
{
    for (filemode mode : modes) {
        media m(W, H, 10);
        bytes b = block_file(formats()[1], W, H, 10, 0);
        // A record begins with a four-byte link holding the file offset at which the record ends.
        // The loop below starts after the link and stops at that offset, so only the payload
        // changes and the chain of records stays whole.
        const size_t r3 = record_offset(b, 3);
        for (size_t k = r3 + 4; k < get_u32(b, r3); ++k)
            b[k] ^= 0x5A; // frame 3's payload garbled in place
        const fs::path p = dir.path() / "__0.kvc";
        write_file(p, b);
        // The scan still accepts the file, since the links are intact. Garbled payloads show up
        // only when a frame is copied.
        ASSERT_NE(open_block(m, p, 0, mode), nullptr);
        const size_t n = rgba_size(W, H);
        bool ok = true;
        // Exactly sized destinations: the sanitiser sees any write past them.
        copy_out(m.getFrame(3), n, &ok);
        EXPECT_FALSE(ok) << "garbled payload, mode " << mode;
        // The buffer is really n - 1 bytes long, so a decoder that wrote the full frame and
        // complained afterwards would run over its end.
        copy_out(m.getFrame(4), n - 1, &ok);
        EXPECT_FALSE(ok) << "short destination, mode " << mode;
        // The same frame with the right length still copies: neither the failed attempt nor the
        // damage in frame 3 spoils its neighbours.
        copy_out(m.getFrame(4), n, &ok);
        EXPECT_TRUE(ok);
        kvl_cachedmediaframe::unloadmemfiles(&m);
    }
}

TEST_F(Frames, ReadModeRefusesShortReadsAndMapModeMapsOnDemand)
{
    media m(W, H, 10);
    const fs::path p = dir.path() / "__0.kvc";
    const bytes b = block_file(formats()[0], W, H, 10, 0);
    write_file(p, b);
    const wxString wp = wxString::FromUTF8(p.string());
    {
        // Told a larger size than the file has: the read comes up short.
        kvl_memcachefile f(wp, long(b.size() + 100), &m, kvl_memcachefile::filemode_read);
        EXPECT_FALSE(f.isOpen());
        // A short read leaves no usable part behind: even a range at the very start of the file
        // gives null.
        EXPECT_EQ(f.getData(0, 364), nullptr);
    }
    EXPECT_EQ(heap->blocks(), heap->cached_blocks()) << "the read buffer went back";
    {
        kvl_memcachefile f(wxString::FromUTF8((dir.path() / "missing.kvc").string()), 1000, &m,
                           kvl_memcachefile::filemode_read);
        EXPECT_FALSE(f.isOpen());
    }
    {
        // Mapped with the wrong size, the file has no whole-file bytes, but a
        // payload inside the real file is still mapped when it is copied.
        kvl_memcachefile f(wp, long(b.size() + 100), &m, kvl_memcachefile::filemode_map);
        EXPECT_FALSE(f.isOpen());
        // The file object has no whole-file bytes to scan, so the records are found in the copy
        // kept in memory.
        const fc::t_blockscan s = fc::scan_block_bytes(b.data(), b.size(), 0, W, H, 10);
        ASSERT_EQ(s.verdict, fc::block_accepted);
        // Filled by hand from the scan, these four fields are what initFrames needs to bind the
        // frames; the numbers match because the memory copy and the file hold the same bytes.
        f.offsets = s.offsets;
        f.sizes = s.sizes;
        f.framenumbers = s.framenumbers;
        f.format = s.flags.format;
        f.initFrames();
        bool ok = false;
        EXPECT_EQ(copy_out(m.getFrame(9), dxt5_size(W, H), &ok), frame_bytes(9, dxt5_size(W, H)));
        EXPECT_TRUE(ok);
        // A payload past the file's real end is not read.
        m.getFrame(9)->offset = uint32_t(b.size() + 10);
        // The payload would now cover the 50 bytes from 10 past the end of the file, a range with
        // no real byte in it, so mapping on demand has to fail.
        m.getFrame(9)->size = 50;
        copy_out(m.getFrame(9), dxt5_size(W, H), &ok);
        EXPECT_FALSE(ok);
    }
    // The file object lived in the scope above. Its destructor must unbind the frames, or this
    // frame would keep a pointer to a dead object.
    EXPECT_EQ(m.getFrame(9)->memcachefile, nullptr);
}

TEST_F(Frames, DamagedFilesGetTheSameVerdictReadWholeAndMappedAndRepeatedReadsDoNotGrow)
{
    const int64_t frames = 60;
    const bytes good = block_file(formats()[0], W, H, frames, 0);
    // Frame 9 is the tenth record, counted from zero.
    const size_t r10 = record_offset(good, 9);
    // Each call works on a fresh copy, so a row carries its own single change and the good bytes
    // stay untouched.
    auto with = [&](auto change) {
        bytes b = good;
        change(b);
        return b;
    };
    // Both cuts and the zero length follow from the record layout. Cutting at r10 + 7 leaves the
    // four-byte link and three payload bytes. Setting the link to r10 + 4 makes the record end
    // where its payload begins, so its length is zero.
    const struct {
        const char* name;
        bytes file;
        fc::t_blockverdict verdict;
    } rows[] = {
        {"intact", good, fc::block_accepted},
        {"empty", bytes{}, fc::block_rejected_delete_empty},
        {"cut in the header", bytes(good.begin(), good.begin() + 300), fc::block_rejected},
        {"cut in a payload", bytes(good.begin(), good.begin() + r10 + 7),
         fc::block_rejected_delete_truncated},
        {"wrong magic", with([](bytes& b) { b[3] = 'V'; }), fc::block_rejected},
        {"version 7", with([](bytes& b) { put_i64(b, 32, 7); }), fc::block_rejected},
        {"zero-length record", with([&](bytes& b) { put_u32(b, r10, uint32_t(r10 + 4)); }),
         fc::block_rejected_delete_truncated},
        {"other size", with([](bytes& b) { put_i64(b, 84, H * 2); }), fc::block_rejected},
        {"duration 0", with([](bytes& b) { put_i64(b, 92, 0); }), fc::block_rejected},
    };
    const fs::path p = dir.path() / "__0.kvc";
    media m(W, H, uint32_t(frames));
    // The first pass fills the heap's store of reusable blocks, so its count is the baseline.
    // Later passes repeat the same work and must manage with those blocks.
    size_t blocks_after_first = 0;
    for (int pass = 0; pass < 3; ++pass) {
        for (const auto& r : rows) {
            // Written once for both modes: the scan only reports its verdict, and the second mode
            // must find the same file on disk.
            write_file(p, r.file);
            for (filemode mode : modes) {
                // The size given is that of the row's bytes, so a damaged file is opened with its
                // true length and the verdict comes from its content, not from a short read.
                auto* f = new kvl_memcachefile(wxString::FromUTF8(p.string()), long(r.file.size()), &m, mode);
                const fc::t_blockscan s = f->scan(0);
                EXPECT_EQ(s.verdict, r.verdict) << r.name << " mode " << mode << ": " << s.reason;
                if (s.verdict == fc::block_accepted) {
                    f->takeRecords(s);
                    f->initFrames();
                    // Frame 49 is the last one of block 0, so a correct copy shows that the whole
                    // chain of records was taken.
                    EXPECT_EQ(copy_out(m.getFrame(49), dxt5_size(W, H)), frame_bytes(49, dxt5_size(W, H)));
                    kvl_cachedmediaframe::unloadmemfile(&m, 0);
                } else {
                    // A rejected file was never bound to frames, so the test still owns it and
                    // deletes it itself.
                    delete f;
                }
                EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 0) << r.name;
            }
        }
        if (pass == 0)
            blocks_after_first = heap->blocks();
        else
            EXPECT_EQ(heap->blocks(), blocks_after_first) << "pass " << pass;
    }
}

TEST_F(Frames, GetDataNeverLeavesTheFile)
{
    const fs::path p = dir.path() / "__0.kvc";
    // Not a cache file at all: opening does not look at the content, which only a scan judges.
    write_file(p, bytes(5000, 1));
    media m(W, H, 10);
    for (filemode mode : modes) {
        kvl_memcachefile f(wxString::FromUTF8(p.string()), 5000, &m, mode);
        ASSERT_TRUE(f.isOpen());
        const uint8_t* whole = f.getData(0, 5000);
        ASSERT_NE(whole, nullptr);
        // The edges of a 5000-byte file: an empty range exactly at the end is inside, one starting
        // at 5001 is not. In the last row 4 + LONG_MAX does not fit in a long, so the range check
        // has to hold without forming that sum.
        const struct {
            long offset, len;
            bool inside;
        } rows[] = {{0, 0, true},     {4999, 1, true}, {4999, 2, false}, {5000, 0, true},
                    {5001, 0, false}, {-1, 4, false},  {10, -1, false},  {4, LONG_MAX, false}};
        for (const auto& r : rows)
            EXPECT_EQ(f.getData(r.offset, r.len) != nullptr, r.inside) << r.offset << "+" << r.len;
        // Out-of-range requests never remapped the view behind the bytes.
        EXPECT_EQ(f.getData(0, 5000), whole);
        EXPECT_EQ(whole[4999], 1);
    }
}

TEST_F(Frames, BudgetFreesRawFramesButNotThoseInCompressionOrOfLiveMedia)
{
    media pictures(W, H, 4);
    media live(W, H, 2, mediatype_live);
    const bytes px(100, 3);
    for (unsigned i = 0; i < 4; ++i)
        pictures.getFrame(i)->setData(px.data(), 100, frameformat_bgra);
    live.getFrame(0)->setData(px.data(), 100, frameformat_bgra);
    // Marks the frame as being worked on by the compressor, which must keep the budget from taking
    // its pixels.
    pictures.getFrame(2)->in_compression = 1;
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 500);

    // Under the limit nothing goes.
    kvl_cachedmediaframe::checkrgbframes(501);
    EXPECT_EQ(kvl_cachedmediaframe::rgb_frame_count(), 5u);
    // Frees only down to the limit.
    kvl_cachedmediaframe::checkrgbframes(400);
    // From 500 bytes with a limit of 400, two frames go: after the first the count is 400, which
    // is not yet under the limit, and after the second it is 300.
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 300);
    kvl_cachedmediaframe::checkrgbframes(0);
    // Even a limit of 0 leaves 200 bytes: the frame in compression and the live one, 100 each.
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 200);
    EXPECT_NE(pictures.getFrame(2)->data, nullptr);
    EXPECT_NE(live.getFrame(0)->data, nullptr);
    EXPECT_EQ(pictures.getFrame(0)->data, nullptr);
    EXPECT_EQ(pictures.getFrame(3)->format, frameformat_none);

    // A frame whose mutex another thread holds is left for the next pass.
    pictures.getFrame(2)->in_compression = 0;
    std::atomic<bool> held{false}, release{false};
    // The lock has to be held by another thread. The mutex is recursive, so the test's own thread
    // could lock it again and the frame would not look busy.
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(pictures.getFrame(2)->mutex);
        held = true;
        while (!release)
            std::this_thread::yield();
    });
    // Waits until the lock is really taken; otherwise the pass below could run before the holder
    // and free the frame.
    while (!held)
        std::this_thread::yield();
    kvl_cachedmediaframe::checkrgbframes(0);
    EXPECT_NE(pictures.getFrame(2)->data, nullptr);
    release = true;
    // Joining after the release ensures that the mutex is free again before the next pass.
    holder.join();
    kvl_cachedmediaframe::checkrgbframes(0);
    EXPECT_EQ(pictures.getFrame(2)->data, nullptr);
    live.getFrame(0)->setData(nullptr, 0, 0);
}

TEST_F(Frames, BindingReplacesRawPixelsAndADoubleLoadLeavesOneFile)
{
    media m(W, H, 50);
    const fs::path p1 = dir.path() / "a.kvc", p2 = dir.path() / "b.kvc";
    write_file(p1, block_file(formats()[0], W, H, 50, 0));
    write_file(p2, block_file(formats()[1], W, H, 50, 0));
    const bytes px(100, 3);
    // Gives frame 5 raw pixels before the block is opened, so that binding has something to
    // replace.
    m.getFrame(5)->setData(px.data(), 100, frameformat_bgra);

    kvl_memcachefile* first = open_block(m, p1, 0, kvl_memcachefile::filemode_read);
    ASSERT_NE(first, nullptr);
    // Exactly the file's size: had the 100 raw bytes stayed counted, the sum would be 100 too
    // high.
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), int64_t(fs::file_size(p1)))
        << "the raw frame's bytes came off";
    EXPECT_EQ(kvl_cachedmediaframe::rgb_frame_count(), 0u);
    EXPECT_TRUE(kvl_cachedmediaframe::memfile_is_open(&m, 0));

    // The same block again from another file: the first object goes, the
    // frames end up bound to the second, and only its size counts.
    kvl_memcachefile* second = open_block(m, p2, 0, kvl_memcachefile::filemode_map);
    ASSERT_NE(second, nullptr);
    // From here on the first pointer is dead and must not be used; the frames, format and count
    // are checked against the second file only.
    EXPECT_EQ(m.getFrame(7)->memcachefile, second);
    EXPECT_EQ(m.getFrame(7)->format, frameformat_lossless_sliced);
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), int64_t(fs::file_size(p2)));
    EXPECT_EQ(kvl_cachedmediaframe::open_blocks(&m), (std::set<int64_t>{0}));
    EXPECT_EQ(copy_out(m.getFrame(7), rgba_size(W, H)), frame_bytes(7, rgba_size(W, H)));

    // Unloading a block that is not open does nothing.
    kvl_cachedmediaframe::unloadmemfile(&m, 50);
    // A null media is accepted and changes nothing, as the open block on the next line shows.
    kvl_cachedmediaframe::unloadmemfile(nullptr, 0);
    EXPECT_TRUE(kvl_cachedmediaframe::memfile_is_open(&m, 0));
    kvl_cachedmediaframe::unloadmemfile(&m, 0);
    EXPECT_FALSE(kvl_cachedmediaframe::memfile_is_open(&m, 0));
    EXPECT_EQ(m.getFrame(7)->format, frameformat_none);
}

TEST_F(Frames, MediaDeletionClosesItsFilesAndRepeatedLoadsDoNotGrow)
{
    const fs::path p = dir.path() / "__0.kvc";
    write_file(p, block_file(formats()[0], W, H, 50, 0));
    {
        media m(W, H, 50);
        for (int k = 0; k < 20; ++k) {
            // Only every third round unloads, so the loop mixes fresh loads with loads over an
            // open block: round 1 follows an unload, while rounds 2 and 3 replace the file opened
            // before them. The mode changes each round, so each replaces the other.
            ASSERT_NE(open_block(m, p, 0, modes[k % 2]), nullptr);
            EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), int64_t(fs::file_size(p))) << k;
            if (k % 3 == 0)
                kvl_cachedmediaframe::unloadmemfile(&m, 0);
        }
        // Round 19 does not unload, which leaves one file open for the media's destructor to
        // close.
        EXPECT_TRUE(kvl_cachedmediaframe::memfile_is_open(&m, 0));
    }
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 0);
    EXPECT_TRUE(kvl_cachedmediaframe::memfile.empty());
    EXPECT_EQ(heap->blocks(), heap->cached_blocks());
}

TEST_F(Frames, CopiesRacingUnloadsReadNoFreedBytes)
{
    const fs::path p = dir.path() / "__0.kvc";
    write_file(p, block_file(formats()[0], W, H, 50, 0));
    media m(W, H, 50);
    ASSERT_NE(open_block(m, p, 0, kvl_memcachefile::filemode_read), nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    // Copies one frame over and over while the main thread unloads and reopens its block. A copy
    // may fail while the frame is unbound; what must not happen is a copy that reports success
    // with wrong bytes.
    std::thread reader([&] {
        const size_t n = dxt5_size(W, H);
        const bytes want = frame_bytes(12, n);
        bytes out(n);
        while (!stop) {
            // Cleared each time, so that bytes left from the last good copy cannot pass for a new
            // one.
            std::fill(out.begin(), out.end(), 0);
            if (m.getFrame(12)->copyTo(out.data(), n) && out != want)
                ++wrong;
        }
    });
    for (int k = 0; k < 200; ++k) {
        kvl_cachedmediaframe::unloadmemfile(&m, 0);
        ASSERT_NE(open_block(m, p, 0, modes[k % 2]), nullptr);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Frames, MallocedStaysExactWhileThreadsFillFramesAndTheBudgetFreesThem)
{
    // Each thread fills its own 16 of the 64 frames, so the threads meet only in the shared count
    // and in the budget passes run by the main thread.
    constexpr int threads = 4, frames_each = 16, rounds = 300;
    media m(W, H, threads * frames_each);
    m.getFrame(0); // all frame objects made before the threads start
    // Covers the longest fill below: the remainder is at most 3071, so the length is at most 1024
    // + 3071 = 4095 bytes.
    const bytes px(4096, 9);
    std::atomic<bool> go{false};
    std::vector<std::thread> fillers;
    for (int t = 0; t < threads; ++t)
        fillers.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                // Reads the frame list directly, which is sound only because the list was filled
                // before the threads started. Thread 2 in round 20 takes frame 2 * 16 + 4 = 36.
                kvl_cachedmediaframe* f = m.frames[size_t(t * frames_each + r % frames_each)];
                f->setData(px.data(), unsigned(1024 + (r * 37 + t) % 3072), frameformat_bgra);
                if (r % 7 == 0)
                    f->setData(nullptr, 0, 0);
            }
        });
    go = true;
    // Alternates between freeing all it can and freeing down to 20000 bytes, so frames vanish at
    // any point between two fills.
    for (int k = 0; k < 200; ++k)
        kvl_cachedmediaframe::checkrgbframes(k % 2 ? 0 : 20000);
    // The sum below reads the frames without locks, so the fillers must have finished first.
    for (auto& t : fillers)
        t.join();
    int64_t held = 0;
    // Adds up what the frames really hold. The count must equal this sum exactly; one update lost
    // between threads would leave a lasting difference.
    for (kvl_cachedmediaframe* f : m.frames)
        held += f->data ? f->size : 0;
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), held);
    kvl_cachedmediaframe::checkrgbframes(0);
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 0);
    EXPECT_EQ(kvl_cachedmediaframe::rgb_frame_count(), 0u);
}

TEST(MappedFile, MapViewRoundsToPagesAndKeepsAnIdenticalMapping)
{
    kvl_test::temp_dir dir;
    const int g = wxMappedFile::GetOffsetMultiple();
    ASSERT_GT(g, 0);
    const fs::path p = dir.path() / "f.bin";
    // Three whole pages and 100 bytes, so that a view can also end in the middle of a page.
    bytes b(size_t(g) * 3 + 100);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(i * 13);
    write_file(p, b);
    wxMappedFile f;
    EXPECT_EQ(f.Size(), -1);
    EXPECT_FALSE(f.Create(wxString::FromUTF8((dir.path() / "none").string()), 0));
    ASSERT_TRUE(f.Create(wxString::FromUTF8(p.string()), 0));
    EXPECT_EQ(f.Size(), long(b.size()));

    // The second value is the last byte wanted, counted from the view's offset and included. Thus
    // 0 asks for one byte and gets a page, and g asks for g + 1 bytes and gets two. Lengths are
    // rounded up to pages, then cut at the end of the file.
    const struct {
        long offset, last, length;
    } rows[] = {
        {0, 0, g},                             // one page
        {0, long(g), 2L * g},                  // g + 1 bytes: two pages
        {long(g) * 3, 0, 100},                 // the rest of the file is shorter
        {long(g) * 2, 10L * g, long(g) + 100}, // cut at the end
    };
    for (const auto& r : rows) {
        wxMappedFileView v;
        ASSERT_TRUE(f.MapView(v, r.offset, r.last)) << r.offset << "/" << r.last;
        EXPECT_EQ(v.length(), r.length) << r.offset << "/" << r.last;
        EXPECT_EQ(v.address()[0], b[size_t(r.offset)]);
        EXPECT_EQ(v.address()[v.length() - 1], b[size_t(r.offset + v.length() - 1)]);
        // The identical request keeps the mapping it has.
        const uint8_t* before = v.address();
        // A copy is passed on, so that the table's value is unchanged for the second MapView.
        long last = r.last;
        EXPECT_TRUE(f.granularify_size_and_check_identical_remap(v, r.offset, last));
        ASSERT_TRUE(f.MapView(v, r.offset, r.last));
        EXPECT_EQ(v.address(), before);
    }
    wxMappedFileView v;
    EXPECT_FALSE(f.MapView(v, 1, 10)) << "offset not on a page";
    // This offset does lie on a page boundary, but the file ends at 3g + 100, so there is nothing
    // to map.
    EXPECT_FALSE(f.MapView(v, long(g) * 4, 0)) << "beyond the file";
    EXPECT_EQ(v.address(), nullptr);
}

// Does not use the fixture above, because that holds a heap reference for the whole test and would
// hide the case tried here.
TEST(FrameHeapBlocks, GoBackToTheHeapTheyCameFromWhenNobodyElseHoldsIt)
{
    // No heap reference outside: the frame's block must still be one the live
    // heap knows, so that giving it back returns it instead of losing it.
    media m(W, H, 2);
    const bytes px(5000, 1);
    m.getFrame(0)->setData(px.data(), 5000, frameformat_bgra);
    {
        kvl_singleton_ref<kvl_heapmanager> heap;
        // Asks the live heap about the frame's block. A heap newly made for this reference would
        // not know it. The block may be larger than the 5000 bytes requested, but not smaller.
        EXPECT_GE(heap->blocksize(m.getFrame(0)->data), 5000);
    }
    m.getFrame(0)->setData(nullptr, 0, 0);
    EXPECT_EQ(kvl_cachedmediaframe::get_malloced(), 0);
}
