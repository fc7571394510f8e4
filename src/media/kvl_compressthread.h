#pragma once
// The compressor thread: turns the frames of cached media (types 0 to 2) into
// frame-cache block files, one block of 50 frames at a time, lowest block of
// the first media in pointer order first. Each frame is compressed (DXT5, or
// lossless) and written as one record; a block is written to a private file
// beside its final name and renamed into place whole, so a reader never sees
// half a block. Progress goes to the editor's panel through the notice seam
// here, and to the OSC reply channel from the main thread.
//
// Owner: the global media cache (p_CT) starts it, pauses it around a reload
// and stops it at its end. Every deletion of a media calls
// remove_request_compressing first, which waits for a block of that media in
// work. The schedule is guarded by schedule_mutex (before the notice seam's
// mutex); the shared file locks by lockedfile_mutex.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wx/string.h>

#include "media/kvl_mediathread.h"
#include "utils/kvl_heapmanager.h"

class kvl_cached_media;
class kvl_cachedmediaframe;

// The schedule entry of one media.
struct t_cachetask {
    uint8_t suspended = 0;
    int requested = 0;        // frames of every block ever requested (each block once, when added)
    int compressed = 0;       // frames written, or of blocks found in place, so far
    std::set<int64_t> blocks; // block starts still to write, lowest first
};
using t_cacheschedule = std::map<kvl_cached_media*, t_cachetask>;

class kvl_compressthread final : public kvl_mediathread {
public:
    // What the editor hears; installed by the editor's owner, cleared before
    // the editor goes. Each member may be empty. Called with schedule_mutex
    // held: frame_compressed on the compressor thread, update_cacheset on the
    // requesting thread.
    struct t_editor_notices {
        // Whether the editor exists; without it no block is taken. Empty: no
        // editor.
        std::function<bool()> editor_exists;
        std::function<void(kvl_cached_media* media, int requested, int compressed)> frame_compressed;
        std::function<void(const t_cacheschedule& schedule)> update_cacheset;
    };
    static void install_notices(t_editor_notices notices);
    static void uninstall_notices();

    kvl_compressthread() = default;
    // Stops the thread and gives the buffers back.
    ~kvl_compressthread() override;
    kvl_compressthread(const kvl_compressthread&) = delete;
    kvl_compressthread& operator=(const kvl_compressthread&) = delete;

    // ---- the schedule, any thread
    // Puts the block of the frame (wrapped into the media) on the schedule;
    // nothing for media above type 2 or without frames.
    void request_compressing_of_block(kvl_cached_media* media, long frame);
    // Takes the media off the schedule and waits until a block of it in work
    // has ended (the block is given up). Call before the media is deleted.
    void remove_request_compressing(kvl_cached_media* media);
    // Flips the media's suspension, making the entry (then suspended) if missing.
    void suspend_compression(kvl_cached_media* media);
    void set_suspended(kvl_cached_media* media, bool on);
    long size_of_compressing_schedule();
    t_cacheschedule schedule_copy();
    // The next block to write; the media becomes the one in work until
    // end_work. False when nothing is to be done this pass.
    bool next_task(kvl_cached_media*& media, int64_t& blockstart);

    // One pass of the thread body: takes one block and writes it (tests call
    // it with the thread not running). Never throws.
    void pass();

    // ---- OSC status, main thread
    // Sends the "compressionstatus" replies queued since the last call.
    static void send_pending_status();

    // ---- the block files shared with the cache reader, any thread
    // False when the file is being written or opened by another reader; else
    // the path is held for reading until unlock_reading.
    static bool lock_for_reading(const wxString& path);
    static void unlock_reading(const wxString& path);
    static bool is_writelocked(const wxString& path);

    static constexpr int block_frames = 50;
    static constexpr int pass_pause_ms = 10;
    static constexpr int frame_wait_step_ms = 100;
    static constexpr int64_t frame_wait_limit_us = 4999999;
    // Raw frames bigger than this leave memory once written.
    static constexpr uint64_t keep_raw_frame_limit = 2097152;
    // OSC replies kept for the main thread at most (older ones are dropped).
    static constexpr size_t max_pending_status = 1024;

    static inline const wxString nowritelockedfile = "nowritelockedfile";

protected:
    void Entry() override;

private:
    enum t_blockend : int { block_done, block_failed, block_stopped };

    t_blockend write_block(kvl_cached_media* media, int64_t n);
    // Waits up to 5 s for the frame's data; false (reported) when none came.
    bool wait_for_frame(kvl_cachedmediaframe* frame, int f, const wxString& blockpath, bool& stopped);
    bool check_buffers(uint64_t compressed_size, uint64_t rgba_size, uint64_t packed_size);
    void free_buffers();
    void flag_frames(uint8_t flag, kvl_cached_media* media, int64_t n);
    // Counts frames of the media as done (a written frame, or a whole block
    // found in place) and marks it complete when every requested one is.
    void update_statushash(kvl_cached_media* media, int frames = 1);
    void end_work();
    bool abandoned();
    static void notify_cacheset(const t_cacheschedule& schedule);
    static bool editor_exists();

    // The heap the work buffers come from lives as long as the thread object:
    // a block is given back to the heap that handed it out.
    kvl_singleton_ref<kvl_heapmanager> heap;

    t_cacheschedule schedule;
    std::recursive_mutex schedule_mutex;

    // The media whose block is in work and whether its removal gave it up;
    // under workmutex.
    std::mutex workmutex;
    std::condition_variable workended;
    kvl_cached_media* inwork = nullptr;
    bool abandon = false;

    // Work buffers of the block in work (compressor thread only).
    uint8_t* dxtcbuffer = nullptr;
    uint64_t dxtcbuffersize = 0;
    uint8_t* rgba_buffer = nullptr;
    uint64_t rgba_buffersize = 0;
    uint8_t* packed_buffer = nullptr;
    uint64_t packed_buffersize = 0;

    static inline std::mutex noticemutex;
    static inline t_editor_notices notices; // under noticemutex

    struct t_status {
        std::string path;
        float fraction = 0;
    };
    static inline std::mutex statusmutex;
    static inline std::vector<t_status> pending_status; // under statusmutex

public:
    // Under lockedfile_mutex.
    static inline std::mutex lockedfile_mutex;
    static inline wxString writelockedfile;
    static inline std::set<wxString> readlockedfiles;
};
