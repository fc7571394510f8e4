#pragma once
// A media kind for tests of code that plays media: every frame is one solid
// colour, of any size, frame count and duration, drawn into a frame-lifetime
// pool texture on request. It opens any name. Header-only, so that the support
// library stays below the media core; only programs that link the media core
// include it. Main thread, with a GL context current.
#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "media/kvl_cached_media.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_texturepool.h"

namespace kvl_test {

class solid_media : public kvl_cached_media {
public:
    struct colour {
        uint8_t r = 0, g = 0, b = 0, a = 255;
    };

    solid_media(uint32_t w, uint32_t h, uint32_t frames, float frame_ms, mediatype type = mediatype_ffmpeg)
        : m_w(w), m_h(h), m_frames(frames), m_ms(frame_ms), m_type(type)
    {
    }

    mediatype getType() override { return m_type; }
    bool openVerifyInit(void* name) override
    {
        setFileName(wxFileName(name ? *static_cast<const wxString*>(name) : wxString("solid")));
        return setDimensions(m_w, m_h, m_frames, m_ms, 0);
    }
    // Frame i is the colour colour_of(i), filled into a texture of the frame.
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget>, long) override
    {
        const colour c = colour_of(io ? unsigned(*io) : 0);
        const GLuint t = kvl_texturepool::give(width, height, kvl_texturepool::texlifetime_frame,
                                               kvl_texturepool::compression_raw, GL_RGBA8);
        std::vector<uint8_t> px(size_t(width) * height * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = c.r;
            px[i + 1] = c.g;
            px[i + 2] = c.b;
            px[i + 3] = c.a;
        }
        kvl_test::upload_rgba(t, int(width), int(height), px);
        if (io)
            *io = int(t);
    }
    void onRefcount(long n) override { refcounts.push_back(n); }

    static colour colour_of(unsigned frame)
    {
        return {uint8_t(frame * 37u), uint8_t(255u - frame * 11u), uint8_t(frame * 5u), 255};
    }

    std::vector<long> refcounts; // every onRefcount, in order

private:
    uint32_t m_w, m_h, m_frames;
    float m_ms;
    mediatype m_type;
};

} // namespace kvl_test
