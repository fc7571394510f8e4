#pragma once
// Small fixtures of the frame-cache tests: a media of any size and frame count
// that opens nothing, frame contents made from the frame number, and block files
// of any tag built byte by byte (the legacy LZF tags the system no longer
// writes included), so that readers and frames can be checked against them.
#include <liblzf/lzf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_mtcompress.h"

namespace framecache_fixture {

using bytes = std::vector<uint8_t>;

class media : public kvl_cached_media {
public:
    media(uint32_t w, uint32_t h, uint32_t frames, mediatype type = mediatype_unknown) : m_type(type)
    {
        width = w;
        height = h;
        framecount = frames;
        frameduration = 40.0f;
        alpha = 1;
        setCompsize();
    }
    mediatype getType() override { return m_type; }
    bool openVerifyInit(void*) override { return true; }
    void loadFrameIntoTexture(int*, kvl_wptr<kvl_widget>, long) override {}

private:
    mediatype m_type;
};

// n bytes that depend on the frame number (compressible, but not trivially).
inline bytes frame_bytes(int64_t frame, size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t((i * 7 + size_t(frame) * 31 + (i >> 6)) & 0xFF);
    return b;
}

inline bytes lzf(const bytes& in)
{
    bytes out(in.size() + in.size() / 16 + 64);
    const unsigned n = lzf_compress(in.data(), unsigned(in.size()), out.data(), unsigned(out.size()));
    out.resize(n);
    return out;
}

inline bytes sliced(const bytes& in)
{
    bytes out(mt_compress_bound(uint32_t(in.size())));
    out.resize(mt_compress(in.data(), uint32_t(in.size()), out.data(), uint32_t(out.size()), 1));
    return out;
}

// One cached format: its tag, the expanded size of a w x h frame, its payload.
struct format_row {
    const char* name;
    std::array<char, 4> tag;
    int32_t code;
    size_t (*expanded)(uint32_t w, uint32_t h);
    bytes (*pack)(const bytes&);
};

inline size_t rgba_size(uint32_t w, uint32_t h)
{
    return size_t(w) * h * 4;
}
inline size_t dxt5_size(uint32_t w, uint32_t h)
{
    return kvl_cached_media::dxt_size(w, h, true);
}
inline size_t dxt1_size(uint32_t w, uint32_t h)
{
    return kvl_cached_media::dxt_size(w, h, false);
}

inline const std::vector<format_row>& formats()
{
    static const std::vector<format_row> rows = {
        {"kvl6 sliced DXT5", {{'k', 'v', 'l', '6'}}, frameformat_dxt5_sliced, dxt5_size, sliced},
        {"kvl5 sliced lossless", {{'k', 'v', 'l', '5'}}, frameformat_lossless_sliced, rgba_size, sliced},
        {"kvl4 LZF lossless", {{'k', 'v', 'l', '4'}}, frameformat_lossless_lzf, rgba_size, lzf},
        {"kvl1 LZF DXT1", {{'k', 'v', 'l', '1'}}, frameformat_dxt1, dxt1_size, lzf},
        {"other tag, LZF DXT5", {{'k', 'v', 'l', '3'}}, frameformat_dxt5, dxt5_size, lzf},
    };
    return rows;
}

// The bytes of the block starting at n of a media of w x h and framecount
// frames, in the given format: what the writer would put down.
inline bytes block_file(const format_row& f, uint32_t w, uint32_t h, int64_t framecount, int64_t n)
{
    kvl_framecache::t_cacheheader hd =
        kvl_framecache::header_for(w, h, framecount, 40.0f, false, "seq_0000.png", n);
    hd.tag = f.tag;
    const auto head = kvl_framecache::encode_header(hd);
    bytes out(head.begin(), head.end());
    out.push_back(0);
    for (int64_t i = 0; i < hd.frame_count; ++i) {
        const bytes payload = f.pack(frame_bytes(n + i, f.expanded(w, h)));
        const auto next = kvl_framecache::encode_next_record(uint32_t(out.size() + 4 + payload.size()));
        out.insert(out.end(), next.begin(), next.end());
        out.insert(out.end(), payload.begin(), payload.end());
    }
    return out;
}

inline void write_file(const std::filesystem::path& p, const bytes& b)
{
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline bytes read_file(const std::filesystem::path& p)
{
    std::ifstream i(p, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(i), {});
}

inline void put_u32(bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline uint32_t get_u32(const bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void put_i64(bytes& b, size_t at, int64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}

// Offset of record i (its next_record word) in a block file.
inline size_t record_offset(const bytes& b, int i)
{
    size_t o = size_t(kvl_framecache::first_record_offset);
    for (int k = 0; k < i; ++k)
        o = get_u32(b, o);
    return o;
}

} // namespace framecache_fixture
