#pragma once
// A movie file opened by libavformat, the one way the media kinds open one:
// only the file protocol is allowed, and demuxers that follow references in a
// file to other files or URLs (playlists, concatenation lists, manifests,
// numbered image patterns) and device or network inputs are refused, so a media
// file cannot make FFmpeg read other paths or URLs. Owned by its user (a probe
// or a file decoder); any thread, one object per thread.
extern "C" {
#include <libavformat/avformat.h>
}

#include <wx/string.h>

class kvl_avinput {
public:
    // Opens the file and reads its stream information; ok() tells the outcome
    // and error() why it failed. With `need_stream_info` false a file whose
    // stream information cannot be read stays open, with stream_info_missing().
    explicit kvl_avinput(const wxString& path, bool need_stream_info = true);
    ~kvl_avinput();
    kvl_avinput(const kvl_avinput&) = delete;
    kvl_avinput& operator=(const kvl_avinput&) = delete;

    // Where an opening failed.
    enum class failure { none, not_a_file, cannot_open, no_stream_info };

    bool ok() const { return m_ctx != nullptr; }
    failure failed_at() const { return m_failure; }
    bool stream_info_missing() const { return m_stream_info_missing; }
    const wxString& error() const { return m_error; }
    AVFormatContext* context() const { return m_ctx; }
    // Index of the best stream of that type, or -1.
    int best_stream(AVMediaType type) const;

    // True when the demuxer of that name (one of a format's comma-separated
    // names) is never used to open a media file.
    static bool refused_demuxer(const char* name);

private:
    AVFormatContext* m_ctx = nullptr;
    wxString m_error;
    failure m_failure = failure::none;
    bool m_stream_info_missing = false;
};
