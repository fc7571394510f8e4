/*
 * Decodes ahead of playback on a thread of its own, keeping one queue of timed sound chunks and
 * one of raw decoded pictures for another thread to take from. A pass holds decode_mutex
 * throughout, carries out a requested flush, tops up the sound and then decodes pictures until
 * their queue is full or the decoder gives no more. last_result carries the outcome back to the
 * loop, which goes on or idles until woken. Queued frames are plain copies holding raw pointers,
 * so whoever takes one off must free it or take it over. Queue mutexes are taken inside
 * decode_mutex and held only briefly.
 */
#include "media/kvl_mediaclassffmpeg_unpacker.h"

#include <wx/filename.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "media/kvl_ffdecoder.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"

namespace {

// Buffers from this size on come from the heap manager, which recycles them.
constexpr uint64_t heap_threshold = 4096;
constexpr uint64_t placeholder_bytes = 4;
constexpr auto wait_slice = std::chrono::milliseconds(100);
constexpr auto failed_sleep = std::chrono::milliseconds(10);

// Shared by all unpackers of the process, hence atomic.
std::atomic<uint64_t> init_failure_count{0};

} // namespace

// Call it on a frame that holds no buffer, as the old pointer is overwritten unfreed. A request
// for 0 bytes counts as a failure too, and after a failure size is 0. The memory is not cleared.
bool t_unpacked_frame::init(uint64_t bytes)
{
    size = bytes;
    frame_data = nullptr;
    if (bytes > 0) {
        if (bytes < heap_threshold) {
            frame_data = static_cast<unsigned char*>(std::malloc(bytes));
        } else {
            kvl_singleton_ref<kvl_heapmanager> heap;
            frame_data = static_cast<unsigned char*>(heap->cachemalloc(bytes));
        }
    }
    if (frame_data)
        return true;
    const uint64_t n = init_failure_count.fetch_add(1);
    KVL_DEBUG("t_unpacker", "t_unpacked_frame::init fail %llu", static_cast<unsigned long long>(n));
    size = 0;
    return false;
}

uint64_t t_unpacked_frame::init_failures()
{
    return init_failure_count.load();
}

t_unpacker::t_unpacker() = default;

// Entry fills the queues, so Delete comes before they are emptied. Dropping the queues alone would
// leak the buffers and pictures, which only free_frame gives back.
t_unpacker::~t_unpacker()
{
    Delete();
    flush_videoQ();
    flush_audioQ();
}

void t_unpacker::free_frame(t_unpacked_frame& frame)
{
    if (frame.frame_data) {
        // size picks the allocator here just as it did in init, so it must stay unchanged while
        // the frame holds its buffer: 4095 bytes go back to free, 4096 to the heap manager.
        if (frame.size < heap_threshold) {
            std::free(frame.frame_data);
        } else {
            kvl_singleton_ref<kvl_heapmanager> heap;
            heap->cachefree(frame.frame_data);
        }
        frame.frame_data = nullptr;
    }
    kvl::ffdec::Decoder::unrefRawFrame(frame.avframe);
    frame.avframe = nullptr;
    frame.size = 0;
}

// Takes no lock; the caller holds the mutex of the queue it passes.
void t_unpacker::flushQ(t_frameQ& queue)
{
    for (t_unpacked_frame& f : queue)
        free_frame(f);
    queue.clear();
}

void t_unpacker::flush_videoQ()
{
    std::lock_guard<std::recursive_mutex> lock(videoQ_mutex);
    flushQ(videoQ);
}

void t_unpacker::flush_audioQ()
{
    std::lock_guard<std::recursive_mutex> lock(audioQ_mutex);
    flushQ(audioQ);
}

void t_unpacker::flush_queues()
{
    flush_videoQ();
    flush_audioQ();
}

void t_unpacker::pop_front_of_Q(t_frameQ& queue)
{
    if (queue.empty())
        return;
    free_frame(queue.front());
    queue.pop_front();
}

void t_unpacker::pop_front_of_videoQ()
{
    std::lock_guard<std::recursive_mutex> lock(videoQ_mutex);
    pop_front_of_Q(videoQ);
}

void t_unpacker::pop_front_of_audioQ()
{
    std::lock_guard<std::recursive_mutex> lock(audioQ_mutex);
    pop_front_of_Q(audioQ);
}

// Removes the entry without freeing it: the caller has copied the frame out beforehand and now
// owns its buffer and picture. Using pop_front_of_videoQ instead would free them under the caller.
void t_unpacker::release_front_of_videoQ()
{
    std::lock_guard<std::recursive_mutex> lock(videoQ_mutex);
    if (!videoQ.empty())
        videoQ.pop_front();
}

void t_unpacker::signal_flush_queues()
{
    // Only a request; the unpacker's next pass empties the queues under decode_mutex. The flag is
    // set before the post so that the woken thread finds it.
    flush_requested.store(true);
    wakeup.Post();
}

