/*
 * Converts between bytes and Base64 text. Encode turns three bytes into four characters; both
 * decoders run the same decode_groups and differ only in how they read a character and store a
 * byte.
 */
#include "utils/kvl_base64.h"

#include <cstdint>
#include <string>

namespace {

// A character's index is its 6-bit value, so this order must match the ranges in sextet.
const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of one alphabet character, -1 for anything else ("=" included).
int sextet(uint32_t v)
{
    if (v >= 'A' && v <= 'Z')
        return int(v - 'A');
    if (v >= 'a' && v <= 'z')
        return int(v - 'a') + 26;
    if (v >= '0' && v <= '9')
        return int(v - '0') + 52;
    if (v == '+')
        return 62;
    if (v == '/')
        return 63;
    return -1;
}

// The one decoder: `at(i)` gives character i of `len` as a code point, `put`
// takes each byte. False for text that is not Base64.
template <class At, class Put> bool decode_groups(size_t len, At at, Put put)
{
    for (size_t i = 0; i < len; i += 4) {
        // The last group may be short: "TWE" decodes like "TWE=", while five characters leave a
        // group of one, which is refused.
        const size_t n = len - i < 4 ? len - i : 4;
        if (n < 2)
            return false;
        const int a = sextet(at(i));
        const int b = sextet(at(i + 1));
        if (a < 0 || b < 0)
            return false;
        // For "TWFu" the values are 19, 22, 5 and 46. This line gives 76 | 1 = 77 (M), the next
        // put 96 | 1 = 97 (a) and the last 64 | 46 = 110 (n).
        put((a << 2) | (b >> 4));

        if (n < 3 || at(i + 2) == '=')
            break;
        const int c = sextet(at(i + 2));
        if (c < 0)
            return false;
        put(((b & 15) << 4) | (c >> 2));

        if (n < 4 || at(i + 3) == '=')
            break;
        const int d = sextet(at(i + 3));
        if (d < 0)
            return false;
        put(((c & 3) << 6) | d);
    }
    return true;
}

} // namespace

wxString kvl_base64::Encode(const void* bytes, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const size_t n = length - i < 3 ? length - i : 3;
        // Packs up to three bytes into 24 bits, with missing ones left at zero. The single byte M
        // gives "TQ==".
        uint32_t v = uint32_t(p[i]) << 16;
        if (n > 1)
            v |= uint32_t(p[i + 1]) << 8;
        if (n > 2)
            v |= p[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += n > 1 ? alphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? alphabet[v & 63] : '=';
    }
    return wxString::FromAscii(out.c_str(), out.size());
}

wxString kvl_base64::Decode(const wxString& text, bool* ok)
{
    // Set to false first, so the failure return below needs no further step.
    if (ok)
        *ok = false;
    std::wstring out;
    const size_t len = text.length();
    // The extra 2 covers an unpadded last group: three characters give 0 + 2, just the two bytes
    // they hold.
    out.reserve(len / 4 * 3 + 2);
    if (!decode_groups(
            len, [&](size_t i) { return uint32_t(text[i].GetValue()); }, [&](int b) { out += wchar_t(b); }))
        return wxString();
    if (ok)
        *ok = true;
    return wxString(out);
}

bool kvl_base64::DecodeBytes(const char* text, size_t length, std::string& bytes)
{
    bytes.clear();
    bytes.reserve(length / 4 * 3 + 2);
    // The cast keeps bytes above 127 in the range 128 to 255, which sextet rejects. On failure,
    // bytes may still hold the part decoded so far.
    return decode_groups(
        length, [&](size_t i) { return uint32_t(static_cast<unsigned char>(text[i])); },
        [&](int b) { bytes.push_back(char(b)); });
}
