// Fuzz target of the effect-pack index parser (kvl_fxpack_download::
// parse_index): the input is the whole index a server sent. Whatever it
// holds, every entry that is not refused has a name of the allowed form
// (no folder, no leading "." or "_", the ".fxpack" ending), and no name is
// taken twice.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "dialogs/kvl_fxpack_download.h"
#include "kvl_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::set<std::string> taken;
    for (const kvl_fxpack_download::t_index_entry& e : kvl_fxpack_download::parse_index(bytes)) {
        if (!e.refusal.empty())
            continue;
        kvl_fuzz::expect(kvl_fxpack_download::is_pack_name(e.name), "an entry with a name of another form");
        kvl_fuzz::expect(e.name.find('/') == std::string::npos && e.name.find('\\') == std::string::npos,
                         "an entry names a folder");
        kvl_fuzz::expect(taken.insert(e.name).second, "a name taken twice");
    }
    return 0;
}
