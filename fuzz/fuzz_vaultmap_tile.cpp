// Fuzz target of the dome correction tile reader: any bytes, read as a PNG
// and as a BMP tile, are either refused with a reason or give a 32-bit
// picture of a size within the map limits whose every row can be read; the
// same bytes through a file of that name give the same answer. Pictures that
// declare more than a million pixels are left out (see below).
#include <cstddef>
#include <cstdint>
#include <cstring>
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

bool large_but_allowed(uint64_t w, uint64_t h)
{
    return w * h > max_pixels_decoded && w <= uint64_t(kvl_vaultmap::max_map_side) &&
           h <= uint64_t(kvl_vaultmap::max_map_side);
}

// The size a PNG declares, read from its header chunk, which must come first.
// Not through the PNG library: it sets aside what any chunk before the
// pixels declares (a damaged text chunk asks for gigabytes), which the reader
// under test refuses beforehand.
bool png_declares_large_picture(const uint8_t* data, size_t size)
{
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    constexpr size_t header_end = 24;
    if (size < header_end || std::memcmp(data, signature, sizeof signature) != 0 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    const auto be32 = [](const uint8_t* p) {
        return (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
    };
    return large_but_allowed(be32(data + 16), be32(data + 20));
}

// Whether either reading of the bytes would declare a larger picture than
// this target decodes but the map limits allow.
bool declares_large_picture(const uint8_t* data, size_t size)
{
    if (size == 0 || size > UINT32_MAX)
        return false;
    if (png_declares_large_picture(data, size))
        return true;
    FIMEMORY* mem = FreeImage_OpenMemory(const_cast<BYTE*>(data), DWORD(size));
    if (!mem)
        return false;
    bool large = false;
    if (FreeImage_ValidateFromMemory(FIF_BMP, mem)) {
        FreeImage_SeekMemory(mem, 0, SEEK_SET);
        if (FIBITMAP* head = FreeImage_LoadFromMemory(FIF_BMP, mem, FIF_LOAD_NOPIXELS)) {
            // Sizes beyond the map limits are refused from the header: kept.
            large = large_but_allowed(FreeImage_GetWidth(head), FreeImage_GetHeight(head));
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
