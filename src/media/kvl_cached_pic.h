#pragma once
// A still picture (media type 3): the file's signature is checked when it is
// opened, its pixels are decoded on a loader thread of the picture's own and
// uploaded into a pool texture at the first request after they arrived, so no
// frame ever waits for a picture. Owned by the media cache; main thread, except
// the loader, which touches only its own result.
#include <cstdint>
#include <future>
#include <vector>

#include "media/kvl_cached_media.h"

class kvl_cached_pic : public kvl_cached_media {
public:
    enum t_loadstate : uint8_t { loading, ready, failed };

    kvl_cached_pic() = default;
    // Waits for the loader and gives the texture back.
    ~kvl_cached_pic() override;

    mediatype getType() override { return mediatype_picture; }
    bool openVerifyInit(void* name) override;
    // The picture's texture, or the pool's black texture while it loads or
    // after it failed.
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    bool can_reload() override { return true; }

    // Takes the loader's result once it is there; never waits.
    t_loadstate poll();
    // Waits for the loader, then polls; for start-up work, never in a frame.
    t_loadstate wait();
    // False for the system's own pictures; else whether the RGBA size exceeds
    // `/media/images/` `image_maxbytes_for_static_texture`.
    bool should_compress();

private:
    struct t_decoded {
        bool ok = false;
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> bgra; // bottom row first
    };
    static t_decoded decode(wxString path);

    std::future<t_decoded> loader;
    t_decoded picture;
    t_loadstate state = loading;
    uint32_t texture = 0;
};
