#pragma once
// MD5 digests (RFC 1321) for the PJLink authentication answer and the 32-bit
// MurmurHash2 for cache keys. Both are written from the public algorithm
// descriptions.
#include <cstddef>
#include <cstdint>

// Streaming MD5. After finalize() the context holds only zeros; construct a new
// one before hashing another message.
class kvl_MD5_context {
public:
    kvl_MD5_context();

    // Adds count bytes to the message.
    void addData(const void* bytes, uint32_t count);
    // The compression function on one 64-byte block (words little-endian).
    void transform64Bytes(const uint8_t* block);
    // Pads, writes the 16 digest bytes and clears the context.
    void finalize(uint8_t digest[16]);
    // finalize(), then the digest as 32 lower-case hex digits and a zero byte (33 bytes).
    void end(char text[33]);
    void zeroize();

    const uint32_t* state_words() const { return m_state; }
    uint64_t bit_count() const { return m_bitcount; }
    const uint8_t* block_buffer() const { return m_buffer; }

private:
    uint32_t m_state[4];
    uint64_t m_bitcount;
    uint8_t m_buffer[64];
};

// One-shot digest of length bytes into 16 bytes. With a null digest a new
// uint8_t[16] is allocated (delete[] by the caller). Returns the array written.
uint8_t* kvl_MD5DataRaw(const void* bytes, size_t length, uint8_t* digest);

// One-shot digest as 32 lower-case hex digits plus a zero byte. With a null text
// a new char[33] is allocated (delete[] by the caller). Returns the array written.
char* kvl_MD5Data(const void* bytes, size_t length, char* text);

// 32-bit MurmurHash2 (multiplier 0x5bd1e995, shift 24, little-endian words).
uint32_t MurmurHash2(const void* data, size_t length, uint32_t seed);
