#pragma once
// The frame-cache reader and the cache-loader thread. kvl_readcache opens one
// block file of a cached media (types 0 to 2), checks it by the block format's
// acceptance rules, loads or maps it and binds the block's frames to their
// records; it leaves a load record for the memory governor. The loader thread
// asks every clip of every cached media which blocks it will need soon and
// reads those not bound yet, ahead of playback.
//
// Owner: the global media cache starts the loader (p_QL), pauses it around a
// reload and stops it at its end. kvl_readcache runs on the loader and on the
// compressor thread; the clip query on the loader thread and, for the memory
// governor, on the main thread.
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

#include "media/kvl_mediathread.h"

class kvl_cached_media;
class kvl_clip;

// One loaded block as the memory governor sees it.
struct tloadproto {
    kvl_cached_media* media = nullptr;
    int firstframe = 0; // the block start
    int lastframe = 0;  // block start + bound records - 1
    int bytes = 0;      // payload bytes of the bound records
};

// What one read of a block came to.
enum t_readcache_result : int {
    readcache_bound = 0, // accepted and bound now
    readcache_already,   // the block was bound before: nothing read
    readcache_missing,   // no file, stale, unreadable or refused
    readcache_busy,      // being written or opened by the other thread: try later
    readcache_deleted,   // empty or cut short: deleted
};

// 1 when the block of that frame is bound to an accepted file (also when it
// was bound before), else 0. Any thread.
int kvl_readcache(kvl_cached_media* media, long frame);
// The same with the reason.
t_readcache_result kvl_readcache_result(kvl_cached_media* media, long frame);
// kvl_readcache, on a block file it deletes or refuses, and this call, for a
// bound block whose bytes failed in use (a payload the decoder refuses, a
// mapped file cut short), make the block again: the file as it is is not
// read again, the block is unbound, "ME036" names the file, the media is no
// longer complete and the block is queued at the compressor. Any thread that
// holds no frame's mutex.
void kvl_readcache_damaged(kvl_cached_media* media, long frame);

// How the loader and the memory governor ask a clip which block starts it will
// need in the next `seconds` (below 0: the configured look-ahead). The clip
// class installs the clips' own answer while any clip lives and clears it when
// the last one goes; a substitute, when set, answers in its place (a loader
// driven without real playback: the tests' scripted clips). A cross-thread
// seam: reads and calls hold its mutex, so neither changes during a question.
struct kvl_clip_prediction {
    using t_predict = std::function<int(kvl_clip& clip, std::list<int>& blocks, int seconds)>;
    static void install(t_predict predict);
    static void uninstall();
    static bool installed();
    // Empty: the installed answer again.
    static void substitute(t_predict predict);
    // Asks every clip of the media, under its clip mutex, and appends their
    // block starts. An emptied handle is dropped from the clip set alone and
    // the media hears its true clip count; a clip whose query throws is skipped.
    static void ask_clips(kvl_cached_media& media, std::list<int>& blocks, int seconds = -1);

private:
    static inline std::mutex hookmutex;
    static inline t_predict hook;        // under hookmutex
    static inline t_predict replacement; // under hookmutex
};

class kvl_queueingcacheloader final : public kvl_mediathread {
public:
    kvl_queueingcacheloader() = default;
    ~kvl_queueingcacheloader() override;
    kvl_queueingcacheloader(const kvl_queueingcacheloader&) = delete;
    kvl_queueingcacheloader& operator=(const kvl_queueingcacheloader&) = delete;

    // One pass over the registry as the thread makes it (tests call it
    // directly, with the thread not running). False when stopped on the way.
    bool pass();

    // Pause between passes and between media, ms.
    static constexpr int pass_pause_ms = 10;

protected:
    void Entry() override;

private:
    // Takes the registry lock, answering pauses and stops while it waits; false
    // when the thread is to end.
    bool lock_registry();
};
