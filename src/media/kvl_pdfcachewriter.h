#pragma once
// Writes one PDF page cache file (layout in kvl_pdfcacheformat.h) whole or not
// at all: the header and the pages go to a private temporary file in the
// cache folder, which is renamed over the cache file only when every page is
// in. A failure at any step (no temporary file, a short write, a full disk, a
// file that would pass the 32-bit record offsets) leaves no file behind, and
// the old cache file, if any, as it was; error() tells why. The same records
// can be laid out in memory instead, for a document whose cache file cannot
// be written.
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
    // max_size: the largest file, or layout in memory, written (tests use a
    // small one).
    explicit kvl_pdfcachewriter(int64_t max_size = kvl_pdfcache::max_file_size) : m_max_size(max_size) {}
    ~kvl_pdfcachewriter() = default; // an unfinished file is removed
    kvl_pdfcachewriter(const kvl_pdfcachewriter&) = delete;
    kvl_pdfcachewriter& operator=(const kvl_pdfcachewriter&) = delete;

    // path is UTF-8. Writes the header and the zero byte after it; the
    // header's page count, width and height fix what append_page takes.
    bool begin(const std::string& path, const kvl_pdfcache::t_header& header);
    // The same into memory, the file's bytes as they would be, at most
    // max_size of them; take_memory hands them over after commit.
    bool begin_in_memory(const kvl_pdfcache::t_header& header);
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
    // Why it failed, as errno says it: the system's error of the failed step,
    // EFBIG for a file that would pass its largest size, ENOMEM for memory
    // that could not be had, EINVAL for a page or header that cannot be one.
    int error() const { return m_error; }
    // The bytes laid out in memory, once committed; empty otherwise.
    std::vector<uint8_t> take_memory();

private:
    bool start(const kvl_pdfcache::t_header& header);
    // The header and the zero byte after it.
    bool put_head();
    bool put(const void* bytes, size_t n);
    bool writing() const;
    bool fail(int error);

    kvl_whole_file_writer m_file;
    bool m_in_memory = false;
    std::vector<uint8_t> m_memory;
    kvl_pdfcache::t_header m_header;
    std::vector<uint8_t> m_packed;
    std::vector<int64_t> m_offsets;
    int64_t m_position = 0;
    bool m_failed = false;
    bool m_committed = false;
    int m_error = 0;
    const int64_t m_max_size;
};
