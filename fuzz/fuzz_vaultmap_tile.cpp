// Fuzz target of the dome correction tile reader: any bytes, read as a PNG
// and as a BMP tile, are either refused with a reason or give a 32-bit
// picture of a size within the map limits whose every row can be read; the
// same bytes through a file of that name give the same answer. Pictures that
// declare more than a million pixels are left out (see below).
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "kvl_fuzz_support.h"
#include "mapping/kvl_vaultmap_maps.h"

// Last: its header defines _WINDOWS_, which the toolkit's headers take for Windows.
#include <FreeImage.h>

namespace {

// Pictures up to this many pixels are decoded. A tile may be 16 384 pixels a
// side, a whole GiB at 32 bits and as much again converted, which the fuzzer's
// memory limit would take for a fault; the reading of the size is the same for
// every size.
constexpr uint64_t max_pixels_decoded = uint64_t(1024) * 1024;

// Whether either reading of the bytes would declare a larger picture that
// the map limits allow.
bool declares_large_picture(const uint8_t* data, size_t size)
{
    if (size == 0 || size > UINT32_MAX)
        return false;
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(data), DWORD(size));
    if (!mem)
        return false;
    bool large = false;
    for (const FREE_IMAGE_FORMAT fif : {FIF_PNG, FIF_BMP}) {
        FreeImage_SeekMemory(mem, 0, SEEK_SET);
        if (!FreeImage_ValidateFromMemory(fif, mem))
            continue;
        FreeImage_SeekMemory(mem, 0, SEEK_SET);
        if (FIBITMAP* head = FreeImage_LoadFromMemory(fif, mem, FIF_LOAD_NOPIXELS)) {
            // Sizes beyond the map limits are refused from the header: kept.
            const unsigned w = FreeImage_GetWidth(head), h = FreeImage_GetHeight(head);
            large = large || (uint64_t(w) * h > max_pixels_decoded && w <= unsigned(kvl_vaultmap::max_map_side) &&
                              h <= unsigned(kvl_vaultmap::max_map_side));
            FreeImage_Unload(head);
        }
    }
    FreeImage_CloseMemory(mem);
    return large;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& home = kvl_fuzz::environment();
    if (declares_large_picture(data, size))
        return 0;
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
