#pragma once
// A still picture (media type 3). Opening checks the file and starts the
// picture's own loader thread; until the decode has ended the media is a
// 1 x 1 picture showing the black texture. The first request after that
// uploads the picture into a pool texture kept until the media goes; a decode
// that failed (a damaged file whose signature let it open) is reported once
// with ME034 and the picture shows the chessboard from then on. A picture
// with more pixels than the output shows (its shorter side longer than the
// render size's longer one, and than min_output_side) is scaled at load
// until its shorter side is that long, with ME038: drawn minified every
// frame, it held the output's frame rate down. The media keeps the
// picture's own size. Pictures held larger than /media/images/
// image_maxbytes_for_static_texture are compressed to DXT5 at load instead
// and uploaded once into a kept compressed texture. The system's own
// pictures (skin, effect textures; the internal flag) are never compressed
// nor scaled to the output. At most one picture per processor decodes at a
// time.
//
// Owned by the media cache; made, opened, asked and deleted on the main
// thread with the GL context current. The loader thread writes the size, the
// error text and, last, the pixels (handed over with release/acquire).
#include <wx/thread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "media/kvl_cached_media.h"
#include "utils/kvl_instancecounted.h"

class kvl_cached_pic : public kvl_cached_media, public wxThread, public kvl_instancecounted<kvl_cached_pic> {
public:
    enum t_loadstate : uint8_t { loading, ready, failed };

    static constexpr uint64_t default_max_static_texture_bytes = 67108864;
    static constexpr float still_frame_ms = 1000.0f;
    // The least side a picture is scaled to for the output: an output shown
    // small for a while (a window still being made) must not blur the show's
    // pictures for good.
    static constexpr uint32_t min_output_side = 1920;
    // Toolkit scale 0 to 100, 50 the default: decodes yield to playback.
    static constexpr unsigned loader_priority = 10;

    kvl_cached_pic();
    // Waits for the loader, frees the pixels and gives the kept texture back.
    ~kvl_cached_pic() override;

    mediatype getType() override { return mediatype_picture; }
    bool openVerifyInit(void* name) override;
    // *io: the picture's texture, the black texture while it loads, or the
    // chessboard after the decode failed. Frame, widget and offset are not used.
    void loadFrameIntoTexture(int* io, kvl_wptr<kvl_widget> widget, long offset) override;
    bool can_reload() override { return true; }
    // The held size once the decode has set it, else the media's.
    wxSize held_size() override;

    // Where the decode stands; never waits.
    t_loadstate poll();
    // Waits until the decode has ended, then polls; for start-up work, never
    // inside a frame.
    t_loadstate wait();
    // False for the system's own pictures; else whether the picture's BGRA
    // size (64 bits) passes the threshold, compared unsigned: the size it is
    // held at once the decode has set it, else the media's.
    bool should_compress();
    // The size of the DXT5 image (sides rounded down to multiples of 4, at
    // least 4); 0 x 0 for an uncompressed picture.
    uint32_t compressed_width() const { return comp_w; }
    uint32_t compressed_height() const { return comp_h; }
    // The size the picture is held at for its texture: its own, or scaled to
    // the output; 0 x 0 until the decode has ended.
    uint32_t held_width() const { return held_w; }
    uint32_t held_height() const { return held_h; }

    // Copy of the threshold, read from the configuration while it is 0.
    static inline std::atomic<uint64_t> maxbytes_for_static_texture{0};
    static inline wxSemaphore* max_image_compressing_thread_count_sema = nullptr;
    static void on_first_instance();
    static void on_last_instance();

protected:
    wxThread::ExitCode Entry() override;
    // Creates and runs the loader; a seam for the tests of a loader that
    // cannot start.
    virtual wxThreadError start_loader();

private:
    // The decode; the new pixel array (owned by the caller) or null, with
    // the reason in errortext.
    uint8_t* read_image();
    void finish(uint8_t* result);

    wxString path;
    std::atomic<uint8_t*> pixels{nullptr};
    std::atomic<uint32_t> comp_w{0}, comp_h{0};
    std::atomic<uint32_t> held_w{0}, held_h{0};
    // The render size's longer side at the opening (main thread), for the loader.
    uint32_t output_side = 0;
    uint32_t texture = 0;
    bool texture_kept = false; // a lifetime-2 pool texture this media gives back
    bool loader_created = false;
    bool loader_running = false;

    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
};
