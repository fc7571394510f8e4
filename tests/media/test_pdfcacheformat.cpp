// The PDF page cache file: the header and the record chain as the writer lays
// them out, the rules that send a file to be rebuilt, the writer's failures
// (which leave no file) and the names of cache files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "media/kvl_pdfcacheformat.h"
#include "media/kvl_pdfcachewriter.h"
#include "pdfcache_fixture.h"
#include "support/kvl_test_support.h"

namespace fs = std::filesystem;
namespace pc = kvl_pdfcache;
using namespace pdfcache_fixture;

namespace {

// A page is 16 * 8 * 4 = 512 bytes of pixels. The sides differ, so a mix-up of width and height
// shows.
constexpr int W = 16, H = 8;
constexpr uint64_t hash = 0x1234567890abcdefull;

// What a scan must find in the file. The source stamp keeps its default here, and a file written
// without a stamp passes against that.
pc::t_expect expect(int64_t pages)
{
    return {W, H, pages, hash};
}

// A document's stamp; written into a file's header, and expected of it.
constexpr kvl_filestamp stamp{1700000000, 123456789, 40960, 987654};
// Overwrites the four stamp fields in bytes already laid out, so that one good file can stand for
// a cache of any state of its document.
void put_stamp(bytes& b, const kvl_filestamp& s)
{
    put64(b, pc::off_source_mtime_s, s.mtime_s);
    put64(b, pc::off_source_mtime_ns, s.mtime_ns);
    put64(b, pc::off_source_size, s.size);
    put64(b, pc::off_source_inode, int64_t(s.inode));
}
// Fixed at three pages, the number in the files it is used with; a file of another length would
// fail on its page count.
pc::t_expect expect_from(const kvl_filestamp& s)
{
    pc::t_expect e = expect(3);
    e.source = s;
    return e;
}

// Also true for an empty folder: it tells that nothing else is there, not that the named file
// exists, which callers check on their own.
bool no_file_but(const fs::path& dir, const std::string& name)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != name)
            return false;
    return true;
}

} // namespace

TEST(PdfCacheFile, HeaderAndRecordChainAsLaidOut)
{
    // The offsets below are written as plain numbers and not taken from the format's constants, so
    // that moving a field fails here and does not pass unnoticed.
    kvl_test::temp_dir dir;
    const fs::path file = dir.path() / "doc.kvl_pdf_cache";
    // Three pages give four offsets: where each packed page starts and, last, where the file ends.
    const std::vector<int64_t> offsets = write_cache(file, 3, W, H, hash, false, 150, stamp);
    ASSERT_EQ(offsets.size(), 4u);
    const bytes b = read_bytes(file);
    // The header takes bytes 0 to 620, so this must hold before the fixed positions below are
    // read.
    ASSERT_GT(b.size(), 621u);

    // The string is read up to the first zero byte, so this also needs a zero at byte 9.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "korvalith");
    for (size_t i = 9; i < 40; ++i)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(get64(b, 40), 6);
    EXPECT_EQ(get64(b, 48), 4010);
    EXPECT_GT(get64(b, 56), 1700000000); // written now, local-time seconds
    EXPECT_EQ(uint64_t(get64(b, 64)), hash);
    // The document's stamp: its time's seconds and nanoseconds, size and inode.
    EXPECT_EQ(get64(b, 72), 1700000000);
    EXPECT_EQ(get64(b, 80), 123456789);
    EXPECT_EQ(get64(b, 88), 40960);
    EXPECT_EQ(get64(b, 96), 987654);
    for (size_t i = 104; i < 576; ++i)
        EXPECT_EQ(b[i], 0) << i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[576]), 4), "kvl5");
    // The position of the first record, which follows the header's last byte at 620.
    EXPECT_EQ(get64(b, 580), 621);
    EXPECT_EQ(get64(b, 588), 3);
    EXPECT_EQ(get64(b, 596), W);
    EXPECT_EQ(get64(b, 604), H);
    EXPECT_EQ(get64(b, 612), 150);
    EXPECT_EQ(b[620], 0);

    // Each record: the next record's offset, then the packed page.
    int64_t record = 621;
    // Follows the links as a reader would and checks the writer's offsets against them. A link
    // takes 4 bytes, so the first page starts at 625. Each link must leave at least one byte of
    // payload and stay within the file.
    for (int64_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(offsets[size_t(i)], record + 4);
        const int64_t next = get32(b, size_t(record));
        ASSERT_GT(next, record + 4);
        ASSERT_LE(next, int64_t(b.size()));
        EXPECT_EQ(unpack(b, record + 4, next, size_t(W) * H * 4), page_pixels(i, W, H));
        record = next;
    }
    EXPECT_EQ(record, int64_t(b.size())) << "the last record points at the file's end";
    EXPECT_EQ(offsets[3], int64_t(b.size()));

    const pc::t_expect e = expect_from(stamp);
    // The scan must find the same offsets the writer reported, from the bytes in memory and from
    // the file alike.
    const pc::t_scan s = pc::scan_bytes(b.data(), b.size(), e);
    EXPECT_EQ(s.verdict, pc::cache_usable);
    EXPECT_EQ(s.offsets, offsets);
    const pc::t_scan f = pc::scan_file(file.string(), e);
    EXPECT_EQ(f.verdict, pc::cache_usable);
    EXPECT_EQ(f.offsets, offsets);
}

