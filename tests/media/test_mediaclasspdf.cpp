// The PDF media on a real GL context: opening (sizes at the render resolution,
// pages of 1000 ms, the opening texts for files that are no document), the
// page cache used or rebuilt as its rules say, the chessboard when it can be
// neither, pages reaching each widget's own ring upright, an upload only for a
// page the ring does not hold, one upload at a time, and a media deleted while
// an upload runs.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gl_cache_fixture.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_mediaclasspdf.h"
#include "media/kvl_pdfcacheformat.h"
#include "media/kvl_streamtexture.h"
#include "pdfcache_fixture.h"
#include "show/kvl_clip.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_pdf.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "support/kvl_test_tmpfs.h"
#include "utils/kvl_config.h"
#include "utils/kvl_filestamp.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"
#include "widgets/kvl_widgetregistry.h"

namespace fs = std::filesystem;
namespace pc = kvl_pdfcache;
using namespace pdfcache_fixture;
using namespace std::chrono_literals;

namespace {

// This text and the next are only beginnings, and the tests add the path of the file. The ME012
// text is compared as a whole line.
constexpr char text_cannot_open[] = "kvl_mediaclasspdf::openVerifyInit: cannot open pdf document ";
constexpr char text_no_first_page[] = "kvl_mediaclasspdf::openVerifyInit: cannot open first pdf page ";
constexpr char text_me012[] = "ME012: PDF media : cannot delete cache file. Please delete manually";

struct rgb {
    uint8_t r, g, b;
};
// Taken by page number modulo 3, so in a document of more than three pages the fourth could not be
// told from the first. The tests stay at three.
constexpr rgb page_colours[] = {{220, 30, 30}, {30, 200, 30}, {30, 30, 220}};
constexpr rgb mark_colour{250, 220, 40};

// Pages of 72 x 54 points (96 x 72 pixels at 96 dpi), each its colour with
// the mark in its upper left corner.
std::vector<kvl_test::pdf_page> small_pages(int n)
{
    // At the 96 dpi set by the fixture, 72 points are one inch and so 96 pixels, and 54 points are
    // 72 pixels.
    std::vector<kvl_test::pdf_page> pages;
    for (int i = 0; i < n; ++i) {
        const rgb c = page_colours[i % 3];
        pages.push_back({72, 54, c.r, c.g, c.b, true, mark_colour.r, mark_colour.g, mark_colour.b});
    }
    return pages;
}

// Accepts 3 steps per channel for rounding on the way through drawing and GL; the page and mark
// colours lie much further apart. Alpha is not looked at.
bool near(const kvl_test::rgba& p, const rgb& c)
{
    return std::abs(p.r - c.r) <= 3 && std::abs(p.g - c.g) <= 3 && std::abs(p.b - c.b) <= 3;
}

// Linux lists one folder per running thread there. The deletion test uses the number to see that
// no upload thread stays behind.
size_t thread_count()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// The reference taken here goes at the end of the function. The setting survives because the
// fixture holds a reference of its own.
void set_dpi(int64_t dpi)
{
    kvl_singleton_ref<kvl_config> conf;
    conf->setLong("/media/pdf/", "pdf_render_resolution_dpi", dpi);
}

// How many records begin with the text.
size_t said_with(const kvl_test::log_capture& log, const char* start)
{
    // StartsWith gives a bool that is added as 0 or 1. Matching the beginning finds an ME039
    // record whatever path and reason follow it.
    size_t n = 0;
    for (const auto& r : log.records())
        n += r.text.StartsWith(start);
    return n;
}

class PdfMedia : public kvl_test::gl_cache_fixture {
protected:
    void SetUp() override
    {
        kvl_test::gl_cache_fixture::SetUp();
        // Base SetUp may have skipped or failed fatally, which does not stop this function by
        // itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        services.set(kvl_widget::mr, registry.get());
        // The rings are keyed by widget while setClipRefcount gets a clip; the hook maps the clip
        // to the same pointer that frame() uses.
        kvl_mediaclasspdf::widget_of_clip = [](const kvl_wptr<kvl_clip>& c) {
            return kvl_wptr<kvl_widget>(c);
        };
        // Gives the tests a known starting resolution, under which small_pages come out at 96 x 72
        // pixels. Tests that need another one set it before opening.
        set_dpi(96);
        capture = std::make_unique<kvl_test::log_capture::scope>(log);
    }
    // The hook is static and has to be cleared for the next test. The services are restored while
    // the registry they point to still exists.
    void TearDown() override
    {
        capture.reset();
        kvl_mediaclasspdf::widget_of_clip = nullptr;
        services.restore();
        kvl_test::gl_cache_fixture::TearDown();
    }

