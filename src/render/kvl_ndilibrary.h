#pragma once
// The entry points of the NDI library the output's senders use, loaded at run
// time (dlopen): absent, the table stays unset and no sender is made. Tests
// install a fake table with the same calls. The descriptions behind the
// pointers are the library's; this side only makes, fills and frees them
// through the table. Installed by the application before the renderer is
// made; main thread only.
#include <cstdint>

struct kvl_ndi_library {
    // A sender named `name` (UTF-8), no groups, clocked video and audio; null
    // when the library refuses.
    void* (*send_create)(const char* name) = nullptr;
    void (*send_destroy)(void* sender) = nullptr;
    // A video frame description: BGRX, width x height, frame rate
    // `fps` / 1, aspect ratio 0, progressive, timecode by the library, no data,
    // stride 0, no metadata, timestamp 0.
    void* (*video_frame_create)(int width, int height, int fps) = nullptr;
    void (*video_frame_free)(void* frame) = nullptr;
    // Sends `pixels` (width x height x 4 bytes, BGRX) through `frame`; the
    // library may still read them until the next send.
    void (*send_video_async)(void* sender, void* frame, const uint8_t* pixels) = nullptr;

    bool complete() const
    {
        return send_create && send_destroy && video_frame_create && video_frame_free && send_video_async;
    }
};