TEST(PdfCacheFile, NoisePagesPackToTheirWorstCaseAndReadBack)
{
    kvl_test::temp_dir dir;
    const fs::path file = dir.path() / "noise.kvl_pdf_cache";
    const std::vector<int64_t> offsets = write_cache(file, 2, W, H, hash, true);
    ASSERT_EQ(offsets.size(), 3u);
    const bytes b = read_bytes(file);
    for (int64_t i = 0; i < 2; ++i) {
        // Between two pages lies the next record's 4-byte link, so a page ends four bytes before
        // the next one starts. The last page has no link after it and ends with the file.
        const int64_t end = i == 1 ? offsets[2] : offsets[size_t(i) + 1] - 4;
        // Packing has its own overhead, so noise takes more than the 512 bytes it started from. A
        // writer that reserved only the raw size would run short here.
        EXPECT_GT(end - offsets[size_t(i)], int64_t(W) * H * 4) << "noise does not pack smaller";
        EXPECT_EQ(unpack(b, offsets[size_t(i)], end, size_t(W) * H * 4), page_pixels(i, W, H, true)) << i;
    }
    EXPECT_EQ(pc::scan_bytes(b.data(), b.size(), expect(2)).verdict, pc::cache_usable);
}

// One change to a good file, or to what is expected of it, and the verdict that must follow.
struct rebuild_row {
    const char* what;
    // A std::function, because some rows' lambdas capture the record positions and so cannot be
    // plain function pointers.
    std::function<void(bytes&)> patch;
    pc::t_expect expect;
    pc::t_verdict verdict;
};