    // A second call with the same name overwrites the document, as the size test does for each of
    // its rows.
    fs::path document(const std::string& name, const std::vector<kvl_test::pdf_page>& pages)
    {
        const fs::path p = docs.path() / name;
        EXPECT_TRUE(kvl_test::write_test_pdf(p, pages)) << p;
        return p;
    }
    // Gives null when the opening fails, and the media with its errortext is then gone. Tests that
    // check the text therefore call openVerifyInit themselves.
    static std::unique_ptr<kvl_mediaclasspdf> open(const fs::path& file, bool expect_open = true)
    {
        auto m = std::make_unique<kvl_mediaclasspdf>();
        wxString name = wxString::FromUTF8(file.string());
        const bool opened = m->openVerifyInit(&name);
        EXPECT_EQ(opened, expect_open) << file << ": " << m->errortext.utf8_str().data();
        return opened ? std::move(m) : nullptr;
    }
    // Works the name out from the document's path and touches no file, so a test can put something
    // in the cache's place before the media is opened.
    static fs::path cache_of(const fs::path& file)
    {
        const wxString dir = kvl_mediaclasspdf::get_pdf_cache_directory();
        return fs::path(std::string(dir.utf8_str())) /
               std::string(pc::file_name_for(wxString::FromUTF8(file.string())).utf8_str());
    }
    // The texture the widget draws for the page this frame.
    static unsigned frame(kvl_mediaclasspdf& m, kvl_clip& clip, int page)
    {
        // Page number in, texture name out, through the same int.
        int io = page;
        m.loadFrameIntoTexture(&io, kvl_wptr<kvl_widget>(&clip), 0);
        return unsigned(io);
    }
    // Frames asking for the page until the widget's texture shows it upright:
    // the page's colour at the lower right, the mark at the upper left
    // (texture rows run bottom-up).
    static bool shows(kvl_mediaclasspdf& m, kvl_clip& clip, int page)
    {
        const int w = int(m.width), h = int(m.height);
        return kvl_test::wait_until(
            [&] {
                const unsigned tex = frame(m, clip, page);
                // Row 0 is the bottom one. For a page of 96 x 72 the two points are (93, 2) and
                // (2, 69). A page upside down would have the mark at the lower left and fail,
                // which the page colour alone would not show.
                return near(kvl_test::texture_pixel(tex, w - 3, 2), page_colours[page % 3]) &&
                       near(kvl_test::texture_pixel(tex, 2, h - 3), mark_colour);
            },
            20s);
    }
    // One upload runs at a time, so tests wait here before they count uploads or change to another
    // page. Otherwise the next page might still be held back by the last one.
    static void wait_no_upload(kvl_mediaclasspdf& m)
    {
        EXPECT_TRUE(kvl_test::wait_until([&] { return !m.uploadRunning.load(); }, 20s));
    }

