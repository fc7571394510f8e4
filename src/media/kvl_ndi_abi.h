#pragma once
// The NDI runtime's descriptions (sending, finding and receiving), laid out as
// its C interface passes them. Shared by the loader, the live sources and the
// tests' stand-in runtime, so all read one layout. Plain data; any thread.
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

// A source as the finder lists it and a receiver connects to it.
struct source_desc {
    const char* ndi_name;
    const char* url_address;
};

struct find_create_desc {
    bool show_local_sources;
    const char* groups;
    const char* extra_ips;
};

struct recv_create_desc {
    source_desc source_to_connect_to;
    int color_format;
    int bandwidth;
    bool allow_video_fields;
    const char* ndi_recv_name;
};

// Planar 32-bit float audio, as the frame synchroniser hands it out.
struct audio_frame_desc {
    int sample_rate;
    int no_channels;
    int no_samples;
    int64_t timecode;
    float* data;
    int channel_stride_in_bytes;
    const char* metadata;
    int64_t timestamp;
};

struct audio_frame_interleaved_16s_desc {
    int sample_rate;
    int no_channels;
    int no_samples;
    int64_t timecode;
    int reference_level;
    int16_t* data;
};

struct metadata_frame_desc {
    int length;
    int64_t timecode;
    char* data;
};

// What a receive call delivered.
constexpr int frame_type_none = 0;
constexpr int frame_type_video = 1;
constexpr int frame_type_audio = 2;
constexpr int frame_type_metadata = 3;
constexpr int frame_type_error = 4;
// Frames without alpha as BGRX, with alpha as BGRA: four bytes a pixel always.
constexpr int color_format_bgrx_bgra = 0;
constexpr int bandwidth_highest = 100;

constexpr uint32_t make_fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t fourcc_bgrx = make_fourcc('B', 'G', 'R', 'X');
constexpr uint32_t fourcc_bgra = make_fourcc('B', 'G', 'R', 'A');
constexpr uint32_t fourcc_uyvy = make_fourcc('U', 'Y', 'V', 'Y');
constexpr int frame_format_progressive = 1;
// Asks the library to make the timecode itself.
constexpr int64_t timecode_synthesize = std::numeric_limits<int64_t>::max();

} // namespace kvl_ndi_abi
