/*
 * Converts a preview picture between raw 24-bit pixels and base64 text. Encoding wraps the pixels
 * in a bitmap and saves that as a JPEG in memory; decoding accepts whatever readable format
 * FreeImage detects and scales it to the fixed square. Both directions copy scanlines in the same
 * order, so a picture keeps its orientation through a round trip. Failures give an empty string or
 * false.
 */
#include "show/kvl_patch_preview.h"

#include <FreeImage.h>

#include <cstring>
#include <memory>
#include <string>

#include "utils/kvl_base64.h"

namespace kvl_patch_preview {

namespace {

struct bitmap_deleter {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
using bitmap = std::unique_ptr<FIBITMAP, bitmap_deleter>;

struct memory_deleter {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using memory = std::unique_ptr<FIMEMORY, memory_deleter>;

} // namespace

wxString encode(const std::vector<unsigned char>& pixels)
{
    // The row copies below read at fixed offsets, so a vector of another size is refused first.
    if (pixels.size() != pixel_bytes)
        return {};
    bitmap image(FreeImage_Allocate(side, side, 24));
    if (!image)
        return {};
    const size_t row = size_t(side) * 3;
    for (int y = 0; y < side; ++y)
        std::memcpy(FreeImage_GetScanLine(image.get(), y), pixels.data() + size_t(y) * row, row);
    memory out(FreeImage_OpenMemory());
    BYTE* bytes = nullptr;
    DWORD count = 0;
    // The acquired pointer belongs to the memory stream and is valid while that is open, so the
    // encoding below must finish before out is destroyed.
    if (!out || !FreeImage_SaveToMemory(FIF_JPEG, image.get(), out.get(), 0) ||
        !FreeImage_AcquireMemory(out.get(), &bytes, &count) || !bytes || count == 0)
        return {};
    return kvl_base64::Encode(bytes, count);
}

bool decode(const wxString& data, std::vector<unsigned char>& pixels)
{
    bool ok = false;
    const wxString text = kvl_base64::Decode(data, &ok);
    if (!ok || text.empty())
        return false;
    std::string bytes;
    bytes.reserve(text.length());
    // Each character is narrowed to one byte: U+00FF becomes 0xFF.
    for (wxUniChar c : text)
        bytes.push_back(char(static_cast<unsigned char>(c.GetValue())));

    // The stream reads from this buffer without copying it; bytes is declared earlier and
    // therefore outlives it.
    memory in(FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size())));
    if (!in)
        return false;
    const FREE_IMAGE_FORMAT type = FreeImage_GetFileTypeFromMemory(in.get(), 0);
    if (type == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(type))
        return false;
    // The size first, from the header alone, where the format allows it.
    if (FreeImage_FIFSupportsNoPixels(type)) {
        bitmap header(FreeImage_LoadFromMemory(type, in.get(), FIF_LOAD_NOPIXELS));
        if (!header)
            return false;
        const size_t w = FreeImage_GetWidth(header.get()), h = FreeImage_GetHeight(header.get());
        // Dividing avoids an overflow of w * h, and h is tested for zero first. With a limit of
        // 100 and h = 30, w may be at most 3.
        if (w == 0 || h == 0 || w > max_decoded_pixels / h)
            return false;
        // The header load moved the read position; the full load has to start at the beginning
        // again.
        FreeImage_SeekMemory(in.get(), 0, SEEK_SET);
    }
    bitmap image(FreeImage_LoadFromMemory(type, in.get(), 0));
    if (!image)
        return false;
    // Checked again on the real bitmap, since formats without header-only loading skipped the test
    // above.
    const size_t w = FreeImage_GetWidth(image.get()), h = FreeImage_GetHeight(image.get());
    if (w == 0 || h == 0 || w > max_decoded_pixels / h)
        return false;
    bitmap rgb(FreeImage_ConvertTo24Bits(image.get()));
    if (!rgb)
        return false;
    // Frees the full-size source before scaling; rgb already holds its pixels.
    image.reset();
    bitmap scaled(FreeImage_Rescale(rgb.get(), side, side, FILTER_BILINEAR));
    if (!scaled || FreeImage_GetBPP(scaled.get()) != 24)
        return false;
    // Row by row: the library pads its rows to its own pitch.
    std::vector<unsigned char> out(pixel_bytes);
    const size_t row = size_t(side) * 3;
    for (int y = 0; y < side; ++y)
        std::memcpy(out.data() + size_t(y) * row, FreeImage_GetScanLine(scaled.get(), y), row);
    // Swapped in at the very end, so the caller's pixels are unchanged after a failure.
    pixels.swap(out);
    return true;
}

} // namespace kvl_patch_preview
