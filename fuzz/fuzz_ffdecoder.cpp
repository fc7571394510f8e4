// Fuzz target of the FFmpeg file decoder: any bytes as a movie or sound file
// are refused with a code of the table or open; an open file then gives
// pictures, sound blocks and seeks whose codes stay in the table, pictures
// convert into buffers of exactly the announced size, and sound blocks fit
// their buffer in whole samples of all channels, in the channel count of the
// opening even where the stream changes its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "kvl_fuzz_support.h"
#include "media/kvl_ffdecoder.h"

namespace {

using kvl::ffdec::Decoder;
using kvl::ffdec::ReturnCode;

constexpr int steps = 24;
// Pictures larger than this are opened but not converted (memory, not safety).
constexpr int64_t max_converted_area = 1920 * 1088;
// FFmpeg takes what a header declares before it reads that far: a RIFF INFO
// tag of 188 bytes that claims 800 MB has it zero 800 MB, twice per input,
// and the run dies of memory that is the library's. Its single allocations
// are bounded here (a 4K picture's buffers stay well inside), so the memory
// limit meets faults of the decoder, not that.
constexpr size_t max_library_allocation = size_t(64) << 20;

void expect_code(ReturnCode rc, const char* what)
{
    kvl_fuzz::expect(rc >= 0 && rc < kvl::ffdec::returnCodeCount, what);
}

void pictures(Decoder& d)
{
    const int64_t area = int64_t(d.getWidth()) * d.getHeight();
    kvl_fuzz::expect(d.getWidth() > 0 && d.getHeight() > 0, "a video stream has a size");
    const bool convert = area <= max_converted_area;
    std::vector<unsigned char> bgra(convert ? size_t(area) * 4 : 0);
    std::vector<unsigned char> y(convert ? size_t(area) : 0), u(convert ? size_t(area / 4) + 1 : 0),
        v(convert ? size_t(area / 4) + 1 : 0);
    for (int i = 0; i < steps; ++i) {
        const ReturnCode rc = d.nextFrame();
        expect_code(rc, "picture code");
        if (rc != kvl::ffdec::Ok)
            break;
        AVFrame* picture = nullptr;
        d.getLastDecodedRawFrame(&picture);
        if (picture && convert) {
            d.getRGBA(picture, bgra.data());
            Decoder::getYUV420P_packed(picture, d.getWidth(), d.getHeight(), y.data(), u.data(), v.data());
        }
        Decoder::unrefRawFrame(picture);
    }
}

void sound(Decoder& d)
{
    const int channels = d.getAudioChannelCount();
    kvl_fuzz::expect(channels > 0, "a sound stream has channels");
    for (int i = 0; i < steps; ++i) {
        const ReturnCode rc = d.nextAudioFrame();
        expect_code(rc, "sound code");
        if (rc != kvl::ffdec::Ok)
            break;
        kvl_fuzz::expect(d.getAudioChannelCount() == channels, "the channel count stays for the stream");
        kvl_fuzz::expect(d.getAudioSamplesSize() <= d.getAudioSamplesCapacity(), "a block fits its buffer");
        kvl_fuzz::expect(d.getAudioSamplesSize() % (2 * channels) == 0, "whole samples of all channels");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool bounded = (av_max_alloc(max_library_allocation), true);
    (void)bounded;
    static const std::string path = kvl_fuzz::environment() + "/input.media";
    kvl_fuzz::write_file(path, data, size);
    Decoder d(path.c_str(), 0);
    const ReturnCode rc = d.open();
    expect_code(rc, "opening code");
    if (rc != kvl::ffdec::Ok)
        return 0;
    expect_code(d.prepare_frame_access(), "scan code");
    if (d.isVideoPresent())
        pictures(d);
    if (d.isAudioPresent())
        sound(d);
    expect_code(d.setFrameByTime(d.getDurationMilliseconds() / 2), "seek code");
    if (d.isVideoPresent())
        pictures(d);
    expect_code(d.setFrameByTime(int64_t(0)), "seek code");
    if (d.isAudioPresent())
        sound(d);
    d.close();
    return 0;
}
