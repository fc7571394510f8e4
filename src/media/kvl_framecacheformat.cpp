/*
 * Builds, reads and judges the files that hold cached frames in blocks of 50. For writing,
 * header_for fills a header from the media's properties and encode_header lays it out as bytes.
 * For reading, scan_block decodes the header, compares it with the media, then follows the chain
 * of records and collects where each payload lies. A refused block yields a verdict and a reason
 * but no records; the deletion that some verdicts call for is left to the caller. apply_to_media
 * then carries an accepted block's properties over to the media.
 */
#include "media/kvl_framecacheformat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"

namespace kvl_framecache {

namespace {

// Stores the low byte first whatever the host's byte order: 4010 (0x0FAA) becomes AA 0F and six
// zero bytes. The detour through uint64_t keeps the shifts well defined for negative values.
void put_i64(uint8_t* p, int64_t v)
{
    const uint64_t u = uint64_t(v);
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(u >> (8 * i));
}

int64_t get_i64(const uint8_t* p)
{
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= uint64_t(p[i]) << (8 * i);
    return int64_t(u);
}

uint32_t get_u32(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more shifted by
    // 24 would run into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string zero_terminated(const uint8_t* p, size_t n)
{
    // A field filled to its last byte has no terminator, so the search stops at n and the whole
    // field is then taken.
    const void* z = std::memchr(p, 0, n);
    return std::string(reinterpret_cast<const char*>(p), z ? static_cast<const uint8_t*>(z) - p : n);
}

bool same_tag(const std::array<char, 4>& a, const char* b)
{
    return std::memcmp(a.data(), b, 4) == 0;
}

// Drops the records gathered so far, so that a caller cannot use half a walk. The header, the
// flags and the missing count stay for the caller's messages.
t_blockscan refused(t_blockscan s, t_blockverdict v, const char* why)
{
    s.verdict = v;
    s.reason = why;
    s.offsets.clear();
    s.sizes.clear();
    s.framenumbers.clear();
    s.payload_bytes = 0;
    return s;
}

} // namespace

t_tagflags flags_of_tag(const std::array<char, 4>& tag)
{
    t_tagflags f;
    if (same_tag(tag, "kvl1") || same_tag(tag, "kvl2")) {
        f.format = frameformat_dxt1;
    } else if (same_tag(tag, "kvl4")) {
        f.alpha = f.lossless = 1;
        f.format = frameformat_lossless_lzf;
    } else if (same_tag(tag, "kvl5")) {
        f.alpha = f.sliced = f.lossless = 1;
        f.format = frameformat_lossless_sliced;
    } else if (same_tag(tag, "kvl6")) {
        f.alpha = f.sliced = 1;
        f.format = frameformat_dxt5_sliced;
    } else {
        // Any tag not named above lands here and is read as unsliced DXT5 with alpha; an unknown
        // tag alone does not refuse a block.
        f.alpha = 1;
        f.format = frameformat_dxt5;
    }
    return f;
}

int64_t block_start(int64_t frame)
{
    // The integer division drops the remainder: frame 123 gives 123 / 50 * 50 = 100. Negative
    // frames count as block 0.
    return frame < 0 ? 0 : frame / block_frames * block_frames;
}

int64_t frames_in_block(int64_t n, int64_t framecount)
{
    if (n < 0 || n >= framecount)
        return 0;
    // The last block may be short: in a media of 120 frames, the block at 50 has 50 frames and the
    // block at 100 has 20.
    return std::min(block_frames, framecount - n);
}

wxString block_file_name(int64_t n)
{
    return wxString::Format("__%lld.%s", static_cast<long long>(n), file_extension);
}

void videoCachePath(wxFileName& file, kvl_cached_media*, long index)
{
    file.SetName(wxString::Format("__%lld", static_cast<long long>(block_start(index))));
    file.SetExt(file_extension);
}

t_cacheheader header_for(uint32_t width, uint32_t height, int64_t framecount, float frameduration_ms,
                         bool lossless, const wxString& source_fullname, int64_t frame)
{
    t_cacheheader h;
    h.created = int64_t(std::time(nullptr));
    h.frame_count = frames_in_block(block_start(frame), framecount);
    h.tag = lossless ? tag_lossless_sliced : tag_dxt5_sliced;
    h.width = width;
    h.height = height;
    const double us = double(frameduration_ms) * 1000.0;
    // Converting a NaN, an infinity or a value beyond int64_t to an integer is undefined, so such
    // durations are stored as 0, which scan_block refuses. A duration of 40 ms is stored as 40000.
    h.frame_duration_us = std::isfinite(us) && std::fabs(us) < 9.0e18 ? int64_t(us) : 0;
    // The C library's multibyte encoding; a name that does not convert is stored empty.
    const wxScopedCharBuffer mb = source_fullname.mb_str(wxConvLibc);
    if (mb.data() && (mb.length() > 0 || source_fullname.empty()))
        h.source_name.assign(mb.data(), std::min<size_t>(mb.length(), source_name_size - 1));
    return h;
}

t_cacheheader header_for(kvl_cached_media& media, int64_t frame)
{
    return header_for(media.width, media.height, int64_t(media.framecount), media.frameduration,
                      media.isLossless(), media.sourcefile.GetFullName(), frame);
}

std::array<uint8_t, header_size> encode_header(const t_cacheheader& h)
{
    // Starts as all zeros. Both text copies stop one byte short of their field, so each text keeps
    // a terminating zero, and the reserved bytes need no write.
    std::array<uint8_t, header_size> b{};
    std::memcpy(b.data() + off_magic, h.magic.data(), std::min(h.magic.size(), magic_size - 1));
    put_i64(b.data() + off_cache_version, h.cache_version);
    put_i64(b.data() + off_file_version, h.file_version);
    put_i64(b.data() + off_created, h.created);
    put_i64(b.data() + off_frame_count, h.frame_count);
    put_i64(b.data() + off_first_record, h.first_record);
    std::memcpy(b.data() + off_tag, h.tag.data(), 4);
    put_i64(b.data() + off_width, h.width);
    put_i64(b.data() + off_height, h.height);
    put_i64(b.data() + off_frame_duration_us, h.frame_duration_us);
    std::memcpy(b.data() + off_source_name, h.source_name.data(),
                std::min(h.source_name.size(), source_name_size - 1));
    std::memcpy(b.data() + off_platform, h.platform.data(), 4);
    return b;
}

bool decode_header(const uint8_t* p, size_t len, t_cacheheader& h)
{
    if (!p || len < header_size)
        return false;
    // The fields are filled in before the verdict, so after a false result the header holds the
    // refused values. They are assembled byte by byte because the packed layout leaves 64-bit
    // fields such as the one at offset 76 unaligned.
    h.magic = zero_terminated(p + off_magic, magic_size);
    h.cache_version = get_i64(p + off_cache_version);
    h.file_version = get_i64(p + off_file_version);
    h.created = get_i64(p + off_created);
    h.frame_count = get_i64(p + off_frame_count);
    h.first_record = get_i64(p + off_first_record);
    std::memcpy(h.tag.data(), p + off_tag, 4);
    h.width = get_i64(p + off_width);
    h.height = get_i64(p + off_height);
    h.frame_duration_us = get_i64(p + off_frame_duration_us);
    h.source_name = zero_terminated(p + off_source_name, source_name_size);
    std::memcpy(h.platform.data(), p + off_platform, 4);
    return h.magic == magic_text && h.cache_version <= max_cache_version &&
           h.file_version > min_file_version && h.first_record > min_first_record;
}

std::array<uint8_t, 4> encode_next_record(uint32_t next)
{
    return {{uint8_t(next), uint8_t(next >> 8), uint8_t(next >> 16), uint8_t(next >> 24)}};
}

t_blockscan scan_block(const t_byte_source& bytes, int64_t filesize, int64_t n, uint32_t media_width,
                       uint32_t media_height, int64_t media_framecount)
{
    t_blockscan s;
    // An empty file is told apart from a damaged one, since its verdict lets the caller delete it;
    // a refused header leaves the file on disk.
    if (filesize == 0)
        return refused(s, block_rejected_delete_empty, "empty file");
    if (filesize < 0 || filesize > max_file_size)
        return refused(s, block_rejected, "file size out of range");
    const uint8_t* head = filesize >= int64_t(header_size) ? bytes(0, int64_t(header_size)) : nullptr;
    if (!head || !decode_header(head, header_size, s.header))
        return refused(s, block_rejected, "header refused");
    const t_cacheheader& h = s.header;
    s.flags = flags_of_tag(h.tag);
    // What the block claims must be this media's, or it says nothing about it.
    if (h.frame_count <= 0 || h.frame_count > block_frames || n < 0 || n >= media_framecount ||
        n % block_frames != 0)
        return refused(s, block_rejected, "frame count or block start out of range");
    if (h.width != int64_t(media_width) || h.height != int64_t(media_height))
        return refused(s, block_rejected, "frame size differs from the media's");
    if (h.frame_duration_us <= 0 || h.frame_duration_us > max_frame_duration_us)
        return refused(s, block_rejected, "frame duration out of range");

    // The header may announce more frames than the media has from n on; the smaller number is
    // walked, so no frame number reaches media_framecount.
    const int64_t expected = std::min(h.frame_count, frames_in_block(n, media_framecount));
    // Each record begins with the offset of the next one. With the first record at 365 and a
    // next_record of 1369, the payload starts at 369 and is 1369 - 369 = 1000 bytes long, and the
    // walk goes on at 1369.
    int64_t o = h.first_record;
    for (int64_t i = 0; i < expected; ++i) {
        // Any record still expected that is not wholly in the file means the
        // writer was cut off: the block is truncated.
        const uint8_t* p = (o >= 0 && o <= filesize - 4) ? bytes(o, 4) : nullptr;
        const int64_t next = p ? int64_t(get_u32(p)) : -1;
        // next must lie at or after the payload's start, so the walk moves forward by at least 4
        // bytes each time and cannot loop on an offset that points back.
        if (!p || next < o + 4 || next > filesize) {
            s.missing = expected - i;
            return refused(s, block_rejected_delete_truncated, "record outside the file");
        }
        const int64_t len = next - (o + 4);
        if (len == 0) {
            // A zero-length last record ends the block; one before it means
            // fewer records than announced.
            if (h.frame_count - i > 1) {
                s.missing = expected - i;
                return refused(s, block_rejected_delete_truncated, "zero-length record");
            }
            break;
        }
        s.offsets.push_back(o + 4);
        s.sizes.push_back(len);
        s.framenumbers.push_back(n + i);
        s.payload_bytes += len;
        o = next;
    }
    if (s.offsets.empty())
        return refused(s, block_rejected, "no record");
    s.verdict = block_accepted;
    return s;
}

t_blockscan scan_block_bytes(const uint8_t* data, size_t len, int64_t n, uint32_t media_width,
                             uint32_t media_height, int64_t media_framecount)
{
    const int64_t size = int64_t(len);
    auto source = [data, size](int64_t off, int64_t count) -> const uint8_t* {
        // Written as count > size - off because off + count could overflow; off is known to be
        // within size by then.
        if (!data || off < 0 || count < 0 || off > size || count > size - off)
            return nullptr;
        return data + off;
    };
    return scan_block(source, size, n, media_width, media_height, media_framecount);
}

void apply_to_media(kvl_cached_media& media, const t_blockscan& scan)
{
    // A refused scan may hold flags from a header that does not fit this media, so nothing of it
    // is applied.
    if (scan.verdict != block_accepted)
        return;
    media.setAlpha(scan.flags.alpha);
    media.setSliced(scan.flags.sliced);
    media.setLossless(scan.flags.lossless);
    media.frameduration = float(double(scan.header.frame_duration_us) / 1000.0);
}

} // namespace kvl_framecache
