// Fuzz target of the text-file reader behind the playlist wizard's slides:
// any bytes become lines without a line end, a NUL or a broken code point in
// them, and the lines written again as UTF-8 read back as the same lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dialogs/kvl_text_file_lines.h"
#include "kvl_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<wxString> lines = kvl_text_file_lines::read(bytes);
    // A marked file, so a line that itself begins with U+FEFF keeps it.
    std::string again = "\xef\xbb\xbf";
    for (const wxString& line : lines) {
        for (wxUniChar c : line) {
            const wxUint32 v = c.GetValue();
            kvl_fuzz::expect(v != '\n' && v != '\r', "a line holds a line end");
            kvl_fuzz::expect(v != 0, "a line holds a NUL");
            kvl_fuzz::expect(v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF), "a line holds no character");
        }
        again += line.utf8_string();
        again += '\n';
    }
    kvl_fuzz::expect(kvl_text_file_lines::read(again) == lines, "the lines written again read back otherwise");
    return 0;
}
