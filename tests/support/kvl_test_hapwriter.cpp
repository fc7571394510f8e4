/*
 * Builds HAP frames in memory and moves them in and out of movie files. A texture maker gives raw
 * block data, `hap_texture_section` wraps it with a header and optional compression or chunk
 * tables, `hap_multiple_image_frame` can join several such sections, and `write_hap_mov` stores
 * finished frames as packets. `read_video_packets` goes the other way. A section's length counts
 * the bytes after its header, so inner parts are built in buffers of their own before the outer
 * header is written. The functions share no state.
 */
#include "kvl_test_hapwriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <snappy.h>

#include <algorithm>

namespace kvl_test {
namespace {

void put_u32(hap_bytes& out, std::uint32_t v)
{
    // Little-endian whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

constexpr std::size_t short_length_limit = std::size_t(1) << 24;

hap_bytes snappy_of(const std::uint8_t* data, std::size_t n)
{
    std::string packed;
    snappy::Compress(reinterpret_cast<const char*>(data), n, &packed);
    return hap_bytes(packed.begin(), packed.end());
}

// Bits are filled from the lowest bit of byte 0 upwards.
struct bit_writer {
    std::uint8_t* block;
    int at = 0;
    void put(unsigned value, int bits)
    {
        // Only sets bits and never clears them, so the block must be all zero before the first
        // `put`.
        for (int k = 0; k < bits; ++k, ++at)
            if (value & (1u << k))
                block[at / 8] |= static_cast<std::uint8_t>(1u << (at % 8));
    }
};

// One test value per block, even (BPTC mode 6 keeps 7 bits plus a shared bit).
std::uint8_t block_value(int bx, int by, int frame, int channel)
{
    // For block (1, 2) of frame 3, channel 0 gives 8 + 8 + 18 = 34 and channel 3 gives 20 + 56 +
    // 18 = 94. The mask also wraps larger sums: 320 becomes 64.
    return static_cast<std::uint8_t>((bx * (8 + 4 * channel) + by * (4 + 8 * channel) + frame * 6) & 0xFE);
}

} // namespace

void hap_put_header(hap_bytes& out, std::size_t length, std::uint8_t type, bool long_form)
{
    // Three zero length bytes are what marks the long form, so an empty section cannot use the
    // short one. A length of 0x012345 in short form is 45 23 01 and then the type, 4 bytes; the
    // long form takes 8.
    if (!long_form && length > 0 && length < short_length_limit) {
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length >> 16));
        out.push_back(type);
        return;
    }
    out.insert(out.end(), {0, 0, 0, type});
    put_u32(out, static_cast<std::uint32_t>(length));
}