    // Held for the fixture's life: the last reference would drop the settings.
    kvl_singleton_ref<kvl_config> cfg;
    // Declared before services, which holds a pointer to it, and so destroyed after it.
    std::unique_ptr<kvl_widgetregistry> registry = std::make_unique<kvl_widgetregistry>();
    kvl_test::services services;
    kvl_test::temp_dir docs;
    kvl_test::log_capture log;
    std::unique_ptr<kvl_test::log_capture::scope> capture;
};

struct size_row {
    int64_t dpi;
    double w_pt, h_pt;
    unsigned w, h;
};

TEST_F(PdfMedia, OpensAtTheFirstPageSizeAndTheConfiguredResolution)
{
    // Points times dpi over 72 with the fraction cut off: 595 x 96 / 72 = 793.33 gives 793, and
    // 842 x 96 / 72 = 1122.67 gives 1122, not 1123. At 72 dpi a point is a pixel.
    const size_row rows[] = {
        {96, 595, 842, 793, 1122},
        {150, 595, 842, 1239, 1754},
        {72, 100, 50, 100, 50},
    };
    for (const size_row& r : rows) {
        SCOPED_TRACE(r.dpi);
        // Has to come before the opening, which fixes the media's size and draws the cache.
        set_dpi(r.dpi);
        // A second page of another size is drawn into the first page's size.
        const fs::path file = document("a4.pdf", {{r.w_pt, r.h_pt}, {r.w_pt / 2, r.h_pt * 2}});
        auto m = open(file);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getType(), mediatype_pdf);
        EXPECT_EQ(m->width, r.w);
        EXPECT_EQ(m->height, r.h);
        EXPECT_EQ(m->framecount, 2u);
        EXPECT_FLOAT_EQ(m->frameduration.load(), 1000.0f);
        EXPECT_EQ(m->alpha.load(), 1);
        EXPECT_FALSE(m->cacheFailed.load());
        // Already at 1 when openVerifyInit returns, so the checks of the cache file below need no
        // waiting.
        EXPECT_FLOAT_EQ(m->cacheProgress.load(), 1.0f);
        const fs::path cache = cache_of(file);
        ASSERT_TRUE(fs::exists(cache));
        // One entry more than there are pages. The first page's data begins at 625, right after
        // the 32-bit field at 621, and the entry past the last page is the end of the file.
        ASSERT_EQ(m->pageOffsets.size(), 3u);
        EXPECT_EQ(m->pageOffsets.at(0), 625);
        EXPECT_EQ(m->pageOffsets.at(2), int64_t(fs::file_size(cache)));
        // The header is read back from the raw bytes, so a mistake in the media's own reading code
        // cannot hide one in its writing.
        const bytes b = read_bytes(cache);
        EXPECT_EQ(get64(b, pc::off_width), int64_t(r.w));
        EXPECT_EQ(get64(b, pc::off_dpi), r.dpi);
    }
    EXPECT_EQ(kvl_mediaclasspdf().getDefaultSlomoFX(), "sys_SlowMotion");
}

TEST_F(PdfMedia, TheResolutionIsReadAfreshAtEveryUse)
{
    // One object for the three questions and no document opened: a value remembered from the first
    // call would show at the last one.
    kvl_mediaclasspdf m;
    EXPECT_EQ(m.get_dpi(), 96);
    set_dpi(0);
    EXPECT_EQ(m.get_dpi(), 96) << "no resolution below 1";
    set_dpi(200);
    EXPECT_EQ(m.get_dpi(), 200);
}

TEST_F(PdfMedia, APageLargerThanTheLargestTextureIsDrawnAtTheLargestResolutionThatFits)
{
    set_dpi(1000);
    const int max_side = get_gl_max_texture_size();
    ASSERT_GT(max_side, 0);
    // 200 inches wide, one inch high.
    auto m = open(document("banner.pdf", {{14400, 72, 30, 30, 220}}));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->width, unsigned(max_side));
    EXPECT_EQ(m->height, unsigned(max_side / 200));
    EXPECT_FALSE(m->cacheFailed.load());
    auto clip = std::make_unique<kvl_clip>();
    // The banner was written in the colour of page_colours[2] and has no mark, so one point near
    // the corner is enough.
    EXPECT_TRUE(kvl_test::wait_until(
        [&] { return near(kvl_test::texture_pixel(frame(*m, *clip, 0), 5, 5), page_colours[2]); }, 20s));
}

