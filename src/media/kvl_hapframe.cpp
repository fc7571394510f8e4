/*
 * Unpacks the textures of a HAP frame into a buffer of the caller. A frame is a tree of
 * length-prefixed sections, and each entry point walks it anew through find_textures, so no state
 * is kept between calls. The high half of a texture section's type byte selects the way it is
 * stored, the low half its pixel format. Chunked textures are first laid out completely and
 * checked against both buffers; then the chunks are unpacked, through the caller's callback if
 * there is one.
 */
#include "media/kvl_hapframe.h"

#include <snappy.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

using u8 = std::uint8_t;

// Section types and their parts.
constexpr unsigned store_plain = 0xA;
constexpr unsigned store_snappy = 0xB;
constexpr unsigned store_chunked = 0xC;
constexpr u8 type_multiple_images = 0x0D;
constexpr u8 type_decode_instructions = 0x01;
constexpr u8 type_chunk_compressors = 0x02;
constexpr u8 type_chunk_sizes = 0x03;
constexpr u8 type_chunk_offsets = 0x04;
constexpr u8 chunk_plain = 0x0A;
constexpr u8 chunk_snappy = 0x0B;

// A short header is three length bytes and the type byte; the long one appends four more length
// bytes.
constexpr std::size_t short_header_bytes = 4;
constexpr std::size_t long_header_bytes = 8;
// A frame holds at most the two textures of HAP Q Alpha.
constexpr unsigned max_textures = 2;
// Far above what encoders write (64), low enough to bound the work per frame.
constexpr std::size_t max_chunks = 4096;

