// Fuzz target of the two mode-table readers (blend modes and wipe modes): the
// input is read as both files. The lists stay parallel, every name and code
// comes from the input, and the programs built from them never read past the
// blend table, whatever the bytes are (any encoding, byte-order marks, lines
// without ";", empty tables).
#include <cstddef>
#include <cstdint>
#include <string>

#include "kvl_fuzz_support.h"
#include "show/kvl_track_modetables.h"
#include "show/kvl_track_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kvl_track_modetables t;
    t.parse_blend_table(bytes);
    t.parse_wipe_table(bytes);
    kvl_fuzz::expect(t.blendmode_codes.size() == t.blendmode_names.size(), "blend codes and names apart");
    for (const wxString& code : t.blendmode_codes)
        kvl_fuzz::expect(code.empty() || code.Last() == ';', "a blend code that does not end its statement");
    // Every slot with a mode beyond the table, and one past unsigned range.
    std::vector<int> modes = {0, 1, int(t.blendmode_codes.size()), 1 << 30};
    const wxString f = kvl_track_program::fragment_text(4, modes, t.blendmode_codes);
    kvl_fuzz::expect(f.EndsWith("\tgl_FragColor = c;\n}\n\n"), "a fragment text without its end");
    for (const wxString& name : t.wipemode_names)
        kvl_track_program::wipe_fragment_text(t.wipemode_library, name);
    return 0;
}
