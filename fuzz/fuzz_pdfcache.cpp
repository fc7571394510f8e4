// Fuzz target of the PDF page cache validation and record walk: any bytes are
// either refused or give one payload per page, rising, each wholly inside the
// file, the last ending at its end; the same bytes as a file give the same
// answer, every page's range reads as exactly those bytes, and every payload
// unpacks into a page of exactly its size without writing past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvl_fuzz_support.h"
#include "media/kvl_mtcompress.h"
#include "media/kvl_pdfcacheformat.h"

namespace pc = kvl_pdfcache;

namespace {

constexpr int64_t max_side = 64;
constexpr int64_t max_pages = 64;

int64_t le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return int64_t(v);
}

// What the document is taken to be: the header's own small values (so the
// walk is reached), else a 4 x 4 page of one page.
int64_t field(const uint8_t* data, size_t size, size_t at, int64_t limit, int64_t fallback)
{
    if (size < at + 8)
        return fallback;
    const int64_t v = le64(data + at);
    return v >= 1 && v <= limit ? v : fallback;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = kvl_fuzz::environment();
    pc::t_expect expect;
    expect.width = field(data, size, pc::off_width, max_side, 4);
    expect.height = field(data, size, pc::off_height, max_side, 4);
    expect.page_count = field(data, size, pc::off_page_count, max_pages, 1);
    expect.path_hash = size >= pc::off_path_hash + 8 ? uint64_t(le64(data + pc::off_path_hash)) : 0;
    // The document's stamp as the header holds it, so the walk is reached.
    if (size >= pc::off_source_inode + 8) {
        expect.source.mtime_s = le64(data + pc::off_source_mtime_s);
        expect.source.mtime_ns = le64(data + pc::off_source_mtime_ns);
        expect.source.size = le64(data + pc::off_source_size);
        expect.source.inode = uint64_t(le64(data + pc::off_source_inode));
    }

    const pc::t_scan s = pc::scan_bytes(data, size, expect);
    if (s.verdict == pc::cache_usable) {
        kvl_fuzz::expect(s.offsets.size() == size_t(expect.page_count) + 1, "one payload per page");
        kvl_fuzz::expect(s.offsets.back() == int64_t(size), "the walk ends before the file's end");
        for (size_t i = 0; i + 1 < s.offsets.size(); ++i)
            kvl_fuzz::expect(s.offsets[i] >= int64_t(pc::header_size) + 4 && s.offsets[i] < s.offsets[i + 1],
                             "payloads not rising or inside the header");
    } else {
        kvl_fuzz::expect(s.offsets.empty(), "a refused file with payloads");
        kvl_fuzz::expect((s.verdict == pc::rebuild_too_small) == (size <= size_t(pc::max_unusable_size)),
                         "too small disagrees with the size");
    }

    const std::string path = home + "/fuzz.kvl_pdf_cache";
    kvl_fuzz::write_file(path, data, size);
    const pc::t_scan f = pc::scan_file(path, expect);
    kvl_fuzz::expect(f.verdict == s.verdict && f.offsets == s.offsets,
                     "the file reads otherwise than its bytes");
    if (s.verdict != pc::cache_usable)
        return 0;

    const size_t page = size_t(expect.width) * size_t(expect.height) * 4;
    for (int64_t i = 0; i < expect.page_count; ++i) {
        const int64_t begin = s.offsets[size_t(i)];
        const int64_t end = i + 1 == expect.page_count ? s.offsets.back() : s.offsets[size_t(i) + 1] - 4;
        std::vector<uint8_t> record;
        kvl_fuzz::expect(pc::read_range(path, begin, end, record), "a page's range does not read");
        kvl_fuzz::expect(record.size() == size_t(end - begin) &&
                             std::memcmp(record.data(), data + begin, record.size()) == 0,
                         "the read gives other bytes");
        // Exactly sized: the sanitiser sees any write past the page.
        std::vector<uint8_t> out(page);
        const uint32_t n =
            mt_decompress(record.data(), uint32_t(record.size()), out.data(), uint32_t(page), 1);
        kvl_fuzz::expect(n == 0 || n == page, "a page unpacked to another size");
    }
    std::vector<uint8_t> past;
    kvl_fuzz::expect(!pc::read_range(path, 0, int64_t(size) + 1, past) && past.empty(),
                     "a range past the end read");
    return 0;
}
