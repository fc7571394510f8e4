#pragma once
// JPEG images for the CITP media server: a thumbnail from the media browser's
// 24-bit pixels (blue, green, red; rows bottom-up), rescaled with bilinear
// filtering to the size a console asked for and encoded at FreeImage's
// superb quality. A JPEG must fit the 16-bit size field of its message: one
// that does not is made again at half the size until it fits. No state; any
// thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/gdicmn.h>

namespace kvl_citp_thumbnail {

// What one JPEG may hold in a CITP message.
constexpr size_t max_jpeg_bytes = 65535;
constexpr int jpeg_superb = 0x80;

// `pixels` holds width x height x 3 bytes. False (nothing made) for a bad
// size, too few pixels, or when even a 1 x 1 image does not fit `max_bytes`;
// otherwise `jpeg` and the size it was made at (`made`).
bool encode(const uint8_t* pixels, size_t length, int width, int height, wxSize target, std::vector<uint8_t>& jpeg,
            wxSize& made, size_t max_bytes = max_jpeg_bytes);

// The next size to try when a JPEG did not fit: half of each side, at least 1;
// 0 x 0 once both sides are 1.
wxSize halved(wxSize size);

} // namespace kvl_citp_thumbnail
