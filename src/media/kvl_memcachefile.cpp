/*
 * Holds one cache block's bytes, either as an owned heap copy or as a file mapping, and hands out
 * bounds-checked pieces of them. The usual order is construct, scan, takeRecords, initFrames;
 * bound frames then point back here, and usePayload serves their bytes. The three record lists tie
 * binding to unbinding, because resetFrames walks the same frame numbers that initFrames bound. A
 * null data pointer means the whole file isn't at hand, which in map mode still leaves usePayload
 * able to map one payload at a time.
 */
#include "media/kvl_memcachefile.h"

#include <cstdio>

#include "media/kvl_cached_media.h"
#include "media/kvl_cachedmediaframe.h"
#include "utils/kvl_log.h"

namespace {
const char* const log_component = "kvl_memcachefile";
}

// A size refused here leaves mapped at 0 even in map mode, so usePayload has no on-demand path for
// such a file either.
kvl_memcachefile::kvl_memcachefile(const wxString& p, long size, kvl_cached_media* owner,
                                   t_memcachefile_filemode mode)
    : media(owner), filesize(size), path(p)
{
    // No block file is larger; nothing bigger is read or mapped.
    if (filesize <= 0 || filesize > kvl_framecache::max_file_size)
        return;
    if (mode == filemode_map) {
        // Set before the attempt and kept when it fails: mapped with null data is the state that
        // sends usePayload to its on-demand mapping.
        mapped = 1;
        if (file.Create(path, 0, 0) && file.Size() == filesize && file.MapView(view, 0, long(filesize - 1)) &&
            view.length() >= filesize) {
            data = static_cast<uint8_t*>(view.addr);
            KVL_DEBUG(log_component, "succ. mapped %s", path);
        } else {
            view.Destroy();
        }
        return;
    }
    mapped = 0;
    uint8_t* buffer = static_cast<uint8_t*>(kvl_cachedmediaframe::heap_take(size_t(filesize)));
    if (!buffer) {
        KVL_INFO("P005: Cannot load cache file - no memory left");
        return;
    }
    bool whole = false;
    if (FILE* f = std::fopen(path.fn_str(), "rbe")) {
        whole = std::fread(buffer, 1, size_t(filesize), f) == size_t(filesize);
        std::fclose(f);
    }
    if (!whole) {
        // A short read would leave bytes of no file in the buffer: nothing of it is used.
        KVL_INFO("P004: Cannot load cache file - file read error");
        kvl_cachedmediaframe::heap_give(buffer);
        return;
    }
    data = buffer;
}

kvl_memcachefile::~kvl_memcachefile()
{
    // Frames first: nobody may copy from the bytes once they go.
    resetFrames();
    // In map mode data points into view, so it must not go to the heap; view.Destroy below ends
    // it.
    if (data && !mapped)
        kvl_cachedmediaframe::heap_give(data);
    data = nullptr;
    {
        std::lock_guard<std::mutex> lock(viewmutex);
        payloadview.Destroy();
    }
    view.Destroy();
}

int32_t kvl_memcachefile::format_for_flags(bool sliced, bool lossless, bool alpha)
{
    // Lossless wins over alpha, and without either both layouts share the plain dxt1 code.
    if (sliced)
        return lossless ? frameformat_lossless_sliced : alpha ? frameformat_dxt5_sliced : frameformat_dxt1;
    return lossless ? frameformat_lossless_lzf : alpha ? frameformat_dxt5 : frameformat_dxt1;
}

void kvl_memcachefile::initFrames()
{
    if (!media)
        return;
    const int32_t code =
        format != 0 ? format : format_for_flags(media->isSliced(), media->isLossless(), media->isAlpha());
    // Only indexes present in all three lists are bound, so lists of unequal length are never read
    // past their end.
    const size_t n = std::min({offsets.size(), sizes.size(), framenumbers.size()});
    for (size_t i = 0; i < n; ++i) {
        if (framenumbers[i] < 0 || framenumbers[i] >= int64_t(media->framecount))
            continue;
        kvl_cachedmediaframe* f = media->getFrame(unsigned(framenumbers[i]));
        if (f)
            f->setDataByPointer(this, uint32_t(offsets[i]), uint32_t(sizes[i]), code);
    }
    // Arms resetFrames again, so that a file bound anew after a reset is also unbound anew.
    reset_done = false;
    kvl_cachedmediaframe::storeloadaction(this);
}

