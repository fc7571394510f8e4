#pragma once
// An FFmpeg movie (media type 6). Its decoding is not built yet, so opening
// one fails with a text naming the kind; the probe that decides whether a file
// is played by FFmpeg is real. Owned by the media cache; main thread, except
// the probe (any thread).
#include "media/kvl_media_notbuilt.h"

class kvl_ffmpegmedia : public kvl_media_notbuilt {
public:
    kvl_ffmpegmedia() : kvl_media_notbuilt(mediatype_ffmpeg, "FFmpeg movie (kvl_ffmpegmedia)") {}

    // False when FFmpeg cannot open the file; otherwise by the file's codec
    // choice, `/media/ffmpeg/` `prefer_external`, audio-only files, and, for an
    // operator's open on the main thread, the codec choice dialog.
    static bool is_ffmpeg_media(const wxString& path);
};
