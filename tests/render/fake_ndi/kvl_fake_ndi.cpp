// A stand-in for the NDI runtime with the entry points the loader takes: it
// writes each call, with what the descriptions held, into a journal that the
// test reads through kvl_fake_ndi_journal. Loaded with dlopen by the tests,
// or by the program itself as its runtime; then the journal also goes, one
// line per call, to the file named by KVL_FAKE_NDI_JOURNAL_FILE.
#include <algorithm>
#include "media/kvl_ndi_abi.h"
#include "render/fake_ndi/kvl_fake_ndi_control.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using kvl_ndi_abi::send_create_desc;
using kvl_ndi_abi::video_frame_desc;

// Start-up, shut-down and the send calls are written here through note(). The finder, receiver and
// frame synchroniser calls go to control.receive_journal instead, under control.lock; only
// NDIlib_destroy writes to both.
std::vector<std::string> journal;
// Numbers the senders from 1 and is not set back, so a journal line tells which sender it belongs
// to even after others are destroyed.
int sender_tag = 0;
// The one block that the test and the receiving entry points share. Hold its lock for every
// access.
kvl_fake_ndi_control control;

using kvl_ndi_abi::audio_frame_desc;
using kvl_ndi_abi::audio_frame_interleaved_16s_desc;
using kvl_ndi_abi::find_create_desc;
using kvl_ndi_abi::metadata_frame_desc;
using kvl_ndi_abi::recv_create_desc;
using kvl_ndi_abi::source_desc;

// What a finder handle points to. The entries of list point into the strings of names, so the two
// must live and change together.
struct fake_finder {
    std::vector<std::string> names;
    std::vector<source_desc> list;
};

// Under control.lock.
void fill_frame(video_frame_desc* v)
{
    v->xres = control.width;
    v->yres = control.height;
    v->fourcc = control.fourcc ? control.fourcc : kvl_ndi_abi::fourcc_bgra;
    v->frame_rate_n = control.rate_n;
    v->frame_rate_d = control.rate_d;
    const int bytes_per_pixel = v->fourcc == kvl_ndi_abi::fourcc_uyvy ? 2 : 4;
    // Rows are packed without padding: 64 x 36 in BGRA has a stride of 256 and 9216 bytes, in UYVY
    // 128 and 4608.
    v->line_stride_in_bytes = v->xres * bytes_per_pixel;
    const size_t size = size_t(v->line_stride_in_bytes) * size_t(v->yres);
    // The buffer passes to whoever captured the frame and comes back through one of the two
    // free-video calls, which delete it.
    v->data = new uint8_t[size];
    std::memset(v->data, control.fill, size);
    // Opaque: the fill is the colour, the alpha byte full.
    if (bytes_per_pixel == 4)
        for (size_t i = 3; i < size; i += 4)
            v->data[i] = 0xff;
    // Lowered again by the free calls, so zero means that every frame was given back.
    ++control.videos;
}

// Into the journal, and into the journal file when one is named.
void note(const std::string& line)
{
    journal.push_back(line);
    // Looked up once, at the first note of the process: the variable must be set before then, and
    // later changes have no effect.
    static const char* const file = std::getenv("KVL_FAKE_NDI_JOURNAL_FILE");
    if (!file || !*file)
        return;
    // Opened and closed for each line, so another process can read it while the program is still
    // running.
    if (FILE* out = std::fopen(file, "a")) {
        std::fprintf(out, "%s\n", line.c_str());
        std::fclose(out);
    }
}