void kvl_memcachefile::resetFrames()
{
    if (reset_done)
        return;
    reset_done = true;
    if (media && !media->frames.empty()) {
        for (int64_t number : framenumbers) {
            if (number < 0 || number >= int64_t(media->frames.size()))
                continue;
            kvl_cachedmediaframe* f = media->frames[size_t(number)];
            // The owner test and the reset happen under one lock, so the frame can't be rebound to
            // another file between them by a thread that holds this mutex.
            std::lock_guard<std::recursive_mutex> lock(f->mutex);
            // Only frames bound to this file: a newer file may hold the block now.
            if (f->memcachefile == this)
                f->reset();
        }
    }
    kvl_cachedmediaframe::storeunloadaction(this);
}

bool kvl_memcachefile::mapping_whole()
{
    // A mapped page past the file's end faults (SIGBUS): a file emptied or
    // cut while mapped (a cache folder copied over this one) is not touched.
    return !mapped || file.Size() >= filesize;
}

const uint8_t* kvl_memcachefile::getData(long off, long len)
{
    // Subtracting avoids the overflow that off + len could give: with filesize 100, off 90 and len
    // 20, 20 exceeds the 10 left and the answer is null.
    if (!data || off < 0 || len < 0 || off > filesize || len > filesize - off)
        return nullptr;
    if (!mapping_whole())
        return nullptr;
    return data + off;
}

bool kvl_memcachefile::usePayload(uint32_t off, uint32_t sz, const std::function<bool(const uint8_t*)>& use)
{
    // Summed in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 16 in 32 bits and pass.
    if (int64_t(off) + int64_t(sz) > filesize || sz == 0)
        return false;
    if (data)
        return mapping_whole() && use(data + off);
    if (!mapped)
        return false;
    // Held until use returns, because the next on-demand call replaces payloadview. The mutex
    // isn't recursive, so use must not come back here for the same file.
    std::lock_guard<std::mutex> lock(viewmutex);
    if (!file.IsOpen() && !file.Create(path, 0, 0))
        return false;
    // Mapped on demand: the payload's own pages must still be in the file.
    if (file.Size() < wxFileOffset(off) + wxFileOffset(sz))
        return false;
    // A view must start on a multiple of g. With g 4096, off 10000 and sz 500, aligned is 8192 and
    // last is 500 + 1808 - 1 = 2307, counted from the view's start; the payload then lies 1808
    // bytes in.
    const long g = wxMappedFile::GetOffsetMultiple();
    const long aligned = long(off) / g * g;
    const long last = long(sz) + (long(off) - aligned) - 1;
    if (!file.MapView(payloadview, aligned, last))
        return false;
    if (payloadview.offset + payloadview.length() < int64_t(off) + int64_t(sz))
        return false;
    return use(payloadview.address() + (off - aligned));
}

kvl_framecache::t_blockscan kvl_memcachefile::scan(int64_t blockstart)
{
    const uint32_t w = media ? media->width : 0, h = media ? media->height : 0;
    const int64_t frames = media ? int64_t(media->framecount) : 0;
    return kvl_framecache::scan_block([this](int64_t o, int64_t l) { return getData(long(o), long(l)); },
                                      filesize, blockstart, w, h, frames);
}

// Call it before binding: replacing framenumbers afterwards would make resetFrames miss frames
// bound from the old list.
void kvl_memcachefile::takeRecords(const kvl_framecache::t_blockscan& accepted)
{
    if (accepted.verdict != kvl_framecache::block_accepted)
        return;
    offsets = accepted.offsets;
    sizes = accepted.sizes;
    framenumbers = accepted.framenumbers;
    format = accepted.flags.format;
}
