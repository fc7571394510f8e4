// Fuzz target of the shader cache files (kvl_shadercache): any bytes either
// decode into texts whose key is the stored one and that encode back to the very
// same bytes, or are refused; and the folder reader, given the bytes as a cache
// file named after the key they carry, takes the file exactly when it decodes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "utils/kvl_shadercache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = kvl_fuzz::environment();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    uint32_t key = 0;
    glsl_shader_sources sources;
    const bool decoded = kvl_shadercache::decode(bytes, key, sources);
    if (decoded) {
        kvl_fuzz::expect(kvl_shadercache::key_of(sources) == key, "a decoded file's key is not its texts'");
        kvl_fuzz::expect(kvl_shadercache::encode(key, sources) == bytes,
                         "a decoded file does not encode back");
    }

    // The name the file would have in the cache: the key its bytes carry.
    uint32_t named_key = 0;
    for (size_t i = 0; i < 4 && 4 + i < size; ++i)
        named_key |= uint32_t(data[4 + i]) << (8 * i);
    const std::string dir = home + "/fuzz-shadercache";
    const wxString wdir = wxString::FromUTF8(dir);
    if (!kvl_shadercache::make_folder(wdir))
        kvl_fuzz::fail("cannot make the cache folder");
    const std::filesystem::path file =
        std::filesystem::path(dir) / std::string(kvl_shadercache::file_name(named_key).utf8_str().data());
    kvl_fuzz::write_file(file, data, size);
    const std::vector<kvl_shadercache::entry> entries = kvl_shadercache::read_folder(wdir);
    std::error_code ec;
    std::filesystem::remove(file, ec);

    kvl_fuzz::expect(entries.size() == (decoded ? 1u : 0u), "the folder reader disagrees with decode");
    if (decoded)
        kvl_fuzz::expect(entries[0].key == key && entries[0].sources.same_texts(sources),
                         "the folder reader read other texts");
    return 0;
}
