#pragma once
// A rich-text media (type 8); not drawn yet, so opening one fails with a text
// naming the kind. Owned by the media cache; main thread.
#include "media/kvl_media_notbuilt.h"

class kvl_cachedrichtext : public kvl_media_notbuilt {
public:
    kvl_cachedrichtext() : kvl_media_notbuilt(mediatype_richtext, "Rich text (kvl_cachedrichtext)") {}

    // The key a new rich text is registered under; without the rich-text editor
    // the operator cannot write one, which counts as cancelling.
    wxString getMediaText(const wxString&) { return "(kvl_no_richtext)"; }
};
