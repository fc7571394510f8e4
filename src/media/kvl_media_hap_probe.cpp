// The HAP stream check, the probe and the fourcc tables of kvl_media_hap.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
}

#include "media/kvl_avinput.h"
#include "media/kvl_hapframe.h"
#include "media/kvl_hapthreadpool.h"
#include "media/kvl_media_hap.h"
#include "utils/kvl_config.h"
#include "utils/kvl_fbo.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {

// Ties a stream's tag to both names of its first texture, so that the probe can hold what a frame
// reports against what the tag promises.
struct t_hap_codec {
    const char* fourcc;
    uint32_t hap_format; // texture 0 as the frame functions report it
    uint32_t gl_format;  // texture 0 as GL takes it
};
// The GL format alone does not identify a codec: Hap5, HapY and HapM share one, and only the HAP
// format sets Hap5 apart from the other two.
constexpr t_hap_codec hap_codecs[] = {
    {"Hap1", kvl_hap_texture_rgb_dxt1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT},
    {"Hap5", kvl_hap_texture_rgba_dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {"HapY", kvl_hap_texture_ycocg_dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {"HapM", kvl_hap_texture_ycocg_dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
    {"Hap7", kvl_hap_texture_rgba_bptc, GL_COMPRESSED_RGBA_BPTC_UNORM},
};
// Must be spelled as in the table, or is_supported_codec() would no longer tie that row to the
// BPTC check.
const char* const bptc_fourcc = "Hap7";

// The match is exact, case included. The result points into the constant table, so it stays valid
// and is not to be freed; an unknown tag gives null.
const t_hap_codec* find_codec(const std::string& fourcc)
{
    for (const t_hap_codec& c : hap_codecs)
        if (fourcc == c.fourcc)
            return &c;
    return nullptr;
}

// What the GL thread found at engine start.
enum class t_support { unknown, present, missing };
// Atomic, because it may be read on a thread other than the GL one that sets it.
std::atomic<t_support> bptc_support{t_support::unknown};

// A frame larger than this on a side is not taken from a file.
constexpr int max_frame_side = 16384;

const char* const msg_no_stream_info = "ME014: Warning: cannot get HAP stream info in basic_hap_check()";
const char* const msg_unknown_codec = "ME018: HAP unknown codec:";
const char* const msg_count_failed = "Hap probe failed, HapGetFrameTextureCount error in ";
const char* const msg_format_failed = "Hap probe failed, unsupported texture format in ";
const char* const msg_decode_failed = "Hap probe failed, HapDecode error in ";

} // namespace

uint32_t kvl_media_hap::get_codec_textureformat_opengl(const std::string& fourcc)
{
    const t_hap_codec* c = find_codec(fourcc);
    return c ? c->gl_format : 0;
}

uint32_t kvl_media_hap::get_codec_textureformat_hap(const std::string& fourcc)
{
    const t_hap_codec* c = find_codec(fourcc);
    return c ? c->hap_format : 0;
}

// Needs a current GL context with GLEW initialised. The first answer is kept, and later calls
// return at once.
void kvl_media_hap::note_gl_support()
{
    if (bptc_support.load() != t_support::unknown)
        return;
    bptc_support =
        glewIsSupported("GL_ARB_texture_compression_bptc") ? t_support::present : t_support::missing;
}

bool kvl_media_hap::is_supported_codec(const std::string& fourcc)
{
    if (!find_codec(fourcc))
        return false;
    // Only a known lack of BPTC rejects Hap7: until note_gl_support() has run, the tag is
    // accepted.
    return fourcc != bptc_fourcc || bptc_support.load() != t_support::missing;
}

// Both indices must come in as -1, since any other value is kept and no stream of that kind is
// looked for. When a file opens but is turned down, input stays open and belongs to the caller.
bool basic_hap_check(const wxString& path, std::unique_ptr<kvl_avinput>& input, int& video_stream_index,
                     int& audio_stream_index, std::string& fourcc)
{
    input = std::make_unique<kvl_avinput>(path, false);
    if (!input->ok()) {
        input.reset();
        return false;
    }
    if (input->stream_info_missing())
        KVL_INFO("%s", msg_no_stream_info);
    const AVFormatContext* ctx = input->context();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVMediaType type = ctx->streams[i]->codecpar->codec_type;
        // The first stream of each kind wins: audio, video, audio gives video 1 and audio 0.
        if (type == AVMEDIA_TYPE_VIDEO && video_stream_index == -1)
            video_stream_index = int(i);
        else if (type == AVMEDIA_TYPE_AUDIO && audio_stream_index == -1)
            audio_stream_index = int(i);
    }
    if (video_stream_index < 0)
        return false;
    // Unprintable tag bytes are written as bracketed numbers, so the text can run past four
    // characters.
    std::array<char, 64> tag{};
    av_fourcc_make_string(tag.data(), ctx->streams[video_stream_index]->codecpar->codec_tag);
    fourcc = tag.data();
    if (kvl_media_hap::is_supported_codec(fourcc))
        return true;
    KVL_INFO("%s", msg_unknown_codec);
    KVL_INFO(wxString::FromUTF8(fourcc.c_str()));
    return false;
}

// Reads the upload setting anew on each call, even when the file then proves not to be HAP.
bool kvl_media_hap::is_hap_file(const wxFileName& file)
{
    {
        kvl_singleton_ref<kvl_config> conf;
        use_separate_upload_context = conf->getBool("/media/hap/", "use_separate_upload_context", true);
    }
    const wxString path = file.GetFullPath();
    std::unique_ptr<kvl_avinput> input;
    int video = -1, audio = -1;
    std::string fourcc;
    if (!basic_hap_check(path, input, video, audio, fourcc))
        return false;
    AVFormatContext* ctx = input->context();
    const AVCodecParameters* par = ctx->streams[video]->codecpar;
    const int w = par->width, h = par->height;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return false;
    const auto fail = [&](const char* text) {
        KVL_INFO(wxString::FromUTF8(text) + path);
        return false;
    };
    bool result = false;
    // From here on no branch returns directly: each sets result, and exceptions are caught, so
    // that the packet is freed below.
    try {
        while (av_read_frame(ctx, packet) >= 0 && packet->stream_index != video)
            av_packet_unref(packet);
        // After the loop the packet is either the video one or empty.
        const uint8_t* data = packet->data;
        const size_t size = data ? size_t(packet->size) : 0;
        unsigned count = 0, format = 0;
        // The cheap header checks come first; a file tagged Hap1 whose frame reports DXT5 stops at
        // the format comparison.
        if (HapGetFrameTextureCount(data, size, &count) != kvl_hap_ok) {
            result = fail(msg_count_failed);
        } else if (HapGetFrameTextureFormat(data, size, 0, &format) != kvl_hap_ok ||
                   format != get_codec_textureformat_hap(fourcc)) {
            result = fail(msg_format_failed);
        } else if (w <= 0 || h <= 0 || w > max_frame_side || h > max_frame_side) {
            // The sides are bounded before the buffer is allocated: at 16384 by 16384, DXT5 takes
            // 4096 * 4096 blocks of 16 bytes, 256 MiB.
            result = fail(msg_decode_failed);
        } else {
            std::vector<uint8_t> texture(
                mesa_compressed_texture_size(w, h, 1, GLenum(get_codec_textureformat_opengl(fourcc))), 0);
            size_t used = 0;
            unsigned got = 0;
            // A trial decode of texture 0 only; the pixels are thrown away and just the return
            // code counts.
            if (HapDecode(data, size, 0, HapMTDecode, nullptr, texture.data(), texture.size(), &used, &got) !=
                kvl_hap_ok)
                result = fail(msg_decode_failed);
            else
                result = true;
        }
    } catch (const std::exception&) {
        result = false;
    }
    // Also drops the packet's reference to its data, so data must not be used after this.
    av_packet_free(&packet);
    return result;
}