TEST(PdfCacheFile, RebuildTable)
{
    kvl_test::temp_dir dir;
    const fs::path file = dir.path() / "doc.kvl_pdf_cache";
    ASSERT_EQ(write_cache(file, 3, W, H, hash).size(), 4u);
    const bytes good = read_bytes(file);
    // The first record's link sits right after the header, and its value is where the second
    // record begins. The chain rows patch these two links.
    const size_t first_next = 621;
    const size_t second = get32(good, first_next);
    // Each row breaks one rule, so its verdict names that rule. A link of 625 from the record at
    // 621 leaves a payload of 0 bytes, and the last link must equal the file's size, so one byte
    // more or less fails. A page count of 0 is refused even when 0 is expected. Stamps are
    // compared for equality and not for age: a nanosecond more and a minute less both send the
    // file to be rebuilt.
    const rebuild_row rows[] = {
        {"untouched", [](bytes&) {}, expect(3), pc::cache_usable},
        {"another resolution stored", [](bytes& b) { put64(b, 612, 300); }, expect(3), pc::cache_usable},
        {"exactly 623 bytes", [](bytes& b) { b.resize(623); }, expect(3), pc::rebuild_too_small},
        {"empty", [](bytes& b) { b.clear(); }, expect(3), pc::rebuild_too_small},
        {"tag kvl4", [](bytes& b) { b[579] = '4'; }, expect(3), pc::rebuild_tag},
        {"width differs", [](bytes&) {}, pc::t_expect{W + 1, H, 3, hash}, pc::rebuild_page_size},
        {"height differs", [](bytes&) {}, pc::t_expect{W, H - 1, 3, hash}, pc::rebuild_page_size},
        {"page count differs", [](bytes&) {}, expect(4), pc::rebuild_page_count},
        {"page count zero", [](bytes& b) { put64(b, 588, 0); }, expect(0), pc::rebuild_page_count},
        {"another document", [](bytes&) {}, pc::t_expect{W, H, 3, hash + 1}, pc::rebuild_path},
        {"next record past the end", [=](bytes& b) { put32(b, first_next, uint32_t(b.size() + 10)); },
         expect(3), pc::rebuild_chain},
        {"next record pointing back", [=](bytes& b) { put32(b, second, 621); }, expect(3), pc::rebuild_chain},
        {"empty payload", [=](bytes& b) { put32(b, first_next, 625); }, expect(3), pc::rebuild_chain},
        {"bytes after the last record", [](bytes& b) { b.push_back(0); }, expect(3), pc::rebuild_chain},
        {"cut in the last payload", [](bytes& b) { b.pop_back(); }, expect(3), pc::rebuild_chain},
        {"first record inside the header", [](bytes& b) { put64(b, 580, 100); }, expect(3),
         pc::rebuild_chain},
        {"first record past the end", [](bytes& b) { put64(b, 580, int64_t(b.size())); }, expect(3),
         pc::rebuild_chain},
        {"the document's stamp", [](bytes& b) { put_stamp(b, stamp); }, expect_from(stamp), pc::cache_usable},
        {"written before the stamp", [](bytes&) {}, expect_from(stamp), pc::rebuild_source},
        {"the document rewritten in the same second", [](bytes& b) { put_stamp(b, stamp); },
         expect_from({stamp.mtime_s, stamp.mtime_ns + 1, stamp.size, stamp.inode}), pc::rebuild_source},
        {"the document copied in with an older time", [](bytes& b) { put_stamp(b, stamp); },
         expect_from({stamp.mtime_s - 60, stamp.mtime_ns, stamp.size, stamp.inode + 1}), pc::rebuild_source},
        {"the document of another size", [](bytes& b) { put_stamp(b, stamp); },
         expect_from({stamp.mtime_s, stamp.mtime_ns, stamp.size + 1, stamp.inode}), pc::rebuild_source},
    };
    for (const rebuild_row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh copy for each row, so that one patch does not carry over into the next.
        bytes b = good;
        r.patch(b);
        const pc::t_scan s = pc::scan_bytes(b.data(), b.size(), r.expect);
        EXPECT_EQ(s.verdict, r.verdict) << pc::verdict_name(s.verdict);
        // Offsets come with a usable verdict only, so a caller cannot follow those of a refused
        // file.
        EXPECT_EQ(s.offsets.empty(), r.verdict != pc::cache_usable);
        // The file gives the same answer as its bytes.
        write_bytes(file, b);
        EXPECT_EQ(pc::scan_file(file.string(), r.expect).verdict, r.verdict);
    }
}

TEST(PdfCacheFile, AFolderOrAMissingFileIsUnreadable)
{
    kvl_test::temp_dir dir;
    // The inner folder makes create_directories build the outer one too, which carries a cache
    // file's name but cannot be read as a file.
    fs::create_directories(dir.path() / "folder.kvl_pdf_cache" / "x");
    EXPECT_EQ(pc::scan_file((dir.path() / "folder.kvl_pdf_cache").string(), expect(1)).verdict,
              pc::rebuild_unreadable);
    EXPECT_EQ(pc::scan_file((dir.path() / "missing").string(), expect(1)).verdict, pc::rebuild_unreadable);
}

TEST(PdfCacheFile, APageRangeReadsOnlyWhileTheFileHoldsIt)
{
    kvl_test::temp_dir dir;
    const fs::path file = dir.path() / "doc.kvl_pdf_cache";
    const std::vector<int64_t> o = write_cache(file, 3, W, H, hash, true);
    ASSERT_EQ(o.size(), 4u);
    const bytes whole = read_bytes(file);
    // The middle page, whose end leaves out the 4-byte link of the third record. The range
    // includes its begin and excludes its end.
    const int64_t begin = o[1], end = o[2] - 4;
    std::vector<uint8_t> got;
    ASSERT_TRUE(pc::read_range(file.string(), begin, end, got));
    EXPECT_EQ(got, bytes(whole.begin() + begin, whole.begin() + end));
    // Cut inside the record (a cache folder synced over this one): nothing,
    // where a mapping would fault.
    fs::resize_file(file, uint64_t(end - 1));
    EXPECT_FALSE(pc::read_range(file.string(), begin, end, got));
    // The buffer still held the page from the read before, so a failed read must empty it or the
    // caller could take the old page for the new one.
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(pc::read_range(file.string(), end, begin, got)) << "a reversed range";
    EXPECT_FALSE(pc::read_range((dir.path() / "missing").string(), 0, 1, got));
}

