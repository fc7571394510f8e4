// The frame-cache block file: names, the header layout, the writer (whole or
// not at all), and the reader's rules on damaged files.
#include <gtest/gtest.h>

#include <filesystem>

#include "framecache_fixture.h"
#include "media/kvl_blockfilewriter.h"
#include "media/kvl_framecacheformat.h"
#include "support/kvl_test_support.h"

namespace fs = std::filesystem;
using namespace framecache_fixture;
namespace fc = kvl_framecache;

namespace {

// Two DXT blocks of 4 x 4 pixels side by side. At 16 bytes a block, a DXT5 frame is 32 bytes.
constexpr uint32_t W = 8, H = 4;

// The frame count in the header is that of the block starting at n, not of the media: header(120,
// 100) announces 20 frames.
fc::t_cacheheader header(int64_t framecount, int64_t n, bool lossless = false)
{
    return fc::header_for(W, H, framecount, 40.0f, lossless, "seq_0001.png", n);
}

// Writes the block starting at n of a media of `frames` frames through the
// writer: kvl6 payloads of sliced DXT5 frame bytes.
bool write_block(const fs::path& p, int64_t frames, int64_t n)
{
    kvl_blockfilewriter w;
    const fc::t_cacheheader h = header(frames, n);
    if (!w.open(wxString::FromUTF8(p.string()), h))
        return false;
    // The loop runs over the header's count, because commit refuses any other number of records.
    // The contents follow the absolute frame n + i, so a record read from the wrong block or place
    // shows up as different bytes.
    for (int64_t i = 0; i < h.frame_count; ++i) {
        const bytes payload = sliced(frame_bytes(n + i, dxt5_size(W, H)));
        if (!w.append_record(payload.data(), uint32_t(payload.size())))
            return false;
    }
    return w.commit();
}

} // namespace

TEST(FrameCacheFormat, BlockNamesAndPaths)
{
    // A block holds 50 frames and is named after its first one, so the frame is rounded down to a
    // multiple of 50: 149 gives 100, while 50 already opens the next block.
    const struct {
        long frame;
        const char* name;
    } rows[] = {
        {0, "__0.kvc"}, {49, "__0.kvc"}, {50, "__50.kvc"}, {149, "__100.kvc"}, {100000, "__100000.kvc"}};
    for (const auto& r : rows) {
        wxFileName f = wxFileName::DirName("/cache/seq0001png");
        fc::videoCachePath(f, nullptr, r.frame);
        EXPECT_EQ(f.GetFullName(), r.name) << r.frame;
        EXPECT_EQ(f.GetPath(), "/cache/seq0001png") << r.frame;
    }
    EXPECT_EQ(fc::block_file_name(100), "__100.kvc");
    // The smaller of 50 and what is left of the media: 120 - 100 = 20 in the last block. A start
    // past the end gives 0 and not a negative count.
    EXPECT_EQ(fc::frames_in_block(100, 120), 20);
    EXPECT_EQ(fc::frames_in_block(0, 120), 50);
    EXPECT_EQ(fc::frames_in_block(150, 120), 0);
}

