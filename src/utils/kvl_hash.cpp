/*
 * Computes MD5 incrementally or in one call, and a separate 32-bit MurmurHash2. Message bytes go
 * through addData, which runs transform64Bytes on each full block and keeps the remainder in
 * m_buffer. finalize feeds the padding and length through that same path, writes the state out and
 * then wipes the context. The one-shot functions drive a local context through md5_run. Both
 * hashes read words with load_le32, so results don't depend on the machine's byte order or on
 * input alignment.
 */
#include "utils/kvl_hash.h"

#include <cstring>
#include <string.h>

namespace {

// floor(|sin(i + 1)| * 2^32), as RFC 1321 defines its table.
constexpr uint32_t md5_sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left-rotation amounts, four per round.
constexpr unsigned md5_shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1 to 31, since a rotation by 0 would shift right by all 32 bits, which is
// undefined. The table's amounts run from 4 to 23.
inline uint32_t rotl(uint32_t v, unsigned n)
{
    return (v << n) | (v >> (32 - n));
}

inline uint32_t load_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The one-shot entry points feed at most this many bytes per addData call, so
// that lengths beyond the 32-bit count still hash in full.
constexpr size_t md5_chunk = size_t(1) << 30;

// A length of 2.5 GiB becomes calls of 1, 1 and 0.5 GiB. With length 0 addData is not called, so
// bytes is never read.
void md5_run(kvl_MD5_context& ctx, const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const size_t n = length < md5_chunk ? length : md5_chunk;
        ctx.addData(p, uint32_t(n));
        p += n;
        length -= n;
    }
}

} // namespace

kvl_MD5_context::kvl_MD5_context()
    : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, m_bitcount(0), m_buffer{}
{
}

void kvl_MD5_context::transform64Bytes(const uint8_t* block)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load_le32(block + 4 * i);

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (unsigned i = 0; i < 64; ++i) {
        // Each round of 16 steps has its own mixing function f and its own order g of reading the
        // block's words. Step 17, for example, is in round 1 and reads word (5 * 17 + 1) % 16 = 6.
        const unsigned round = i / 16;
        uint32_t f;
        unsigned g;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
            break;
        }
        const uint32_t next = b + rotl(a + f + md5_sines[i] + x[g], md5_shifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the previous state, modulo 2^32, so every block depends on
    // those before it and blocks must arrive in message order.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    explicit_bzero(x, sizeof(x));
}

void kvl_MD5_context::addData(const void* bytes, uint32_t count)
{
    if (count == 0)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The fill level of m_buffer is not stored but derived from the bit count, so it has to be
    // read before the count advances.
    size_t used = size_t(m_bitcount / 8 % 64);
    m_bitcount += uint64_t(count) * 8;
    size_t left = count;

    // A partly filled buffer must be completed first to keep the byte order. With 60 bytes waiting
    // and 10 arriving, 4 complete the block and the other 6 end up at the start of m_buffer.
    if (used > 0) {
        const size_t take = left < 64 - used ? left : 64 - used;
        std::memcpy(m_buffer + used, p, take);
        used += take;
        p += take;
        left -= take;
        if (used < 64)
            return;
        transform64Bytes(m_buffer);
    }
    // Whole blocks straight from the caller's memory.
    while (left >= 64) {
        transform64Bytes(p);
        p += 64;
        left -= 64;
    }
    if (left > 0)
        std::memcpy(m_buffer, p, left);
}

void kvl_MD5_context::finalize(uint8_t digest[16])
{
    // Taken before padding, because the addData calls below advance m_bitcount and the stored
    // length must cover the message alone.
    const uint64_t bits = m_bitcount;
    const size_t used = size_t(bits / 8 % 64);
    uint8_t pad[72] = {0x80};
    // Pads to 56 bytes modulo 64, leaving 8 for the length, with at least the 0x80 byte added. A
    // 3-byte message gets 53 bytes and fills one block; a 60-byte one gets 60 and fills two. The
    // maximum is 64, so pad is large enough.
    const size_t padlen = used < 56 ? 56 - used : 120 - used;
    uint8_t length_le[8];
    for (int i = 0; i < 8; ++i)
        length_le[i] = uint8_t(bits >> (8 * i));
    addData(pad, uint32_t(padlen));
    addData(length_le, 8);

    for (int i = 0; i < 4; ++i)
        store_le32(digest + 4 * i, m_state[i]);
    zeroize();
}

void kvl_MD5_context::end(char text[33])
{
    static const char hex[] = "0123456789abcdef";
    uint8_t digest[16];
    finalize(digest);
    for (int i = 0; i < 16; ++i) {
        // High nibble first: byte 0xd4 becomes "d4".
        text[2 * i] = hex[digest[i] >> 4];
        text[2 * i + 1] = hex[digest[i] & 15];
    }
    text[32] = '\0';
    explicit_bzero(digest, sizeof(digest));
}

void kvl_MD5_context::zeroize()
{
    // The digests authenticate with a password: leave nothing of it behind.
    explicit_bzero(m_state, sizeof(m_state));
    explicit_bzero(&m_bitcount, sizeof(m_bitcount));
    explicit_bzero(m_buffer, sizeof(m_buffer));
}

uint8_t* kvl_MD5DataRaw(const void* bytes, size_t length, uint8_t* digest)
{
    if (!digest)
        digest = new uint8_t[16];
    kvl_MD5_context ctx;
    md5_run(ctx, bytes, length);
    ctx.finalize(digest);
    return digest;
}

char* kvl_MD5Data(const void* bytes, size_t length, char* text)
{
    if (!text)
        text = new char[33];
    kvl_MD5_context ctx;
    md5_run(ctx, bytes, length);
    ctx.end(text);
    return text;
}

uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed)
{
    constexpr uint32_t m = 0x5bd1e995;
    constexpr unsigned r = 24;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Only the low 32 bits of length enter the hash. Empty input skips the loop and the switch, so
    // data is not read.
    uint32_t h = seed ^ uint32_t(length);

    while (length >= 4) {
        uint32_t k = load_le32(p);
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        p += 4;
        length -= 4;
    }
    // At most 3 bytes remain. The cases fall through so that they are gathered little-endian
    // before the one multiplication in case 1; 7 bytes of input make one full word and a tail of
    // 3.
    switch (length) {
    case 3:
        h ^= uint32_t(p[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= uint32_t(p[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= uint32_t(p[0]);
        h *= m;
        break;
    default:
        break;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}
