#pragma once
// Writes one PDF page cache file (layout in kvl_pdfcacheformat.h) whole or not
// at all: the header and the pages go to a private temporary file in the
// cache folder, which is renamed over the cache file only when every page is
// in. A failure at any step (no temporary file, a short write, a full disk, a
// file that would pass the 32-bit record offsets) leaves no file behind, and
// the old cache file, if any, as it was.
//
// Owned by whoever builds the cache (the PDF media's opening). One thread uses
// one writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/kvl_pdfcacheformat.h"
#include "utils/kvl_wholefile.h"

class kvl_pdfcachewriter {
public:
    // max_size: the largest file written (tests use a small one).
    explicit kvl_pdfcachewriter(int64_t max_size = kvl_pdfcache::max_file_size) : m_max_size(max_size) {}
    ~kvl_pdfcachewriter() = default; // an unfinished file is removed
    kvl_pdfcachewriter(const kvl_pdfcachewriter&) = delete;
    kvl_pdfcachewriter& operator=(const kvl_pdfcachewriter&) = delete;

    // path is UTF-8. Writes the header and the zero byte after it; the
    // header's page count, width and height fix what append_page takes.
    bool begin(const std::string& path, const kvl_pdfcache::t_header& header);
    // Packs one page of width * height * 4 bytes and appends its record. False
    // (and the file abandoned) on a wrong length, a failed write or a file
    // that would pass kvl_pdfcache::max_file_size.
    bool append_page(const uint8_t* pixels, size_t len);
    // False unless every page of the header was appended and the file reached
    // the disk under its name.
    bool commit();
    void abandon();

    // Payload offset of every page appended; after commit one more entry, the
    // file's size.
    const std::vector<int64_t>& offsets() const { return m_offsets; }
    bool failed() const { return m_failed; }

private:
    bool fail();

    kvl_whole_file_writer m_file;
    kvl_pdfcache::t_header m_header;
    std::vector<uint8_t> m_packed;
    std::vector<int64_t> m_offsets;
    int64_t m_position = 0;
    bool m_failed = false;
    const int64_t m_max_size;
};