// One run of the writer: the limit and page count it is given, the pages it really gets, and how
// it must end.
struct writer_fault_row {
    const char* what;
    int64_t max_size;
    int64_t header_pages;
    int appended;    // pages appended, each of the right size
    bool short_page; // one more, a byte short
    bool keeps_file; // commit succeeds
    int error;       // what error() tells
};

TEST(PdfCacheWriter, AFailedWriteLeavesNoFile)
{
    const size_t n = size_t(W) * H * 4;
    // The size of three noise pages' file: a limit one byte short of it takes
    // two pages and refuses the third.
    int64_t whole = 0;
    {
        kvl_test::temp_dir dir;
        const std::vector<int64_t> o = write_cache(dir.path() / "x", 3, W, H, hash, true);
        ASSERT_EQ(o.size(), 4u);
        // The last offset is the end of the file, so it serves as the file's size.
        whole = o[3];
    }
    // The limit itself is allowed: a file of exactly max_size bytes is kept, and one byte less
    // room gives EFBIG. The wrong number or size of pages gives EINVAL, whether it shows at an
    // append or only at the commit.
    const writer_fault_row rows[] = {
        {"all pages", pc::max_file_size, 3, 3, false, true, 0},
        {"a page missing", pc::max_file_size, 3, 2, false, false, EINVAL},
        {"a page too short", pc::max_file_size, 3, 1, true, false, EINVAL},
        {"a page too many", pc::max_file_size, 1, 2, false, false, EINVAL},
        {"past the largest file", whole - 1, 3, 3, false, false, EFBIG},
        {"just the largest file", whole, 3, 3, false, true, 0},
    };
    for (const writer_fault_row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new folder for each row, so that a file kept by one row cannot be taken for the result
        // of the next.
        kvl_test::temp_dir dir;
        const fs::path file = dir.path() / "doc.kvl_pdf_cache";
        kvl_pdfcachewriter writer(r.max_size);
        ASSERT_TRUE(writer.begin(file.string(), pc::header_for(r.header_pages, W, H, 96, hash)));
        bool ok = true;
        for (int i = 0; i < r.appended; ++i) {
            const bytes px = page_pixels(i, W, H, true);
            // The append stands before the && so that it runs even after an earlier one has
            // failed. A writer that has failed must take further calls without recovering.
            ok = writer.append_page(px.data(), px.size()) && ok;
        }
        if (r.short_page) {
            const bytes px = page_pixels(9, W, H);
            // One byte under the 512 of a page. The result does not go into ok, so the commit
            // below has to fail by itself.
            EXPECT_FALSE(writer.append_page(px.data(), n - 1));
        }
        // The commit comes first for the same reason: it must be called in each row, since a
        // failed writer cleans up no later than that.
        EXPECT_EQ(writer.commit() && ok, r.keeps_file);
        EXPECT_EQ(writer.failed(), !r.keeps_file);
        EXPECT_EQ(writer.error(), r.error) << std::strerror(writer.error());
        EXPECT_EQ(fs::exists(file), r.keeps_file);
        EXPECT_TRUE(no_file_but(dir.path(), "doc.kvl_pdf_cache")) << "no temporary file stays";
    }
}

TEST(PdfCacheWriter, InMemoryItLaysOutTheFilesBytesWithinItsLimit)
{
    kvl_test::temp_dir dir;
    const fs::path file = dir.path() / "doc.kvl_pdf_cache";
    // The same header goes to each of the writers below, so they all start from equal input.
    const pc::t_header header = pc::header_for(3, W, H, 96, hash, stamp);
    // Runs the same three pages through either way of beginning. It stops at the first failure, so
    // error() then tells of the call that failed.
    const auto write = [&](kvl_pdfcachewriter& w, bool in_memory) {
        bool ok = in_memory ? w.begin_in_memory(header) : w.begin(file.string(), header);
        for (int64_t i = 0; i < 3; ++i) {
            const bytes px = page_pixels(i, W, H, true);
            ok = ok && w.append_page(px.data(), px.size());
        }
        return ok && w.commit();
    };
    kvl_pdfcachewriter on_disk, in_memory;
    ASSERT_TRUE(write(on_disk, false));
    ASSERT_TRUE(write(in_memory, true));
    // Positions count from the start of the layout, so it makes no difference whether that is a
    // file or memory.
    EXPECT_EQ(in_memory.offsets(), on_disk.offsets());
    const bytes laid_out = in_memory.take_memory();
    EXPECT_EQ(laid_out, read_bytes(file));
    EXPECT_EQ(pc::scan_bytes(laid_out.data(), laid_out.size(), expect_from(stamp)).offsets, on_disk.offsets());
    EXPECT_TRUE(no_file_but(dir.path(), "doc.kvl_pdf_cache")) << "memory only";

    // The limit holds in memory as well: with one byte too little, the writer gives EFBIG and
    // hands out no partial layout.
    kvl_pdfcachewriter small(int64_t(laid_out.size()) - 1);
    EXPECT_FALSE(write(small, true));
    EXPECT_EQ(small.error(), EFBIG);
    EXPECT_TRUE(small.take_memory().empty());
}

