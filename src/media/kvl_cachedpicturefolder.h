#pragma once
// A picture folder (image sequence, media type 1); sequences are not played
// yet: no file is taken for the start of a sequence, and opening one fails
// with a text naming the kind. Owned by the media cache; main thread.
#include "media/kvl_media_notbuilt.h"

class kvl_cachedpicturefolder : public kvl_media_notbuilt {
public:
    kvl_cachedpicturefolder()
        : kvl_media_notbuilt(mediatype_picturefolder, "Picture folder (kvl_cachedpicturefolder)")
    {
    }

    static bool isPictureFolder(const wxString&) { return false; }
};
