/*
 * Turns the raw bytes of a text file into lines. load reads the file within the size limit and
 * passes the bytes to read, which has decode produce code points and split cut them at the line
 * ends. decode relies on detect for the encoding, and the UTF-8 branch depends on that choice:
 * unmarked text gets there only after it was validated whole. Broken input after a mark is
 * replaced and not refused, so a failed load comes from the file access or the size.
 */
#include "dialogs/kvl_text_file_lines.h"

#include <wx/ffile.h>
#include <wx/filename.h>

namespace kvl_text_file_lines {

namespace {

constexpr char32_t replacement = 0xFFFD;
constexpr char32_t max_code_point = 0x10FFFF;

bool is_surrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

bool starts_with(const std::string& bytes, std::initializer_list<unsigned char> mark)
{
    // Bytes shorter than the mark cannot match, and the test keeps the loop inside the string. The
    // cast below is needed because plain char may be signed, and 0xFF would then compare as -1.
    if (bytes.size() < mark.size())
        return false;
    size_t i = 0;
    for (unsigned char m : mark)
        if (static_cast<unsigned char>(bytes[i++]) != m)
            return false;
    return true;
}

// One UTF-8 sequence at `at`: the code point and its length, or length 0
// when it is no well-formed sequence (overlong forms, surrogates and values
// above U+10FFFF included).
size_t utf8_sequence(const std::string& b, size_t at, char32_t& out)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    // The lead byte gives the length, the first bits and the smallest value that needs this
    // length. For E2 82 AC the length is 3 and c starts as 2, then becomes 0x82 and finally
    // 0x20AC, which is above the minimum of 0x800.
    size_t len = 0;
    char32_t c = 0, min = 0;
    if ((lead & 0xE0) == 0xC0) {
        len = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (at + len > b.size())
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // The minimum catches overlong forms: C0 AF decodes to 0x2F, which is below 0x80.
    if (c < min || c > max_code_point || is_surrogate(c))
        return 0;
    out = c;
    return len;
}

// Empty input counts as valid, so detect reports an empty file as plain UTF-8.
bool valid_utf8(const std::string& b, size_t from)
{
    char32_t c;
    for (size_t at = from; at < b.size();) {
        const size_t n = utf8_sequence(b, at, c);
        if (n == 0)
            return false;
        at += n;
    }
    return true;
}

char32_t checked(char32_t c)
{
    return (c == 0 || c > max_code_point || is_surrogate(c)) ? replacement : c;
}

void decode_utf16(const std::string& b, size_t from, bool big, std::u32string& out)
{
    const auto unit = [&](size_t at) -> char32_t {
        const auto lo = static_cast<unsigned char>(b[at + (big ? 1 : 0)]);
        const auto hi = static_cast<unsigned char>(b[at + (big ? 0 : 1)]);
        return char32_t(hi) << 8 | lo;
    };
    size_t at = from;
    for (; at + 2 <= b.size(); at += 2) {
        const char32_t u = unit(at);
        // A high surrogate needs a following low one. D83D DE00 joins to 0x10000 + 0xF400 + 0x200
        // = 0x1F600. A surrogate without its partner falls through to checked and becomes U+FFFD,
        // and the unit after it is then read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && at + 4 <= b.size()) {
            const char32_t low = unit(at + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                // Together with the loop's own step this passes over all four bytes of the pair.
                at += 2;
                continue;
            }
        }
        out += checked(u);
    }
    if (at < b.size())
        out += replacement; // an odd byte at the end
}

void decode_utf32(const std::string& b, size_t from, bool big, std::u32string& out)
{
    size_t at = from;
    for (; at + 4 <= b.size(); at += 4) {
        char32_t c = 0;
        for (int i = 0; i < 4; ++i) {
            // The most significant byte is taken first in either order, so the little-endian bytes
            // 41 00 00 00 are read from the last to the first and give 0x41.
            const auto byte = static_cast<unsigned char>(b[at + size_t(big ? i : 3 - i)]);
            c = (c << 8) | byte;
        }
        out += checked(c);
    }
    // One to three bytes left at the end give a single U+FFFD.
    if (at < b.size())
        out += replacement;
}

} // namespace

