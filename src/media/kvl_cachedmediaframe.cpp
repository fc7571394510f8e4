/*
 * A frame's content is either a raw block it owns, copied in by setData, or a range inside a
 * shared cache file, bound by setDataByPointer; copyTo serves both, copying the first and
 * expanding the second. The static functions keep the registry of open cache files, by media and
 * first frame number, and the set of frames holding raw blocks. Both kinds of memory are added to
 * malloced, which checkrgbframes compares with its limit when it drops raw blocks. A frame's mutex
 * is taken before rgbframescritsect, and code going the other way may only try the frame's mutex.
 */
#include "media/kvl_cachedmediaframe.h"

#include <cstring>
#include <vector>

#include <liblzf/lzf.h>
#include <wx/utils.h>

#include "media/kvl_cached_media.h"
#include "media/kvl_memcachefile.h"
#include "media/kvl_mtcompress.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_log.h"

namespace {

const char* const log_component = "kvl_cachedmediaframe";
// Sliced payloads are always expanded with mode 1.
constexpr int sliced_mode = 1;

// Expands one cached payload into dst; the decoder follows the frame's code.
bool expand(int32_t format, const uint8_t* src, uint32_t srclen, void* dst, unsigned long len)
{
    // The decoders take 32-bit lengths, so a larger one would be cut: 4294967296 would arrive as
    // 0. Success means exactly len bytes came out; after a failure dst may be partly written.
    if (len == 0 || len > 0xFFFFFFFFul)
        return false;
    if (kvl_cachedmediaframe::is_sliced_format(format))
        return mt_decompress(src, srclen, dst, uint32_t(len), sliced_mode) == len;
    // lzf_decompress stops at the output's end and reports 0 on an overrun or
    // damaged input.
    return lzf_decompress(src, srclen, dst, unsigned(len)) == len;
}

// One heap reference while any block of frames or cache files is out: a block
// given back to a heap other than the one it came from would be ignored (and
// lost), so the heap must live as long as its blocks are held.
std::mutex heap_hold_mutex;
int64_t heap_blocks_held = 0;
// Both are guarded by heap_hold_mutex; whenever that is free, the pointer is set exactly while the
// count is above 0.
kvl_heapmanager* held_heap = nullptr;

} // namespace

void* kvl_cachedmediaframe::heap_take(size_t n)
{
    std::lock_guard<std::mutex> lock(heap_hold_mutex);
    if (heap_blocks_held == 0)
        held_heap = Singleton<kvl_heapmanager>::request();
    void* p = held_heap->cachemalloc(n);
    if (p) {
        // Only successful allocations count. If the very first one fails, the reference just
        // requested is given back below, since no later heap_give would do it.
        ++heap_blocks_held;
    } else if (heap_blocks_held == 0) {
        held_heap = nullptr;
        Singleton<kvl_heapmanager>::release();
    }
    return p;
}

void kvl_cachedmediaframe::heap_give(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> lock(heap_hold_mutex);
    if (heap_blocks_held == 0)
        return;
    held_heap->cachefree(p);
    if (--heap_blocks_held == 0) {
        held_heap = nullptr;
        Singleton<kvl_heapmanager>::release();
    }
}

kvl_cachedmediaframe::kvl_cachedmediaframe(kvl_cached_media* owner, int number) : media(owner), index(number)
{
}

kvl_cachedmediaframe::~kvl_cachedmediaframe()
{
    // The raw size has to be read before reset, which zeroes it, and is taken off malloced here
    // because reset leaves that total alone.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const uint32_t raw = raw_size();
    reset();
    malloced -= raw;
}

bool kvl_cachedmediaframe::is_cached_format(int32_t f)
{
    switch (f) {
    case frameformat_dxt1:
    case frameformat_dxt5:
    case frameformat_lossless_lzf:
    case frameformat_lossless_sliced:
    case frameformat_dxt5_sliced:
        return true;
    default:
        return false;
    }
}

bool kvl_cachedmediaframe::is_raw_format(int32_t f)
{
    return f == frameformat_rgb || f == frameformat_bgr || f == frameformat_rgba || f == frameformat_bgra;
}

bool kvl_cachedmediaframe::is_sliced_format(int32_t f)
{
    return f == frameformat_lossless_sliced || f == frameformat_dxt5_sliced;
}

