// Fuzz target of the Base64 reader (kvl_base64): any text either decodes to
// byte-sized characters or is refused as a whole, the decoded bytes encode and
// decode back to themselves, and any bytes survive an encode and decode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/strconv.h>
#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "utils/kvl_base64.h"

namespace {

std::vector<uint8_t> bytes_of(const wxString& decoded)
{
    std::vector<uint8_t> out;
    out.reserve(decoded.length());
    for (wxUniChar c : decoded) {
        kvl_fuzz::expect(c.GetValue() < 256, "a decoded character is no byte");
        out.push_back(uint8_t(c.GetValue()));
    }
    return out;
}

void check_text(const wxString& text)
{
    bool ok = true;
    const wxString decoded = kvl_base64::Decode(text, &ok);
    if (!ok) {
        kvl_fuzz::expect(decoded.empty(), "refused text decodes to something");
        return;
    }
    const std::vector<uint8_t> bytes = bytes_of(decoded);
    bool again = false;
    const wxString twice = kvl_base64::Decode(kvl_base64::Encode(bytes.data(), bytes.size()), &again);
    kvl_fuzz::expect(again && twice == decoded, "decoded bytes do not survive an encode and decode");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    // Byte for byte, so that every character below 256 reaches the reader, and
    // as the text the OSC and file readers hand over.
    check_text(wxString(reinterpret_cast<const char*>(data), wxConvISO8859_1, size));
    check_text(wxString::FromUTF8(kvl_fuzz::text_of(data, size)));

    bool ok = false;
    const std::vector<uint8_t> back = bytes_of(kvl_base64::Decode(kvl_base64::Encode(data, size), &ok));
    kvl_fuzz::expect(ok && back == std::vector<uint8_t>(data, data + size), "bytes do not survive Base64");
    return 0;
}
