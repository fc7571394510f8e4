/*
 * Turns a square of raw 24-bit pixels into Base64 JPEG text and back, working through FreeImage
 * memory streams. Both decode and readable start by building a stored_picture, which unpacks the
 * text, recognises the type and checks the header's size, so the two refuse the same input up to
 * that point. Owning handles release the library's objects on each early return, and a failure
 * comes back as an empty string or false.
 */
#include "documents/kvl_patch_preview.h"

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
    if (!out || !FreeImage_SaveToMemory(FIF_JPEG, image.get(), out.get(), 0) ||
        !FreeImage_AcquireMemory(out.get(), &bytes, &count) || !bytes || count == 0)
        return {};
    // The acquired bytes belong to the stream, so they are encoded while out is still open.
    return kvl_base64::Encode(bytes, count);
}

namespace {

// The stored picture's bytes behind a memory stream, with the type and the
// header's size checked: what decode and readable share.
class stored_picture {
public:
    explicit stored_picture(const char* data)
    {
        if (!data || !kvl_base64::DecodeBytes(data, std::strlen(data), bytes) || bytes.empty())
            return;
        // FreeImage reads this buffer in place, so bytes must stay unchanged for as long as the
        // stream is used.
        in.reset(FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), DWORD(bytes.size())));
        if (!in)
            return;
        type = FreeImage_GetFileTypeFromMemory(in.get(), 0);
        if (type == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(type))
            return;
        // The size first, from the header alone, where the format allows it.
        if (FreeImage_FIFSupportsNoPixels(type)) {
            bitmap header(FreeImage_LoadFromMemory(type, in.get(), FIF_LOAD_NOPIXELS));
            if (!header || !within_cap(header.get()))
                return;
            // The header load moved the stream; without the rewind, decode would start reading in
            // the middle.
            FreeImage_SeekMemory(in.get(), 0, SEEK_SET);
        }
        good = true;
    }
    stored_picture(const stored_picture&) = delete;
    stored_picture& operator=(const stored_picture&) = delete;

    static bool within_cap(FIBITMAP* b)
    {
        // Dividing avoids an overflow in w * h. A height of 10000 allows a width up to 6710.
        const size_t w = FreeImage_GetWidth(b), h = FreeImage_GetHeight(b);
        return w != 0 && h != 0 && w <= max_decoded_pixels / h;
    }

    // Declared before the stream, so it is destroyed after it.
    std::string bytes;
    memory in;
    FREE_IMAGE_FORMAT type = FIF_UNKNOWN;
    bool good = false;
};

} // namespace

bool readable(const char* data)
{
    return stored_picture(data).good;
}

bool decode(const char* data, std::vector<unsigned char>& pixels)
{
    stored_picture stored(data);
    if (!stored.good)
        return false;
    bitmap image(FreeImage_LoadFromMemory(stored.type, stored.in.get(), 0));
    // Checked again, because a type without header-only loading has not been measured yet.
    if (!image || !stored_picture::within_cap(image.get()))
        return false;
    bitmap rgb(FreeImage_ConvertTo24Bits(image.get()));
    if (!rgb)
        return false;
    image.reset();
    bitmap scaled(FreeImage_Rescale(rgb.get(), side, side, FILTER_BILINEAR));
    if (!scaled || FreeImage_GetBPP(scaled.get()) != 24)
        return false;
    // Row by row: the library pads its rows to its own pitch.
    std::vector<unsigned char> out(pixel_bytes);
    const size_t row = size_t(side) * 3;
    for (int y = 0; y < side; ++y)
        std::memcpy(out.data() + size_t(y) * row, FreeImage_GetScanLine(scaled.get(), y), row);
    // Swapped in only after every step has worked, which leaves the caller's pixels alone on
    // failure.
    pixels.swap(out);
    return true;
}

bool decode(const wxString& data, std::vector<unsigned char>& pixels)
{
    return decode(data.utf8_str().data(), pixels);
}

} // namespace kvl_patch_preview
