// A stand-in for the NDI runtime with the entry points the loader takes: it
// writes each call, with what the descriptions held, into a journal that the
// test reads through kvl_fake_ndi_journal. Loaded with dlopen by the tests.
#include "render/kvl_ndi_abi.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kvl_ndi_abi::send_create_desc;
using kvl_ndi_abi::video_frame_desc;

std::vector<std::string> journal;
int sender_tag = 0;

std::string text(const char* s)
{
    return s ? std::string("\"") + s + "\"" : "null";
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const std::vector<std::string>* kvl_fake_ndi_journal()
{
    return &journal;
}

__attribute__((visibility("default"))) bool NDIlib_initialize()
{
    journal.push_back("initialize");
    return true;
}

__attribute__((visibility("default"))) void NDIlib_destroy()
{
    journal.push_back("destroy");
}

__attribute__((visibility("default"))) void* NDIlib_send_create(const send_create_desc* d)
{
    journal.push_back("send_create " + text(d->name) + " groups " + text(d->groups) + " clocks " +
                      std::to_string(d->clock_video) + std::to_string(d->clock_audio));
    return new int(++sender_tag);
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void* s)
{
    journal.push_back("send_destroy " + std::to_string(*static_cast<int*>(s)));
    delete static_cast<int*>(s);
}

__attribute__((visibility("default"))) void NDIlib_send_send_video_async_v2(void* s,
                                                                            const video_frame_desc* f)
{
    char fourcc[5] = {char(f->fourcc), char(f->fourcc >> 8), char(f->fourcc >> 16), char(f->fourcc >> 24), 0};
    char line[256];
    std::snprintf(line, sizeof line,
                  "send %d %dx%d %s %d/%d aspect %g format %d timecode %s stride %d meta %s "
                  "stamp %lld first byte %d",
                  *static_cast<int*>(s), f->xres, f->yres, fourcc, f->frame_rate_n, f->frame_rate_d,
                  double(f->picture_aspect_ratio), f->frame_format_type,
                  f->timecode == INT64_MAX ? "synthesized" : "given", f->line_stride_in_bytes,
                  f->metadata ? "set" : "null", static_cast<long long>(f->timestamp),
                  f->data ? f->data[0] : -1);
    journal.push_back(line);
}
}
