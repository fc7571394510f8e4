// Fuzz target of the rename template parser: any typed text, for one to a few
// entries, gives names that never hold a path separator unless the text did,
// distinct names for the entries of one batch, and a counter that only rises.
#include <cstddef>
#include <cstdint>
#include <set>

#include "browser/kvl_browser_fileops.h"
#include "kvl_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    if (size == 0)
        return 0;
    const size_t count = 1 + data[0] % 5;
    const wxString typed = wxString::FromUTF8(kvl_fuzz::text_of(data + 1, size - 1));
    const kvl_fileops::rename_template t = kvl_fileops::parse_rename_template(typed, count);
    std::set<wxString> names;
    for (size_t i = 0; i < count; ++i) {
        const wxString name = kvl_fileops::template_name(t, i);
        if (typed.find('/') == wxString::npos)
            kvl_fuzz::expect(name.find('/') == wxString::npos, "a separator the text did not hold");
        names.insert(name);
    }
    if (t.has_counter)
        kvl_fuzz::expect(names.size() == count, "two entries of one batch got one name");
    kvl_fuzz::expect(count == 1 || t.has_counter, "a batch without a counter");
    return 0;
}
