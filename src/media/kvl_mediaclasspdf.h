#pragma once
// A PDF document (media type 11); its pages are not rendered yet, so opening
// one fails with a text naming the kind. Owned by the media cache; main thread.
#include "media/kvl_media_notbuilt.h"

class kvl_mediaclasspdf : public kvl_media_notbuilt {
public:
    kvl_mediaclasspdf() : kvl_media_notbuilt(mediatype_pdf, "PDF (kvl_mediaclasspdf)") {}
    bool can_reload() override { return true; }
};
