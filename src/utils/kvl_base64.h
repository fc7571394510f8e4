#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) between bytes
// and wide strings. The XML blob attributes use the toolkit's own Base64 pair.
#include <cstddef>
#include <string>

#include <wx/string.h>

class kvl_base64 {
public:
    static wxString Encode(const void* bytes, size_t length);

    // Decodes groups of four characters; the first "=" in the third or fourth
    // place of a group ends the data. Each decoded byte b becomes the character
    // U+00b, so (unsigned char) of every character gives the bytes back.
    // Text that is not Base64 (a character outside the alphabet, a lone
    // character in the last group, "=" in the first two places) yields an
    // empty string; ok, when given, tells that case apart from empty input.
    static wxString Decode(const wxString& text, bool* ok = nullptr);
    // The same rules on text given as its bytes (a UTF-8 or ASCII attribute
    // as stored), into bytes, without a wide copy of a long text. False for
    // text that is not Base64 (bytes then hold no meaning).
    static bool DecodeBytes(const char* text, size_t length, std::string& bytes);
};

// The name the rest of the system knows the class by.
using wxBase64 = kvl_base64;