// One way to spoil a good cache: bytes changed in the file, a file time set back, or another
// resolution asked for, and whether the next opening has to draw the pages again.
struct reopen_row {
    const char* what;
    std::function<void(bytes&)> patch;
    bool older_than_document;
    int64_t dpi;
    bool rebuilt;
};

TEST_F(PdfMedia, ReopeningUsesOrRebuildsTheCache)
{
    const fs::path file = document("deck.pdf", small_pages(3));
    const fs::path cache = cache_of(file);
    // Shows whether the file was replaced: a rebuild writes a new time over it, while a cache used
    // as it is still has 12345.
    constexpr int64_t marker = 12345; // in the written-time field, which no rule reads
    // Equal times are still good; only a cache older than its document is stale. 623 bytes end
    // inside the four-byte field at 621, so not even the first record's start is whole. At 120 dpi
    // the page would be 120 x 90 pixels where the cache holds 96 x 72.
    const reopen_row rows[] = {
        {"untouched", [](bytes&) {}, false, 96, false},
        {"same time as the document", [](bytes&) {}, false, 96, false},
        {"older than the document", [](bytes&) {}, true, 96, true},
        {"623 bytes", [](bytes& b) { b.resize(623); }, false, 96, true},
        {"tag kvl4", [](bytes& b) { b[pc::off_tag + 3] = '4'; }, false, 96, true},
        {"another resolution", [](bytes&) {}, false, 120, true},
        {"another page count", [](bytes& b) { put64(b, pc::off_page_count, 5); }, false, 96, true},
        {"another document's path", [](bytes& b) { put64(b, pc::off_path_hash, 99); }, false, 96, true},
        {"a record past the end", [](bytes& b) { put32(b, 621, uint32_t(b.size() + 8)); }, false, 96, true},
        // The document as its stamp was when the pages were drawn.
        {"written before the document's stamp",
         [](bytes& b) {
             for (size_t at : {pc::off_source_mtime_s, pc::off_source_mtime_ns, pc::off_source_size,
                               pc::off_source_inode})
                 put64(b, at, 0);
         },
         false, 96, true},
        {"drawn a nanosecond off the document's time",
         [](bytes& b) { put64(b, pc::off_source_mtime_ns, get64(b, pc::off_source_mtime_ns) ^ 1); }, false, 96,
         true},
        {"drawn from a document of another size",
         [](bytes& b) { put64(b, pc::off_source_size, get64(b, pc::off_source_size) + 1); }, false, 96, true},
        {"drawn from another file of the name",
         [](bytes& b) { put64(b, pc::off_source_inode, get64(b, pc::off_source_inode) + 1); }, false, 96, true},
    };
    for (const reopen_row& r : rows) {
        SCOPED_TRACE(r.what);
        set_dpi(96);
        // Builds a good cache again at 96 dpi, whatever the row before left, so each row starts
        // from one state and differs by its own change.
        ASSERT_NE(open(file), nullptr);
        bytes b = read_bytes(cache);
        put64(b, pc::off_written, marker);
        r.patch(b);
        // Writing the file also gives it a new modification time, later than the document's, so
        // the age rule stays quiet in the rows that test something else.
        write_bytes(cache, b);
        const auto doc_time = fs::last_write_time(file);
        // The cache's time is moved, not the document's: a changed document time would also break
        // the stored stamp, and the row would no longer test the age rule alone.
        if (r.older_than_document)
            fs::last_write_time(cache, doc_time - 100s);
        else if (std::string(r.what) == "same time as the document")
            fs::last_write_time(cache, doc_time);
        // Set after the cache was built, so that the document is opened at one resolution and its
        // cache drawn at another.
        set_dpi(r.dpi);

        auto m = open(file);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->cacheFailed.load());
        EXPECT_FLOAT_EQ(m->cacheProgress.load(), 1.0f);
        const bytes after = read_bytes(cache);
        ASSERT_GT(after.size(), 621u);
        EXPECT_EQ(get64(after, pc::off_written) != marker, r.rebuilt);
        kvl_filestamp source;
        ASSERT_TRUE(kvl_filestamp::of(file.string(), source));
        // Whether kept or rebuilt, the file left behind has to pass the scan with the size, page
        // count, path hash and stamp that hold now. Otherwise the next opening would rebuild it
        // once more.
        EXPECT_EQ(pc::scan_bytes(after.data(), after.size(),
                                 {int64_t(m->width), int64_t(m->height), 3,
                                  pc::path_hash(wxString::FromUTF8(file.string())), source})
                      .verdict,
                  pc::cache_usable);
        EXPECT_EQ(m->pageOffsets.size(), 4u);
        auto clip = std::make_unique<kvl_clip>();
        // The last page is asked for, since its place in the file depends on the records before
        // it.
        EXPECT_TRUE(shows(*m, *clip, 2));
        wait_no_upload(*m);
    }
    EXPECT_EQ(log.count(text_me012), 0u);
}