hap_bytes hap_texture_section(std::uint8_t format, const hap_bytes& texture,
                              const hap_texture_options& options)
{
    hap_bytes out;
    const bool snappy = options.store == hap_store::snappy;
    // Zero and negative counts also end up here as a single unchunked section.
    if (options.chunks <= 1) {
        // The header carries the stored size, so compression has to come before it.
        const hap_bytes body = snappy ? snappy_of(texture.data(), texture.size()) : texture;
        hap_put_header(out, body.size(),
                       static_cast<std::uint8_t>(
                           (snappy ? hap_section::store_snappy : hap_section::store_plain) | format),
                       options.long_headers);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    const std::size_t n = static_cast<std::size_t>(options.chunks);
    const std::size_t part = texture.size() / n;
    std::vector<hap_bytes> chunks;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i * part;
        // The last chunk takes the remainder: 100 bytes in 3 chunks are cut into 33, 33 and 34.
        // With more chunks than bytes, all but the last are empty.
        const std::size_t to = i + 1 == n ? texture.size() : from + part;
        chunks.push_back(snappy ? snappy_of(texture.data() + from, to - from)
                                : hap_bytes(texture.begin() + static_cast<std::ptrdiff_t>(from),
                                            texture.begin() + static_cast<std::ptrdiff_t>(to)));
    }
    // With short headers and 3 chunks, the compressor table takes 4 + 3 bytes and the size table 4
    // + 12, so 23 in all; an offset table adds another 16.
    hap_bytes tables;
    hap_put_header(tables, n, hap_section::chunk_compressors, options.long_headers);
    for (std::size_t i = 0; i < n; ++i)
        tables.push_back(snappy ? hap_section::chunk_snappy : hap_section::chunk_plain);
    hap_put_header(tables, 4 * n, hap_section::chunk_sizes, options.long_headers);
    // These are sizes as stored, after any compression, and they stay in chunk order even when the
    // data below is written in reverse.
    for (const hap_bytes& c : chunks)
        put_u32(tables, static_cast<std::uint32_t>(c.size()));
    hap_bytes data;
    if (options.offset_table) {
        // Stored last chunk first: only the offsets tell where each one is.
        std::vector<std::uint32_t> offsets(n);
        for (std::size_t i = n; i-- > 0;) {
            // Counted from the start of the chunk data, not of the frame. Stored sizes of 10, 20
            // and 30 give offsets 50, 30 and 0.
            offsets[i] = static_cast<std::uint32_t>(data.size());
            data.insert(data.end(), chunks[i].begin(), chunks[i].end());
        }
        hap_put_header(tables, 4 * n, hap_section::chunk_offsets, options.long_headers);
        for (std::uint32_t o : offsets)
            put_u32(tables, o);
    } else {
        for (const hap_bytes& c : chunks)
            data.insert(data.end(), c.begin(), c.end());
    }
    hap_bytes instructions;
    hap_put_header(instructions, tables.size(), hap_section::decode_instructions, options.long_headers);
    instructions.insert(instructions.end(), tables.begin(), tables.end());
    // The outer length spans the instruction section with its own header plus the chunk data, so
    // both must be complete by now.
    hap_put_header(out, instructions.size() + data.size(),
                   static_cast<std::uint8_t>(hap_section::store_chunked | format), options.long_headers);
    out.insert(out.end(), instructions.begin(), instructions.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

hap_bytes hap_multiple_image_frame(const std::vector<hap_bytes>& sections, bool long_header)
{
    std::size_t total = 0;
    for (const hap_bytes& s : sections)
        total += s.size();
    hap_bytes out;
    hap_put_header(out, total, hap_section::multiple_images, long_header);
    for (const hap_bytes& s : sections)
        out.insert(out.end(), s.begin(), s.end());
    return out;
}

hap_bytes bptc_test_texture(int width, int height, int frame)
{
    // Rounded up, so partly covered edge blocks are written whole: 10 x 10 pixels make 3 x 3
    // blocks, 144 bytes at 16 each.
    const int bw = (width + 3) / 4, bh = (height + 3) / 4;
    hap_bytes out(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh) * 16, 0);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            bit_writer w{&out[(static_cast<std::size_t>(by) * static_cast<std::size_t>(bw) +
                               static_cast<std::size_t>(bx)) *
                              16]};
            // The mode is coded as six zero bits followed by a one, lowest bit first.
            w.put(1u << 6, 7); // mode 6
            for (int c = 0; c < 4; ++c) {
                // Alpha is 0xFE and not 0xFF because the shared low bit stays 0, which leaves only
                // even values within reach.
                const unsigned v = c == 3 ? 0xFEu : block_value(bx, by, frame, c);
                // A value of 34 is stored as 17 and decodes to 34 again with the zero shared bit.
                // Mode and end points together fill 7 + 4 * 14 = 63 of the block's 128 bits.
                w.put(v >> 1, 7); // both end points alike: one colour
                w.put(v >> 1, 7);
            }
            // Shared low bits 0 and all indices 0 stay zero.
        }
    return out;
}

