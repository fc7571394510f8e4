#pragma once
// Process-wide cache of large, short-lived buffers (decoded frames, file and
// compressor buffers, snapshots). A freed block is kept in a free list by size
// and handed out again for the next request of a similar size; an age-based
// purge gives cached blocks back to the system slowly. Reach it through
// Singleton<kvl_heapmanager>.
//
// Blocks are whole multiples of 4096 bytes, aligned to 64 bytes. Any thread may
// call any member.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "kvl_singleton.h"

class kvl_heapmanager {
public:
    kvl_heapmanager() = default;
    // Gives every cached free block back to the system; blocks still handed out
    // stay valid and belong to their holders.
    ~kvl_heapmanager();
    kvl_heapmanager(const kvl_heapmanager&) = delete;
    kvl_heapmanager& operator=(const kvl_heapmanager&) = delete;

    // A block of at least n bytes, or null when the system has no memory. A
    // cached block is reused when its size is at most twice the rounded request.
    void* cachemalloc(size_t n);
    // Gives a block back to its free list. Null, an address this heap never
    // handed out and a block that is already free are ignored.
    void cachefree(void* p);
    // Releases free blocks last handed out more than `age` ms before the frame
    // clock: the smallest one per call while the system runs, all of them during
    // shut-down.
    void purgeHeapCache(int64_t age);

    // True when rounding n up to whole pages gives more than four times n
    // (1 <= n <= 819; also 0).
    static bool is_inefficient_heapmanager_malloc(size_t n);

    // Inspection. The recorded size of a block this heap holds (handed out or
    // free), -1 for an address it does not know.
    int64_t blocksize(const void* p) const;
    // Blocks obtained from the system and not yet released.
    size_t blocks() const;
    // Of those, the ones waiting in the free lists.
    size_t cached_blocks() const;

private:
    void release_block(void* p);

    // Block size in bytes -> free blocks of that size, the last freed at the end.
    std::map<int64_t, std::vector<void*>> freelists;
    // Every block obtained from the system and not yet released -> its size.
    std::map<void*, int64_t> blocksizes;
    // Block -> frame clock when it was last handed out.
    std::map<void*, int64_t> lastuse;
    // The blocks now in a free list, so that a second free cannot put one block
    // in a list twice (two holders would then share it).
    std::set<void*> freeblocks;
    int64_t mallocfails = 0;
    mutable std::recursive_mutex mutex;
};

// One call each on the shared heap, for code that needs plain function pointers
// (deleters of shared buffers). Each takes a singleton reference for the call.
void* heapmanager_static_malloc(size_t n);
void heapmanager_static_free(void* p);