uint32_t kvl_cachedmediaframe::raw_size() const
{
    // A frame bound to a cache file has a size but no block, so it counts 0 here; its bytes are
    // accounted once for the whole file by storeloadaction.
    return data ? size : 0;
}

int32_t kvl_cachedmediaframe::getFormat()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return format;
}

bool kvl_cachedmediaframe::holds_cached_data()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return memcachefile != nullptr && is_cached_format(format);
}

void kvl_cachedmediaframe::leave_rgb_frames()
{
    std::lock_guard<std::recursive_mutex> lock(rgbframescritsect);
    rgb_frames.erase(this);
}

void kvl_cachedmediaframe::reset()
{
    // Drops either form of content and can be called on an empty frame. Callers that may hold a
    // raw block must read raw_size first and subtract it from malloced themselves.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    uint8_t* old = data;
    data = nullptr;
    size = 0;
    format = frameformat_none;
    offset = 0;
    memcachefile = nullptr;
    leave_rgb_frames();
    heap_give(old);
}

void kvl_cachedmediaframe::setData(const void* src, unsigned len, int fmt)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        const uint32_t old_raw = raw_size();
        if (len == 0 || !src) {
            reset();
            malloced -= old_raw;
            return;
        }
        // The test for a block is needed besides the length: a frame bound to a cache file may
        // have the same size and still own no memory. A raw block of equal length is overwritten
        // in place.
        if (!data || len != size) {
            // Cleared at once, so that no later path gives the block back twice.
            heap_give(data);
            data = nullptr;
            size = 0;
            data = static_cast<uint8_t*>(heap_take(len));
            if (!data) {
                wxBell();
                // The old block is already gone, so the frame ends up empty and its former bytes
                // leave the total.
                reset();
                malloced -= old_raw;
                return;
            }
        }
        memcachefile = nullptr;
        offset = 0;
        size = len;
        format = fmt;
        std::memcpy(data, src, len);
        // Only the difference is added: replacing 300 bytes with 500 adds 200, and filling a frame
        // that had no raw block adds all 500.
        malloced += int64_t(len) - int64_t(old_raw);
        std::lock_guard<std::recursive_mutex> rgblock(rgbframescritsect);
        rgb_frames.insert(this);
    }
}

void kvl_cachedmediaframe::setDataByPointer(kvl_memcachefile* file, unsigned off, unsigned sz, int fmt)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // A raw block is freed and its bytes taken off before the binding. An existing binding owns
    // nothing, so it is logged and simply overwritten.
    if (data || size != 0 || format != frameformat_none) {
        if (data) {
            const uint32_t old_raw = raw_size();
            reset();
            malloced -= old_raw;
        } else {
            KVL_DEBUG(log_component, "kvl_cachedmediaframe::setDataByPointer double load");
        }
    }
    format = fmt;
    memcachefile = file;
    offset = off;
    size = sz;
}

bool kvl_cachedmediaframe::copyTo(void* dst, unsigned long len)
{
    if (!dst || len == 0)
        return false;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (data) {
        if (format != frameformat_rgb && format != frameformat_bgra)
            return false;
        // A request longer than the frame still copies what there is but reports failure: with 300
        // bytes held and 400 asked, 300 are written and the answer is false.
        const unsigned long n = std::min<unsigned long>(len, size);
        std::memcpy(dst, data, n);
        return n == len;
    }
    if (!memcachefile || !is_cached_format(format))
        return false;
    const int32_t fmt = format;
    // The frame's mutex stays held during the expansion, so offset, size and binding cannot be
    // changed by another thread meanwhile.
    return memcachefile->usePayload(offset, size,
                                    [&](const uint8_t* src) { return expand(fmt, src, size, dst, len); });
}

