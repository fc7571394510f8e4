#include "media/kvl_mtcompress.h"

#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <snappy.h>
#include <squish.h>
#include <stb_dxt.h>

#include "media/kvl_hapthreadpool.h"

namespace {

constexpr int dxt5_block_bytes = 16;
constexpr int block_pixels = 16;

// ---- the shared parallel scheme

// The 16 pixels of the block whose top-left pixel is (x, y), rows beyond the
// image's last row or column repeating it.
inline void extract_block(const unsigned char* src, int width, int height, int x, int y, unsigned char* block)
{
    const size_t stride = size_t(width) * 4;
    if (x + 4 <= width && y + 4 <= height) {
        for (int r = 0; r < 4; ++r)
            std::memcpy(block + r * 16, src + size_t(y + r) * stride + size_t(x) * 4, 16);
        return;
    }
    for (int r = 0; r < 4; ++r) {
        const int yy = std::min(y + r, height - 1);
        for (int c = 0; c < 4; ++c) {
            const int xx = std::min(x + c, width - 1);
            std::memcpy(block + r * 16 + c * 4, src + size_t(yy) * stride + size_t(xx) * 4, 4);
        }
    }
}

// Below this many 4x4 blocks (a 128 x 128 picture) one thread compresses alone.
constexpr long parallel_min_blocks = 1024;

// Blocks handed out in runs from one atomic counter, the calling thread taking
// its share like the others: a member of the team that wakes late or loses its
// core to another process leaves its runs to the rest instead of holding the
// frame up, and the frame is done when its last run is, not when every member
// has come round (an OpenMP region's closing barrier waits for members that
// found nothing to do). The result does not depend on who compresses which block.
// A picture is cut into about runs_per_member runs per member, none shorter
// than min_blocks_per_run: taking a run from the shared counter stays rare
// next to compressing it (the fast compressor does 64 blocks in a few
// microseconds), while the last runs are still short enough to even the
// members out.
constexpr long min_blocks_per_run = 64;
constexpr long runs_per_member = 32;

// The team of each size asked for, the caller being one of its members: made
// on first use, kept for the process, shared by every caller at once.
astp::ThreadPool* team_of(int size)
{
    static std::mutex teams_mutex;
    static std::map<int, std::unique_ptr<astp::ThreadPool>> teams;
    std::lock_guard<std::mutex> lock(teams_mutex);
    std::unique_ptr<astp::ThreadPool>& team = teams[size];
    if (!team)
        team = std::make_unique<astp::ThreadPool>(size);
    return team.get();
}

template <class BlockCompressor> struct image_job {
    const unsigned char* src;
    unsigned char* dst;
    int width, height;
    long bw, total, per_run;
    BlockCompressor compress;

    void run(long first) const
    {
        alignas(16) unsigned char block[block_pixels * 4];
        const long end = std::min(total, first + per_run);
        for (long k = first; k < end; ++k) {
            const int y = int(k / bw) * 4;
            const int x = int(k % bw) * 4;
            extract_block(src, width, height, x, y, block);
            compress(block, dst + size_t(k) * dxt5_block_bytes);
        }
    }
    static void run_of(void* job, unsigned int index)
    {
        const image_job* j = static_cast<const image_job*>(job);
        j->run(long(index) * j->per_run);
    }
};

template <class BlockCompressor>
void compress_image(const unsigned char* src, unsigned char* dst, int width, int height,
                    BlockCompressor compress)
{
    if (!src || !dst || width <= 0 || height <= 0)
        return;
    const long bw = (long(width) + 3) / 4;
    const long total = bw * ((long(height) + 3) / 4);
    // The team size OpenMP gives the calling thread's regions. A small picture
    // is done before a team has woken up; on a busy machine the waiting team
    // costs far more than the blocks.
    const int size = astp::ThreadPool::clamp_thread_count(omp_get_max_threads());
    const long per_run = std::max(min_blocks_per_run, total / (long(size) * runs_per_member));
    image_job<BlockCompressor> job{src, dst, width, height, bw, total, per_run, compress};
    const unsigned int runs = unsigned((total + per_run - 1) / per_run);
    if (total < parallel_min_blocks || size <= 1) {
        for (unsigned int i = 0; i < runs; ++i)
            image_job<BlockCompressor>::run_of(&job, i);
        return;
    }
    team_of(size)->run(&image_job<BlockCompressor>::run_of, &job, runs);
}

// ---- the fast block compressor

inline uint16_t to565(const unsigned char* c)
{
    return uint16_t(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
}

// Per-channel bounding box of the 16 pixels, inset by a sixteenth of its range.
inline void min_max_colors(const unsigned char* block, unsigned char* mn, unsigned char* mx)
{
    const __m128i* p = reinterpret_cast<const __m128i*>(block);
    __m128i lo = _mm_min_epu8(_mm_min_epu8(_mm_load_si128(p), _mm_load_si128(p + 1)),
                              _mm_min_epu8(_mm_load_si128(p + 2), _mm_load_si128(p + 3)));
    __m128i hi = _mm_max_epu8(_mm_max_epu8(_mm_load_si128(p), _mm_load_si128(p + 1)),
                              _mm_max_epu8(_mm_load_si128(p + 2), _mm_load_si128(p + 3)));
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = _mm_min_epu8(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_max_epu8(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    const uint32_t l = uint32_t(_mm_cvtsi128_si32(lo)), h = uint32_t(_mm_cvtsi128_si32(hi));
    for (int c = 0; c < 4; ++c) {
        const int a = int((l >> (8 * c)) & 0xFF), b = int((h >> (8 * c)) & 0xFF);
        const int inset = (b - a) >> 4;
        mn[c] = uint8_t(a + inset);
        mx[c] = uint8_t(b - inset);
    }
}

// Threshold count against the seven midpoints between the alpha values, all
// 16 pixels at once: a <= t is min(a, t) == a.
inline void emit_alpha_indices(const unsigned char* block, uint8_t a0, uint8_t a1, unsigned char* out)
{
    const uint8_t mid = uint8_t((a0 - a1) / 14);
    const uint8_t ab[7] = {
        uint8_t(a1 + mid),
        uint8_t((6 * a0 + a1) / 7 + mid),
        uint8_t((5 * a0 + 2 * a1) / 7 + mid),
        uint8_t((4 * a0 + 3 * a1) / 7 + mid),
        uint8_t((3 * a0 + 4 * a1) / 7 + mid),
        uint8_t((2 * a0 + 5 * a1) / 7 + mid),
        uint8_t((a0 + 6 * a1) / 7 + mid),
    };
    const __m128i* p = reinterpret_cast<const __m128i*>(block);
    const __m128i lo =
        _mm_packs_epi32(_mm_srli_epi32(_mm_load_si128(p), 24), _mm_srli_epi32(_mm_load_si128(p + 1), 24));
    const __m128i hi =
        _mm_packs_epi32(_mm_srli_epi32(_mm_load_si128(p + 2), 24), _mm_srli_epi32(_mm_load_si128(p + 3), 24));
    const __m128i alphas = _mm_packus_epi16(lo, hi); // pixel i in byte i
    __m128i count = _mm_setzero_si128();
    for (uint8_t t : ab) {
        const __m128i le = _mm_cmpeq_epi8(_mm_min_epu8(alphas, _mm_set1_epi8(char(t))), alphas);
        count = _mm_sub_epi8(count, le); // le is -1 where it holds
    }
    __m128i index = _mm_and_si128(_mm_add_epi8(count, _mm_set1_epi8(1)), _mm_set1_epi8(7));
    const __m128i below2 = _mm_cmpeq_epi8(_mm_min_epu8(index, _mm_set1_epi8(1)), index);
    index = _mm_xor_si128(index, _mm_and_si128(below2, _mm_set1_epi8(1)));
    alignas(16) uint8_t idx[block_pixels];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), index);
    uint64_t bits = 0;
    for (int i = 0; i < block_pixels; ++i)
        bits |= uint64_t(idx[i]) << (3 * i);
    for (int b = 0; b < 6; ++b)
        out[b] = uint8_t(bits >> (8 * b));
}

// Sum of absolute byte differences of each of four pixels to one colour.
inline __m128i pixel_distances(__m128i pixels, __m128i colour)
{
    const __m128i ad = _mm_or_si128(_mm_subs_epu8(pixels, colour), _mm_subs_epu8(colour, pixels));
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    const __m128i pairs = _mm_add_epi16(_mm_and_si128(ad, mask), _mm_and_si128(_mm_srli_epi16(ad, 8), mask));
    return _mm_and_si128(_mm_add_epi32(pairs, _mm_srli_epi32(pairs, 16)), _mm_set1_epi32(0xFFFF));
}

inline void emit_color_indices(const unsigned char* block, const unsigned char* mn, const unsigned char* mx,
                               unsigned char* out)
{
    uint8_t pal[4][4] = {};
    for (int c = 0; c < 3; ++c) {
        const int widen = c == 1 ? 6 : 5;
        const uint8_t keep = c == 1 ? 0xFC : 0xF8;
        pal[0][c] = uint8_t((mx[c] & keep) | (mx[c] >> widen));
        pal[1][c] = uint8_t((mn[c] & keep) | (mn[c] >> widen));
    }
    for (int c = 0; c < 3; ++c) {
        pal[2][c] = uint8_t(((2 * pal[0][c] + pal[1][c]) * 21846) >> 16);
        pal[3][c] = uint8_t(((pal[0][c] + 2 * pal[1][c]) * 21846) >> 16);
    }
    __m128i colour[4];
    for (int k = 0; k < 4; ++k) {
        uint32_t v;
        std::memcpy(&v, pal[k], 4);
        colour[k] = _mm_set1_epi32(int(v));
    }
    uint32_t bits = 0;
    for (int g = 0; g < 4; ++g) {
        const __m128i px = _mm_load_si128(reinterpret_cast<const __m128i*>(block) + g);
        const __m128i d0 = pixel_distances(px, colour[0]), d1 = pixel_distances(px, colour[1]);
        const __m128i d2 = pixel_distances(px, colour[2]), d3 = pixel_distances(px, colour[3]);
        const __m128i b0 = _mm_cmpgt_epi32(d0, d3), b1 = _mm_cmpgt_epi32(d1, d2);
        const __m128i b2 = _mm_cmpgt_epi32(d0, d2), b3 = _mm_cmpgt_epi32(d1, d3);
        const __m128i b4 = _mm_cmpgt_epi32(d2, d3);
        const __m128i low = _mm_and_si128(_mm_and_si128(b0, b4), _mm_set1_epi32(1));
        const __m128i high =
            _mm_and_si128(_mm_or_si128(_mm_and_si128(b1, b2), _mm_and_si128(b0, b3)), _mm_set1_epi32(2));
        alignas(16) uint32_t idx[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), _mm_or_si128(low, high));
        for (int i = 0; i < 4; ++i)
            bits |= idx[i] << (2 * (g * 4 + i));
    }
    for (int b = 0; b < 4; ++b)
        out[b] = uint8_t(bits >> (8 * b));
}

// ---- the sliced encoding
//
// u32 byte count, u32 slice count, one u32 per slice (its stored length, the top
// bit set when the slice is kept as it is), then the slices. Slices are fixed
// pieces of the input, so the bytes do not depend on the team size; each is
// Snappy-compressed unless that would not make it smaller.

constexpr uint32_t slice_bytes = 256u << 10;
constexpr uint32_t stored_flag = 0x80000000u;
constexpr uint32_t length_mask = 0x7FFFFFFFu;

uint32_t slices_for(uint32_t n)
{
    return (n + slice_bytes - 1) / slice_bytes;
}

uint32_t get_u32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

std::mutex& buffer_lock()
{
    static std::mutex lock;
    return lock;
}

int threadpool_size = 0;

} // namespace

