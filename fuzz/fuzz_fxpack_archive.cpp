// Fuzz target of the effect-pack archive check (kvl_fxpack_download::
// check_archive): the input is a downloaded pack. Whatever it holds the check
// ends with a verdict; an archive it passes reads back through the toolkit's
// zip reader with every entry name relative, free of ".." and backslashes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include "dialogs/kvl_fxpack_download.h"
#include "kvl_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!kvl_fxpack_download::check_archive(bytes).empty())
        return 0;
    wxLogNull quiet;
    wxMemoryInputStream memory(data, size);
    wxZipInputStream zip(memory);
    for (std::unique_ptr<wxZipEntry> e(zip.GetNextEntry()); e; e.reset(zip.GetNextEntry())) {
        const std::string name = e->GetInternalName().utf8_string();
        kvl_fuzz::expect(!name.empty() && name.front() != '/', "a passed archive holds an absolute name");
        kvl_fuzz::expect(name.find('\\') == std::string::npos, "a passed archive holds a backslash name");
        kvl_fuzz::expect(name != ".." && name.rfind("../", 0) != 0 &&
                             name.find("/../") == std::string::npos &&
                             !(name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0),
                         "a passed archive climbs out of its folder");
    }
    return 0;
}