hap_bytes rgtc1_test_texture(int width, int height, int frame)
{
    const int bw = (width + 3) / 4, bh = (height + 3) / 4;
    hap_bytes out(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh) * 8, 0);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            std::uint8_t* b = &out[(static_cast<std::size_t>(by) * static_cast<std::size_t>(bw) +
                                    static_cast<std::size_t>(bx)) *
                                   8];
            // The six index bytes stay zero and select the first end point for each pixel, so the
            // whole block decodes to this value.
            b[0] = b[1] = block_value(bx, by, frame, 3);
        }
    return out;
}

bool read_video_packets(const std::filesystem::path& file, std::vector<hap_bytes>& packets, int* width,
                        int* height, std::string* why)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0) {
        if (why)
            *why = "cannot open " + file.string();
        return false;
    }
    // `width` and `height` are written only once a video stream is found and must not be null;
    // `why` may be.
    bool ok = avformat_find_stream_info(ctx, nullptr) >= 0;
    const int video = ok ? av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    ok = video >= 0;
    if (ok) {
        *width = ctx->streams[video]->codecpar->width;
        *height = ctx->streams[video]->codecpar->height;
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(ctx, pkt) >= 0) {
            // Packets are added after whatever the caller's vector already holds. The bytes are
            // copied because the unref below releases the packet's buffer.
            if (pkt->stream_index == video)
                packets.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&ctx);
    if (!ok && why)
        *why = "no video stream in " + file.string();
    return ok;
}

bool write_hap_mov(const std::filesystem::path& file, const char* fourcc, int width, int height, int fps,
                   const std::vector<hap_bytes>& frames, std::string* why)
{
    AVFormatContext* ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, nullptr, "mov", file.c_str()) < 0 || !ctx) {
        if (why)
            *why = "no mov muxer";
        return false;
    }
    // The muxer's table lacks some HAP tags ("Hap7"); the tag is still written.
    ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    AVStream* st = avformat_new_stream(ctx, nullptr);
    bool ok = st != nullptr;
    if (ok) {
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_HAP;
        // Reads exactly four characters, so `fourcc` must not be shorter.
        st->codecpar->codec_tag = MKTAG(fourcc[0], fourcc[1], fourcc[2], fourcc[3]);
        st->codecpar->width = width;
        st->codecpar->height = height;
        st->time_base = AVRational{1, fps};
        st->avg_frame_rate = AVRational{fps, 1};
        ok = avio_open(&ctx->pb, file.c_str(), AVIO_FLAG_WRITE) >= 0;
    }
    // Remembered apart from `ok`, which a later step can turn false: the file has to be closed
    // whenever it was opened.
    const bool opened = ok;
    ok = ok && avformat_write_header(ctx, nullptr) >= 0;
    AVPacket* pkt = av_packet_alloc();
    for (std::size_t i = 0; ok && i < frames.size(); ++i) {
        ok = av_new_packet(pkt, static_cast<int>(frames[i].size())) >= 0;
        if (!ok)
            break;
        std::copy(frames[i].begin(), frames[i].end(), pkt->data);
        pkt->stream_index = st->index;
        pkt->pts = pkt->dts = static_cast<int64_t>(i);
        pkt->duration = 1;
        pkt->flags |= AV_PKT_FLAG_KEY;
        // Writing the header may replace the stream's time base with one the muxer prefers. Frame
        // numbers counted in 1/fps are therefore converted to the base in force now.
        av_packet_rescale_ts(pkt, AVRational{1, fps}, st->time_base);
        ok = av_interleaved_write_frame(ctx, pkt) >= 0;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // The trailer may only follow a successful header, and it is skipped as well when a frame
    // failed.
    ok = ok && av_write_trailer(ctx) >= 0;
    if (opened)
        avio_closep(&ctx->pb);
    avformat_free_context(ctx);
    if (!ok && why)
        *why = std::string("cannot mux the ") + fourcc + " movie " + file.string();
    return ok;
}

} // namespace kvl_test
