#pragma once
// A text media (type 7); not drawn yet, so opening one fails with a text naming
// the kind. Owned by the media cache; main thread.
#include "media/kvl_media_notbuilt.h"

class kvl_cachedtext : public kvl_media_notbuilt {
public:
    kvl_cachedtext() : kvl_media_notbuilt(mediatype_text, "Text (kvl_cachedtext)") {}

    // The key a new text is registered under; without the text editor the
    // operator cannot enter one, which counts as cancelling.
    wxString getMediaText(const wxString&) { return "(kvl_no_text)"; }
};
