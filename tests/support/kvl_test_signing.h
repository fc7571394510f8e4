#pragma once
// Signatures made by a test: an Ed25519 key pair generated for the test, its
// public key as 64 hex digits, signatures over exact bytes, and SHA-256 sums
// in hex, as a signed effect-pack index needs them. Header-only, for programs
// that link libcrypto. Any thread, one key per thread.
#include <openssl/evp.h>

#include <cstddef>
#include <string>

namespace kvl_test {

inline std::string hex_of(const unsigned char* bytes, size_t n)
{
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

inline std::string sha256_hex(const std::string& bytes)
{
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), sum, &n, EVP_sha256(), nullptr);
    return hex_of(sum, n);
}

class signing_key {
public:
    signing_key()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &m_key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~signing_key() { EVP_PKEY_free(m_key); }
    signing_key(const signing_key&) = delete;
    signing_key& operator=(const signing_key&) = delete;

    std::string public_hex() const
    {
        unsigned char raw[32];
        size_t n = sizeof(raw);
        EVP_PKEY_get_raw_public_key(m_key, raw, &n);
        return hex_of(raw, n);
    }
    // The 64-byte signature over exactly `message`.
    std::string sign(const std::string& message) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        std::string sig(64, '\0');
        size_t n = sig.size();
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        sig.resize(n);
        return sig;
    }

private:
    EVP_PKEY* m_key = nullptr;
};

} // namespace kvl_test