extern "C" {

size_t mt_dxt5_size(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return size_t((width + 3) / 4) * size_t((height + 3) / 4) * dxt5_block_bytes;
}

void CompressBlockDXT5(const unsigned char* block, unsigned char* dst)
{
    alignas(16) unsigned char px[block_pixels * 4];
    std::memcpy(px, block, sizeof px);
    unsigned char mn[4], mx[4];
    min_max_colors(px, mn, mx);
    dst[0] = mx[3];
    dst[1] = mn[3];
    emit_alpha_indices(px, mx[3], mn[3], dst + 2);
    const uint16_t c0 = to565(mx), c1 = to565(mn);
    dst[8] = uint8_t(c0);
    dst[9] = uint8_t(c0 >> 8);
    dst[10] = uint8_t(c1);
    dst[11] = uint8_t(c1 >> 8);
    emit_color_indices(px, mn, mx, dst + 12);
}

void mt_compress_dxt5_fastdxtc(const unsigned char* src, unsigned char* dst, int width, int height)
{
    compress_image(src, dst, width, height, CompressBlockDXT5);
}

void mt_compress_dxt5_squish_fast(const unsigned char* src, unsigned char* dst, int width, int height)
{
    compress_image(src, dst, width, height, [](const unsigned char* block, unsigned char* out) {
        squish::Compress(block, out, squish::kDxt5 | squish::kColourClusterFit);
    });
}

void mt_compress_dxt5_squish_slow(const unsigned char* src, unsigned char* dst, int width, int height)
{
    compress_image(src, dst, width, height, [](const unsigned char* block, unsigned char* out) {
        squish::Compress(block, out, squish::kDxt5 | squish::kColourIterativeClusterFit);
    });
}

void mt_compress_dxt5_stb(const unsigned char* src, unsigned char* dst, int width, int height)
{
    compress_image(src, dst, width, height, [](const unsigned char* block, unsigned char* out) {
        stb_compress_dxt_block(out, block, 1, STB_DXT_NORMAL);
    });
}

mt_dxt5_compressor mt_dxt5_compressor_for_quality(int quality)
{
    switch (quality) {
    case mt_quality_very_fast:
        return mt_compress_dxt5_fastdxtc;
    case mt_quality_excellent:
        return mt_compress_dxt5_squish_fast;
    default:
        return mt_compress_dxt5_stb;
    }
}

uint32_t mt_compress_bound(uint32_t srclen)
{
    const uint64_t bound = 8ull + 4ull * slices_for(srclen) + srclen;
    return bound > 0xFFFFFFFFull ? 0 : uint32_t(bound);
}

uint32_t mt_compress(const void* src, uint32_t srclen, void* dst, uint32_t dstcap, int mode)
{
    if (!src || !dst || srclen == 0 || mode < 0 || mode > 1)
        return 0;
    const uint32_t slices = slices_for(srclen);
    const uint64_t head = 8ull + 4ull * slices;
    if (head > dstcap)
        return 0;
    const unsigned char* in = static_cast<const unsigned char*>(src);
    std::vector<std::string> packed(slices);
#pragma omp parallel for schedule(static) if (mode == 1 && slices > 1)
    for (long s = 0; s < long(slices); ++s) {
        const uint32_t start = uint32_t(s) * slice_bytes;
        const uint32_t len = std::min(slice_bytes, srclen - start);
        snappy::Compress(reinterpret_cast<const char*>(in + start), len, &packed[size_t(s)]);
    }
    unsigned char* out = static_cast<unsigned char*>(dst);
    uint64_t pos = head;
    for (uint32_t s = 0; s < slices; ++s) {
        const uint32_t start = s * slice_bytes;
        const uint32_t len = std::min(slice_bytes, srclen - start);
        const bool stored = packed[s].size() >= len;
        const uint64_t n = stored ? len : packed[s].size();
        if (pos + n > dstcap)
            return 0;
        std::memcpy(out + pos, stored ? reinterpret_cast<const void*>(in + start) : packed[s].data(),
                    size_t(n));
        put_u32(out + 8 + 4 * s, uint32_t(n) | (stored ? stored_flag : 0));
        pos += n;
    }
    put_u32(out, srclen);
    put_u32(out + 4, slices);
    return uint32_t(pos);
}

uint32_t mt_decompress(const void* src, uint32_t srclen, void* dst, uint32_t dstlen, int mode)
{
    if (!src || !dst || srclen == 0 || dstlen == 0 || mode < 0 || mode > 1)
        return 0;
    const unsigned char* in = static_cast<const unsigned char*>(src);
    if (srclen < 8 || get_u32(in) != dstlen)
        return 0;
    const uint32_t slices = get_u32(in + 4);
    if (slices != slices_for(dstlen) || 8ull + 4ull * slices > srclen)
        return 0;
    // Every slice's place is checked before anything is written.
    std::vector<uint64_t> from(slices);
    uint64_t pos = 8ull + 4ull * slices;
    for (uint32_t s = 0; s < slices; ++s) {
        const uint32_t word = get_u32(in + 8 + 4 * s);
        const uint32_t len = std::min(slice_bytes, dstlen - s * slice_bytes);
        const uint64_t n = word & length_mask;
        if ((word & stored_flag) && n != len)
            return 0;
        size_t expanded = 0;
        if (pos + n > srclen ||
            (!(word & stored_flag) &&
             (!snappy::GetUncompressedLength(reinterpret_cast<const char*>(in + pos), size_t(n), &expanded) ||
              expanded != len)))
            return 0;
        from[s] = pos;
        pos += n;
    }
    std::lock_guard<std::mutex> lock(buffer_lock());
    unsigned char* out = static_cast<unsigned char*>(dst);
    int failed = 0;
#pragma omp parallel for schedule(static) reduction(| : failed) if (mode == 1 && slices > 1)
    for (long s = 0; s < long(slices); ++s) {
        const uint32_t word = get_u32(in + 8 + 4 * s);
        const uint32_t start = uint32_t(s) * slice_bytes;
        const uint32_t len = std::min(slice_bytes, dstlen - start);
        const char* p = reinterpret_cast<const char*>(in + from[size_t(s)]);
        if (word & stored_flag)
            std::memcpy(out + start, p, len);
        else if (!snappy::RawUncompress(p, word & length_mask, reinterpret_cast<char*>(out + start)))
            failed |= 1;
    }
    return failed ? 0 : dstlen;
}

void mt_flip_it_bgra(unsigned char* buffer, size_t bytes)
{
    if (!buffer)
        return;
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        std::swap(buffer[i], buffer[i + 2]);
}

void mt_flip_it(unsigned char* buffer, size_t bytes)
{
    if (!buffer)
        return;
    for (size_t i = 0; i + 3 <= bytes; i += 3)
        std::swap(buffer[i], buffer[i + 2]);
}

void mt_hello(void)
{
    std::printf("Hello from mt_hello\n");
    std::fflush(stdout);
}

void mt_test_threading(int threads)
{
    std::printf("Begin omp thread start with %i threads\n", threads);
    if (threads > 0)
        omp_set_num_threads(threads);
    const int pool = threadpool_size;
#pragma omp parallel
    {
        const int n = omp_get_num_threads(), t = omp_get_thread_num();
        const int q = pool / n, r = pool % n;
        const int mine = q + (t < r ? 1 : 0);
        for (int i = 0; i < mine; ++i)
            std::printf("Hello from thread %i \n", t);
    }
    std::fflush(stdout);
}

void mt_set_threadpool_size(int count)
{
    threadpool_size = count;
}

void set_num_threads(int count)
{
    if (count > 0)
        omp_set_num_threads(count);
}

int get_num_threads(void)
{
    return omp_get_num_threads();
}

int get_thread_num(void)
{
    return omp_get_thread_num();
}

} // extern "C"
