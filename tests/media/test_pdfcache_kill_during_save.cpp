// A PDF page cache file is written whole: killed at any moment, its writer
// leaves the cache written last or the one it was writing, never a file of
// some pages or a mix of two.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "media/kvl_pdfcacheformat.h"
#include "pdfcache_fixture.h"
#include "support/kvl_test_kill_during_save.h"
#include "support/kvl_test_support.h"

namespace fs = std::filesystem;
namespace pc = kvl_pdfcache;
using namespace pdfcache_fixture;

namespace {
constexpr int W = 64, H = 32;
constexpr uint64_t hash = 77;
// Version v has this many pages, each page pixels carrying v in its first word.
int64_t pages_of(int v)
{
    return v % 2 ? 9 : 2;
}
} // namespace

TEST(PdfCacheKilledWhileWriting, EveryKillLeavesTheOldOrTheNewCache)
{
    kvl_test::temp_dir dir;
    const fs::path p = dir.path() / "doc.kvl_pdf_cache";
    auto save = [p](int v) {
        kvl_pdfcachewriter w;
        if (!w.begin(p.string(), pc::header_for(pages_of(v), W, H, 96, hash)))
            return false;
        for (int64_t i = 0; i < pages_of(v); ++i) {
            bytes px = page_pixels(i, W, H, true);
            put32(px, 0, uint32_t(v));
            if (!w.append_page(px.data(), px.size()))
                return false;
        }
        return w.commit();
    };
    auto read = [p]() -> std::optional<int> {
        const bytes b = read_bytes(p);
        for (int64_t pages : {2, 9}) {
            const pc::t_scan s = pc::scan_bytes(b.data(), b.size(), {W, H, pages, hash});
            if (s.verdict != pc::cache_usable)
                continue;
            std::optional<uint32_t> v;
            for (int64_t i = 0; i < pages; ++i) {
                const int64_t end = i + 1 == pages ? s.offsets[size_t(pages)] : s.offsets[size_t(i) + 1] - 4;
                const bytes px = unpack(b, s.offsets[size_t(i)], end, size_t(W) * H * 4);
                if (px.empty() || (v && get32(px, 0) != *v))
                    return std::nullopt;
                v = get32(px, 0);
            }
            if (!v || pages_of(int(*v)) != pages)
                return std::nullopt;
            return int(*v);
        }
        return std::nullopt;
    };
    const kvl_test::kill_summary run =
        kvl_test::kill_during_save(kvl_test::single_file_document(p, save, read));
    EXPECT_TRUE(run.completed);
    EXPECT_GT(run.kept_old, 0) << "no kill cut a save short";
}
