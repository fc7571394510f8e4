#pragma once
// Small fixtures of the PDF page cache tests: page pixels made from a page
// number, cache files written through the real writer, and little-endian
// field access to patch them byte by byte.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "media/kvl_mtcompress.h"
#include "media/kvl_pdfcacheformat.h"
#include "media/kvl_pdfcachewriter.h"

namespace pdfcache_fixture {

using bytes = std::vector<uint8_t>;

// A page of w x h pixels that depends on its number; noise when asked (it does
// not pack smaller, the codec's worst case).
inline bytes page_pixels(int64_t page, int w, int h, bool noise = false)
{
    bytes b(size_t(w) * size_t(h) * 4);
    std::mt19937 rng(uint32_t(page) + 7u);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = noise ? uint8_t(rng()) : uint8_t((i / 4 + size_t(page) * 40) & 0xFF);
    return b;
}

// Writes a cache of `pages` pages through the writer; the payload offsets and
// the file's size, or nothing on failure.
inline std::vector<int64_t> write_cache(const std::filesystem::path& file, int64_t pages, int w, int h,
                                        uint64_t hash, bool noise = false, int64_t dpi = 96,
                                        const kvl_filestamp& source = {})
{
    kvl_pdfcachewriter writer;
    if (!writer.begin(file.string(), kvl_pdfcache::header_for(pages, w, h, dpi, hash, source)))
        return {};
    for (int64_t i = 0; i < pages; ++i) {
        const bytes px = page_pixels(i, w, h, noise);
        if (!writer.append_page(px.data(), px.size()))
            return {};
    }
    if (!writer.commit())
        return {};
    return writer.offsets();
}

inline bytes read_bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, const bytes& b)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline int64_t get64(const bytes& b, size_t at)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[at + size_t(i)];
    return int64_t(v);
}
inline uint32_t get32(const bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void put64(bytes& b, size_t at, int64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
}
inline void put32(bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Unpacks the payload of [begin, end) into a page of n bytes; empty on failure.
inline bytes unpack(const bytes& file, int64_t begin, int64_t end, size_t n)
{
    bytes out(n);
    if (mt_decompress(file.data() + begin, uint32_t(end - begin), out.data(), uint32_t(n), 1) != n)
        return {};
    return out;
}

} // namespace pdfcache_fixture
