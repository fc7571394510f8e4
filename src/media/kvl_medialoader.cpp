#include "media/kvl_medialoader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <wx/filename.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"
#include "media/kvl_compressthread.h"
#include "media/kvl_framecacheformat.h"
#include "media/kvl_globalmediacache.h"
#include "media/kvl_memcachefile.h"
#include "utils/kvl_config.h"
#include "utils/kvl_filestamp.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_log.h"

namespace {

const char* const log_component = "kvl_medialoader";
// Refused files remembered so that a pass does not read them again and again.
constexpr size_t max_remembered_refusals = 4096;

// Holds a block file for reading until the end of the scope.
class t_readlock {
public:
    explicit t_readlock(const wxString& path) : m_path(path), held(kvl_compressthread::lock_for_reading(path))
    {
    }
    ~t_readlock()
    {
        if (held)
            kvl_compressthread::unlock_reading(m_path);
    }
    t_readlock(const t_readlock&) = delete;
    t_readlock& operator=(const t_readlock&) = delete;

    bool ok() const { return held; }

private:
    wxString m_path;
    bool held;
};

// Which file a path names now: a rewritten block is renamed into place, so it
// has another inode even within the same second and at the same size.
std::mutex refusedmutex;
std::map<std::string, kvl_filestamp> refused; // under refusedmutex

bool was_refused(const std::string& path, const kvl_filestamp& stamp)
{
    std::lock_guard<std::mutex> lock(refusedmutex);
    auto it = refused.find(path);
    return it != refused.end() && it->second == stamp;
}

void remember_refusal(const std::string& path, const kvl_filestamp& stamp)
{
    std::lock_guard<std::mutex> lock(refusedmutex);
    if (refused.size() >= max_remembered_refusals)
        refused.clear();
    refused[path] = stamp;
}

const char* const damaged_code = "ME036: Frame cache block damaged, made again: ";

// Flags and duration of an accepted block, set only when they change something:
// the main thread reads them without a lock.
void apply_block_to_media(kvl_cached_media& media, const kvl_framecache::t_blockscan& scan)
{
    const float duration = float(double(scan.header.frame_duration_us) / 1000.0);
    std::lock_guard<std::recursive_mutex> lock(media.mediamutex);
    if (media.isAlpha() == bool(scan.flags.alpha) && media.isSliced() == bool(scan.flags.sliced) &&
        media.isLossless() == bool(scan.flags.lossless) && media.frameduration == duration)
        return;
    kvl_framecache::apply_to_media(media, scan);
}

} // namespace

// ================================================================ reader