encoding detect(const std::string& bytes)
{
    // UTF-32 LE begins as UTF-16 LE does: it is looked for first.
    if (starts_with(bytes, {0xFF, 0xFE, 0x00, 0x00}))
        return encoding::utf32le;
    if (starts_with(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return encoding::utf32be;
    if (starts_with(bytes, {0xEF, 0xBB, 0xBF}))
        return encoding::utf8_bom;
    if (starts_with(bytes, {0xFF, 0xFE}))
        return encoding::utf16le;
    if (starts_with(bytes, {0xFE, 0xFF}))
        return encoding::utf16be;
    // ISO-8859-1 is the fallback because it has a character for each byte value. A text ending in
    // a lone E9 lands here: that lead byte asks for two more bytes, so the text is no valid UTF-8.
    return valid_utf8(bytes, 0) ? encoding::utf8 : encoding::latin1;
}

std::u32string decode(const std::string& bytes)
{
    std::u32string out;
    // Each character comes from at least one byte, so the text never outgrows this.
    out.reserve(bytes.size());
    const encoding e = detect(bytes);
    switch (e) {
    case encoding::utf32le:
    case encoding::utf32be:
        decode_utf32(bytes, 4, e == encoding::utf32be, out);
        break;
    case encoding::utf16le:
    case encoding::utf16be:
        decode_utf16(bytes, 2, e == encoding::utf16be, out);
        break;
    case encoding::utf8_bom:
    case encoding::utf8: {
        size_t at = e == encoding::utf8_bom ? 3 : 0;
        while (at < bytes.size()) {
            char32_t c;
            const size_t n = utf8_sequence(bytes, at, c);
            if (n == 0) { // only after a mark: unmarked text was checked whole
                out += replacement;
                // Only one byte is passed over, so a good sequence right after the broken byte is
                // still found.
                ++at;
                continue;
            }
            out += checked(c);
            at += n;
        }
        break;
    }
    case encoding::latin1:
        // Byte values equal code points here; without the unsigned cast, bytes from 0x80 up could
        // turn into huge values.
        for (char ch : bytes)
            out += checked(static_cast<unsigned char>(ch));
        break;
    }
    return out;
}

std::vector<wxString> split(const std::u32string& text)
{
    // Where wchar_t has 16 bits, as on Windows, the build stops here, since the copy in take would
    // cut code points above U+FFFF.
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide texts hold code points");
    std::vector<wxString> lines;
    size_t begin = 0;
    // Takes the characters from begin up to, but not including, end. The text "a\r\nb\n\nc" gives
    // "a", "b", an empty line and "c".
    const auto take = [&](size_t end) {
        lines.emplace_back(std::wstring(text.begin() + std::ptrdiff_t(begin), text.begin() + std::ptrdiff_t(end)));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\n') {
            take(i);
            begin = i + 1;
        } else if (text[i] == U'\r') {
            take(i);
            // A CR LF pair is one line end; without this step its LF would add an empty line.
            if (i + 1 < text.size() && text[i + 1] == U'\n')
                ++i;
            begin = i + 1;
        }
    }
    // The last line may lack a terminator; after a final terminator begin equals the size and
    // nothing is added.
    if (begin < text.size())
        take(text.size());
    return lines;
}

std::vector<wxString> read(const std::string& bytes)
{
    return split(decode(bytes));
}

load_result load(const wxString& path, std::vector<wxString>& lines)
{
    // Cleared before the first return, so the caller finds no old lines after a failure.
    lines.clear();
    // Only a plain file: a pipe or a device would hold the form until it ends.
    if (!wxFileName::FileExists(path))
        return load_result::cannot_open;
    wxFFile in(path, "rb");
    if (!in.IsOpened())
        return load_result::cannot_open;
    const wxFileOffset length = in.Length();
    if (length < 0)
        return load_result::cannot_open;
    // Tested before the buffer is allocated, so a huge file costs no memory.
    if (uint64_t(length) > max_file_bytes)
        return load_result::too_large;
    // Read at most one byte more than allowed, in case the file grows meanwhile.
    std::string bytes(size_t(length) + 1, '\0');
    const size_t got = in.Read(bytes.data(), bytes.size());
    if (in.Error())
        return load_result::cannot_open;
    if (got > max_file_bytes)
        return load_result::too_large;
    // Drops the unused tail of the buffer, whose zero bytes would otherwise be decoded as U+FFFD
    // characters. An empty file ends here as ok with no lines.
    bytes.resize(got);
    lines = read(bytes);
    return load_result::ok;
}

} // namespace kvl_text_file_lines
