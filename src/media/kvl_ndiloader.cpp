/*
 * Opens the NDI library at run time, looks up its functions by name and hands them out in two
 * tables, one for sending and one for receiving. The constructor works in a fixed order: open,
 * look up, initialise, publish. Sending goes through small wrappers that reach the library over
 * the global g_ndi, while the receiving table holds the library's own functions directly. The
 * tables' calls therefore hold good only from a successful constructor until the destructor, which
 * shuts the library down before unloading it.
 */
#include "media/kvl_ndiloader.h"

#include "media/kvl_ndi_abi.h"

#include <dlfcn.h>

#include <cstdlib>
#include <limits>

namespace {

using ndi_send_create_desc = kvl_ndi_abi::send_create_desc;
using ndi_video_frame_desc = kvl_ndi_abi::video_frame_desc;
using kvl_ndi_abi::fourcc_bgrx;
using kvl_ndi_abi::frame_format_progressive;
using kvl_ndi_abi::timecode_synthesize;

// The entry points of the one loaded library; the table's calls have no
// context of their own, so they reach it here.
struct entry_points {
    bool (*initialize)() = nullptr;
    void (*destroy)() = nullptr;
    void* (*send_create)(const ndi_send_create_desc*) = nullptr;
    void (*send_destroy)(void*) = nullptr;
    void (*send_video_async_v2)(void*, const ndi_video_frame_desc*) = nullptr;
};
entry_points g_ndi;

void* create_sender(const char* name)
{
    const ndi_send_create_desc desc{name, nullptr, true, true};
    return g_ndi.send_create(&desc);
}

void destroy_sender(void* sender)
{
    // Null is ignored, so the result of a failed create can be passed here unchecked.
    if (sender)
        g_ndi.send_destroy(sender);
}

void* create_frame(int width, int height, int fps)
{
    auto* f = new ndi_video_frame_desc{};
    f->xres = width;
    f->yres = height;
    f->fourcc = fourcc_bgrx;
    // The rate is a fraction: 25 frames per second becomes 25/1, so only whole rates can be given.
    f->frame_rate_n = fps;
    f->frame_rate_d = 1;
    // In the NDI API a ratio of 0 means square pixels, the picture's shape following from xres and
    // yres.
    f->picture_aspect_ratio = 0.0f;
    f->frame_format_type = frame_format_progressive;
    f->timecode = timecode_synthesize;
    return f;
}

void free_frame(void* frame)
{
    // The cast must name the type create_frame made: deleting through void* would be undefined.
    delete static_cast<ndi_video_frame_desc*>(frame);
}

void send_video(void* sender, void* frame, const uint8_t* pixels)
{
    auto* f = static_cast<ndi_video_frame_desc*>(frame);
    // Only the pointer is stored, no pixels are copied. The send is asynchronous, so the library
    // may still read them after this returns; the caller must keep them unchanged until a later
    // send on this sender or its destruction.
    f->data = const_cast<uint8_t*>(pixels);
    g_ndi.send_video_async_v2(sender, f);
}

// Stores the address found for name, or null, and tells which. failure keeps the first missing
// name of a group, as later misses find it filled. F must match the library's real signature,
// since dlsym knows names only.
template <class F> bool take(void* handle, const char* name, F& into, std::string& failure)
{
    into = reinterpret_cast<F>(dlsym(handle, name));
    if (!into && failure.empty())
        failure = std::string("no entry point ") + name;
    return into != nullptr;
}

} // namespace

