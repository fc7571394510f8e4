/*
 * Hands out page-rounded blocks and keeps freed ones for reuse. cachemalloc looks in freelists
 * before asking the system, cachefree returns a block to the list of its size, and purgeHeapCache
 * gives old ones back. A block stays in blocksizes from allocation until release, while freeblocks
 * mirrors the contents of freelists, so the two must change together. One mutex guards all the
 * records.
 */
#include "kvl_heapmanager.h"

#include <cstdlib>
#include <limits>

#include <wx/log.h>

#include "utils/kvl_frameclock.h"

namespace {

constexpr size_t page_size = 4096;
constexpr size_t block_alignment = 64;
// Largest request whose rounded size still fits the signed size records.
constexpr size_t largest_request = size_t(std::numeric_limits<int64_t>::max()) / page_size * page_size;

int64_t now()
{
    return kvl_frameclock::millis.load(std::memory_order_relaxed);
}

} // namespace

kvl_heapmanager::~kvl_heapmanager()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Nobody can reach the cached blocks once the records are gone, whatever
    // their age and whether or not the system is shutting down.
    for (void* p : freeblocks)
        std::free(p);
    freelists.clear();
    freeblocks.clear();
    blocksizes.clear();
    lastuse.clear();
}

// The division is whole-number: 819 bytes give 4096 / 819 = 5 and count as inefficient, 820 give 4
// and do not. The guard for huge n keeps the rounding from wrapping. The result only triggers a
// log line in cachemalloc; the request is still served.
bool kvl_heapmanager::is_inefficient_heapmanager_malloc(size_t n)
{
    if (n == 0)
        return true;
    if (n > std::numeric_limits<size_t>::max() - (page_size - 1))
        return false;
    const size_t rounded = (n + page_size - 1) / page_size * page_size;
    return rounded / n > 4;
}

void* kvl_heapmanager::cachemalloc(size_t n)
{
    // A zero request gets a real 4096-byte block, so null from here means failure only.
    if (n == 0)
        n = 1;
    if (is_inefficient_heapmanager_malloc(n))
        wxLogDebug("kvl_heapmanager::cachemalloc - inefficient malloc of %lu", static_cast<unsigned long>(n));

    std::lock_guard<std::recursive_mutex> lock(mutex);
    // Must precede the rounding below, which could otherwise overflow. It sits under the lock
    // because mallocfails is shared.
    if (n > largest_request) {
        wxLogDebug("malloc fail %lld", static_cast<long long>(mallocfails++));
        return nullptr;
    }
    const int64_t size = int64_t((n + page_size - 1) / page_size * page_size);

    // Sizes ascend, so the first non-empty list is the closest fit, and once one is too large all
    // later ones are too. A 5000-byte request rounds to 8192 and accepts blocks up to 16384. Lists
    // emptied by reuse stay in the map and are skipped.
    for (auto it = freelists.lower_bound(size); it != freelists.end(); ++it) {
        std::vector<void*>& list = it->second;
        if (list.empty())
            continue;
        // A block much larger than asked for stays for a request that fits it.
        if (it->first - size > size)
            break;
        void* p = list.back();
        list.pop_back();
        freeblocks.erase(p);
        lastuse[p] = now();
        return p;
    }

    // aligned_alloc wants a size that is a multiple of the alignment; whole pages of 4096 are
    // multiples of 64.
    void* p = std::aligned_alloc(block_alignment, size_t(size));
    if (!p) {
        wxLogDebug("malloc fail %lld", static_cast<long long>(mallocfails++));
        return nullptr;
    }
    blocksizes[p] = size;
    lastuse[p] = now();
    return p;
}

void kvl_heapmanager::cachefree(void* p)
{
    if (!p)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto known = blocksizes.find(p);
    // Not ours (or already given back to the system): putting it in a list would
    // hand a foreign address out, or free it, later.
    if (known == blocksizes.end())
        return;
    if (!freeblocks.insert(p).second)
        return;
    freelists[known->second].push_back(p);
}

// The caller must hold the mutex and remove p from its free list itself, as purgeHeapCache does;
// otherwise cachemalloc could hand out freed memory.
void kvl_heapmanager::release_block(void* p)
{
    auto known = blocksizes.find(p);
    if (known != blocksizes.end()) {
        if (known->second > 0)
            std::free(p);
        blocksizes.erase(known);
    }
    lastuse.erase(p);
    freeblocks.erase(p);
}

void kvl_heapmanager::purgeHeapCache(int64_t age)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    int64_t threshold;
    // At clock 100000 with age 60000 the threshold is 40000, and a block last handed out at
    // exactly 40000 stays. On overflow the threshold saturates: a positive age then releases
    // nothing.
    if (__builtin_sub_overflow(now(), age, &threshold))
        threshold = age > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    const bool all = kvl_frameclock::shuttingdown.load(std::memory_order_relaxed) != 0;

    for (auto it = freelists.begin(); it != freelists.end();) {
        std::vector<void*>& list = it->second;
        bool released = false;
        for (size_t i = 0; i < list.size();) {
            void* p = list[i];
            auto used = lastuse.find(p);
            const int64_t t = used == lastuse.end() ? 0 : used->second;
            if (t < threshold) {
                release_block(p);
                list.erase(list.begin() + std::ptrdiff_t(i));
                // During shut-down i is not advanced here, because the erase moved the next block
                // into this position.
                released = true;
                if (!all)
                    break;
            } else {
                ++i;
            }
        }
        if (list.empty())
            it = freelists.erase(it);
        else
            ++it;
        if (released && !all)
            return;
    }
}

int64_t kvl_heapmanager::blocksize(const void* p) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto known = blocksizes.find(const_cast<void*>(p));
    return known == blocksizes.end() ? -1 : known->second;
}

size_t kvl_heapmanager::blocks() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return blocksizes.size();
}

size_t kvl_heapmanager::cached_blocks() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return freeblocks.size();
}

void* heapmanager_static_malloc(size_t n)
{
    kvl_singleton_ref<kvl_heapmanager> heap;
    return heap->cachemalloc(n);
}

// Blocks from heapmanager_static_malloc must come back through here, not through free(), which
// would leave stale records for an address the system may reuse.
void heapmanager_static_free(void* p)
{
    kvl_singleton_ref<kvl_heapmanager> heap;
    heap->cachefree(p);
}
