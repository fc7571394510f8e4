/*
 * Turns the cache file's header into bytes and back, derives a document's cache file name and path
 * hash, and decides whether an existing file can be used. scan holds the rules and reads through a
 * callback, so scan_bytes and scan_file differ only in where the bytes come from. It compares the
 * header with the expected document first, then walks the chain of records and collects where each
 * page's packed bytes begin. read_range later fetches such bytes from the file by their offsets.
 * No state is kept between calls.
 */
#include "media/kvl_pdfcacheformat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "media/kvl_mtcompress.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fd_scope.h"
#include "utils/kvl_hash.h"

namespace kvl_pdfcache {

namespace {

// Shifts fix the byte order as lowest byte first whatever the machine's own: 4010 (0x0FAA) is
// stored as AA 0F and six zero bytes.
void put64(uint8_t* p, int64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(uint64_t(v) >> (8 * i));
}

int64_t get64(const uint8_t* p)
{
    uint64_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one and undoes
    // put64.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return int64_t(v);
}

uint32_t get32(const uint8_t* p)
{
    // Each byte is widened to uint32_t before its shift; as a plain int, a byte of 0x80 or more
    // moved by 24 would not fit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The seconds of the local-time clock: UTC seconds moved by the zone's offset.
int64_t local_now()
{
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return int64_t(now) + int64_t(local.tm_gmtoff);
}

// n bytes at offset; false when the file ends before them.
bool read_at(int fd, int64_t offset, uint8_t* dst, size_t n)
{
    // pread may deliver less than asked, so the loop goes on from done until n bytes are there. An
    // interrupted call is repeated; 0 means the file ended early and counts as failure.
    size_t done = 0;
    while (done < n) {
        const ssize_t got = pread(fd, dst + done, n - done, off_t(offset) + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// Works on a copy that keeps the decoded header, so a caller can still see what the file claimed.
// The offsets are dropped, as a chain refused halfway has already collected some.
t_scan refuse(t_scan s, t_verdict v)
{
    s.verdict = v;
    s.offsets.clear();
    return s;
}

} // namespace

t_header header_for(int64_t pages, int64_t width, int64_t height, int64_t dpi, uint64_t hash,
                    const kvl_filestamp& source)
{
    // The versions, the tag and the first record's offset come from the defaults of t_header.
    t_header h;
    h.written = local_now();
    h.path_hash = hash;
    h.source = source;
    h.page_count = pages;
    h.width = width;
    h.height = height;
    h.dpi = dpi;
    return h;
}

std::array<uint8_t, header_size> encode_header(const t_header& h)
{
    // Starts as zeros, so bytes no field covers are written as zero: the rest of the reserved
    // area, and the 31 bytes after the 9 letters of the magic text, whose terminator is not
    // copied.
    std::array<uint8_t, header_size> b{};
    std::memcpy(b.data() + off_magic, magic_text, sizeof magic_text - 1);
    put64(b.data() + off_cache_version, h.cache_version);
    put64(b.data() + off_file_version, h.file_version);
    put64(b.data() + off_written, h.written);
    put64(b.data() + off_path_hash, int64_t(h.path_hash));
    put64(b.data() + off_source_mtime_s, h.source.mtime_s);
    put64(b.data() + off_source_mtime_ns, h.source.mtime_ns);
    put64(b.data() + off_source_size, h.source.size);
    put64(b.data() + off_source_inode, int64_t(h.source.inode));
    std::memcpy(b.data() + off_tag, h.tag.data(), 4);
    put64(b.data() + off_first_record, h.first_record);
    put64(b.data() + off_page_count, h.page_count);
    put64(b.data() + off_width, h.width);
    put64(b.data() + off_height, h.height);
    put64(b.data() + off_dpi, h.dpi);
    return b;
}

// Only unpacks, without judging the values; scan does that. b must hold header_size bytes. The
// magic text is not taken back, as scan knows the format by its tag.
t_header decode_header(const uint8_t* b)
{
    t_header h;
    h.cache_version = get64(b + off_cache_version);
    h.file_version = get64(b + off_file_version);
    h.written = get64(b + off_written);
    h.path_hash = uint64_t(get64(b + off_path_hash));
    h.source.mtime_s = get64(b + off_source_mtime_s);
    h.source.mtime_ns = get64(b + off_source_mtime_ns);
    h.source.size = get64(b + off_source_size);
    h.source.inode = uint64_t(get64(b + off_source_inode));
    std::memcpy(h.tag.data(), b + off_tag, 4);
    h.first_record = get64(b + off_first_record);
    h.page_count = get64(b + off_page_count);
    h.width = get64(b + off_width);
    h.height = get64(b + off_height);
    h.dpi = get64(b + off_dpi);
    return h;
}

uint64_t path_hash(const wxString& fullpath)
{
    const wxScopedCharBuffer u8 = fullpath.utf8_str();
    // Two 32-bit hashes of the same bytes under different seeds form the halves of the 64-bit
    // result. A result of 0 becomes 1, which keeps 0 for a header that was given no hash.
    const uint64_t lo = MurmurHash2(u8.data(), u8.length(), 0x6b766c35u);
    const uint64_t hi = MurmurHash2(u8.data(), u8.length(), 0x70646663u);
    const uint64_t h = hi << 32 | lo;
    return h ? h : 1;
}

wxString file_name_for(const wxString& fullpath)
{
    const wxString key = kvl_config::make_ascii7bit_config_key(fullpath);
    const wxString ext = wxString::FromUTF8(file_extension);
    // The extension has 14 characters and the limit is 247, so a key of up to 233 is kept whole. A
    // longer one keeps its first 216, followed by the 17 of the tail and the 14 of the extension:
    // again 247. The hash tells apart long paths with the same start.
    if (key.length() + ext.length() <= max_file_name)
        return key + ext;
    const wxString tail = wxString::Format("_%016llx", static_cast<unsigned long long>(path_hash(fullpath)));
    return key.Left(max_file_name - ext.length() - tail.length()) + tail + ext;
}

const char* verdict_name(t_verdict v)
{
    switch (v) {
    case cache_usable:
        return "usable";
    case rebuild_too_small:
        return "too small";
    case rebuild_unreadable:
        return "unreadable";
    case rebuild_tag:
        return "tag";
    case rebuild_page_size:
        return "page size";
    case rebuild_page_count:
        return "page count";
    case rebuild_path:
        return "another document";
    case rebuild_chain:
        return "record chain";
    case rebuild_source:
        return "document changed";
    }
    // Reached only by a number outside the enumeration.
    return "?";
}

float progress_after(int64_t i, int64_t pages)
{
    // Also avoids a division by zero. With 5 pages, page 0 gives 0, page 2 gives 0.5 and page 4
    // gives 1.
    if (pages <= 1)
        return 1.0f;
    return float(double(i) / double(pages - 1));
}

t_scan scan(const t_reader& read, int64_t file_size, const t_expect& expect,
            const std::function<void(float)>& progress)
{
    t_scan s;
    if (file_size <= max_unusable_size)
        return refuse(s, rebuild_too_small);
    std::array<uint8_t, header_size> head{};
    if (!read(0, head.data(), head.size()))
        return refuse(s, rebuild_unreadable);
    s.header = decode_header(head.data());
    // The first check that fails gives the verdict, so a file that differs in several ways reports
    // only one. Width, height and page count are known to match the document before they are used
    // for the sizes below.
    const t_header& h = s.header;
    if (h.tag != tag)
        return refuse(s, rebuild_tag);
    if (h.width != expect.width || h.height != expect.height)
        return refuse(s, rebuild_page_size);
    if (h.page_count != expect.page_count || h.page_count < 1)
        return refuse(s, rebuild_page_count);
    if (h.path_hash != expect.path_hash)
        return refuse(s, rebuild_path);
    if (h.source != expect.source)
        return refuse(s, rebuild_source);

    // A page never packs to more than the codec's worst case; anything longer
    // is not a page of this size.
    const uint64_t raw = uint64_t(h.width) * uint64_t(h.height) * 4;
    // The codec takes 32-bit lengths; a larger page would be cut by the cast, so the file size
    // limit stands in as the bound.
    const int64_t longest = raw <= 0xFFFFFFFFull ? int64_t(mt_compress_bound(uint32_t(raw))) : max_file_size;
    int64_t offset = h.first_record;
    if (offset < int64_t(header_size))
        return refuse(s, rebuild_chain);
    for (int64_t i = 0; i < h.page_count; ++i) {
        // Subtracts from the file size instead of adding to offset, which comes from the file and
        // could overflow near the largest 64-bit value.
        if (offset > file_size - int64_t(record_head_size))
            return refuse(s, rebuild_chain);
        uint8_t b[record_head_size];
        if (!read(offset, b, sizeof b))
            return refuse(s, rebuild_unreadable);
        const int64_t payload = offset + int64_t(record_head_size);
        const int64_t next = get32(b);
        // Each record must hold at least one byte and end inside the file. As next has to lie
        // beyond the payload's start, offsets only rise and the walk cannot circle.
        if (next <= payload || next > file_size || next - payload > longest)
            return refuse(s, rebuild_chain);
        s.offsets.push_back(payload);
        offset = next;
        if (progress)
            progress(progress_after(i, h.page_count));
    }
    // Bytes left over after the last record refuse the file too.
    if (offset != file_size)
        return refuse(s, rebuild_chain);
    // Closes the list. Records at 621 and 700 in a file of 800 bytes give 625, 704, 800. Page 0
    // then has 75 bytes, not 79, because the gap to the next entry includes that record's 4-byte
    // head; the last page runs right up to the final entry.
    s.offsets.push_back(file_size);
    s.verdict = cache_usable;
    return s;
}

t_scan scan_bytes(const uint8_t* data, size_t size, const t_expect& expect)
{
    const auto read = [data, size](int64_t offset, uint8_t* dst, size_t n) {
        // offset is checked first, so that size - offset cannot wrap below zero in the last test.
        if (offset < 0 || uint64_t(offset) > size || n > size - size_t(offset))
            return false;
        std::memcpy(dst, data + offset, n);
        return true;
    };
    return scan(read, int64_t(size), expect);
}

t_scan scan_file(const std::string& path, const t_expect& expect, const std::function<void(float)>& progress)
{
    t_scan s;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refuse(s, rebuild_unreadable);
    struct stat st {};
    // A directory or device can be opened as well, but its size would say nothing about what can
    // be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(s, rebuild_unreadable);
    }
    const auto read = [fd](int64_t offset, uint8_t* dst, size_t n) { return read_at(fd, offset, dst, n); };
    // The size is taken once, before the walk; if the file is cut meanwhile, a read past the new
    // end fails and the verdict is unreadable.
    s = scan(read, int64_t(st.st_size), expect, progress);
    ::close(fd);
    return s;
}

bool read_range(const std::string& path, int64_t begin, int64_t end, std::vector<uint8_t>& out)
{
    out.clear();
    if (begin < 0 || end <= begin)
        return false;
    const kvl_fd_scope fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // The file's size bounds what is taken: a range past it is none of this file's.
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || end > int64_t(st.st_size))
        return false;
    out.resize(size_t(end - begin));
    if (read_at(fd.get(), begin, out.data(), out.size()))
        return true;
    // A failed read may have filled part of out, which must not pass for a page.
    out.clear();
    return false;
}

} // namespace kvl_pdfcache