std::string text(const char* s)
{
    // The quotes keep an empty string, written as "", apart from a null pointer, written as null.
    return s ? std::string("\"") + s + "\"" : "null";
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const std::vector<std::string>* kvl_fake_ndi_journal()
{
    // The live vector, not a copy: it grows with later calls.
    return &journal;
}

__attribute__((visibility("default"))) bool NDIlib_initialize()
{
    note("initialize");
    // A program under test has no test code inside to script the source: the
    // environment names one, connected and sending, with a channel count of
    // audio.
    if (const char* source = std::getenv("KVL_FAKE_NDI_SOURCE"); source && *source) {
        // Overrides what the control block held, with this source as the only one.
        std::lock_guard<std::mutex> l(control.lock);
        control.sources = {source};
        control.connections = 1;
        control.first_frame = true;
        control.framesync_video = true;
        // A count of 99 becomes 16, and text that is no number becomes 0, which means no audio.
        // Without the variable the scripted count stays.
        if (const char* channels = std::getenv("KVL_FAKE_NDI_AUDIO_CHANNELS"))
            control.audio_channels = std::clamp(std::atoi(channels), 0, 16);
    }
    return true;
}

__attribute__((visibility("default"))) void NDIlib_destroy()
{
    note("destroy");
    std::lock_guard<std::mutex> l(control.lock);
    // Also in the receiving journal, so a test can check that receivers and finders went before
    // the runtime did.
    control.receive_journal.push_back("destroy");
}

__attribute__((visibility("default"))) void* NDIlib_send_create(const send_create_desc* d)
{
    note("send_create " + text(d->name) + " groups " + text(d->groups) + " clocks " +
                      std::to_string(d->clock_video) + std::to_string(d->clock_audio));
    // The handle is a heap integer holding the sender's number; NDIlib_send_destroy reads it for
    // the journal and then deletes it.
    return new int(++sender_tag);
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void* s)
{
    note("send_destroy " + std::to_string(*static_cast<int*>(s)));
    delete static_cast<int*>(s);
}

__attribute__((visibility("default"))) void NDIlib_send_send_video_async_v2(void* s,
                                                                            const video_frame_desc* f)
{
    // The code's characters are taken from the low byte up, with a zero to end the string.
    char fourcc[5] = {char(f->fourcc), char(f->fourcc >> 8), char(f->fourcc >> 16), char(f->fourcc >> 24), 0};
    char line[256];
    // The description is put into text during the call and no pointer is kept. Of the picture only
    // the first byte is read, with -1 standing for null data; a line too long for the buffer is
    // cut.
    std::snprintf(line, sizeof line,
                  "send %d %dx%d %s %d/%d aspect %g format %d timecode %s stride %d meta %s "
                  "stamp %lld first byte %d",
                  *static_cast<int*>(s), f->xres, f->yres, fourcc, f->frame_rate_n, f->frame_rate_d,
                  double(f->picture_aspect_ratio), f->frame_format_type,
                  f->timecode == INT64_MAX ? "synthesized" : "given", f->line_stride_in_bytes,
                  f->metadata ? "set" : "null", static_cast<long long>(f->timestamp),
                  f->data ? f->data[0] : -1);
    note(line);
}

__attribute__((visibility("default"))) kvl_fake_ndi_control* kvl_fake_ndi_control_block()
{
    return &control;
}

__attribute__((visibility("default"))) void* NDIlib_find_create_v2(const find_create_desc* d)
{
    std::lock_guard<std::mutex> l(control.lock);
    ++control.finders;
    control.receive_journal.push_back(std::string("find_create local ") + (d && d->show_local_sources ? "1" : "0") +
                                      " extra " + text(d ? d->extra_ips : nullptr));
    return new fake_finder;
}

__attribute__((visibility("default"))) const source_desc* NDIlib_find_get_current_sources(void* f, uint32_t* count)
{
    auto* finder = static_cast<fake_finder*>(f);
    std::lock_guard<std::mutex> l(control.lock);
    // A copy, so the test may change control.sources while the caller still holds the list. The
    // pointers handed out last until the next call on this finder or its destruction.
    finder->names = control.sources;
    finder->list.clear();
    // Runs only after names has its final contents, because changing the strings would leave the
    // pointers in list dangling.
    for (const std::string& n : finder->names)
        finder->list.push_back({n.c_str(), nullptr});
    if (count)
        *count = uint32_t(finder->list.size());
    // With no sources the answer is null and the count 0.
    return finder->list.empty() ? nullptr : finder->list.data();
}

__attribute__((visibility("default"))) void NDIlib_find_destroy(void* f)
{
    std::lock_guard<std::mutex> l(control.lock);
    --control.finders;
    control.receive_journal.push_back("find_destroy");
    delete static_cast<fake_finder*>(f);
}

__attribute__((visibility("default"))) void* NDIlib_recv_create_v3(const recv_create_desc* d)
{
    std::lock_guard<std::mutex> l(control.lock);
    ++control.receivers;
    control.receive_journal.push_back("recv_create color " + std::to_string(d->color_format) + " bandwidth " +
                                      std::to_string(d->bandwidth) + " fields " +
                                      std::to_string(d->allow_video_fields));
    // The value is not used; the allocation only gives each receiver a handle of its own to delete
    // later.
    return new int(0);
}

__attribute__((visibility("default"))) void NDIlib_recv_destroy(void* r)
{
    std::lock_guard<std::mutex> l(control.lock);
    --control.receivers;
    control.receive_journal.push_back("recv_destroy");
    delete static_cast<int*>(r);
}

__attribute__((visibility("default"))) void NDIlib_recv_connect(void*, const source_desc* s)
{
    std::lock_guard<std::mutex> l(control.lock);
    // A null source and a source with a null name are both written as null.
    control.receive_journal.push_back("recv_connect " + text(s ? s->ndi_name : nullptr));
}

__attribute__((visibility("default"))) int NDIlib_recv_get_no_connections(void*)
{
    std::lock_guard<std::mutex> l(control.lock);
    return control.connections;
}

__attribute__((visibility("default"))) int NDIlib_recv_capture_v3(void*, video_frame_desc* v, void*,
                                                                  metadata_frame_desc*, uint32_t timeout_ms)
{
    {
        // The lock ends with this block, before the sleep below, so a waiting receiver does not
        // hold up the test or other threads.
        std::lock_guard<std::mutex> l(control.lock);
        ++control.captures;
        // The flag is not cleared here: while it is set, every capture delivers a new frame.
        // captures counts the calls that time out as well.
        if (control.first_frame && v) {
            fill_frame(v);
            return kvl_ndi_abi::frame_type_video;
        }
    }
    // As the runtime does, the call waits for its time-out (cut short for the tests).
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(timeout_ms, 5)));
    return kvl_ndi_abi::frame_type_none;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_video_v2(void*, const video_frame_desc* v)
{
    std::lock_guard<std::mutex> l(control.lock);
    // The description is const, so its data pointer cannot be cleared here: give each frame back
    // once.
    if (v && v->data) {
        --control.videos;
        delete[] v->data;
    }
}

