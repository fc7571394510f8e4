#pragma once
// Base of the media kinds whose playback is not built yet: the kind exists
// under its own name so that the factory can create it, and its open fails
// with an error text naming the kind. Owned by the media cache; main thread.
#include "media/kvl_cached_media.h"

class kvl_media_notbuilt : public kvl_cached_media {
public:
    kvl_media_notbuilt(mediatype type, const char* kind_name) : m_type(type), m_kind(kind_name) {}

    mediatype getType() override { return m_type; }
    bool openVerifyInit(void* name) override
    {
        const wxString source = name ? *static_cast<const wxString*>(name) : wxString();
        errortext = wxString::FromUTF8(m_kind) + " media cannot be played yet: " + source;
        return false;
    }
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long) override
    {
        if (io)
            *io = 0;
    }

private:
    mediatype m_type;
    const char* m_kind;
};