TEST_F(PdfMedia, AStaleCacheThatCannotBeDeletedGivesMe012AndThePagesFromMemory)
{
    const fs::path file = document("locked.pdf", small_pages(2));
    // A folder of that name with something in it: no deletion removes it.
    const fs::path cache = cache_of(file);
    // Deleting a folder fails as long as it has something in it, so this stands for a stale cache
    // that will not go away, without any change of permissions.
    fs::create_directories(cache / "inside");
    auto m = open(file);
    ASSERT_NE(m, nullptr) << "a cache failure does not fail the opening";
    EXPECT_FALSE(m->cacheFailed.load());
    // The pages are drawn into memory instead, so the one trace of the trouble is this line.
    EXPECT_EQ(log.count(text_me012), 1u);
    EXPECT_EQ(said_with(log, "ME039"), 0u) << "the cause is said once";
    auto a = std::make_unique<kvl_clip>(), b = std::make_unique<kvl_clip>();
    // Two clips, each with a ring of its own, so the second one also has to get its pages from
    // memory and not from the first one's textures.
    for (kvl_clip* c : {a.get(), b.get()})
        for (int page : {1, 0}) {
            EXPECT_TRUE(shows(*m, *c, page)) << page;
            wait_no_upload(*m);
        }
    // The folder must still be whole: the media may not clear it out to make room for its file.
    EXPECT_TRUE(fs::is_directory(cache / "inside"));
}

// What keeps the page cache file from being written, and how the system says it.
struct unwritable_row {
    const char* what;
    std::function<void(const fs::path& folder)> make;
    // Picks the path the message has to name: the cache file in two rows, and the folder itself
    // where the folder cannot be made.
    std::function<fs::path(const fs::path& folder, const fs::path& cache)> named;
    const char* reason;
};