TEST(FrameCacheFormat, HeaderLayoutIsPackedLittleEndian)
{
    fc::t_cacheheader h = header(120, 100, true);
    // Eight different bytes, so that their order in the file can be seen: the lowest, 08, must
    // come first at offset 48 and the highest, 01, last at 55.
    h.created = 0x0102030405060708;
    const auto b = fc::encode_header(h);
    ASSERT_EQ(b.size(), 364u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 10), std::string("korvalith\0", 10));
    for (size_t i = 9; i < 32; ++i)
        EXPECT_EQ(b[i], 0) << i;
    const bytes v(b.begin(), b.end());
    // Puts the number together from its highest byte down, so the check does not depend on the
    // byte order of the machine that runs it.
    auto i64 = [&](size_t at) {
        int64_t x = 0;
        for (int k = 7; k >= 0; --k)
            x = (x << 8) | v[at + k];
        return x;
    };
    EXPECT_EQ(i64(32), 6);
    EXPECT_EQ(i64(40), 4010);
    EXPECT_EQ(v[48], 0x08);
    EXPECT_EQ(v[55], 0x01);
    EXPECT_EQ(i64(56), 20); // frames 100..119
    // The first record starts one byte after the 364 header bytes, at 365.
    EXPECT_EQ(i64(64), 365);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[72]), 4), "kvl5");
    EXPECT_EQ(i64(76), int64_t(W));
    EXPECT_EQ(i64(84), int64_t(H));
    // The duration is stored in whole microseconds: 40.0 ms becomes 40000.
    EXPECT_EQ(i64(92), 40000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[100])), "seq_0001.png");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[356]), 4), std::string("lin\0", 4));
    for (size_t k = 360; k < 364; ++k)
        EXPECT_EQ(v[k], 0);

    fc::t_cacheheader back;
    ASSERT_TRUE(fc::decode_header(b.data(), b.size(), back));
    EXPECT_EQ(back.frame_count, 20);
    EXPECT_EQ(back.source_name, "seq_0001.png");
    EXPECT_EQ(back.tag, fc::tag_lossless_sliced);

    // From a media: its own size, count, duration, flag and file name.
    media m(W, H, 120);
    // Times 1000 this is 33333.33, which is stored as 33333.
    m.frameduration = 33.333332f;
    m.setLossless(1);
    m.sourcefile = wxFileName("/shows/seq/img_0001.png");
    const fc::t_cacheheader from_media = fc::header_for(m, 60);
    // At least 60 frames remain here, more than a block holds, so the count stops at 50.
    EXPECT_EQ(from_media.frame_count, 50);
    EXPECT_EQ(from_media.frame_duration_us, 33333);
    EXPECT_EQ(from_media.tag, fc::tag_lossless_sliced);
    EXPECT_EQ(from_media.source_name, "img_0001.png");
    EXPECT_EQ(from_media.width, int64_t(W));

    // A name longer than 255 bytes is cut so that its terminating zero fits.
    const fc::t_cacheheader longname = fc::header_for(W, H, 10, 40.0f, false, wxString('n', 400), 0);
    // The name field starts at 100 and is 256 bytes long, which leaves 255 for the name and the
    // byte at 355 for its zero.
    EXPECT_EQ(longname.source_name.size(), 255u);
    EXPECT_EQ(fc::encode_header(longname)[355], 0);
}

TEST(FrameCacheFormat, WriterToReaderRoundTripOverThreeBlocks)
{
    kvl_test::temp_dir dir;
    const int64_t frames = 120;
    for (int64_t n : {0, 50, 100}) {
        const fs::path p = dir.path() / std::string(fc::block_file_name(n).utf8_str().data());
        ASSERT_TRUE(write_block(p, frames, n)) << n;
        const bytes b = read_file(p);
        EXPECT_EQ(b[364], 0);
        EXPECT_EQ(record_offset(b, 0), 365u);
        // The scan is told which block and what size and length of media to expect, and checks the
        // header against them. It works on bytes in memory.
        const fc::t_blockscan s = fc::scan_block_bytes(b.data(), b.size(), n, W, H, frames);
        ASSERT_EQ(s.verdict, fc::block_accepted) << n << ": " << s.reason;
        const size_t expect = n == 100 ? 20 : 50;
        ASSERT_EQ(s.framenumbers.size(), expect);
        EXPECT_EQ(s.framenumbers.front(), n);
        EXPECT_EQ(s.header.frame_count, int64_t(expect));
        // The last record's next_record is the file size.
        EXPECT_EQ(get_u32(b, record_offset(b, int(expect) - 1)), b.size());
        for (size_t i = 0; i < expect; ++i) {
            const bytes want = sliced(frame_bytes(n + int64_t(i), dxt5_size(W, H)));
            ASSERT_EQ(s.sizes[i], int64_t(want.size()));
            // Offsets and sizes describe the payload alone, without the four bytes in front of it.
            EXPECT_TRUE(std::equal(want.begin(), want.end(), b.begin() + s.offsets[i])) << n << "/" << i;
        }
    }
    // The names come sorted as text, so 100 stands before 50. The exact list also shows that the
    // writer left no other file behind.
    EXPECT_EQ(kvl_test::folder_names(dir.path()),
              (std::vector<std::string>{"__0.kvc", "__100.kvc", "__50.kvc"}));
}

