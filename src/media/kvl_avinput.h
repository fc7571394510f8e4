#pragma once
// A movie file opened by libavformat for probing: only the file protocol is
// allowed, so a media file cannot make the demuxer read other paths or URLs.
// Any thread; one object per thread.
extern "C" {
#include <libavformat/avformat.h>
}

#include <wx/string.h>

class kvl_avinput {
public:
    // Opens the file and reads its stream information; ok() tells the outcome
    // and error() why it failed.
    explicit kvl_avinput(const wxString& path);
    ~kvl_avinput();
    kvl_avinput(const kvl_avinput&) = delete;
    kvl_avinput& operator=(const kvl_avinput&) = delete;

    bool ok() const { return m_ctx != nullptr; }
    const wxString& error() const { return m_error; }
    AVFormatContext* context() const { return m_ctx; }
    // Index of the best stream of that type, or -1.
    int best_stream(AVMediaType type) const;

private:
    AVFormatContext* m_ctx = nullptr;
    wxString m_error;
};
