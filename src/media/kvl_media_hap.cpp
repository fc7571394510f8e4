#include "media/kvl_media_hap.h"

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/kvl_avinput.h"
#include "utils/kvl_log.h"

namespace {

// The HAP variants' codec tags: DXT1, DXT5, YCoCg-DXT5, HAP Alpha (RGTC1),
// HAP Q Alpha and BPTC.
bool known_hap_tag(uint32_t tag)
{
    static const uint32_t tags[] = {MKTAG('H', 'a', 'p', '1'), MKTAG('H', 'a', 'p', '5'),
                                    MKTAG('H', 'a', 'p', 'Y'), MKTAG('H', 'a', 'p', 'A'),
                                    MKTAG('H', 'a', 'p', 'M'), MKTAG('H', 'a', 'p', '7')};
    for (uint32_t t : tags)
        if (t == tag)
            return true;
    return false;
}

bool fail(const wxString& path, const char* why)
{
    KVL_DEBUG("kvl_media_hap", "Hap probe failed, %s: %s", why, path.utf8_string().c_str());
    return false;
}

// Sends packets of the stream to the decoder until one frame comes out.
bool first_frame_decodes(AVFormatContext* ctx, int stream, AVCodecContext* dec)
{
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool decoded = false;
    // A few packets at most: a HAP frame is one packet.
    constexpr int max_packets = 16;
    for (int n = 0; n < max_packets && !decoded && packet && frame; ++n) {
        if (av_read_frame(ctx, packet) < 0)
            break;
        if (packet->stream_index == stream && avcodec_send_packet(dec, packet) >= 0)
            decoded = avcodec_receive_frame(dec, frame) >= 0;
        av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return decoded;
}

} // namespace

bool kvl_media_hap::is_hap_file(const wxString& path)
{
    kvl_avinput input(path);
    if (!input.ok())
        return fail(path, input.error().utf8_string().c_str());
    const int v = input.best_stream(AVMEDIA_TYPE_VIDEO);
    if (v < 0)
        return fail(path, "no video stream");
    const AVCodecParameters* par = input.context()->streams[v]->codecpar;
    if (par->codec_id != AV_CODEC_ID_HAP)
        return fail(path, "not a HAP stream");
    if (!known_hap_tag(par->codec_tag))
        return fail(path, "unknown HAP texture format");
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HAP);
    if (!codec)
        return fail(path, "no HAP decoder");
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    bool ok = dec && avcodec_parameters_to_context(dec, par) >= 0 &&
              avcodec_open2(dec, codec, nullptr) >= 0 && first_frame_decodes(input.context(), v, dec);
    avcodec_free_context(&dec);
    return ok ? true : fail(path, "first frame does not decode");
}
