/*
 * Checks MD5 and MurmurHash2 against fixed expected values, then against themselves under
 * different input layouts. The one-shot MD5 calls are compared with a table of digests, and the
 * streaming and unaligned tests take a one-shot result as their reference, so they mean little if
 * the table test fails. A streaming context is fed in pieces, then finished by finalize or end,
 * and is expected to hold nothing but zeros afterwards. The tests share no mutable state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utils/kvl_hash.h"

namespace {

// Writes the high four bits first and in lowercase, to match the digest strings: 0xd4 gives index
// 13, 'd', then index 4, '4'.
std::string hex_of(const uint8_t* d, size_t n)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += hex[d[i] >> 4];
        s += hex[d[i] & 15];
    }
    return s;
}

std::string md5_text(const std::string& m)
{
    // 16 digest bytes make 32 hex digits, plus one char for the terminator that the std::string
    // constructor below relies on.
    char text[33];
    kvl_MD5Data(m.data(), m.size(), text);
    return std::string(text);
}

struct md5_case {
    std::string message;
    const char* digest;
};

// RFC 1321, appendix A.5, then the padding boundaries (55/56 bytes put the length
// into the same or the next block; 63/64/65 straddle a whole block).
const md5_case md5_cases[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
};

} // namespace

TEST(HashMD5, KnownDigestsAsTextAndRaw)
{
    for (const auto& c : md5_cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(md5_text(c.message), c.digest);

        uint8_t raw[16];
        // With a caller's buffer the function must return that same pointer; the call also fills
        // raw for the next check.
        EXPECT_EQ(kvl_MD5DataRaw(c.message.data(), c.message.size(), raw), raw);
        EXPECT_EQ(hex_of(raw, 16), c.digest);
    }
}

TEST(HashMD5, MillionAs)
{
    // 1000000 is 15625 * 64, so the message ends exactly on a block and the padding needs a block
    // of its own.
    const std::string m(1000000, 'a');
    EXPECT_EQ(md5_text(m), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(HashMD5, NullOutputIsAllocatedForTheCaller)
{
    // The array form of unique_ptr releases with delete[], so this also fixes how the function
    // must allocate its result.
    std::unique_ptr<uint8_t[]> raw(kvl_MD5DataRaw("abc", 3, nullptr));
    ASSERT_TRUE(raw);
    EXPECT_EQ(hex_of(raw.get(), 16), "900150983cd24fb0d6963f7d28e17f72");

    std::unique_ptr<char[]> text(kvl_MD5Data("abc", 3, nullptr));
    ASSERT_TRUE(text);
    EXPECT_STREQ(text.get(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(HashMD5, StreamingInAnyPiecesMatchesOneShot)
{
    // 200 bytes are three whole blocks and 8 bytes over. As 37 is odd, no byte value repeats
    // within 256 positions, so lost or swapped bytes change the message.
    std::vector<uint8_t> msg(200);
    for (size_t i = 0; i < msg.size(); ++i)
        msg[i] = uint8_t(i * 37 + 11);
    uint8_t expect[16];
    kvl_MD5DataRaw(msg.data(), msg.size(), expect);

    // Every split point, and a three-way split around the block boundaries.
    for (size_t a = 0; a <= msg.size(); ++a) {
        // The middle piece is empty, one byte, 63 bytes or all the rest. The clamp keeps b within
        // the message, so the last length cannot wrap: a = 150 gives b = 150, 151, 200 and 200.
        for (size_t b : {a, std::min(a + 1, msg.size()), std::min(a + 63, msg.size()), msg.size()}) {
            // Each split needs a fresh context, because finalize leaves zeros instead of the MD5
            // start values.
            kvl_MD5_context ctx;
            ctx.addData(msg.data(), uint32_t(a));
            ctx.addData(msg.data() + a, uint32_t(b - a));
            ctx.addData(msg.data() + b, uint32_t(msg.size() - b));
            uint8_t got[16];
            ctx.finalize(got);
            ASSERT_EQ(0, std::memcmp(got, expect, 16)) << "split at " << a << "/" << b;
        }
    }
}

TEST(HashMD5, UnalignedInputGivesSameDigest)
{
    std::vector<uint8_t> buf(1 + 130);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = uint8_t(i);
    // Same 130 bytes, but starting at the beginning of an allocation instead of one byte into it.
    std::vector<uint8_t> aligned(buf.begin() + 1, buf.end());
    uint8_t d1[16], d2[16];
    kvl_MD5DataRaw(buf.data() + 1, 130, d1);
    kvl_MD5DataRaw(aligned.data(), 130, d2);
    EXPECT_EQ(0, std::memcmp(d1, d2, 16));
}

TEST(HashMD5, ContextIsZeroAfterFinalizeAndEnd)
{
    auto all_zero = [](const kvl_MD5_context& c) {
        for (int i = 0; i < 4; ++i)
            if (c.state_words()[i] != 0)
                return false;
        for (int i = 0; i < 64; ++i)
            if (c.block_buffer()[i] != 0)
                return false;
        return c.bit_count() == 0;
    };
    kvl_MD5_context a;
    // A new context is not all zero, so the later checks cannot pass merely because nothing was
    // ever set.
    EXPECT_EQ(a.state_words()[0], 0x67452301u);
    EXPECT_EQ(a.bit_count(), 0u);
    a.addData("secret-password", 15);
    uint8_t d[16];
    a.finalize(d);
    EXPECT_TRUE(all_zero(a));

    kvl_MD5_context b;
    b.addData("secret", 6);
    char text[33];
    b.end(text);
    EXPECT_TRUE(all_zero(b));
    // Clearing the context must not touch the text already written out.
    EXPECT_EQ(std::strlen(text), 32u);

    kvl_MD5_context c;
    c.addData("x", 1);
    c.zeroize();
    EXPECT_TRUE(all_zero(c));
}

TEST(HashMurmur2, KnownValues)
{
    struct mm_case {
        std::string data;
        uint32_t seed;
        uint32_t hash;
    };
    // Values of the published algorithm; lengths 1 to 3 take the tail path only,
    // 5 the word loop and a one-byte tail; bytes above 0x7f mix in unsigned.
    const mm_case cases[] = {
        {"", 0, 0u},
        {"", 1, 0x5bd15e36u},
        {"a", 0, 0x92685f5eu},
        {"ab", 0, 0x1aa14063u},
        {"abc", 0, 0x13577c9bu},
        {"abcd", 0, 0x26873021u},
        {"abcde", 0, 0x5f09a8deu},
        {"\xff\xfe\xfd", 0, 0x3d614590u},
        {"Hello, world!", 0, 0x403c1e05u},
        {"Hello, world!", 0x9747b28cu, 0xbeba9b12u},
        {"The quick brown fox jumps over the lazy dog", 0, 0x212729d0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MurmurHash2(c.data.data(), c.data.size(), c.seed), c.hash) << '"' << c.data << '"';
    // Without input the result is the seed after the final mix, so 0 stays 0. Seed 1 in the table
    // becomes 0x5bd1e995, then xor with itself shifted right by 15 gives 0x5bd15e36.
    EXPECT_EQ(MurmurHash2(nullptr, 0, 0), 0u);
}

// The hash-quality suite's verification value for 32-bit MurmurHash2: keys
// 0..255 of every length up to 255 with seed 256 - length, then the hash of all
// those hashes (little-endian) with seed 0.
TEST(HashMurmur2, VerificationValueOfTheHashSuite)
{
    uint8_t key[256];
    std::vector<uint8_t> hashes(256 * 4);
    for (int i = 0; i < 256; ++i) {
        // Pass i hashes bytes 0 to i - 1, so the byte stored here is first read in the next pass.
        key[i] = uint8_t(i);
        const uint32_t h = MurmurHash2(key, size_t(i), uint32_t(256 - i));
        // Shifting fixes the byte order on any host: 0x27864C1E would be stored as 1E 4C 86 27.
        for (int b = 0; b < 4; ++b)
            hashes[size_t(i) * 4 + size_t(b)] = uint8_t(h >> (8 * b));
    }
    EXPECT_EQ(MurmurHash2(hashes.data(), hashes.size(), 0), 0x27864C1Eu);
}

TEST(HashMurmur2, UnalignedInputGivesSameHash)
{
    // Three bytes of offset misalign the word reads; 101 bytes are 25 words and a one-byte tail,
    // so both paths run.
    std::vector<uint8_t> buf(3 + 101);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = uint8_t(i * 7);
    std::vector<uint8_t> copy(buf.begin() + 3, buf.end());
    EXPECT_EQ(MurmurHash2(buf.data() + 3, 101, 0), MurmurHash2(copy.data(), 101, 0));
}
