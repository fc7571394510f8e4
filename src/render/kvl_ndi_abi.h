#pragma once
// The NDI runtime's send descriptions, laid out as its C interface passes them.
// Shared by the loader and the tests' stand-in runtime, so both read one layout.
// Plain data; any thread.
#include <cstdint>
#include <limits>

namespace kvl_ndi_abi {

struct send_create_desc {
    const char* name;
    const char* groups;
    bool clock_video;
    bool clock_audio;
};

struct video_frame_desc {
    int xres, yres;
    uint32_t fourcc;
    int frame_rate_n, frame_rate_d;
    float picture_aspect_ratio;
    int frame_format_type;
    int64_t timecode;
    uint8_t* data;
    int line_stride_in_bytes;
    const char* metadata;
    int64_t timestamp;
};

constexpr uint32_t make_fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t fourcc_bgrx = make_fourcc('B', 'G', 'R', 'X');
constexpr int frame_format_progressive = 1;
// Asks the library to make the timecode itself.
constexpr int64_t timecode_synthesize = std::numeric_limits<int64_t>::max();

} // namespace kvl_ndi_abi