TEST(FrameCacheFormat, WriterAbandonsBlocksThatWouldBeWrong)
{
    kvl_test::temp_dir dir;
    const fs::path p = dir.path() / "__0.kvc";
    const wxString wp = wxString::FromUTF8(p.string());
    const bytes payload{1, 2, 3};
    {
        // Fewer records than announced.
        kvl_blockfilewriter w;
        ASSERT_TRUE(w.open(wp, header(3, 0)));
        ASSERT_TRUE(w.append_record(payload.data(), 3));
        EXPECT_FALSE(w.commit());
    }
    {
        // A zero-length record, then one too many.
        kvl_blockfilewriter w;
        ASSERT_TRUE(w.open(wp, header(1, 0)));
        EXPECT_FALSE(w.append_record(payload.data(), 0));
        // The refused record leaves the block short of the one it announced, so the commit fails
        // too. The same writer can then be opened again.
        EXPECT_FALSE(w.commit());
        ASSERT_TRUE(w.open(wp, header(1, 0)));
        ASSERT_TRUE(w.append_record(payload.data(), 3));
        EXPECT_FALSE(w.append_record(payload.data(), 3));
    }
    {
        // Destroyed before its commit.
        kvl_blockfilewriter w;
        ASSERT_TRUE(w.open(wp, header(1, 0)));
        ASSERT_TRUE(w.append_record(payload.data(), 3));
    }
    // None of the blocks above was committed, so the folder must hold neither a block file nor a
    // partly written one.
    EXPECT_TRUE(kvl_test::folder_names(dir.path()).empty());
    // The writer does not create the missing folder; opening fails instead.
    EXPECT_FALSE(kvl_blockfilewriter().open(wxString::FromUTF8((dir.path() / "missing" / "__0.kvc").string()),
                                            header(1, 0)));
}

TEST(FrameCacheFormat, DamagedFilesAreRejectedOrDeletedAsTheRulesSay)
{
    const int64_t frames = 120;
    const bytes good = block_file(formats()[0], W, H, frames, 0);
    const size_t r10 = record_offset(good, 9); // record of frame 9
    struct row {
        const char* name;
        bytes file;
        fc::t_blockverdict verdict;
        // Frames of the block that cannot be read: with the tenth record broken, nine are whole
        // and 50 - 9 = 41 are missing. The records field stays 0 for such a block, since a block
        // that is not accepted gives out none of its frames, not even the whole ones.
        int64_t missing = 0;
        size_t records = 0;
    };
    // Each damaged file is a copy of the good one with a single change, so the verdict can be put
    // down to that change.
    auto with = [&](auto change) {
        bytes b = good;
        change(b);
        return b;
    };
    // Header fields that do not fit give a plain rejection, and broken records the truncated
    // verdict. Cutting at r10 + 6 keeps the tenth record's four offset bytes and two of its
    // payload; an offset of r10 + 4 leaves no room for a payload at all. INT64_MAX must be refused
    // without an addition that overflows.
    std::vector<row> rows = {
        {"intact", good, fc::block_accepted, 0, 50},
        {"empty", bytes{}, fc::block_rejected_delete_empty},
        {"cut in the header", bytes(good.begin(), good.begin() + 200), fc::block_rejected},
        {"header only", bytes(good.begin(), good.begin() + 364), fc::block_rejected_delete_truncated, 50},
        {"wrong magic", with([](bytes& b) { b[0] = 'K'; }), fc::block_rejected},
        {"cache version 7", with([](bytes& b) { put_i64(b, 32, 7); }), fc::block_rejected},
        {"file version 1543", with([](bytes& b) { put_i64(b, 40, 1543); }), fc::block_rejected},
        {"first record 363", with([](bytes& b) { put_i64(b, 64, 363); }), fc::block_rejected},
        {"frame count 0", with([](bytes& b) { put_i64(b, 56, 0); }), fc::block_rejected},
        {"frame count 51", with([](bytes& b) { put_i64(b, 56, 51); }), fc::block_rejected},
        {"other width", with([](bytes& b) { put_i64(b, 76, W * 2); }), fc::block_rejected},
        {"other height", with([](bytes& b) { put_i64(b, 84, H + 4); }), fc::block_rejected},
        {"frame duration 0", with([](bytes& b) { put_i64(b, 92, 0); }), fc::block_rejected},
        {"negative frame duration", with([](bytes& b) { put_i64(b, 92, -40000); }), fc::block_rejected},
        {"cut in the tenth record's payload", bytes(good.begin(), good.begin() + r10 + 6),
         fc::block_rejected_delete_truncated, 41},
        {"cut before the tenth record", bytes(good.begin(), good.begin() + r10),
         fc::block_rejected_delete_truncated, 41},
        {"cut in the last payload", bytes(good.begin(), good.end() - 1), fc::block_rejected_delete_truncated,
         1},
        {"zero-length tenth record", with([&](bytes& b) { put_u32(b, r10, uint32_t(r10 + 4)); }),
         fc::block_rejected_delete_truncated, 41},
        {"record pointing back", with([&](bytes& b) { put_u32(b, r10, uint32_t(r10)); }),
         fc::block_rejected_delete_truncated, 41},
        {"record pointing past the end", with([&](bytes& b) { put_u32(b, r10, uint32_t(b.size() + 1)); }),
         fc::block_rejected_delete_truncated, 41},
        {"first record past the end", with([](bytes& b) { put_i64(b, 64, int64_t(b.size())); }),
         fc::block_rejected_delete_truncated, 50},
        {"first record far out", with([](bytes& b) { put_i64(b, 64, INT64_MAX); }),
         fc::block_rejected_delete_truncated, 50},
    };
    // A zero-length last record ends the block with the records before it.
    bytes lastzero = block_file(formats()[0], W, H, frames, 0);
    const size_t last = record_offset(lastzero, 49);
    // Keeps just the four offset bytes of record 49, which then point at the new end of the file.
    // The same damage in the tenth record costs the whole block, but here the 49 records before it
    // stay usable.
    lastzero.resize(last + 4);
    put_u32(lastzero, last, uint32_t(last + 4));
    rows.push_back({"zero-length last record", lastzero, fc::block_accepted, 0, 49});

    for (const row& r : rows) {
        const fc::t_blockscan s = fc::scan_block_bytes(r.file.data(), r.file.size(), 0, W, H, frames);
        EXPECT_EQ(s.verdict, r.verdict) << r.name << ": " << s.reason;
        EXPECT_EQ(s.missing, r.missing) << r.name;
        EXPECT_EQ(s.framenumbers.size(), r.records) << r.name;
        for (size_t i = 0; i < s.offsets.size(); ++i)
            EXPECT_LE(s.offsets[i] + s.sizes[i], int64_t(r.file.size())) << r.name;
    }

    // The block start must be a block of the media.
    EXPECT_EQ(fc::scan_block_bytes(good.data(), good.size(), 150, W, H, frames).verdict, fc::block_rejected);
    EXPECT_EQ(fc::scan_block_bytes(good.data(), good.size(), 0, W, H, 0).verdict, fc::block_rejected);
}

