#pragma once
// The PDF page cache file: one file per document in the folder "kvl_pdfcache"
// of the user's local data directory, named after the document's full path,
// holding every page rendered once and compressed. A 620-byte little-endian
// header, one zero byte, then one record per page in page order: the 32-bit
// absolute offset of the next record (the file's size after the last), then
// the page's w * h * 4 bytes (blue, green, red, filler; the bottom row first,
// as a texture takes them) packed by mt_compress. This file fixes the layout
// and the rules a file must pass to be used; the writer is kvl_pdfcachewriter.
//
// The reserved header bytes carry a hash of the document's full path, so two
// documents whose names give the same file name never share pages, and the
// stamp of the document the pages were drawn from (its modification time to
// the nanosecond, its size and its inode), so a document rewritten within a
// second at the same size, or copied in with an older time kept, is drawn
// anew. A file written before the stamp holds zeros there, which no
// document's stamp is (its size is never 0): it is rebuilt once.
//
// Everything read from a file is outside input: each offset is checked
// against the file's length before it is used.
//
// Threads: pure functions, any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "utils/kvl_filestamp.h"

namespace kvl_pdfcache {

inline constexpr size_t header_size = 620;
// One zero byte stands between the header and the first record.
inline constexpr int64_t first_record_offset = 621;
// Files of this size or less cannot hold one page.
inline constexpr int64_t max_unusable_size = 623;
inline constexpr size_t magic_size = 40;
inline constexpr char magic_text[] = "korvalith";
inline constexpr int64_t written_cache_version = 6;
inline constexpr int64_t written_file_version = 4010;
inline constexpr std::array<char, 4> tag{{'k', 'v', 'l', '5'}};
// Record offsets are 32-bit: no file grows past this.
inline constexpr int64_t max_file_size = 0xFFFFFFFFll;
inline constexpr size_t record_head_size = 4;
inline constexpr char folder_name[] = "kvl_pdfcache";
inline constexpr char file_extension[] = ".kvl_pdf_cache";
// The longest cache file name: most file systems take 255 bytes, and the
// writer's temporary file adds a dot before and seven characters after it.
inline constexpr size_t max_file_name = 255 - 8;

// Field offsets in the header.
inline constexpr size_t off_magic = 0, off_cache_version = 40, off_file_version = 48, off_written = 56,
                        off_reserved = 64, off_path_hash = 64, off_source_mtime_s = 72, off_source_mtime_ns = 80,
                        off_source_size = 88, off_source_inode = 96, off_tag = 576, off_first_record = 580,
                        off_page_count = 588, off_width = 596, off_height = 604, off_dpi = 612;
inline constexpr size_t reserved_size = 512;

struct t_header {
    int64_t cache_version = written_cache_version;
    int64_t file_version = written_file_version;
    int64_t written = 0; // local-time clock, seconds since 1970
    uint64_t path_hash = 0;
    kvl_filestamp source; // the document's, when the pages were drawn
    std::array<char, 4> tag = kvl_pdfcache::tag;
    int64_t first_record = first_record_offset;
    int64_t page_count = 0;
    int64_t width = 0;
    int64_t height = 0;
    int64_t dpi = 0;
};

// The header a build writes now.
t_header header_for(int64_t pages, int64_t width, int64_t height, int64_t dpi, uint64_t path_hash,
                    const kvl_filestamp& source = {});
std::array<uint8_t, header_size> encode_header(const t_header& header);
t_header decode_header(const uint8_t* bytes); // header_size bytes

// 64-bit hash of a document's full path (its UTF-8 bytes); never 0.
uint64_t path_hash(const wxString& fullpath);
// The cache file's name (no folder) for a document's full path: the path made
// a configuration key plus the extension; a key too long for a file name keeps
// its start and ends in "_" and the path hash in 16 hex digits.
wxString file_name_for(const wxString& fullpath);

// What a cache file is worth: usable, or the reason it is rebuilt.
enum t_verdict : int {
    cache_usable = 0,
    rebuild_too_small,  // 623 bytes or less
    rebuild_unreadable, // cannot be opened or read
    rebuild_tag,        // not "kvl5"
    rebuild_page_size,  // width or height differ
    rebuild_page_count, // page count differs
    rebuild_path,       // made for another document
    rebuild_chain,      // a record offset not rising, past the file, or not ending at its end
    rebuild_source,     // drawn from another content of the document (or before the stamp)
};
const char* verdict_name(t_verdict v);

// What the file must match: the document as it opens now.
struct t_expect {
    int64_t width = 0, height = 0, page_count = 0;
    uint64_t path_hash = 0;
    kvl_filestamp source;
};

struct t_scan {
    t_verdict verdict = rebuild_unreadable;
    t_header header;
    // When usable: page_count + 1 entries, entry i the payload offset of page
    // i, the last the file's size.
    std::vector<int64_t> offsets;
};

// Reads n bytes at offset into dst; false when it cannot. Never asked for
// bytes outside [0, file size).
using t_reader = std::function<bool(int64_t offset, uint8_t* dst, size_t n)>;

// The rules after the file was found and opened. progress, when given, gets
// the share of pages walked (0 to 1) after each record.
t_scan scan(const t_reader& read, int64_t file_size, const t_expect& expect,
            const std::function<void(float)>& progress = {});
t_scan scan_bytes(const uint8_t* data, size_t size, const t_expect& expect);
// Opens path (UTF-8) read-only and scans it; rebuild_unreadable when it
// cannot be opened or is not a regular file.
t_scan scan_file(const std::string& path, const t_expect& expect,
                 const std::function<void(float)>& progress = {});

// Reads the bytes [begin, end) of the file at path (UTF-8), a page's record,
// into out; false (out empty) when the file cannot be opened, the range is
// empty, or the file does not hold all of it. Read, not mapped: a file cut
// while it is read (a cache folder synced over the one in use) ends the read
// short, where the pages of a mapping past the new end would fault.
bool read_range(const std::string& path, int64_t begin, int64_t end, std::vector<uint8_t>& out);

// Share of a document of `pages` pages done after page i (0-based): i / (pages
// - 1), a one-page document complete after its page.
float progress_after(int64_t i, int64_t pages);

} // namespace kvl_pdfcache
