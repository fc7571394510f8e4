#include "media/kvl_picturefile.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "utils/kvl_glstate.h"

#include <FreeImage.h>

namespace kvl_picturefile {

int format_by_name(const std::string& file)
{
    return FreeImage_GetFIFFromFilename(file.c_str());
}

bool declared_size(const std::string& file, int format, uint32_t& width, uint32_t& height)
{
    const auto fif = FREE_IMAGE_FORMAT(format);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif) || !FreeImage_FIFSupportsNoPixels(fif))
        return false;
    FIBITMAP* head = FreeImage_Load(fif, file.c_str(), FIF_LOAD_NOPIXELS);
    if (!head)
        return false;
    width = FreeImage_GetWidth(head);
    height = FreeImage_GetHeight(head);
    FreeImage_Unload(head);
    return true;
}

uint32_t max_texture_side()
{
    if (!kvl_gl_context_current())
        return fallback_max_texture_side;
    const int side = get_gl_max_texture_size();
    return side > 0 ? uint32_t(side) : fallback_max_texture_side;
}

bool pixels_fit(uint64_t width, uint64_t height, uint32_t side)
{
    // Both factors below 2^32: the products stay below 2^64.
    return width * height <= uint64_t(side) * side;
}

void fit_within(uint32_t& width, uint32_t& height, uint32_t side)
{
    if (side == 0 || (width <= side && height <= side))
        return;
    const double scale = double(side) / double(std::max(width, height));
    width = std::clamp<uint32_t>(uint32_t(std::lround(width * scale)), 1, side);
    height = std::clamp<uint32_t>(uint32_t(std::lround(height * scale)), 1, side);
}

FIBITMAP* load_32bit(const std::string& file, int format)
{
    const auto fif = FREE_IMAGE_FORMAT(format);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return nullptr;
    FIBITMAP* loaded = FreeImage_Load(fif, file.c_str(), 0);
    if (!loaded)
        return nullptr;
    // A 32-bit picture is taken as it is: the conversion would only copy it.
    FIBITMAP* converted = loaded;
    if (FreeImage_GetImageType(loaded) != FIT_BITMAP || FreeImage_GetBPP(loaded) != 32) {
        converted = FreeImage_ConvertTo32Bits(loaded);
        FreeImage_Unload(loaded);
    }
    if (converted && (!FreeImage_GetBits(converted) || FreeImage_GetWidth(converted) == 0 ||
                      FreeImage_GetHeight(converted) == 0)) {
        FreeImage_Unload(converted);
        return nullptr;
    }
    return converted;
}

bool read_plain_tga32(const std::string& file, uint32_t width, uint32_t height, std::vector<uint8_t>& bgra)
{
    // The 18-byte header: id length, colour map type, image type, colour map
    // description (5), origin (4), width and height (little-endian), bits per
    // pixel, descriptor (alpha bits and origin corner).
    constexpr size_t header_size = 18;
    constexpr uint8_t true_colour_uncompressed = 2;
    constexpr uint8_t alpha_bits_mask = 0x0f, right_to_left = 0x10, top_to_bottom = 0x20;
    std::ifstream in(file, std::ios::binary);
    uint8_t h[header_size];
    if (!in.read(reinterpret_cast<char*>(h), header_size))
        return false;
    const uint32_t w_file = uint32_t(h[12]) | uint32_t(h[13]) << 8;
    const uint32_t h_file = uint32_t(h[14]) | uint32_t(h[15]) << 8;
    if (h[1] != 0 || h[2] != true_colour_uncompressed || h[16] != 32 || (h[17] & alpha_bits_mask) != 8 ||
        (h[17] & right_to_left) || w_file != width || h_file != height || width == 0 || height == 0)
        return false;
    in.seekg(std::streamoff(header_size + h[0]));
    const size_t row = size_t(width) * 4;
    // Into the caller's buffer: one kept per thread is neither cleared nor
    // faulted in anew for every frame.
    std::vector<uint8_t>& px = bgra;
    px.resize(row * height);
    if (!in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size())))
        return false;
    // Rows stored from the top: turned to bottom first.
    if (h[17] & top_to_bottom)
        for (size_t y = 0; y < height / 2; ++y)
            std::swap_ranges(px.begin() + std::ptrdiff_t(y * row), px.begin() + std::ptrdiff_t((y + 1) * row),
                             px.begin() + std::ptrdiff_t((height - 1 - y) * row));
    return true;
}

FIBITMAP* rescale(FIBITMAP* source, uint32_t width, uint32_t height)
{
    FIBITMAP* scaled = FreeImage_Rescale(source, int(width), int(height), FILTER_BILINEAR);
    if (!scaled || !FreeImage_GetBits(scaled)) {
        if (scaled)
            FreeImage_Unload(scaled);
        return nullptr;
    }
    FreeImage_Unload(source);
    return scaled;
}

} // namespace kvl_picturefile
