#pragma once
// Stream textures: frames that another thread produces (a decoder, a capture
// device, a page renderer) carried into GL textures on the main (GL) thread
// through two pixel-unpack buffers, without either thread waiting for the
// other. kvl_ringstreamtexture adds a ring of per-frame textures keyed by
// frame number, for effects that look back and clips that show a given frame.
//
// Owned by their user (decoder, capture device, clip). Construction, init,
// the texture getters and the destructors make GL calls: GL thread only. The
// producer thread calls only get_upload_memory, upload_data and
// signal_upload_finished; upload_memory, published with full barriers, is the
// hand-off between the two. Ring lock order: mutex, then uploadmutex.
#include <GL/glew.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

class kvl_streamtexture {
public:
    // Bits of init's flags.
    static constexpr int init_bgra = 1;      // 4 bytes per pixel, else 3
    static constexpr int init_yuv420 = 2;    // packed YUV 4:2:0
    static constexpr int init_notexture = 4; // no buffers and no texture

    kvl_streamtexture();
    virtual ~kvl_streamtexture();
    kvl_streamtexture(const kvl_streamtexture&) = delete;
    kvl_streamtexture& operator=(const kvl_streamtexture&) = delete;

    // (Re)configures size and format; GL thread.
    virtual void init(unsigned w, unsigned h, int flags);
    // Producer: copies (or expands) one frame into the free buffer and
    // finishes it. False for a null source, a frame longer than the buffer or
    // no free buffer (the last two counted in discarded).
    virtual bool upload_data(uint8_t* src, unsigned long len, long frame, uint8_t compressed);
    // Producer: the frame written at get_upload_memory is finished.
    virtual void signal_upload_finished(unsigned frame);
    // Producer: where to write buffersize bytes, or null when no buffer is free.
    virtual uint8_t* get_upload_memory();
    // GL thread: flips and uploads when a finished frame waits, then the
    // texture to draw (0 at zero size, opaque black before the first frame).
    virtual operator unsigned int();
    virtual unsigned getStreamTexture();
    virtual void before_buffer_flip();
    virtual bool upload_ready();

    // The newest frame the GL side took up from the producer, in which output
    // frame (the frame clock's counter: kvl_frameshown::shown_at tells
    // when it was shown) and how many it took up so far. Any thread.
    struct t_taken_up {
        int64_t frame = -1;
        int64_t output_frame = -1;
        uint64_t count = 0;
    };
    t_taken_up last_taken_up() const;

    bool will_do_buffer_flip();
    void do_buffer_flip();
    void init_pbo_members();
    void unload_pbo_members();
    bool ok() const { return uploaded > 0; }

    // Rows of a packed YUV 4:2:0 frame of height h (1080 gives 408).
    static unsigned calculate_optimal_height_for_yuv420(unsigned h);

    // A pool texture of the stream's size and format, cleared to black.
    unsigned create_texture();
    // Clears tex to black and returns it to the pool; nothing for 0.
    void release_texture(unsigned tex);
    void reset() {}
    // Called after every effect pass; a stream texture holds nothing across a pass.
    static void unlock_all_textures() {}

    GLuint frontpbo = 0;
    GLuint backpbo = 0;
    std::atomic<uint8_t*> upload_memory{nullptr};
    uint8_t flip = 0;
    uint8_t usefence = 0;
    GLsync fence = nullptr;
    uint8_t yuv420 = 0;
    uint8_t notexture = 0;
    int32_t bytesperpixel = 4;
    uint32_t width = 0, height = 0;
    int32_t buffersize = 0;
    std::atomic<int32_t> uploaded{0};
    std::atomic<int32_t> discarded{0};
    GLuint streamtexture = 0;
    GLuint pbos[2] = {0, 0};

    // Called on the producer half-way through the copy of a raw frame, with
    // the first half written and the frame not yet finished; installed by
    // tests that hold the producer inside its copy. Empty: the copy runs
    // straight through.
    static inline std::function<void()> inside_copy_hook;

protected:
    // The producer's copy into the mapped buffer, shared by both kinds.
    bool copy_into_buffer(uint8_t* src, unsigned long len, uint8_t compressed);

private:
    std::atomic<bool> oversize_logged{false};
    // The frame the producer finished last; -1 before the first.
    std::atomic<int64_t> finished_frame{-1};
    mutable std::mutex taken_up_mutex;
    t_taken_up taken_up;
};

class kvl_ringstreamtexture : public kvl_streamtexture {
public:
    kvl_ringstreamtexture();
    ~kvl_ringstreamtexture() override;

    // Also empties the ring: its frame textures have the old size.
    void init(unsigned w, unsigned h, int flags) override;

    bool upload_data(uint8_t* src, unsigned long len, long frame, uint8_t compressed) override;
    void signal_upload_finished(unsigned frame) override;
    unsigned getStreamTexture() override;
    void before_buffer_flip() override;

    // GL thread: the texture to show for frame; offset is the asking effect
    // input's frame offset (negative to look back).
    unsigned get_texhandle(int frame, int offset);
    // depth = max(depth, n).
    void resize_texturepipe(long n);
    // Trims texturemap to depth entries, dropping the frame farther from
    // lastframe (the larger one on a tie).
    void check_texture_map_size();

    std::map<unsigned, unsigned> texturemap;
    unsigned lasttexture = 0;
    std::recursive_mutex mutex;
    int64_t lastframe = 0;
    std::recursive_mutex uploadmutex;
    uint32_t depth = 1;
};