// A picture is handed over by pointer, with no pixels copied; size 0 goes with the missing buffer,
// and avframe stays null when the decoder gives none. Without video the frame gets a small zeroed
// buffer instead.
void t_unpacker::copy_framedata(t_unpacked_frame& frame)
{
    if (file_decoder && file_decoder->isVideoPresent()) {
        AVFrame* picture = nullptr;
        file_decoder->getLastDecodedRawFrame(&picture);
        frame.avframe = picture;
        frame.size = 0;
        return;
    }
    if (frame.init(placeholder_bytes))
        std::memset(frame.frame_data, 0, placeholder_bytes);
}

uint64_t t_unpacker::audio_fill_target(int rate, int channels)
{
    if (rate <= 0 || channels <= 0)
        return 0;
    // About half a second of 16-bit sound. At 48000 Hz stereo this is 48 x 2 x 1000 = 96000 bytes,
    // against 192000 bytes per second. The rate is cut to whole kHz first, so 44100 Hz counts as
    // 44 and a rate below 1000 gives 0.
    return static_cast<uint64_t>(rate / 1000) * static_cast<uint64_t>(channels) * 1000;
}

uint64_t t_unpacker::queued_audio_bytes()
{
    std::lock_guard<std::recursive_mutex> lock(audioQ_mutex);
    uint64_t sum = 0;
    for (const t_unpacked_frame& f : audioQ)
        sum += f.size;
    return sum;
}

size_t t_unpacker::queued_pictures()
{
    std::lock_guard<std::recursive_mutex> lock(videoQ_mutex);
    return videoQ.size();
}

// False means the thread is to end. Waiting in slices lets a stop be noticed within about 100 ms
// even without a post, and with end_on_flush a flush request whose post was already used up still
// ends the wait.
bool t_unpacker::wait_for_wakeup(bool end_on_flush)
{
    for (;;) {
        if (wakeup.WaitTimeout(wait_slice))
            return !TestDestroy();
        if (TestDestroy())
            return false;
        if (end_on_flush && flush_requested.load())
            return true;
    }
}

void t_unpacker::Entry()
{
    // The decoder thread posts once it has handed the file decoder over.
    if (!wait_for_wakeup(false))
        return;
    set_exception_handlers();
    wxString name = "ffunpacker_";
    if (file_decoder)
        name += wxFileName(wxString::FromUTF8(file_decoder->getFileName())).GetName();
    set_thread_name(name);
    last_result.store(kvl::ffdec::Ok);

    while (!TestDestroy()) {
        // While the failure flag is set nothing is decoded; the short sleep keeps the loop from
        // spinning and still ends on a stop.
        if (m_failed.load()) {
            if (sleep_unless_stopped(failed_sleep))
                return;
            continue;
        }
        try {
            // Idle while the pictures are queued, or after the end of the file or
            // a decoder failure, until woken.
            if (queued_pictures() >= videoQ_fill || last_result.load() != kvl::ffdec::Ok) {
                // A wake-up leads to a pass even with the picture queue still full: fill_video
                // then decodes nothing, but the sound is topped up. After an end or a failure, the
                // pass tries the decoder again.
                if (!wait_for_wakeup(true))
                    return;
            }
            unpack_pass();
        } catch (const std::exception& e) {
            KVL_INFO(wxString("t_unpacker: unpack ex (") + wxString::FromUTF8(e.what()) + ") ");
            m_failed.store(true);
        } catch (...) {
            KVL_INFO(wxString("t_unpacker: unpack ex (unknown) "));
            m_failed.store(true);
        }
    }
}

void t_unpacker::unpack_pass()
{
    std::lock_guard<std::recursive_mutex> decode(decode_mutex);
    // Reading and clearing in one step keeps a request that arrives during the flush for the next
    // pass.
    if (flush_requested.exchange(false)) {
        flush_videoQ();
        flush_audioQ();
    }
    // A file that did not open has nothing to show, not even placeholders.
    if (!file_decoder || file_decoder->testOpen() != kvl::ffdec::Ok) {
        last_result.store(kvl::ffdec::NotInitialized);
        // Posted although nothing was queued, so that a thread waiting for a first picture is
        // released.
        frame_ready.Post();
        return;
    }
    if (file_decoder->isAudioPresent())
        fill_audio();
    // A sound file at its end: the pass ends after the silence.
    if (!file_decoder->isVideoPresent() && last_result.load() == kvl::ffdec::VideoEnd)
        return;
    fill_video();
}