__attribute__((visibility("default"))) void* NDIlib_framesync_create(void*)
{
    std::lock_guard<std::mutex> l(control.lock);
    ++control.framesyncs;
    control.receive_journal.push_back("framesync_create");
    return new int(0);
}

__attribute__((visibility("default"))) void NDIlib_framesync_destroy(void* f)
{
    std::lock_guard<std::mutex> l(control.lock);
    --control.framesyncs;
    control.receive_journal.push_back("framesync_destroy");
    delete static_cast<int*>(f);
}

__attribute__((visibility("default"))) void NDIlib_framesync_capture_video(void*, video_frame_desc* v, int)
{
    std::lock_guard<std::mutex> l(control.lock);
    *v = video_frame_desc{};
    // Without video the caller gets the default description set above, and nothing is counted as
    // alive.
    if (control.framesync_video)
        fill_frame(v);
}

__attribute__((visibility("default"))) void NDIlib_framesync_free_video(void*, video_frame_desc* v)
{
    std::lock_guard<std::mutex> l(control.lock);
    if (v && v->data) {
        --control.videos;
        delete[] v->data;
        // Cleared so that giving the same description back again does nothing.
        v->data = nullptr;
    }
}

__attribute__((visibility("default"))) void NDIlib_framesync_capture_audio(void*, audio_frame_desc* a, int rate,
                                                                           int channels, int samples)
{
    std::lock_guard<std::mutex> l(control.lock);
    *a = audio_frame_desc{};
    if (control.audio_channels <= 0)
        return;
    // What the caller asks for wins, and zero takes the source's own: rate 0 and channels 0 on a
    // two-channel source answer 48000 and 2.
    a->sample_rate = rate > 0 ? rate : control.audio_rate;
    a->no_channels = channels > 0 ? channels : control.audio_channels;
    a->no_samples = samples > 0 ? samples : 0;
    // The distance from one channel's samples to the next, in bytes: 480 samples make 1920.
    a->channel_stride_in_bytes = a->no_samples * int(sizeof(float));
    // Asked for no samples, the call reports the format alone: nothing is allocated or counted, so
    // there is nothing to give back.
    if (a->no_samples > 0) {
        a->data = new float[size_t(a->no_samples) * size_t(a->no_channels)];
        std::fill(a->data, a->data + size_t(a->no_samples) * size_t(a->no_channels), control.audio_value);
        ++control.audios;
        // Counted per channel: 480 samples in two channels add 480, not 960.
        control.audio_samples_given += a->no_samples;
    }
}

__attribute__((visibility("default"))) void NDIlib_framesync_free_audio(void*, audio_frame_desc* a)
{
    std::lock_guard<std::mutex> l(control.lock);
    if (a && a->data) {
        --control.audios;
        delete[] a->data;
        a->data = nullptr;
    }
}

// Planar floats to interleaved 16-bit samples, full scale at 1.0.
__attribute__((visibility("default"))) void NDIlib_util_audio_to_interleaved_16s_v2(
    const audio_frame_desc* src, audio_frame_interleaved_16s_desc* dst)
{
    // The caller provides the destination buffer, with room for samples times channels; nothing is
    // allocated here.
    if (!src || !dst || !src->data || !dst->data)
        return;
    dst->sample_rate = src->sample_rate;
    dst->no_channels = src->no_channels;
    dst->no_samples = src->no_samples;
    // From bytes to floats: a stride of 1920 is 480 floats.
    const size_t stride = size_t(src->channel_stride_in_bytes) / sizeof(float);
    for (int i = 0; i < src->no_samples; ++i)
        for (int c = 0; c < src->no_channels; ++c) {
            // Clamped first, as a louder sample would not fit 16 bits. 0.5 gives 16383.5, cut to
            // 16383, and -1.0 gives -32767.
            const float v = std::clamp(src->data[size_t(c) * stride + size_t(i)], -1.0f, 1.0f) * 32767.0f;
            // The channels of one sample lie side by side: sample 3 of channel 1, with two
            // channels, goes to index 7.
            dst->data[size_t(i) * size_t(src->no_channels) + size_t(c)] = int16_t(v);
        }
}
}
