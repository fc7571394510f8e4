#pragma once
// The unpacker of one playing movie: a joinable thread that decodes ahead for
// its decoder thread, keeping up to 4 decoded pictures (or, for sound files,
// numbered placeholders) and about half a second of audio in chunks of at most
// 1536 bytes. The decoder thread takes from the fronts of the queues, wakes the
// unpacker after each take and asks it to flush both queues after a seek.
//
// Owned by its decoder thread object, which sets file_decoder, starts the
// thread, posts `wakeup` once the file decoder is handed over, and stops and
// joins the thread (Delete) before the file decoder goes.
//
// Threads: Entry runs on the unpacker thread. The decoder thread uses the
// queues under their mutexes, `last_result`, `frame_counter` (during a seek,
// under decode_mutex), the two signals and the take/free operations. The
// unpacker takes videoQ_mutex and audioQ_mutex only inside decode_mutex and
// never both at once.
extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "media/kvl_binarysignal.h"
#include "media/kvl_mediathread.h"

namespace kvl::ffdec {
class Decoder;
}

// One queued picture, audio chunk or placeholder. Copied by value; exactly one
// copy is freed (t_unpacker::free_frame).
struct t_unpacked_frame {
    // Byte size of frame_data; 0 for a decoded picture.
    uint64_t size = 0;
    // The decoded picture, owned by the record; none for audio and placeholders.
    AVFrame* avframe = nullptr;
    // Seconds, informational.
    double time = 0.0;
    // Pictures: the frame index of their time; placeholders: a running count;
    // audio: 0.
    int64_t index = 0;
    // Audio samples (16-bit interleaved at the output rate) or the placeholder.
    unsigned char* frame_data = nullptr;

    // Sets the size and obtains frame_data: below 4096 bytes from malloc, else
    // from the heap manager. False (with a debug line and the process-wide
    // failure count) when the size is 0 or no buffer could be had.
    bool init(uint64_t bytes);
    unsigned char* get_frame_data() const { return frame_data; }

    // Process-wide count of failed init calls.
    static uint64_t init_failures();
};

class t_unpacker : public kvl_mediathread {
public:
    using t_frameQ = std::deque<t_unpacked_frame>;

    // Most records the video queue is filled to.
    static constexpr size_t videoQ_fill = 4;
    // Largest audio chunk in bytes.
    static constexpr int audio_chunk_bytes = 1536;

    t_unpacker();
    // Stops and joins the thread when the owner did not, then frees both queues.
    ~t_unpacker() override;
    t_unpacker(const t_unpacker&) = delete;
    t_unpacker& operator=(const t_unpacker&) = delete;

    // Set before the start; not owned.
    kvl::ffdec::Decoder* file_decoder = nullptr;

    t_frameQ audioQ; // under audioQ_mutex
    t_frameQ videoQ; // under videoQ_mutex
    std::recursive_mutex videoQ_mutex;
    std::recursive_mutex audioQ_mutex;
    // Held for a whole unpack pass, and by the decoder thread during a seek.
    std::recursive_mutex decode_mutex;

    // Last result code of the file decoder; 5 once the end was reached.
    std::atomic<int> last_result{0};
    // Next index of the placeholders of a file without video.
    std::atomic<int64_t> frame_counter{0};
    // Pictures before this index are decoded and dropped, not queued: those
    // between the key frame a seek lands on and the picture it asked for.
    std::atomic<int64_t> first_wanted_index{0};
    // Start signal, then wake-ups from the decoder thread.
    kvl_binarysignal wakeup;
    // Posted after every picture decode attempt (and every placeholder).
    kvl_binarysignal frame_ready;
    // Both queues are emptied at the start of the next pass.
    std::atomic<bool> flush_requested{false};

    // Requests the flush and wakes the thread.
    void signal_flush_queues();
    // Removes the front picture record without freeing it: the caller copied
    // it and frees its copy.
    void release_front_of_videoQ();
    // Frees and removes the front audio chunk.
    void pop_front_of_audioQ();
    // Frees the record's data (by its size rule) and its picture.
    static void free_frame(t_unpacked_frame& frame);
    // Frees and removes every record; the caller holds the queue's mutex.
    static void flushQ(t_frameQ& queue);
    void flush_videoQ();
    void flush_audioQ();
    void flush_queues();
    // Frees and removes the front record, no lock.
    static void pop_front_of_Q(t_frameQ& queue);
    void pop_front_of_videoQ();
    // With video moves the file decoder's last picture into the record;
    // without, gives it the 4-byte zero placeholder.
    void copy_framedata(t_unpacked_frame& frame);

    // Audio the queue is filled to: (rate / 1000) x channels x 1000 bytes.
    static uint64_t audio_fill_target(int rate, int channels);
    // Queued audio bytes and pictures, each under its mutex.
    uint64_t queued_audio_bytes();
    size_t queued_pictures();
    // True once an exception ended the decoding for good.
    bool failed() const { return m_failed.load(); }

protected:
    void Entry() override;
    // The unpacker idles on `wakeup`: a stop posts it.
    void wake_for_stop() override { wakeup.Post(); }

private:
    // One pass: flush, audio fill, video fill. False when the pass met the end
    // of a sound file.
    void unpack_pass();
    void fill_audio();
    void fill_video();
    // Waits for `wakeup` in slices of 100 ms; false when the thread is to stop.
    bool wait_for_wakeup(bool end_on_flush);

    std::atomic<bool> m_failed{false};
};