TEST_F(PdfMedia, ACacheThatCannotBeWrittenIsSaidOnceWithItsReasonAndThePagesComeFromMemory)
{
    // The folder's name ends in a separator: its parent path is the folder.
    const fs::path folder =
        fs::path(std::string(kvl_mediaclasspdf::get_pdf_cache_directory().utf8_str())).parent_path();
    const unwritable_row rows[] = {
        {"the disk full",
         [](const fs::path& f) {
             std::ofstream filler(f / "filler", std::ios::binary);
             const std::string block(4096, 'f');
             // Each block is flushed, so a full disk shows at once and the loop ends at the first
             // write that fails.
             while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
             }
         },
         [](const fs::path&, const fs::path& cache) { return cache; }, "No space left on device"},
        {"a read-only file system",
         [](const fs::path& f) {
             // ASSERT_EQ returns from the lambda alone; the test itself stops at the
             // HasFatalFailure check after the call.
             ASSERT_EQ(::mount(nullptr, f.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                 << std::strerror(errno);
         },
         [](const fs::path&, const fs::path& cache) { return cache; }, "Read-only file system"},
        {"no cache folder",
         [](const fs::path& f) {
             // Takes the small file system away again, then puts a plain file where the folder
             // was, so that no folder of that name can be made.
             ASSERT_EQ(::umount2(f.c_str(), MNT_DETACH), 0);
             fs::remove_all(f);
             write_bytes(f, bytes{1, 2, 3});
         },
         [](const fs::path& f, const fs::path&) { return f; }, "the cache folder cannot be made"},
    };
    for (const unwritable_row& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        // Clears an empty folder or a plain file of that name. The error code form is used because
        // having nothing to remove is fine here.
        fs::remove(folder, ec);
        fs::create_directories(folder);
        // Mounted after the folder exists and before make() fills, remounts or detaches it. 64k is
        // little enough to be filled quickly.
        KVL_PRIVATE_TMPFS(disk, "64k", folder);
        // The row's index goes into the name, so each row has a document and a cache file name of
        // its own.
        const fs::path file = document(std::string("deck") + std::to_string(&r - rows) + ".pdf", small_pages(3));
        r.make(folder);
        ASSERT_FALSE(HasFatalFailure());
        // Throws away what was logged so far; the counts below must see this opening alone.
        log.take();
        auto m = open(file);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->cacheFailed.load());
        const std::string said = "ME039: PDF media : cannot write cache file " +
                                 r.named(folder, cache_of(file)).string() + ": " + r.reason +
                                 ". The pages are kept in memory";
        // The whole line has to match, path and reason included. The next check makes sure that no
        // second ME039 with other words came along.
        EXPECT_EQ(log.count(said), 1u) << "not said once as: " << said;
        EXPECT_EQ(said_with(log, "ME039"), 1u);
        auto clip = std::make_unique<kvl_clip>();
        for (int page : {2, 0, 1}) {
            EXPECT_TRUE(shows(*m, *clip, page)) << page;
            wait_no_upload(*m);
        }
        // On the full disk a part of the file may have been written before the failure; it must
        // not be left behind.
        EXPECT_FALSE(fs::exists(cache_of(file)));
    }
}

