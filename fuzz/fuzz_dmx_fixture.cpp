// Fuzz target of the DMX fixture file reader (kvl_dmxfixture::load_text, as
// a fixture file or a grabber's keystone node gives it): the input is the
// text of a fixture file. A refused file leaves the fixture as it was; an
// accepted one saves and reads back to the same fixture, and its frame walk
// over a buffer of pixels runs without a DMX handler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/kvl_dmxfixture.h"
#include "kvl_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    const std::string text = kvl_fuzz::text_of(data, size);
    kvl_dmxfixture f;
    f.name = "before";
    f.matrix_x = 3;
    if (!f.load_text(text)) {
        kvl_fuzz::expect(f.name == "before" && f.matrix_x == 3 && f.sub_fixtures.empty(),
                         "a refused file changed the fixture");
        return 0;
    }
    // A saved fixture reads back as itself (texts as the file normalises them).
    kvl_dmxfixture back;
    const std::string saved = f.file_text();
    kvl_fuzz::expect(back.load_text(saved), "a saved fixture does not read back");
    kvl_fuzz::expect(back.file_text() == saved, "a fixture read back saves differently");
    kvl_fuzz::expect(back.sub_fixtures.size() == f.sub_fixtures.size() && back.matrix_x == f.matrix_x &&
                         back.id_code == f.id_code,
                     "a fixture read back differs from the one saved");
    const std::vector<unsigned char> pixels(64 * 4, 200);
    f.do_rgba(pixels.data(), (unsigned long)pixels.size(), 0);
    f.do_rgb(pixels.data(), (unsigned long)pixels.size(), 500);
    return 0;
}