kvl_ndi_loader::kvl_ndi_loader(const std::string& path)
{
    if (!path.empty()) {
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. A given path
        // has no fallback.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        if (const char* dir = std::getenv(runtime_dir_variable); dir && *dir)
            handle = dlopen((std::string(dir) + "/" + default_library).c_str(), RTLD_NOW | RTLD_LOCAL);
        // Reached without a handle when the variable is unset or empty, or when the library in its
        // folder did not open.
        if (!handle)
            handle = dlopen(default_library, RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        // dlerror tells of the latest failure, so after two attempts the text concerns the default
        // name, not the folder.
        const char* e = dlerror();
        failure_text = e ? e : "cannot open the library";
        return;
    }
    entry_points e;
    bool all = take(handle, "NDIlib_initialize", e.initialize, failure_text);
    // take stands left of && so that it runs even after an earlier miss; the groups below do the
    // same.
    all = take(handle, "NDIlib_destroy", e.destroy, failure_text) && all;
    if (!all)
        return;
    std::string send_failure;
    bool send = take(handle, "NDIlib_send_create", e.send_create, send_failure);
    send = take(handle, "NDIlib_send_destroy", e.send_destroy, send_failure) && send;
    send = take(handle, "NDIlib_send_send_video_async_v2", e.send_video_async_v2, send_failure) && send;
    kvl_ndi_receive_library r;
    std::string receive_failure;
    bool receive = take(handle, "NDIlib_find_create_v2", r.find_create_v2, receive_failure);
    receive = take(handle, "NDIlib_find_get_current_sources", r.find_get_current_sources, receive_failure) && receive;
    receive = take(handle, "NDIlib_find_destroy", r.find_destroy, receive_failure) && receive;
    receive = take(handle, "NDIlib_recv_create_v3", r.recv_create_v3, receive_failure) && receive;
    receive = take(handle, "NDIlib_recv_destroy", r.recv_destroy, receive_failure) && receive;
    receive = take(handle, "NDIlib_recv_connect", r.recv_connect, receive_failure) && receive;
    receive = take(handle, "NDIlib_recv_get_no_connections", r.recv_get_no_connections, receive_failure) && receive;
    receive = take(handle, "NDIlib_recv_capture_v3", r.recv_capture_v3, receive_failure) && receive;
    receive = take(handle, "NDIlib_recv_free_video_v2", r.recv_free_video_v2, receive_failure) && receive;
    receive = take(handle, "NDIlib_framesync_create", r.framesync_create, receive_failure) && receive;
    receive = take(handle, "NDIlib_framesync_destroy", r.framesync_destroy, receive_failure) && receive;
    receive = take(handle, "NDIlib_framesync_capture_video", r.framesync_capture_video, receive_failure) && receive;
    receive = take(handle, "NDIlib_framesync_free_video", r.framesync_free_video, receive_failure) && receive;
    receive = take(handle, "NDIlib_framesync_capture_audio", r.framesync_capture_audio, receive_failure) && receive;
    receive = take(handle, "NDIlib_framesync_free_audio", r.framesync_free_audio, receive_failure) && receive;
    receive = take(handle, "NDIlib_util_audio_to_interleaved_16s_v2", r.util_audio_to_interleaved_16s_v2,
                   receive_failure) &&
              receive;
    // One full group is enough to go on. With neither, the library is not initialised and the
    // destructor only closes the handle.
    if (!send && !receive) {
        failure_text = send_failure;
        return;
    }
    if (!e.initialize()) {
        failure_text = "the library refused to initialise (unsupported processor?)";
        return;
    }
    initialised = true;
    // The wrappers call through g_ndi, so it is set before the table offers them.
    g_ndi = e;
    if (send) {
        table.send_create = &create_sender;
        table.send_destroy = &destroy_sender;
        table.video_frame_create = &create_frame;
        table.video_frame_free = &free_frame;
        table.send_video_async = &send_video;
    } else {
        failure_text = send_failure;
    }
    // A missing sending function takes precedence in the text, which can thus be filled while one
    // table works.
    if (receive)
        receive_table = r;
    else if (failure_text.empty())
        failure_text = receive_failure;
}

kvl_ndi_loader::~kvl_ndi_loader()
{
    // The pointers in g_ndi lead into the library, so destroy must run before dlclose. A
    // constructor that gave up early leaves initialised false, and destroy is skipped.
    if (initialised) {
        g_ndi.destroy();
        g_ndi = entry_points{};
    }
    if (handle)
        dlclose(handle);
}
