/*
 * Makes a JPEG that fits a byte limit out of packed 24-bit rows. encode copies the rows into a
 * FreeImage bitmap, then scales and compresses in memory, taking the next size from halved after
 * each result that is too large.
 */
#include "io/kvl_citp_thumbnail.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace kvl_citp_thumbnail {

namespace {

struct bitmap_free {
    void operator()(FIBITMAP* b) const { FreeImage_Unload(b); }
};
struct memory_free {
    void operator()(FIMEMORY* m) const { FreeImage_CloseMemory(m); }
};
using bitmap = std::unique_ptr<FIBITMAP, bitmap_free>;
using memory = std::unique_ptr<FIMEMORY, memory_free>;

bool to_jpeg(FIBITMAP* image, std::vector<uint8_t>& jpeg)
{
    memory out(FreeImage_OpenMemory());
    BYTE* bytes = nullptr;
    DWORD count = 0;
    // The acquired bytes belong to the memory stream, so they are copied out before it closes on
    // return.
    if (!out || !FreeImage_SaveToMemory(FIF_JPEG, image, out.get(), jpeg_superb) ||
        !FreeImage_AcquireMemory(out.get(), &bytes, &count) || !bytes || count == 0)
        return false;
    jpeg.assign(bytes, bytes + count);
    return true;
}

} // namespace

wxSize halved(wxSize size)
{
    // 5 x 1 goes to 2 x 1, then 1 x 1, then 0 x 0, which ends the loop in encode.
    if (size.x <= 1 && size.y <= 1)
        return wxSize(0, 0);
    return wxSize(std::max(1, size.x / 2), std::max(1, size.y / 2));
}

bool encode(const uint8_t* pixels, size_t length, int width, int height, wxSize target, std::vector<uint8_t>& jpeg,
            wxSize& made, size_t max_bytes)
{
    jpeg.clear();
    made = wxSize(0, 0);
    if (!pixels || width <= 0 || height <= 0 || target.x <= 0 || target.y <= 0 ||
        length < size_t(width) * size_t(height) * 3)
        return false;
    bitmap source(FreeImage_Allocate(width, height, 24));
    if (!source)
        return false;
    // Source rows are packed while FreeImage pads scan lines to four bytes (width 5: 15 bytes
    // against 16), hence a copy row by row.
    const size_t row = size_t(width) * 3;
    // FreeImage's scan line 0 is the bottom row, as in the browser's pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(FreeImage_GetScanLine(source.get(), y), pixels + size_t(y) * row, row);
    // Scales from the full source at each try, so losses do not add up.
    for (wxSize size = target; size.x > 0; size = halved(size)) {
        bitmap scaled(FreeImage_Rescale(source.get(), size.x, size.y, FILTER_BILINEAR));
        if (!scaled || !to_jpeg(scaled.get(), jpeg))
            return false;
        if (jpeg.size() <= max_bytes) {
            made = size;
            return true;
        }
    }
    jpeg.clear();
    return false;
}

} // namespace kvl_citp_thumbnail