void kvl_cachedmediaframe::checkrgbframes(long limit)
{
    std::lock_guard<std::recursive_mutex> lock(rgbframescritsect);
    // Stops as soon as the total is below the limit. The total includes cache files, which are not
    // freed here, so it can still be above the limit when the set is exhausted.
    for (auto it = rgb_frames.begin(); it != rgb_frames.end() && malloced.load() >= limit;) {
        kvl_cachedmediaframe* f = *it;
        ++it; // reset erases f from the set
        // Only tried: a frame whose mutex is held is busy (and a frame holds its
        // mutex before it takes rgbframescritsect).
        std::unique_lock<std::recursive_mutex> framelock(f->mutex, std::try_to_lock);
        if (!framelock.owns_lock() || f->in_compression)
            continue;
        // Frames of live media keep their blocks even when the limit is exceeded.
        if (f->media && f->media->getType() == mediatype_live)
            continue;
        const uint32_t raw = f->raw_size();
        f->reset();
        malloced -= raw;
    }
}

void kvl_cachedmediaframe::storeloadaction(kvl_memcachefile* file)
{
    if (!file || file->framenumbers.empty())
        return;
    kvl_memcachefile* older = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(memfilecritsect);
        // A block not seen before gets a null slot here, so there is nothing older to delete;
        // storing the same file again also leaves older null.
        kvl_memcachefile*& slot = memfile[file->media][file->framenumbers.front()];
        if (slot != file)
            older = slot;
        // The slot must change before the older file is deleted: storeunloadaction erases an entry
        // only if it still names the file being unloaded.
        slot = file;
        if (!file->registered) {
            file->registered = true;
            malloced += file->filesize;
        }
        // The older object's own frames (those still pointing at it) are
        // unbound and its size comes off; the entry now names the new file.
        delete older;
    }
}

void kvl_cachedmediaframe::storeunloadaction(kvl_memcachefile* file)
{
    if (!file)
        return;
    std::lock_guard<std::recursive_mutex> lock(memfilecritsect);
    if (!file->framenumbers.empty()) {
        auto m = memfile.find(file->media);
        if (m != memfile.end()) {
            auto e = m->second.find(file->framenumbers.front());
            if (e != m->second.end() && e->second == file)
                m->second.erase(e);
            if (m->second.empty())
                memfile.erase(m);
        }
    }
    // The flag makes the file's size come off exactly once, however often this is called.
    if (file->registered) {
        file->registered = false;
        malloced -= file->filesize;
    }
}

void kvl_cachedmediaframe::unloadmemfile(kvl_cached_media* m, long blockstart)
{
    std::lock_guard<std::recursive_mutex> lock(memfilecritsect);
    auto mi = memfile.find(m);
    if (mi == memfile.end())
        return;
    auto e = mi->second.find(blockstart);
    if (e == mi->second.end())
        return;
    delete e->second; // unregisters itself, which erases e
}

void kvl_cachedmediaframe::unloadmemfiles(kvl_cached_media* m)
{
    std::lock_guard<std::recursive_mutex> lock(memfilecritsect);
    // Looked up afresh each round, because deleting the last file also removes the media's inner
    // map and would leave an iterator dangling.
    for (;;) {
        auto mi = memfile.find(m);
        if (mi == memfile.end() || mi->second.empty()) {
            if (mi != memfile.end())
                memfile.erase(mi);
            return;
        }
        delete mi->second.begin()->second;
    }
}

void kvl_cachedmediaframe::unloadallmemfiles()
{
    std::lock_guard<std::recursive_mutex> lock(memfilecritsect);
    while (!memfile.empty())
        unloadmemfiles(memfile.begin()->first);
}

bool kvl_cachedmediaframe::memfile_is_open(kvl_cached_media* m, long blockstart)
{
    std::lock_guard<std::recursive_mutex> lock(memfilecritsect);
    auto mi = memfile.find(m);
    // Uses find, not the index operator, so that asking does not create an empty entry.
    return mi != memfile.end() && mi->second.count(blockstart) != 0;
}

std::set<int64_t> kvl_cachedmediaframe::open_blocks(kvl_cached_media* m)
{
    // The answer is a copy; blocks may be opened or closed once the lock is released.
    std::set<int64_t> out;
    std::lock_guard<std::recursive_mutex> lock(memfilecritsect);
    auto mi = memfile.find(m);
    if (mi != memfile.end())
        for (const auto& e : mi->second)
            out.insert(e.first);
    return out;
}

size_t kvl_cachedmediaframe::rgb_frame_count()
{
    std::lock_guard<std::recursive_mutex> lock(rgbframescritsect);
    return rgb_frames.size();
}
