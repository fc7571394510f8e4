#pragma once
// The picture a patch keeps of its snapshot, as it travels inside the set file:
// 256 x 256 pixels of 3 bytes, bottom row first, stored as a JPEG encoded in
// Base64 (the "data" of "PreviewPic"). The bytes go into the JPEG's pixel
// memory as they come from the texture and come back out the same way, so a
// file written here and read here keeps its colours. Pure functions without GL;
// any thread, though the patch uses them on the main thread.
#include <cstddef>
#include <vector>

#include <wx/string.h>

namespace kvl_patch_preview {

constexpr int side = 256;
constexpr size_t pixel_bytes = size_t(side) * size_t(side) * 3;
// A stored picture larger than this (in pixels) is refused before it is
// decoded: a small file must not make us allocate gigabytes.
constexpr size_t max_decoded_pixels = size_t(8192) * size_t(8192);

// Encodes exactly pixel_bytes of pixel memory as a JPEG with the image
// library's default settings, then as Base64. Empty when the size is wrong or
// encoding fails.
wxString encode(const std::vector<unsigned char>& pixels);

// Decodes Base64 text to a picture of any type the image library knows, of
// any size and depth: it becomes 24 bits per pixel, 256 x 256 (bilinear), and
// its rows, bottom first, fill pixels (pixel_bytes). False, with pixels left as
// they were, when the text holds no picture the library recognises or can
// decode, or one beyond max_decoded_pixels. Null reads as empty text.
bool decode(const char* data, std::vector<unsigned char>& pixels);
bool decode(const wxString& data, std::vector<unsigned char>& pixels);

// What decode checks before it decodes any pixel: the text is Base64 and
// holds a picture of a type the library reads, whose header (where the type
// has one to read alone) stays within max_decoded_pixels. Cheap next to a
// decode; a picture that passes can still fail to decode when its pixel data
// is damaged.
bool readable(const char* data);

} // namespace kvl_patch_preview
