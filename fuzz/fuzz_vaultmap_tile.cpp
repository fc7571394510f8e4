// Fuzz target of the dome correction tile reader: any bytes, read as a PNG
// and as a BMP tile, are either refused with a reason or give a 32-bit
// picture of a size within the map limits whose every row can be read; the
// same bytes through a file of that name give the same answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "mapping/kvl_vaultmap_maps.h"

// Last: its header defines _WINDOWS_, which the toolkit's headers take for Windows.
#include <FreeImage.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = kvl_fuzz::environment();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& [fif, name] : {std::pair{FIF_PNG, "tile.png"}, std::pair{FIF_BMP, "tile.bmp"}}) {
        wxString why;
        kvl_fibitmap tile = kvl_vaultmap::decode_image(bytes, fif, why);
        if (!tile) {
            kvl_fuzz::expect(!why.empty(), "a refused tile says why");
        } else {
            kvl_fuzz::expect(FreeImage_GetBPP(tile.get()) == 32, "a tile comes out as 32 bits");
            kvl_fuzz::expect(tile.width() >= 1 && tile.width() <= kvl_vaultmap::max_map_side &&
                                 tile.height() >= 1 && tile.height() <= kvl_vaultmap::max_map_side,
                             "a tile's size is within the map limits");
            kvl_fuzz::expect(FreeImage_GetPitch(tile.get()) >= unsigned(tile.width()) * 4,
                             "a tile's rows hold its pixels");
            uint32_t sum = 0;
            for (int y = 0; y < tile.height(); ++y) {
                const BYTE* line = FreeImage_GetScanLine(tile.get(), y);
                sum += line[0] + line[unsigned(tile.width()) * 4 - 1];
            }
            (void)sum;
        }
        const std::string path = home + "/" + name;
        kvl_fuzz::write_file(path, data, size);
        wxString why_file;
        kvl_fibitmap again = kvl_vaultmap::read_image_file(wxString::FromUTF8(path), why_file);
        kvl_fuzz::expect(bool(again) == bool(tile), "a tile reads the same from its file");
        if (again)
            kvl_fuzz::expect(again.width() == tile.width() && again.height() == tile.height(),
                             "a tile has the same size from its file");
    }
    return 0;
}