// Assembles the little-endian value byte by byte, so p needs no alignment: 10 27 00 00 gives
// 10000. The casts come before the shifts because a promoted int could overflow at 24 bits.
std::uint32_t read_u32(const u8* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// One section: its type and the bytes it holds, inside the buffer it was read from.
struct section {
    u8 type = 0;
    const u8* data = nullptr;
    std::size_t bytes = 0;
};

// Reads the section at [p, p + available); false when its header or its
// length runs past the end.
bool read_section(const u8* p, std::size_t available, section& s, std::size_t& total)
{
    if (available < short_header_bytes)
        return false;
    std::size_t length = std::size_t(p[0]) | std::size_t(p[1]) << 8 | std::size_t(p[2]) << 16;
    std::size_t header = short_header_bytes;
    // A 24-bit length of zero announces the long header. For example, 10 00 00 BB is a section of
    // 16 bytes with a total of 20, while 00 00 00 BB takes its length from the next four bytes and
    // its data starts at offset 8.
    if (length == 0) {
        if (available < long_header_bytes)
            return false;
        length = read_u32(p + 4);
        header = long_header_bytes;
    }
    // The header is known to fit by now, so the subtraction cannot wrap; adding length to header
    // instead could, where size_t has 32 bits.
    if (length > available - header)
        return false;
    s.type = p[3];
    s.data = p + header;
    s.bytes = length;
    total = header + length;
    return true;
}

// Leaves format untouched for an unknown nibble.
bool texture_format_of(unsigned nibble, unsigned& format)
{
    switch (nibble) {
    case 0xB:
        format = kvl_hap_texture_rgb_dxt1;
        return true;
    case 0xE:
        format = kvl_hap_texture_rgba_dxt5;
        return true;
    case 0xF:
        format = kvl_hap_texture_ycocg_dxt5;
        return true;
    case 0x1:
        format = kvl_hap_texture_a_rgtc1;
        return true;
    case 0xC:
        format = kvl_hap_texture_rgba_bptc;
        return true;
    default:
        return false;
    }
}

// Both halves must be known: 0xBB passes as Snappy-packed DXT1, whereas 0x0D fails because its
// high half is 0. That also keeps a multiple-image section from being nested inside another.
bool is_texture_section(u8 type)
{
    const unsigned store = type >> 4;
    unsigned format = 0;
    return (store == store_plain || store == store_snappy || store == store_chunked) &&
           texture_format_of(type & 0x0F, format);
}

// The texture sections of a frame: one, or those of a multiple-image section.
struct frame_textures {
    section texture[max_textures];
    unsigned count = 0;
};

// Appends to out, which must arrive empty. The sections found point into the input, so they are
// valid only as long as that buffer is. After a failure out may hold the first texture already, so
// callers look at the result code first.
unsigned find_textures(const void* input, std::size_t input_bytes, frame_textures& out)
{
    if (!input || input_bytes == 0)
        return kvl_hap_bad_arguments;
    section top;
    std::size_t used = 0;
    if (!read_section(static_cast<const u8*>(input), input_bytes, top, used))
        return kvl_hap_bad_frame;
    if (top.type != type_multiple_images) {
        if (!is_texture_section(top.type))
            return kvl_hap_bad_frame;
        out.texture[0] = top;
        out.count = 1;
        return kvl_hap_ok;
    }
    for (std::size_t at = 0; at < top.bytes;) {
        section s;
        // The count is tested first, so a third section is refused before anything is written past
        // the array.
        if (out.count == max_textures || !read_section(top.data + at, top.bytes - at, s, used) ||
            !is_texture_section(s.type))
            return kvl_hap_bad_frame;
        out.texture[out.count++] = s;
        at += used;
    }
    return out.count == 0 ? kvl_hap_bad_frame : kvl_hap_ok;
}

// One chunk of a chunked texture: where its bytes are and where they go.
struct chunk {
    const u8* data;
    std::size_t bytes;
    u8 compressor;
    std::size_t out_at;
    std::size_t out_bytes;
};

// Shared by all calls of chunk_work for one texture. It points at locals of decode_chunked, so a
// callback must have finished every chunk before it returns.
struct chunk_job {
    std::vector<chunk>* chunks;
    u8* output;
    std::vector<unsigned char>* done; // 1 when the chunk unpacked to its size
};

// Does no bounds checks of its own: decode_chunked has already made sure that the source range and
// the output range of the chunk fit. Chunks write to separate ranges, so they can run in any order
// or side by side.
bool unpack_chunk(const chunk& c, u8* output)
{
    if (c.compressor == chunk_plain) {
        if (c.bytes)
            std::memcpy(output + c.out_at, c.data, c.bytes);
        return true;
    }
    return snappy::RawUncompress(reinterpret_cast<const char*>(c.data), c.bytes,
                                 reinterpret_cast<char*>(output + c.out_at));
}

void chunk_work(void* argument, unsigned int index)
{
    chunk_job* job = static_cast<chunk_job*>(argument);
    // An index past the end is ignored. Otherwise the result goes into the chunk's own byte, 1 for
    // success and 2 for damaged data, so that 0 still means the chunk never ran.
    if (index >= job->chunks->size())
        return;
    (*job->done)[index] = unpack_chunk((*job->chunks)[index], job->output) ? 1 : 2;
}

// Unpacked size of a Snappy stream, or false when its preamble is damaged.
bool snappy_length(const u8* data, std::size_t bytes, std::size_t& length)
{
    return snappy::GetUncompressedLength(reinterpret_cast<const char*>(data), bytes, &length);
}

// The section opens with the decode instructions, and the chunk data follows directly after them.
// Sets used only on success; on failure the output may be partly written.
unsigned decode_chunked(const section& texture, HapDecodeCallback callback, void* info, u8* output,
                        std::size_t output_bytes, std::size_t& used)
{
    section instructions;
    std::size_t instructions_total = 0;
    if (!read_section(texture.data, texture.bytes, instructions, instructions_total) ||
        instructions.type != type_decode_instructions)
        return kvl_hap_bad_frame;
    section compressors, sizes, offsets;
    for (std::size_t at = 0; at < instructions.bytes;) {
        section s;
        std::size_t total = 0;
        if (!read_section(instructions.data + at, instructions.bytes - at, s, total))
            return kvl_hap_bad_frame;
        // If a table occurs twice, the later one replaces the earlier.
        if (s.type == type_chunk_compressors)
            compressors = s;
        else if (s.type == type_chunk_sizes)
            sizes = s;
        else if (s.type == type_chunk_offsets)
            offsets = s;
        // Other instruction sections are not needed to unpack the chunks.
        at += total;
    }
    // The compressor table has one byte per chunk, so its length is the chunk count. The size
    // table and the optional offset table hold four bytes per chunk: 3 chunks need 12 bytes in
    // each. Limiting n first also bounds the allocation below.
    const std::size_t n = compressors.bytes;
    if (n == 0 || n > max_chunks || sizes.bytes != 4 * n || (offsets.data && offsets.bytes != 4 * n))
        return kvl_hap_bad_frame;
    const u8* const data = texture.data + instructions_total;
    const std::size_t data_bytes = texture.bytes - instructions_total;

    std::vector<chunk> chunks(n);
    std::size_t next = 0, out_at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        chunk& c = chunks[i];
        c.compressor = compressors.data[i];
        c.bytes = read_u32(sizes.data + 4 * i);
        // Without an offset table the chunks lie back to back: sizes 100, 50 and 70 start at 0,
        // 100 and 150.
        const std::size_t at = offsets.data ? read_u32(offsets.data + 4 * i) : next;
        // Testing at first keeps the subtraction from wrapping.
        if (at > data_bytes || c.bytes > data_bytes - at)
            return kvl_hap_bad_frame;
        c.data = data + at;
        next = at + c.bytes;
        if (c.compressor == chunk_plain)
            c.out_bytes = c.bytes;
        else if (c.compressor != chunk_snappy || !snappy_length(c.data, c.bytes, c.out_bytes))
            return kvl_hap_bad_frame;
        // Output positions are running sums of the unpacked sizes, in table order, even when
        // offsets place the source data elsewhere. Since out_at never exceeds output_bytes, the
        // subtraction in the next test cannot wrap.
        c.out_at = out_at;
        if (c.out_bytes > output_bytes - out_at)
            return kvl_hap_buffer_too_small;
        out_at += c.out_bytes;
    }

    std::vector<unsigned char> done(n, 0);
    chunk_job job{&chunks, output, &done};
    if (callback)
        callback(chunk_work, &job, static_cast<unsigned>(n), info);
    else
        for (std::size_t i = 0; i < n; ++i)
            chunk_work(&job, static_cast<unsigned>(i));
    // The first chunk that did not succeed decides the result: 0 means the callback returned
    // without running it, 2 means its data would not unpack.
    for (unsigned char d : done) {
        if (d == 0)
            return kvl_hap_internal_error;
        if (d != 1)
            return kvl_hap_bad_frame;
    }
    used = out_at;
    return kvl_hap_ok;
}

