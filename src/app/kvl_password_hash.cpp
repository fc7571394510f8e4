/*
 * Builds, reads back and checks the hashed password line, and holds the two helpers for plain
 * text. make_line draws a salt, derives the key and joins the fields with '$'; verify runs parse,
 * derives again with the salt and count found in the line, and compares the keys. parse takes just
 * the spelling make_line would write, so the two must change together. Nothing is kept between
 * calls.
 */
#include "app/kvl_password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace kvl_password_hash {

namespace {

std::string to_base64(const unsigned char* bytes, size_t n)
{
    // Four characters for each begun group of three bytes: 16 bytes give 24, 32 give 44.
    // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
    std::string out(4 * ((n + 2) / 3), '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, int(n));
    out.resize(size_t(len));
    return out;
}

// Nothing unless the text is canonical base64 of exactly `want` bytes.
std::optional<std::vector<unsigned char>> from_base64(const std::string& text, size_t want)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() != 4 * ((want + 2) / 3))
        return std::nullopt;
    // EVP_DecodeBlock writes three bytes for four characters, padding included, so 24 characters
    // need 18 bytes although 16 are wanted.
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int len =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (len < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = 0;
    while (pad < 2 && text[text.size() - 1 - pad] == '=')
        ++pad;
    // For the salt 18 decoded bytes less two '=' leave 16; for the key 33 less one leave 32.
    if (size_t(len) - pad != want)
        return std::nullopt;
    out.resize(want);
    // Encoding again catches what the decoder lets pass, such as unused bits set in the last
    // character.
    if (to_base64(out.data(), out.size()) != text)
        return std::nullopt;
    return out;
}

bool derive(const std::string& password, const unsigned char* salt, size_t salt_len, unsigned iterations,
            unsigned char* key, size_t key_len)
{
    return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(salt_len), int(iterations),
                             EVP_sha256(), int(key_len), key) == 1;
}

struct t_parsed {
    unsigned iterations = 0;
    std::vector<unsigned char> salt, key;
};

std::optional<t_parsed> parse(const std::string& line)
{
    if (!is_hashed(line))
        return std::nullopt;
    const std::string rest = line.substr(std::string(prefix).size());
    const size_t a = rest.find('$');
    if (a == std::string::npos)
        return std::nullopt;
    const size_t b = rest.find('$', a + 1);
    // Exactly two '$' may follow the prefix; a third makes the line malformed.
    if (b == std::string::npos || rest.find('$', b + 1) != std::string::npos)
        return std::nullopt;
    t_parsed p;
    const char* first = rest.data();
    const char* last = rest.data() + a;
    // No empty count and no leading zero, so a count has a single spelling.
    if (a == 0 || rest[0] == '0')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(first, last, p.iterations);
    // "1000x" stops before the end and an oversized number sets ec; both are refused. The upper
    // bound limits the time one line can cost verify.
    if (ec != std::errc() || end != last || p.iterations < min_iterations || p.iterations > max_iterations)
        return std::nullopt;
    auto salt = from_base64(rest.substr(a + 1, b - a - 1), salt_bytes);
    auto key = from_base64(rest.substr(b + 1), key_bytes);
    if (!salt || !key)
        return std::nullopt;
    p.salt = std::move(*salt);
    p.key = std::move(*key);
    return p;
}

} // namespace

std::optional<std::string> make_line(const std::string& password, unsigned iterations)
{
    // The same range as in parse, so a line made here can be read back.
    if (iterations < min_iterations || iterations > max_iterations)
        return std::nullopt;
    unsigned char salt[salt_bytes];
    unsigned char key[key_bytes];
    if (RAND_bytes(salt, int(sizeof salt)) != 1)
        return std::nullopt;
    if (!derive(password, salt, sizeof salt, iterations, key, sizeof key))
        return std::nullopt;
    std::string line = std::string(prefix) + std::to_string(iterations) + "$" + to_base64(salt, sizeof salt) +
                       "$" + to_base64(key, sizeof key);
    // The compiler may drop a plain memset of a dying buffer; OPENSSL_cleanse is kept.
    OPENSSL_cleanse(key, sizeof key);
    return line;
}

bool is_hashed(const std::string& line)
{
    // Searching backwards from position 0 tests the start of the line alone.
    return line.rfind(prefix, 0) == 0;
}

bool verify(const std::string& line, const std::string& password)
{
    const std::optional<t_parsed> p = parse(line);
    if (!p)
        return false;
    unsigned char key[key_bytes];
    if (!derive(password, p->salt.data(), p->salt.size(), p->iterations, key, sizeof key))
        return false;
    const bool same = CRYPTO_memcmp(key, p->key.data(), sizeof key) == 0;
    OPENSSL_cleanse(key, sizeof key);
    return same;
}

bool is_typeable(const std::string& password)
{
    if (password.empty())
        return false;
    size_t i = 0;
    // One UTF-8 character per round: the lead byte gives length, first bits and the smallest code
    // point that length may carry. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    while (i < password.size()) {
        const unsigned char c = static_cast<unsigned char>(password[i]);
        size_t len = 0;
        uint32_t cp = 0, min = 0;
        if (c < 0x80)
            len = 1, cp = c, min = 0;
        else if ((c & 0xE0) == 0xC0)
            len = 2, cp = c & 0x1Fu, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            len = 3, cp = c & 0x0Fu, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            len = 4, cp = c & 0x07u, min = 0x10000;
        else
            return false;
        if (i + len > password.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(password[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Refuses overlong forms (C0 AF gives 0x2F, below 0x80), values past the Unicode range and
        // surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            return false;
        i += len;
    }
    return true;
}

bool equal_plain(const std::string& stored, const std::string& typed)
{
    // The length is no secret worth hiding here, but the bytes are: every byte
    // of the longer text is looked at whatever the other holds.
    const size_t n = std::max(stored.size(), typed.size());
    // Bits are only added to diff. Starting at 1 for unequal lengths keeps "a" from matching "a"
    // plus a zero byte, since the shorter text is padded with zeros.
    unsigned char diff = stored.size() == typed.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char s = i < stored.size() ? static_cast<unsigned char>(stored[i]) : 0;
        const unsigned char t = i < typed.size() ? static_cast<unsigned char>(typed[i]) : 0;
        diff |= static_cast<unsigned char>(s ^ t);
    }
    // Read through a volatile so the loop is not cut short.
    volatile unsigned char result = diff;
    return result == 0;
}

} // namespace kvl_password_hash
