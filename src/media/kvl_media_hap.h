#pragma once
// A HAP movie (media type 10). Its playback is not built yet, so opening one
// fails with a text naming the kind; the probe that recognises HAP files is
// real. Owned by the media cache; main thread, except the probe (any thread).
#include "media/kvl_media_notbuilt.h"

class kvl_media_hap : public kvl_media_notbuilt {
public:
    kvl_media_hap() : kvl_media_notbuilt(mediatype_hap, "HAP movie (kvl_media_hap)") {}

    // True when the file is a movie whose video stream is a HAP variant with a
    // known texture format and whose first frame decodes.
    static bool is_hap_file(const wxString& path);
};
