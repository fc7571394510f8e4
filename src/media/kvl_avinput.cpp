#include "media/kvl_avinput.h"

#include <filesystem>
#include <system_error>

kvl_avinput::kvl_avinput(const wxString& path)
{
    std::error_code ec;
    // A pipe or device would hold the demuxer forever.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path.utf8_string()), ec)) {
        m_error = "not a regular file";
        return;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* ctx = nullptr;
    const std::string file = "file:" + path.utf8_string();
    int rc = avformat_open_input(&ctx, file.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        m_error = "cannot open file";
        return;
    }
    rc = avformat_find_stream_info(ctx, nullptr);
    if (rc < 0) {
        avformat_close_input(&ctx);
        m_error = "cannot find stream information";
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
    const int i = av_find_best_stream(m_ctx, type, -1, -1, nullptr, 0);
    return i >= 0 ? i : -1;
}