namespace {

// The path of the block file of a frame.
wxString block_path(kvl_cached_media* media, long frame)
{
    wxFileName name = media->cachepath;
    kvl_framecache::videoCachePath(name, media, frame);
    return name.GetFullPath();
}

// One read of a block; `damaged` tells whether the reader deleted or refused
// a file that was there (a block to be made again).
t_readcache_result read_block(kvl_cached_media* media, long frame, bool& damaged)
{
    damaged = false;
    if (!media || media->framecount == 0 || media->getType() > mediatype_unassigned)
        return readcache_missing;
    const int64_t f = media->getLooped(float(frame));
    const int64_t n = kvl_framecache::block_start(f);
    // One file object per block: a bound block is never loaded twice.
    if (kvl_cachedmediaframe::memfile_is_open(media, long(n)))
        return readcache_already;

    const wxString path = block_path(media, long(f));
    const std::string fspath = path.utf8_string();
    if (kvl_compressthread::is_writelocked(path))
        return readcache_busy;
    // Held to the end, binding included, so the other thread never opens the
    // same block at the same time.
    t_readlock lock(path);
    if (!lock.ok())
        return readcache_busy;
    if (kvl_cachedmediaframe::memfile_is_open(media, long(n)))
        return readcache_already;

    struct stat st {};
    if (::stat(fspath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return readcache_missing;
    const kvl_filestamp stamp = kvl_filestamp::of_stat(st);
    if (stamp.mtime_s < int64_t(media->get_media_modification_time(long(f))))
        return readcache_missing;
    if (was_refused(fspath, stamp))
        return readcache_missing;
    if (stamp.size == 0) {
        KVL_DEBUG(log_component, "%s", "!removed file cache of 0 bytes");
        ::unlink(fspath.c_str());
        damaged = true;
        return readcache_deleted;
    }
    if (stamp.size > kvl_framecache::max_file_size) {
        remember_refusal(fspath, stamp);
        damaged = true;
        return readcache_missing;
    }

    bool map = false;
    {
        kvl_singleton_ref<kvl_config> conf;
        map = conf->getBool("/performance/", "checkbox_optimize_ssd", false);
    }
    auto file = std::make_unique<kvl_memcachefile>(path, long(stamp.size), media,
                                                   map ? kvl_memcachefile::filemode_map
                                                       : kvl_memcachefile::filemode_read);
    if (!file->isOpen())
        return readcache_missing;
    const kvl_framecache::t_blockscan scan = file->scan(n);

    switch (scan.verdict) {
    case kvl_framecache::block_accepted:
        break;
    case kvl_framecache::block_rejected_delete_empty:
    case kvl_framecache::block_rejected_delete_truncated:
        file.reset();
        ::unlink(fspath.c_str());
        if (scan.verdict == kvl_framecache::block_rejected_delete_truncated)
            KVL_DEBUG(log_component, "!removed file cache (missin frames: %i) %s", int(scan.missing), path);
        else
            KVL_DEBUG(log_component, "%s", "!removed file cache of 0 bytes");
        damaged = true;
        return readcache_deleted;
    default:
        remember_refusal(fspath, stamp);
        damaged = true;
        return readcache_missing;
    }
    if (scan.offsets.empty()) {
        remember_refusal(fspath, stamp);
        damaged = true;
        return readcache_missing;
    }

    apply_block_to_media(*media, scan);
    file->takeRecords(scan);
    // The registry owns the file object from here on.
    file.release()->initFrames();

    tloadproto record;
    record.media = media;
    record.firstframe = int(n);
    record.lastframe = int(n + int64_t(scan.offsets.size()) - 1);
    record.bytes = int(std::min<int64_t>(scan.payload_bytes, std::numeric_limits<int>::max()));
    {
        std::lock_guard<std::recursive_mutex> protocol(kvl_globalmediacache::loadprotocol_critsect);
        kvl_globalmediacache::loadprotocol[media].push_back(record);
    }
    return readcache_bound;
}

// The media is no longer complete and the block is queued to be made again:
// until it is, its frames come from the source.
void make_block_again(kvl_cached_media* media, long frame, const wxString& path)
{
    KVL_INFO(wxString(damaged_code) + path);
    media->setCachecomplete(0);
    if (kvl_globalmediacache::p_CT)
        kvl_globalmediacache::p_CT->request_compressing_of_block(media, frame);
}

} // namespace

int kvl_readcache(kvl_cached_media* media, long frame)
{
    bool damaged = false;
    const t_readcache_result r = read_block(media, frame, damaged);
    if (damaged) {
        const long f = long(media->getLooped(float(frame)));
        make_block_again(media, f, block_path(media, f));
    }
    return r == readcache_bound || r == readcache_already ? 1 : 0;
}

t_readcache_result kvl_readcache_result(kvl_cached_media* media, long frame)
{
    bool damaged = false;
    return read_block(media, frame, damaged);
}

void kvl_readcache_damaged(kvl_cached_media* media, long frame)
{
    if (!media || media->framecount == 0 || media->getType() > mediatype_unassigned)
        return;
    const int64_t f = media->getLooped(float(frame));
    const wxString path = block_path(media, long(f));
    const std::string fspath = path.utf8_string();
    // The file as it is now is not read again; a block written anew is.
    struct stat st {};
    if (::stat(fspath.c_str(), &st) == 0)
        remember_refusal(fspath, kvl_filestamp::of_stat(st));
    kvl_cachedmediaframe::unloadmemfile(media, long(kvl_framecache::block_start(f)));
    make_block_again(media, long(f), path);
}

// ================================================================ clip questions

void kvl_clip_prediction::install(t_predict predict)
{
    std::lock_guard<std::mutex> lock(hookmutex);
    hook = std::move(predict);
}

void kvl_clip_prediction::uninstall()
{
    std::lock_guard<std::mutex> lock(hookmutex);
    hook = nullptr;
}

bool kvl_clip_prediction::installed()
{
    std::lock_guard<std::mutex> lock(hookmutex);
    return bool(hook);
}

void kvl_clip_prediction::substitute(t_predict predict)
{
    std::lock_guard<std::mutex> lock(hookmutex);
    replacement = std::move(predict);
}

void kvl_clip_prediction::ask_clips(kvl_cached_media& media, std::list<int>& blocks, int seconds)
{
    std::lock_guard<std::recursive_mutex> clips(media.clipmutex);
    bool dropped = false;
    for (auto it = media.clips.begin(); it != media.clips.end();) {
        const kvl_wptr<kvl_clip> handle = *it;
        kvl_clip* clip = handle.get();
        if (!clip) {
            // Only the emptied handle goes: the live clips keep counting.
            it = media.clips.erase(it);
            dropped = true;
            continue;
        }
        try {
            std::lock_guard<std::mutex> lock(hookmutex);
            if (replacement)
                replacement(*clip, blocks, seconds);
            else if (hook)
                hook(*clip, blocks, seconds);
        } catch (...) {
            // A clip that goes away while asked names no block.
        }
        ++it;
    }
    if (dropped)
        media.onRefcount(long(media.clips.size()));
}

// ================================================================ loader thread

kvl_queueingcacheloader::~kvl_queueingcacheloader()
{
    Delete();
}

void kvl_queueingcacheloader::Entry()
{
    set_exception_handlers();
    set_thread_name("kvl_queueingcacheloader::Entry");
    while (!TestDestroy()) {
        if (sleep_unless_stopped(std::chrono::milliseconds(pass_pause_ms)))
            break;
        try {
            pass();
        } catch (...) {
            // The locks went with their scopes; the next pass starts afresh.
        }
    }
}

bool kvl_queueingcacheloader::lock_registry()
{
    // A reload holds the registry while it pauses this thread: answer the
    // pause while waiting, never block on the lock.
    while (!kvl_globalmediacache::smartmedia_critsect.try_lock()) {
        if (TestDestroy())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool kvl_queueingcacheloader::pass()
{
    if (!lock_registry())
        return false;
    std::unique_lock<std::recursive_mutex> registry(kvl_globalmediacache::smartmedia_critsect,
                                                    std::adopt_lock);
    std::vector<kvl_cached_media*> media;
    // Taken before the registry lock goes, so no media of the copy can be
    // deleted between the copy and the pass (deleting takes both, in this order).
    std::unique_lock<std::recursive_mutex> erase(kvl_globalmediacache::smartmedia_erase_critsect);
    media.reserve(kvl_globalmediacache::p_smartmedia.size());
    for (const auto& [path, m] : kvl_globalmediacache::p_smartmedia)
        media.push_back(m);
    registry.unlock();

    for (kvl_cached_media* m : media) {
        if (sleep_unless_stopped(std::chrono::milliseconds(pass_pause_ms)))
            return false;
        if (!m || m->getType() > mediatype_unassigned || m->framecount == 0)
            continue;
        std::list<int> blocks;
        kvl_clip_prediction::ask_clips(*m, blocks, -1);
        for (int index : blocks) {
            if (stop_requested())
                return false;
            kvl_cachedmediaframe* frame = m->getFrame(m->getLooped(float(index)));
            if (frame && !frame->holds_cached_data())
                kvl_readcache(m, index);
        }
    }
    return true;
}