void t_unpacker::fill_audio()
{
    kvl::ffdec::Decoder& d = *file_decoder;
    const int rate = d.getAudioOutputSampleRate();
    const int channels = d.getAudioChannelCount();
    const uint64_t target = audio_fill_target(rate, channels);
    const uint64_t bytes_per_second = static_cast<uint64_t>(rate) * channels * 2;
    uint64_t sum = queued_audio_bytes();
    // Clears an earlier end, which would otherwise persist when the queue is already full and the
    // loop below does not run.
    last_result.store(kvl::ffdec::Ok);
    // Queues one chunk, with null data standing for silence. The queue's mutex is taken only for
    // the push, after the copying.
    auto append = [&](const unsigned char* data, uint64_t bytes, double time) {
        t_unpacked_frame chunk;
        if (!chunk.init(bytes))
            return false; // nothing written into it; the rest of the block is dropped
        if (data)
            std::memcpy(chunk.frame_data, data, bytes);
        else
            std::memset(chunk.frame_data, 0, bytes);
        chunk.time = time;
        std::lock_guard<std::recursive_mutex> lock(audioQ_mutex);
        audioQ.push_back(chunk);
        return true;
    };
    while (sum < target) {
        // Read before decoding, so that it stamps the start of the block about to be decoded.
        const double clock =
            d.isVideoPresent() ? d.getAudioTime() : static_cast<double>(d.getAVPosition()) / 1000.0;
        const kvl::ffdec::ReturnCode rc = d.nextAudioFrame();
        last_result.store(rc);
        const unsigned char* data = nullptr;
        uint64_t bytes = 0;
        double start = clock;
        if (rc == kvl::ffdec::Ok) {
            data = d.getAudioSamples();
            bytes = static_cast<uint64_t>(std::max(0, d.getAudioSamplesSize()));
        } else {
            // Silence for what is missing.
            bytes = target - sum;
            // The silence covers all that is left to the target, so the loop does not ask the
            // failing decoder again in this pass.
            start = d.isVideoPresent() ? d.getAudioTime() : static_cast<double>(d.getAVPosition()) / 1000.0;
        }
        if (bytes == 0)
            break;
        bool stored = true;
        for (uint64_t off = 0; off < bytes && stored; off += audio_chunk_bytes) {
            const uint64_t n = std::min<uint64_t>(audio_chunk_bytes, bytes - off);
            // Each chunk gets its own time: at 192000 bytes per second, one that begins 19200
            // bytes into the block is stamped 0.1 s after start.
            const double time =
                start + (bytes_per_second ? static_cast<double>(off) / bytes_per_second : 0.0);
            stored = append(data ? data + off : nullptr, n, time);
            if (stored)
                sum += n;
        }
        if (!stored)
            break;
        if (rc != kvl::ffdec::Ok && !d.isVideoPresent() && rc == kvl::ffdec::VideoEnd)
            break;
    }
}

void t_unpacker::fill_video()
{
    kvl::ffdec::Decoder& d = *file_decoder;
    // The first-access scan leaves the first picture decoded and held; it is
    // queued like every later one.
    if (d.isVideoPresent())
        d.prepare_frame_access();
    // The last picture dropped on the way to a seek's target: the file's last
    // one when the target lies beyond it.
    t_unpacked_frame passed;
    while (queued_pictures() < videoQ_fill) {
        if (TestDestroy()) {
            // passed is a local that owns a picture, so it must be freed by hand on leaving early.
            free_frame(passed);
            return;
        }
        if (!d.isVideoPresent()) {
            t_unpacked_frame placeholder;
            // With no pictures to number, a running counter supplies the index.
            placeholder.index = frame_counter.fetch_add(1);
            placeholder.time = static_cast<double>(d.getAVPosition()) / 1000.0;
            copy_framedata(placeholder);
            {
                std::lock_guard<std::recursive_mutex> lock(videoQ_mutex);
                videoQ.push_back(placeholder);
            }
            last_result.store(kvl::ffdec::Ok);
            frame_ready.Post();
            continue;
        }
        // The picture the opening or a seek left held comes first.
        const kvl::ffdec::ReturnCode rc = d.holdsDecodedPicture() ? kvl::ffdec::Ok : d.nextFrame(true);
        last_result.store(rc);
        const int64_t position = d.getAVPosition();
        if (rc == kvl::ffdec::Ok) {
            t_unpacked_frame picture;
            copy_framedata(picture);
            picture.index = static_cast<int64_t>(d.frameIndexFromTimeStamp(position));
            picture.time = static_cast<double>(position) * 0.001;
            // A seek may land before its target, so earlier pictures are decoded but not queued,
            // keeping just the latest. With 100 wanted and 96 reached, 96 to 99 replace one
            // another in passed, then 100 is queued and 99 freed. Should the file end after 98,
            // that one is queued below.
            if (picture.avframe && picture.index < first_wanted_index.load()) {
                free_frame(passed);
                passed = picture;
                continue;
            }
            free_frame(passed);
            if (picture.avframe) {
                std::lock_guard<std::recursive_mutex> lock(videoQ_mutex);
                videoQ.push_back(picture);
            }
        } else if (passed.avframe) {
            std::lock_guard<std::recursive_mutex> lock(videoQ_mutex);
            videoQ.push_back(passed);
            // The queue owns the picture now; the local copy is emptied, not freed.
            passed = t_unpacked_frame();
        }
        // Also posted at the end or on a failure, so that a waiter does not wait for a picture
        // that will not come.
        frame_ready.Post();
        // The end, or a failure that would repeat at once: wait for a wake-up.
        if (rc != kvl::ffdec::Ok)
            return;
    }
}