TEST(PdfCacheWriter, RefusesWhatCannotBeAFileOrAFolder)
{
    kvl_test::temp_dir dir;
    // One writer is used for all three attempts, so a refused begin must leave it able to begin
    // again and to report the new reason in place of the old one.
    kvl_pdfcachewriter writer;
    // A page of more bytes than a file may hold, no page, and no folder.
    EXPECT_FALSE(writer.begin((dir.path() / "a").string(), pc::header_for(1, 40000, 40000, 96, hash)));
    // 40000 * 40000 * 4 is 6.4 billion bytes, more than a record's 32-bit link can reach. The
    // refusal comes at the start, before any page is handed over.
    EXPECT_EQ(writer.error(), EFBIG);
    EXPECT_FALSE(writer.begin((dir.path() / "b").string(), pc::header_for(0, W, H, 96, hash)));
    EXPECT_EQ(writer.error(), EINVAL);
    EXPECT_FALSE(writer.begin((dir.path() / "none" / "c").string(), pc::header_for(1, W, H, 96, hash)));
    EXPECT_EQ(writer.error(), ENOENT) << "the system's own reason";
    // None of the refused attempts may leave a file, not even a temporary one.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PdfCacheFile, NamesComeFromTheFullPathAndLongOnesEndInItsHash)
{
    const wxString short_path = "/shows/Intro Deck.PDF";
    // Slashes, spaces and dots turn into underscores and capitals into small letters, so the name
    // is one plain file name without folders.
    EXPECT_EQ(pc::file_name_for(short_path), "_shows_intro_deck_pdf.kvl_pdf_cache");

    // The two paths agree in their first 301 characters, so a name that was merely cut short would
    // be the same for both.
    const wxString stem = "/" + wxString('a', 300);
    const wxString a = stem + "/one.pdf", b = stem + "/two.pdf";
    const wxString na = pc::file_name_for(a), nb = pc::file_name_for(b);
    EXPECT_LE(na.length(), pc::max_file_name);
    EXPECT_TRUE(na.EndsWith(".kvl_pdf_cache"));
    EXPECT_TRUE(na.StartsWith("_aaaa"));
    EXPECT_NE(na, nb) << "two long paths that share their start share no cache";
    // The hash is written as 16 hex digits with leading zeros. The cast matches the argument to
    // the llx in the format on platforms where a 64-bit integer is another type.
    EXPECT_TRUE(na.Contains(wxString::Format("_%016llx", (unsigned long long)pc::path_hash(a))));

    // Paths that give one key differ in their hash, which the header holds.
    EXPECT_EQ(pc::file_name_for("/x/a b.pdf"), pc::file_name_for("/x/A_b.pdf"));
    // Both documents use one file name, so the stored hash has to tell them apart: a scan that
    // expects the other hash gives rebuild_path.
    EXPECT_NE(pc::path_hash("/x/a b.pdf"), pc::path_hash("/x/A_b.pdf"));
}

TEST(PdfCacheFile, ProgressOfAOnePageDocumentIsWholeAfterItsPage)
{
    // The other values follow page / (pages - 1), so page 1 of 3 gives 1 / 2. With a single page
    // that would be 0 / 0, so this case needs an answer of its own.
    EXPECT_FLOAT_EQ(pc::progress_after(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(pc::progress_after(0, 3), 0.0f);
    EXPECT_FLOAT_EQ(pc::progress_after(1, 3), 0.5f);
    EXPECT_FLOAT_EQ(pc::progress_after(2, 3), 1.0f);
}
