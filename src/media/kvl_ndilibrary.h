#pragma once
// The entry points of the NDI library the output's senders use, loaded at run
// time (dlopen): absent, the table stays unset and no sender is made. Tests
// install a fake table with the same calls. The descriptions behind the
// pointers are the library's; this side only makes, fills and frees them
// through the table. Installed by the application before the renderer is
// made; main thread only.
#include <cstdint>

#include "media/kvl_ndi_abi.h"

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

// The entry points the live sources use to find and receive NDI sources, as
// the runtime exports them. Complete only when every one was found. Calls
// from the discovery thread, the opener threads and the GL thread.
struct kvl_ndi_receive_library {
    using source = kvl_ndi_abi::source_desc;
    using video = kvl_ndi_abi::video_frame_desc;
    using audio = kvl_ndi_abi::audio_frame_desc;
    using audio16 = kvl_ndi_abi::audio_frame_interleaved_16s_desc;
    using metadata = kvl_ndi_abi::metadata_frame_desc;

    void* (*find_create_v2)(const kvl_ndi_abi::find_create_desc*) = nullptr;
    const source* (*find_get_current_sources)(void* finder, uint32_t* count) = nullptr;
    void (*find_destroy)(void* finder) = nullptr;
    void* (*recv_create_v3)(const kvl_ndi_abi::recv_create_desc*) = nullptr;
    void (*recv_destroy)(void* receiver) = nullptr;
    void (*recv_connect)(void* receiver, const source* src) = nullptr;
    int (*recv_get_no_connections)(void* receiver) = nullptr;
    // Audio is never asked of the receiver itself (its frame layout is not declared).
    int (*recv_capture_v3)(void* receiver, video* v, void* no_audio, metadata* m, uint32_t timeout_ms) = nullptr;
    void (*recv_free_video_v2)(void* receiver, const video* v) = nullptr;
    void* (*framesync_create)(void* receiver) = nullptr;
    void (*framesync_destroy)(void* framesync) = nullptr;
    void (*framesync_capture_video)(void* framesync, video* v, int field_type) = nullptr;
    void (*framesync_free_video)(void* framesync, video* v) = nullptr;
    void (*framesync_capture_audio)(void* framesync, audio* a, int sample_rate, int channels, int samples) = nullptr;
    void (*framesync_free_audio)(void* framesync, audio* a) = nullptr;
    void (*util_audio_to_interleaved_16s_v2)(const audio* src, audio16* dst) = nullptr;

    bool complete() const
    {
        return find_create_v2 && find_get_current_sources && find_destroy && recv_create_v3 && recv_destroy &&
               recv_connect && recv_get_no_connections && recv_capture_v3 && recv_free_video_v2 &&
               framesync_create && framesync_destroy && framesync_capture_video && framesync_free_video &&
               framesync_capture_audio && framesync_free_audio && util_audio_to_interleaved_16s_v2;
    }
};