TEST(FrameCacheFormat, TagsGiveTheMediaFlagsAndTheFrameCode)
{
    // Case matters in a tag: KVL5 is plain DXT5, while kvl5 is lossless and sliced.
    const struct {
        const char* tag;
        uint8_t alpha, sliced, lossless;
        int32_t code;
    } rows[] = {
        {"kvl1", 0, 0, 0, frameformat_dxt1},         {"kvl2", 0, 0, 0, frameformat_dxt1},
        {"kvl3", 1, 0, 0, frameformat_dxt5},         {"KVL5", 1, 0, 0, frameformat_dxt5},
        {"kvl4", 1, 0, 1, frameformat_lossless_lzf}, {"kvl5", 1, 1, 1, frameformat_lossless_sliced},
        {"kvl6", 1, 1, 0, frameformat_dxt5_sliced},
    };
    for (const auto& r : rows) {
        std::array<char, 4> tag;
        // Copies the four letters without the terminating zero, as the tag has no room for it.
        std::memcpy(tag.data(), r.tag, 4);
        const fc::t_tagflags f = fc::flags_of_tag(tag);
        EXPECT_EQ(f.alpha, r.alpha) << r.tag;
        EXPECT_EQ(f.sliced, r.sliced) << r.tag;
        EXPECT_EQ(f.lossless, r.lossless) << r.tag;
        EXPECT_EQ(f.format, r.code) << r.tag;
    }

    // Flags and duration reach the media only from an accepted block.
    media m(W, H, 120);
    // Cleared first, so that a set flag afterwards can only have come from the block.
    m.setSliced(0);
    bytes b = block_file(formats()[1], W, H, 120, 0);
    put_i64(b, 92, 33333);
    fc::t_blockscan s = fc::scan_block_bytes(b.data(), b.size(), 0, W, H, 120);
    fc::apply_to_media(m, s);
    EXPECT_TRUE(m.isSliced());
    EXPECT_TRUE(m.isLossless());
    EXPECT_FLOAT_EQ(m.frameduration, 33.333f);
    m.setSliced(0);
    // A width of 12 where the media has 8 gets the block rejected, so the flag cleared just before
    // must stay cleared.
    put_i64(b, 76, W + 4);
    s = fc::scan_block_bytes(b.data(), b.size(), 0, W, H, 120);
    fc::apply_to_media(m, s);
    EXPECT_FALSE(m.isSliced());
}