TEST_F(PdfMedia, FilesThatAreNoDocumentFailWithTheOpeningText)
{
    const fs::path deck = document("whole.pdf", small_pages(3));
    write_bytes(docs.path() / "text.pdf", {'h', 'e', 'l', 'l', 'o'});
    write_bytes(docs.path() / "empty.pdf", {});
    for (const char* name : {"text.pdf", "empty.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        const fs::path p = docs.path() / name;
        auto m = std::make_unique<kvl_mediaclasspdf>();
        wxString path = wxString::FromUTF8(p.string());
        // Called directly, because errortext has to be read from the media after the failure.
        EXPECT_FALSE(m->openVerifyInit(&path));
        EXPECT_EQ(m->errortext, wxString::FromUTF8(text_cannot_open) + path);
    }
    // Cut documents open with what can be read, or fail with an opening text.
    const size_t whole = fs::file_size(deck);
    // The end of a PDF holds the trailer and the place of the cross-reference table, so even the
    // copy that lacks just 30 bytes has to be repaired or refused.
    for (size_t keep : {whole / 4, whole / 2, whole - 30}) {
        SCOPED_TRACE(keep);
        const fs::path cut = docs.path() / ("cut" + std::to_string(keep) + ".pdf");
        ASSERT_TRUE(kvl_test::write_truncated_copy(deck, cut, keep));
        auto m = std::make_unique<kvl_mediaclasspdf>();
        wxString path = wxString::FromUTF8(cut.string());
        // How much of a cut document can be read depends on where the cut falls, so both outcomes
        // are accepted. What counts is that an opened one has 1 to 3 pages and always gives a
        // texture.
        if (m->openVerifyInit(&path)) {
            EXPECT_GE(m->framecount, 1u);
            EXPECT_LE(m->framecount, 3u);
            auto clip = std::make_unique<kvl_clip>();
            for (int i = 0; i < 5; ++i)
                EXPECT_NE(frame(*m, *clip, 0), 0u);
            wait_no_upload(*m);
        } else {
            EXPECT_TRUE(m->errortext == wxString::FromUTF8(text_cannot_open) + path ||
                        m->errortext == wxString::FromUTF8(text_no_first_page) + path)
                << m->errortext.utf8_str().data();
        }
    }
}

TEST_F(PdfMedia, PagesReachTheWidgetUprightAndAHeldPageIsNotUploadedAgain)
{
    auto m = open(document("deck.pdf", small_pages(3)));
    ASSERT_NE(m, nullptr);
    auto clip = std::make_unique<kvl_clip>();
    ASSERT_TRUE(shows(*m, *clip, 0));
    wait_no_upload(*m);
    // Taken once no upload runs. The twenty frames after it ask for the same page, with a short
    // sleep so that a needless upload would have time to start.
    const int64_t after_first = m->uploads_started.load();
    for (int i = 0; i < 20; ++i) {
        frame(*m, *clip, 0);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(m->uploads_started.load(), after_first) << "the ring holds page 0 already";

    // Page 0 comes last on purpose: by then pages 1 and 2 have taken its place in the ring, so it
    // costs one upload again, like the others.
    for (int page : {1, 2, 0}) {
        SCOPED_TRACE(page);
        const int64_t before = m->uploads_started.load();
        ASSERT_TRUE(shows(*m, *clip, page));
        wait_no_upload(*m);
        for (int i = 0; i < 10; ++i)
            frame(*m, *clip, page);
        // One upload for the page itself and none for the ten further frames that ask for it.
        EXPECT_EQ(m->uploads_started.load(), before + 1);
    }
}

TEST_F(PdfMedia, APageWhoseRecordCannotBeReadKeepsTheRingAsItWas)
{
    const fs::path file = document("deck.pdf", small_pages(3));
    for (const char* what : {"payload overwritten", "cache file gone"}) {
        SCOPED_TRACE(what);
        auto m = open(file);
        ASSERT_NE(m, nullptr);
        auto clip = std::make_unique<kvl_clip>();
        // Page 0 is shown before anything is spoilt, so the ring has a picture that can stay.
        ASSERT_TRUE(shows(*m, *clip, 0));
        wait_no_upload(*m);
        const fs::path cache = cache_of(file);
        if (std::string(what) == "cache file gone") {
            // On Linux an open file can be read after its removal. The media therefore passes this
            // case only if it opens the cache anew when it needs a page.
            fs::remove(cache);
        } else {
            // Page 1's payload turns to noise of the same length.
            bytes b = read_bytes(cache);
            // Stops four bytes before the next page's data, so the field that leads the next
            // record stays whole and just page 1 is unreadable.
            for (int64_t i = m->pageOffsets.at(1); i < m->pageOffsets.at(2) - 4; ++i)
                b[size_t(i)] = uint8_t(i * 37);
            write_bytes(cache, b);
        }
        const int64_t before = m->uploads_started.load();
        for (int i = 0; i < 10; ++i) {
            const unsigned tex = frame(*m, *clip, 1);
            // The colour of page 0, although page 1 was asked for: a failed read must not blank
            // the texture or leave noise in it.
            EXPECT_TRUE(near(kvl_test::texture_pixel(tex, int(m->width) - 3, 2), page_colours[0])) << i;
            wait_no_upload(*m);
        }
        // At least one and not an exact number, since a page that failed may be tried again at
        // later frames.
        EXPECT_GT(m->uploads_started.load(), before) << "the page was asked for";
    }
}

TEST_F(PdfMedia, TwoClipsHaveTwoRingsAndTakeTurnsForUploads)
{
    auto m = open(document("deck.pdf", small_pages(3)));
    ASSERT_NE(m, nullptr);
    auto a = std::make_unique<kvl_clip>(), b = std::make_unique<kvl_clip>();
    ASSERT_TRUE(shows(*m, *a, 0));
    wait_no_upload(*m);
    const int64_t before = m->uploads_started.load();

    // While an upload runs, the other clip's page waits.
    m->uploadRunning.store(true);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(frame(*m, *b, 1), 0u);
    EXPECT_EQ(m->uploads_started.load(), before);
    m->uploadRunning.store(false);
    ASSERT_TRUE(shows(*m, *b, 1));
    EXPECT_EQ(m->uploads_started.load(), before + 1);

    ASSERT_EQ(m->clipTextures.size(), 2u);
    EXPECT_NE(m->clipTextures.begin()->second->ring, std::next(m->clipTextures.begin())->second->ring);
    // Each ring keeps its own page.
    EXPECT_TRUE(shows(*m, *a, 0));
    EXPECT_TRUE(shows(*m, *b, 1));
    // Going back to a page that a clip already shows starts no upload, even though the other clip
    // had its turn in between.
    EXPECT_EQ(m->uploads_started.load(), before + 1);

    // A released clip's ring goes.
    wait_no_upload(*m);
    // A count of 0 releases the clip's ring. The upload was waited for first, so nothing is still
    // writing to it.
    m->setClipRefcount(0, kvl_wptr<kvl_clip>(a.get()));
    EXPECT_EQ(m->clipTextures.size(), 1u);
    // The map is keyed by the plain widget pointer, so the entry left over can be checked to be
    // clip b's.
    EXPECT_EQ(m->clipTextures.count(kvl_wptr<kvl_widget>(b.get()).get()), 1u);
}

TEST_F(PdfMedia, DeletedWhileAnUploadRuns)
{
    // Pages of 2480 x 3508 pixels: an upload takes a while to unpack.
    set_dpi(300);
    const fs::path file = document("big.pdf", {{595, 842, 30, 200, 30}, {595, 842, 30, 30, 220}});
    ASSERT_NE(open(file), nullptr); // builds the cache once
    // Counted after the first media is gone, so it is the number that each later deletion has to
    // come back to.
    const size_t threads = thread_count();
    // On a busy machine an upload may be over before the media goes: such a
    // round proves less, so rounds go on until a few caught one running.
    int caught = 0;
    for (int round = 0; round < 16 && caught < 4; ++round) {
        SCOPED_TRACE(round);
        auto m = open(file);
        ASSERT_NE(m, nullptr);
        auto clip = std::make_unique<kvl_clip>();
        // The pages take turns from round to round, so both get uploaded. The call returns a
        // texture at once and leaves the upload running.
        EXPECT_NE(frame(*m, *clip, round % 2), 0u);
        // The flag is read right before the deletion and added as 0 or 1. The upload may still end
        // in between, which is why several catches are wanted.
        caught += m->uploadRunning.load();
        m.reset();
        // A thread that outlived its media would keep the number above the start value and let
        // this time out.
        EXPECT_TRUE(kvl_test::wait_until([&] { return thread_count() <= threads; }, 20s));
    }
    EXPECT_GT(caught, 0) << "no media was deleted while its upload ran";
}

struct speed_row {
    double in, out;
};

TEST_F(PdfMedia, SpeedIsClampedIntoZeroToFive)
{
    // No playing backwards here, unlike the HAP media: -1 and minus infinity become 0, 7 and
    // infinity become 5, and NaN becomes 0.
    const speed_row rows[] = {
        {7, 5},
        {-1, 0},
        {2.5, 2.5},
        {5, 5},
        {std::numeric_limits<double>::infinity(), 5},
        {-std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // The clamping needs no document, so the media is never opened.
    kvl_mediaclasspdf m;
    for (const speed_row& r : rows) {
        double v = r.in;
        m.setSpeed(kvl_wptr<kvl_widget>(), &v);
        EXPECT_EQ(v, r.out) << r.in;
    }
    m.setSpeed(kvl_wptr<kvl_widget>(), nullptr);
}

} // namespace
