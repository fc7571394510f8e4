#pragma once
// The base of the media kinds whose frames live in kvl_cachedmediaframe
// objects and are uploaded one at a time when a clip asks (picture folder,
// live capture), and kvl_pbo_memorypool, the one pixel-unpack buffer all of
// them share.
//
// Owned by the media cache, like every media. loadFrameIntoTexture,
// setDimensions, the end-of-frame hook and the destructor run on the main
// (GL) thread with the context current; kvl_pbo_memorypool is used there only
// and is not locked. getFrame is also reached from the cache loader and the
// compressor (under mediamutex); setCachecomplete runs on the compressor
// thread and leaves the clip resets to the main thread's end of frame.
#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>

#include "media/kvl_cached_media.h"

class kvl_pbo_memorypool {
public:
    // One upload's fence and byte range in the buffer.
    struct t_kvl_range_sync {
        GLsync fence = nullptr;
        uint64_t first = 0;
        uint64_t last = 0;
    };

    kvl_pbo_memorypool() = delete;

    // Grows the buffer to at least n bytes (it never shrinks); a new buffer
    // drops every fence of the old one.
    static void reserve(uint64_t n);
    // Records a fence after an upload of len bytes from current_offset.
    static void add_fence(uint64_t len);
    // Deletes the fences that have signalled, so the set stays bounded.
    static void drop_signalled_fences();
    static void delete_all_fences();
    // The last pooled media gone: fences and buffer deleted.
    static void release_all();

    static inline GLuint pbo = 0;
    static inline uint64_t pbo_memory_size = 0;
    static inline uint64_t current_offset = 0;
    static inline int32_t refcount = 0;
    static inline std::set<t_kvl_range_sync*> sync_set; // owned
};

class kvl_pooledmedia : public kvl_cached_media {
public:
    // What the media last gave one asking widget.
    struct w_accesspattern {
        // The pool texture last handed out to the widget.
        GLuint lasttexture = 0;
        // The widget's own picture, shown when a later fetch fails; 0 until
        // the first successful upload. The texture of that upload itself,
        // held (lifetime release) until the next successful one, after which
        // it goes back at the end of that frame.
        GLuint owncopy = 0;
    };

    kvl_pooledmedia();
    ~kvl_pooledmedia() override;

    // A frame-lifetime pool texture for the frame's format, 0 for a format
    // it does not know (also "not loaded yet").
    GLuint getTexture(kvl_cachedmediaframe* frame, kvl_wptr<kvl_widget> widget);
    kvl_cachedmediaframe* getFrame(unsigned frame) override;
    bool setDimensions(unsigned w, unsigned h, unsigned frames, float frame_ms, uint8_t alpha) override;
    using kvl_cached_media::setDimensions;
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    void setCachecomplete(uint8_t on) override;
    // Runs the clip resets a completed cache asked for.
    void on_frame_end_globalmediacache() override;

    // The byte length of a frame of this format in the shared buffer, 0 for
    // an unknown format.
    uint32_t upload_length(int32_t format);
    std::map<kvl_widget*, w_accesspattern> accesspatterns;

protected:
    // A cached frame whose bytes failed in use (its block damaged): whether
    // the kind made the frame anew some other way. Main thread, no lock held.
    virtual bool remake_damaged_frame(unsigned) { return false; }

private:
    // Whether the frame was fetched and uploaded into tex; bytes_failed is set
    // when the frame's bytes could not be copied out.
    bool upload(kvl_cachedmediaframe* frame, GLuint tex, bool* bytes_failed = nullptr);
    // The widget keeps tex, just filled, as its own picture.
    void keep_picture(w_accesspattern& record, GLuint tex);

    std::atomic<bool> reset_pending{false};
};
