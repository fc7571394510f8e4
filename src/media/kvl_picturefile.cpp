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

void cover_at_most(uint32_t& width, uint32_t& height, uint32_t side)
{
    const uint32_t shorter = std::min(width, height);
    if (side == 0 || shorter <= side)
        return;
    const double scale = double(side) / double(shorter);
    width = std::max<uint32_t>(uint32_t(std::lround(width * scale)), side);
    height = std::max<uint32_t>(uint32_t(std::lround(height * scale)), side);
}

namespace {

// The EXIF orientation codes: how the stored rows stand to the picture as
// it is meant to be seen.
constexpr uint16_t orientation_as_stored = 1, orientation_mirrored = 2, orientation_half_turn = 3,
                   orientation_flipped = 4, orientation_transposed = 5, orientation_quarter_right = 6,
                   orientation_transversed = 7, orientation_quarter_left = 8;

// Floating-point pixels, taken as 0..1 (what a float TIFF holds), clamped
// into a new 32-bit bitmap; null when it cannot be made.
FIBITMAP* clamp_float_to_32bit(FIBITMAP* source)
{
    FIBITMAP* rgbaf = FreeImage_ConvertToRGBAF(source);
    if (!rgbaf)
        return nullptr;
    const unsigned w = FreeImage_GetWidth(rgbaf), h = FreeImage_GetHeight(rgbaf);
    FIBITMAP* out = FreeImage_Allocate(int(w), int(h), 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (out) {
        const auto byte = [](float v) {
            return BYTE(std::lround(std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255.0f : 0.0f));
        };
        for (unsigned y = 0; y < h; ++y) {
            const auto* src = reinterpret_cast<const FIRGBAF*>(FreeImage_GetScanLine(rgbaf, int(y)));
            BYTE* dst = FreeImage_GetScanLine(out, int(y));
            for (unsigned x = 0; x < w; ++x, dst += 4) {
                dst[FI_RGBA_RED] = byte(src[x].red);
                dst[FI_RGBA_GREEN] = byte(src[x].green);
                dst[FI_RGBA_BLUE] = byte(src[x].blue);
                dst[FI_RGBA_ALPHA] = byte(src[x].alpha);
            }
        }
    }
    FreeImage_Unload(rgbaf);
    return out;
}

} // namespace

FIBITMAP* to_32bit(FIBITMAP* source)
{
    if (!source)
        return nullptr;
    FIBITMAP* converted = nullptr;
    switch (FreeImage_GetImageType(source)) {
    case FIT_BITMAP:
    case FIT_RGB16:
    case FIT_RGBA16:
        // A 32-bit picture is taken as it is: the conversion would only copy it.
        if (FreeImage_GetImageType(source) == FIT_BITMAP && FreeImage_GetBPP(source) == 32)
            return source;
        converted = FreeImage_ConvertTo32Bits(source);
        break;
    case FIT_UINT16: {
        // 16-bit grey: the high byte of each sample, then grey to colour.
        FIBITMAP* grey = FreeImage_ConvertTo8Bits(source);
        if (grey) {
            converted = FreeImage_ConvertTo32Bits(grey);
            FreeImage_Unload(grey);
        }
        break;
    }
    case FIT_FLOAT:
    case FIT_RGBF:
    case FIT_RGBAF:
        converted = clamp_float_to_32bit(source);
        break;
    default: {
        // Other sample types: their range scaled linearly into 8-bit grey.
        FIBITMAP* grey = FreeImage_ConvertToStandardType(source, TRUE);
        if (grey) {
            converted = FreeImage_ConvertTo32Bits(grey);
            FreeImage_Unload(grey);
        }
        break;
    }
    }
    FreeImage_Unload(source);
    return converted;
}

int exif_orientation(FIBITMAP* bitmap)
{
    FITAG* tag = nullptr;
    if (!bitmap || !FreeImage_GetMetadata(FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) || !tag ||
        FreeImage_GetTagType(tag) != FIDT_SHORT || FreeImage_GetTagCount(tag) < 1 || !FreeImage_GetTagValue(tag))
        return orientation_as_stored;
    const uint16_t code = *static_cast<const uint16_t*>(FreeImage_GetTagValue(tag));
    return code >= orientation_as_stored && code <= orientation_quarter_left ? code : orientation_as_stored;
}

bool orientation_swaps_sides(int orientation)
{
    return orientation >= orientation_transposed && orientation <= orientation_quarter_left;
}

FIBITMAP* upright(FIBITMAP* source, int orientation)
{
    if (!source || orientation == orientation_as_stored)
        return source;
    // FreeImage turns counter-clockwise for a positive angle; its flips are
    // of the picture as seen, whatever the row order in memory.
    double turn = 0;
    bool flip_rows = false, flip_columns = false;
    switch (orientation) {
    case orientation_mirrored: flip_columns = true; break;
    case orientation_half_turn: turn = 180; break;
    case orientation_flipped: flip_rows = true; break;
    case orientation_transposed: turn = 90; flip_rows = true; break;
    case orientation_quarter_right: turn = -90; break;
    case orientation_transversed: turn = -90; flip_rows = true; break;
    case orientation_quarter_left: turn = 90; break;
    default: return source;
    }
    FIBITMAP* out = source;
    if (turn != 0) {
        out = FreeImage_Rotate(source, turn);
        if (!out)
            return source; // shown as stored rather than not at all
        FreeImage_Unload(source);
    }
    if (flip_rows)
        FreeImage_FlipVertical(out);
    if (flip_columns)
        FreeImage_FlipHorizontal(out);
    return out;
}

FIBITMAP* load_32bit(const std::string& file, int format)
{
    const auto fif = FREE_IMAGE_FORMAT(format);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return nullptr;
    FIBITMAP* loaded = FreeImage_Load(fif, file.c_str(), 0);
    if (!loaded)
        return nullptr;
    // Read before the conversion, which need not keep the metadata.
    const int orientation = exif_orientation(loaded);
    FIBITMAP* converted = upright(to_32bit(loaded), orientation);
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
