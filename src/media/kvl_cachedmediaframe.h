#pragma once
// One frame of a media: which media and which frame number. The media base
// makes one per frame on the first request (getFrame) and owns them; the pixel
// data, the frame-cache binding and their bookkeeping arrive with the frame
// store. Made and deleted on the main thread; the pooled kinds reach a frame
// from their loader threads under the media's mutex.
#include <cstdint>
#include <mutex>

class kvl_cached_media;

class kvl_cachedmediaframe {
public:
    kvl_cachedmediaframe(kvl_cached_media* owner, int32_t number) : media(owner), index(number) {}
    ~kvl_cachedmediaframe() = default;
    kvl_cachedmediaframe(const kvl_cachedmediaframe&) = delete;
    kvl_cachedmediaframe& operator=(const kvl_cachedmediaframe&) = delete;

    uint8_t in_compression = 0;
    kvl_cached_media* media = nullptr; // not owned
    int32_t index = 0;
    std::recursive_mutex mutex;
    uint8_t* data = nullptr; // raw pixels; none until the frame store fills them
    uint32_t size = 0;
    int32_t format = 0; // GL format code; 0 for an empty frame
    uint32_t offset = 0;
};
