/*
 * Opens a media file under an explicit list of permitted demuxers and publishes the context only
 * once the opening has succeeded. The constructor does its steps in order, and a step that fails
 * records its text and failure kind and returns with m_ctx still null. The other members rely on
 * that null test alone. The demuxer list is built once from libavformat's own registry, filtered
 * through refused_demuxer.
 */
#include "media/kvl_avinput.h"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "utils/kvl_paths.h"

namespace {

// Demuxers that read other files or URLs named inside the file, or that read
// no file at all.
constexpr const char* refused_names[] = {
    "hls",    "applehttp",          "dash",     "concat",      "imf",   "sdp", "rtp",  "rtsp",       "image2",
    "vobsub", "webm_dash_manifest", "avisynth", "vapoursynth", "lavfi", "tee", "data", "ffmetadata",
};

// Every demuxer that may open a media file, as libavformat's format whitelist.
const std::string& allowed_demuxers()
{
    // The first caller builds the list and concurrent callers wait in call_once, after which the
    // string is not changed and may be read without a lock.
    static std::once_flag once;
    static std::string list;
    std::call_once(once, [] {
        void* it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
            if ((f->flags & AVFMT_NOFILE) || kvl_avinput::refused_demuxer(f->name))
                continue;
            if (!list.empty())
                list += ',';
            list += f->name;
        }
    });
    return list;
}

} // namespace

bool kvl_avinput::refused_demuxer(const char* name)
{
    if (!name)
        return true;
    // A demuxer can carry several names, and one refused name refuses it whole: "hls,applehttp"
    // stops at "hls", while "mov,mp4" is compared as "mov", then "mp4". Names must match in full,
    // not by prefix.
    std::string_view names(name);
    while (!names.empty()) {
        const size_t comma = names.find(',');
        const std::string_view one = names.substr(0, comma);
        for (const char* refused : refused_names)
            if (one == refused)
                return true;
        if (comma == std::string_view::npos)
            break;
        names.remove_prefix(comma + 1);
    }
    return false;
}

kvl_avinput::kvl_avinput(const wxString& path, bool need_stream_info)
{
    // With the error code the test does not throw: a path that is missing or cannot be examined
    // counts as not regular.
    std::error_code ec;
    // A pipe or device would hold the demuxer forever.
    if (!std::filesystem::is_regular_file(std::filesystem::path(kvl_path_bytes(path)), ec)) {
        m_error = "not a regular file";
        m_failure = failure::not_a_file;
        return;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) {
        av_dict_free(&options);
        m_error = "cannot open file";
        m_failure = failure::cannot_open;
        return;
    }
    // Checked after probing and before the demuxer reads its header.
    ctx->format_whitelist = av_strdup(allowed_demuxers().c_str());
    // The explicit prefix keeps a colon in a file name from being read as the end of a protocol
    // name.
    const std::string file = "file:" + kvl_path_bytes(path);
    int rc = avformat_open_input(&ctx, file.c_str(), nullptr, &options);
    // libavformat leaves the entries it did not use in the dictionary, so it is freed on success
    // and on failure.
    av_dict_free(&options);
    if (rc < 0) { // the context was freed
        m_error = "cannot open file";
        m_failure = failure::cannot_open;
        return;
    }
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0 && !need_stream_info) {
        m_stream_info_missing = true;
    } else if (rc < 0) {
        avformat_close_input(&ctx);
        m_error = "cannot find stream information";
        m_failure = failure::no_stream_info;
        return;
    }
    m_ctx = ctx;
}

kvl_avinput::~kvl_avinput()
{
    if (m_ctx)
        avformat_close_input(&m_ctx);
}

int kvl_avinput::best_stream(AVMediaType type) const
{
    if (!m_ctx)
        return -1;
    // FFmpeg's various negative error codes are folded into the one value -1.
    const int i = av_find_best_stream(m_ctx, type, -1, -1, nullptr, 0);
    return i >= 0 ? i : -1;
}