unsigned decode_texture(const section& texture, HapDecodeCallback callback, void* info, u8* output,
                        std::size_t output_bytes, std::size_t& used)
{
    switch (texture.type >> 4) {
    case store_plain:
        if (texture.bytes > output_bytes)
            return kvl_hap_buffer_too_small;
        if (texture.bytes)
            std::memcpy(output, texture.data, texture.bytes);
        used = texture.bytes;
        return kvl_hap_ok;
    case store_snappy: {
        std::size_t length = 0;
        if (!snappy_length(texture.data, texture.bytes, length))
            return kvl_hap_bad_frame;
        // This must come before unpacking, because RawUncompress is not told the size of the
        // output and writes as many bytes as the preamble states.
        if (length > output_bytes)
            return kvl_hap_buffer_too_small;
        if (!snappy::RawUncompress(reinterpret_cast<const char*>(texture.data), texture.bytes,
                                   reinterpret_cast<char*>(output)))
            return kvl_hap_bad_frame;
        used = length;
        return kvl_hap_ok;
    }
    case store_chunked:
        return decode_chunked(texture, callback, info, output, output_bytes, used);
    default:
        return kvl_hap_bad_frame;
    }
}

} // namespace

unsigned int HapGetFrameTextureCount(const void* input, std::size_t input_bytes, unsigned int* count)
{
    if (!count)
        return kvl_hap_bad_arguments;
    frame_textures t;
    const unsigned rc = find_textures(input, input_bytes, t);
    // On failure the caller's count keeps its old value.
    if (rc == kvl_hap_ok)
        *count = t.count;
    return rc;
}

unsigned int HapGetFrameTextureFormat(const void* input, std::size_t input_bytes, unsigned int index,
                                      unsigned int* format)
{
    if (!format)
        return kvl_hap_bad_arguments;
    frame_textures t;
    const unsigned rc = find_textures(input, input_bytes, t);
    if (rc != kvl_hap_ok)
        return rc;
    if (index >= t.count)
        return kvl_hap_bad_arguments;
    // The result can be ignored, as find_textures accepts only sections whose format nibble is
    // known.
    texture_format_of(t.texture[index].type & 0x0F, *format);
    return kvl_hap_ok;
}

// Writes bytes_used and format only when the whole texture was unpacked. The output buffer has no
// such guarantee and may hold part of a texture after an error.
unsigned int HapDecode(const void* input, std::size_t input_bytes, unsigned int index,
                       HapDecodeCallback callback, void* info, void* output, std::size_t output_bytes,
                       std::size_t* bytes_used, unsigned int* format)
{
    if (!output || !bytes_used)
        return kvl_hap_bad_arguments;
    try {
        frame_textures t;
        unsigned rc = find_textures(input, input_bytes, t);
        if (rc != kvl_hap_ok)
            return rc;
        if (index >= t.count)
            return kvl_hap_bad_arguments;
        std::size_t used = 0;
        rc = decode_texture(t.texture[index], callback, info, static_cast<u8*>(output), output_bytes, used);
        if (rc != kvl_hap_ok)
            return rc;
        *bytes_used = used;
        if (format)
            texture_format_of(t.texture[index].type & 0x0F, *format);
        return kvl_hap_ok;
    } catch (...) {
        // Out of memory for the chunk list, or a callback that threw.
        return kvl_hap_internal_error;
    }
}
