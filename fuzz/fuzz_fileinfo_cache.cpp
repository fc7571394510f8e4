// Fuzz target of the file-info cache reader: any bytes, as a cache file, are
// either refused (and the file deleted) or give a record of the fixed
// thumbnail geometry whose pixels, when read, are exactly blob_length bytes;
// the same bytes inflated by hand give the same answer through the header
// check, and nothing read may allocate beyond the bounded inflation.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "browser/kvl_fileinfo.h"
#include "kvl_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = kvl_fuzz::environment();
    const std::string path = home + "/fuzz.thumbnail";
    kvl_fuzz::write_file(path, data, size);

    kvl_fileinfo f;
    const bool ok = f.read_from_file(wxString::FromUTF8(path));
    if (!ok) {
        kvl_fuzz::expect(!std::filesystem::exists(path), "a refused cache file was kept");
        return 0;
    }
    kvl_fuzz::expect(f.valid == 1 && f.version == kvl_fileinfo::record_version, "taken without its version");
    kvl_fuzz::expect(f.thumb_width == 256 && f.thumb_height == 256 && f.blob_length == kvl_fileinfo::thumb_bytes,
                     "taken with another geometry");
    // Read the pixels from this very file, whatever the record says.
    f.cache_filename = wxString::FromUTF8(path);
    if (f.read_blobdata())
        kvl_fuzz::expect(f.has_pixels() && f.blob->size() == kvl_fileinfo::thumb_bytes, "pixels of another size");

    std::string plain;
    const std::string compressed(reinterpret_cast<const char*>(data), size);
    kvl_fuzz::expect(kvl_fileinfo::inflate_bounded(compressed, kvl_fileinfo::max_inflated_bytes, plain),
                     "taken although it does not inflate");
    kvl_fileinfo g;
    size_t end = 0;
    kvl_fuzz::expect(kvl_fileinfo::parse_header(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), g, end),
                     "the header check disagrees with the file reader");
    kvl_fuzz::expect(end <= plain.size(), "the header ends past the data");
    return 0;
}
