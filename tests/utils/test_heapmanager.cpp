#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wx/log.h>

#include "support/kvl_test_log.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_singleton.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVL_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KVL_TEST_ASAN 1
#endif

#ifdef KVL_TEST_ASAN
// From the sanitizer runtime: bytes in live allocations (frees count at once,
// whatever the quarantine holds back).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

size_t live_heap_bytes()
{
#ifdef KVL_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The frame clock and the shut-down flag are process-wide: each test starts
// from a known clock and leaves both as it found them.
class HeapManager : public testing::Test {
protected:
    void SetUp() override
    {
        m_millis = kvl_frameclock::millis.load();
        m_shutdown = kvl_frameclock::shuttingdown.load();
        kvl_frameclock::millis = 1000;
        kvl_frameclock::shuttingdown = 0;
    }
    void TearDown() override
    {
        kvl_frameclock::millis = m_millis;
        kvl_frameclock::shuttingdown = m_shutdown;
    }

private:
    int64_t m_millis = 0;
    uint8_t m_shutdown = 0;
};

TEST_F(HeapManager, RoundsToWholePagesAndAlignsTo64)
{
    struct row {
        size_t request;
        int64_t size;
    };
    const row rows[] = {
        {1, 4096},
        {4095, 4096},
        {4096, 4096},
        {4097, 8192},
        {8192, 8192},
        {(size_t(1) << 24) + 1, (int64_t(1) << 24) + 4096},
        {1920 * 1080 * 4, 8294400},
        {3840 * 2160 * 4, 33177600},
    };
    kvl_heapmanager heap;
    for (const row& r : rows) {
        SCOPED_TRACE(r.request);
        void* p = heap.cachemalloc(r.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        EXPECT_EQ(heap.blocksize(p), r.size);
        // The whole recorded size is ours to write (ASan checks the extent).
        std::memset(p, 0xA5, size_t(r.size));
        heap.cachefree(p);
        // Freed blocks stay cached; release them so the next row gets its own.
        kvl_frameclock::shuttingdown = 1;
        kvl_frameclock::millis += 1;
        heap.purgeHeapCache(0);
        kvl_frameclock::shuttingdown = 0;
        EXPECT_EQ(heap.blocks(), 0u);
    }
}

TEST_F(HeapManager, InefficientSizes)
{
    struct row {
        size_t n;
        bool inefficient;
    };
    const row rows[] = {
        {0, true},     {1, true},     {819, true},
        {820, false},  {1024, false}, {4096, false},
        {4097, false}, {5000, false}, {std::numeric_limits<size_t>::max(), false},
    };
    for (const row& r : rows)
        EXPECT_EQ(kvl_heapmanager::is_inefficient_heapmanager_malloc(r.n), r.inefficient) << r.n;
}

TEST_F(HeapManager, LogsInefficientRequestsAndFailures)
{
    kvl_heapmanager heap;
    kvl_test::log_capture log;
    kvl_test::log_capture::scope active(log);
    void* small = heap.cachemalloc(819);
    void* fine = heap.cachemalloc(820);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(fine, nullptr);
    // Too large to round: the request fails instead of wrapping to a tiny block.
    EXPECT_EQ(heap.cachemalloc(std::numeric_limits<size_t>::max()), nullptr);
    EXPECT_EQ(heap.cachemalloc(std::numeric_limits<size_t>::max() - 4000), nullptr);
    const std::vector<std::string> expected = {
        "kvl_heapmanager::cachemalloc - inefficient malloc of 819",
        "malloc fail 0",
        "malloc fail 1",
    };
    std::vector<std::string> lines;
    for (const wxString& t : log.texts(wxLOG_Debug))
        lines.push_back(t.utf8_string());
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(heap.blocks(), 2u);
    heap.cachefree(small);
    heap.cachefree(fine);
}

TEST_F(HeapManager, ReuseRule)
{
    // A cached block is reused when it is at least the rounded request and at
    // most twice it.
    struct row {
        size_t cached;
        size_t request;
        bool reused;
    };
    const row rows[] = {
        {16384, 9000, true},       // S = 12288
        {16384, 8192, true},       // exactly twice
        {16384, 5000, true},       // S = 8192, exactly twice
        {20480, 5000, false},      // more than twice
        {16384, 16385, false},     // too small
        {4096, 1, true},           // one page for any small request
        {8192, 4096, true},        // exactly twice
        {12288, 4096, false},      // three times
        {8294400, 8294400, true},  // an HD frame for the next one
        {8294400, 4147200, true},  // half a frame, exactly twice
        {8294400, 4100000, false}, // S = 4100096, 2S < 8294400
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cached << " for " << r.request);
        kvl_heapmanager heap;
        void* cached = heap.cachemalloc(r.cached);
        ASSERT_NE(cached, nullptr);
        const int64_t cachedsize = heap.blocksize(cached);
        heap.cachefree(cached);
        void* p = heap.cachemalloc(r.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p == cached, r.reused);
        EXPECT_EQ(heap.blocks(), r.reused ? 1u : 2u);
        // A reused block keeps its own size.
        if (r.reused) {
            EXPECT_EQ(heap.blocksize(p), cachedsize);
        }
        heap.cachefree(p);
    }
}

TEST_F(HeapManager, ReusedBlockReturnsToItsOwnList)
{
    kvl_heapmanager heap;
    void* big = heap.cachemalloc(16384);
    heap.cachefree(big);
    ASSERT_EQ(heap.cachemalloc(9000), big);
    heap.cachefree(big);
    // Back in the 16384 list, so an exact request finds it too.
    EXPECT_EQ(heap.cachemalloc(16384), big);
    heap.cachefree(big);
}

TEST_F(HeapManager, SmallestFittingListFirst)
{
    kvl_heapmanager heap;
    void* a = heap.cachemalloc(8192);
    void* b = heap.cachemalloc(12288);
    heap.cachefree(b);
    heap.cachefree(a);
    EXPECT_EQ(heap.cachemalloc(4096), a);
    // The 8192 list is empty now; the next fitting one serves.
    EXPECT_EQ(heap.cachemalloc(8000), b);
    EXPECT_EQ(heap.blocks(), 2u);
    heap.cachefree(a);
    heap.cachefree(b);
}

TEST_F(HeapManager, LastFreedFirstReused)
{
    kvl_heapmanager heap;
    void* a = heap.cachemalloc(100000);
    void* b = heap.cachemalloc(100000);
    heap.cachefree(a);
    heap.cachefree(b);
    EXPECT_EQ(heap.cachemalloc(100000), b);
    EXPECT_EQ(heap.cachemalloc(100000), a);
    // A steady stream of equal frames needs nothing more from the system once
    // the list holds enough blocks.
    void* c = heap.cachemalloc(100000);
    heap.cachefree(c);
    for (int i = 0; i < 100; ++i) {
        void* p = heap.cachemalloc(100000);
        EXPECT_EQ(p, c);
        heap.cachefree(p);
    }
    EXPECT_EQ(heap.blocks(), 3u);
    heap.cachefree(a);
    heap.cachefree(b);
    EXPECT_EQ(heap.cached_blocks(), 3u);
}

TEST_F(HeapManager, SecondFreeIsIgnored)
{
    kvl_heapmanager heap;
    void* a = heap.cachemalloc(65536);
    void* b = heap.cachemalloc(65536);
    heap.cachefree(a);
    heap.cachefree(a);
    heap.cachefree(b);
    EXPECT_EQ(heap.cached_blocks(), 2u);
    EXPECT_EQ(heap.cachemalloc(65536), b);
    EXPECT_EQ(heap.cachemalloc(65536), a);
    // Had the list held a twice, this would be a again, shared by two holders.
    void* c = heap.cachemalloc(65536);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(heap.blocks(), 3u);
    for (void* p : {a, b, c})
        heap.cachefree(p);
}

TEST_F(HeapManager, ForeignAndNullAddressesAreIgnored)
{
    kvl_heapmanager heap;
    void* own = heap.cachemalloc(4096);
    std::unique_ptr<char[]> other(new char[8192]);
    int onstack = 0;
    heap.cachefree(nullptr);
    heap.cachefree(other.get());
    heap.cachefree(&onstack);
    heap.cachefree(static_cast<char*>(own) + 64); // inside a block, not its start
    EXPECT_EQ(heap.blocks(), 1u);
    EXPECT_EQ(heap.cached_blocks(), 0u);
    EXPECT_EQ(heap.blocksize(other.get()), -1);
    // Never handed out, never given to the system by a purge.
    void* p = heap.cachemalloc(4096);
    EXPECT_NE(p, other.get());
    EXPECT_NE(p, own);
    kvl_frameclock::shuttingdown = 1;
    kvl_frameclock::millis = 1000000;
    heap.purgeHeapCache(0);
    heap.cachefree(own);
    heap.cachefree(p);
}

TEST_F(HeapManager, PurgeReleasesOneBlockPerCallWhileRunning)
{
    kvl_heapmanager heap;
    void* small = heap.cachemalloc(4096);
    void* large = heap.cachemalloc(8192);
    heap.cachefree(large);
    heap.cachefree(small);
    kvl_frameclock::millis = 10000;
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocksize(small), -1);
    EXPECT_EQ(heap.blocksize(large), 8192);
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocks(), 0u);
}

TEST_F(HeapManager, PurgeOfEqualSizesTakesTheFirstFreedAndKeepsOrder)
{
    kvl_heapmanager heap;
    void* a = heap.cachemalloc(65536);
    void* b = heap.cachemalloc(65536);
    void* c = heap.cachemalloc(65536);
    heap.cachefree(a);
    heap.cachefree(b);
    heap.cachefree(c);
    kvl_frameclock::millis = 10000;
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocksize(a), -1);
    EXPECT_EQ(heap.cached_blocks(), 2u);
    EXPECT_EQ(heap.cachemalloc(65536), c);
    EXPECT_EQ(heap.cachemalloc(65536), b);
    heap.cachefree(b);
    heap.cachefree(c);
}

TEST_F(HeapManager, PurgeDuringShutdownReleasesEveryAgedBlock)
{
    kvl_heapmanager heap;
    void* a = heap.cachemalloc(4096);
    void* b = heap.cachemalloc(4096);
    void* c = heap.cachemalloc(20000);
    kvl_frameclock::millis = 5000;
    void* young = heap.cachemalloc(4096);
    void* held = heap.cachemalloc(4096);
    for (void* p : {a, b, c, young})
        heap.cachefree(p);
    kvl_frameclock::millis = 7000;
    kvl_frameclock::shuttingdown = 1;
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocks(), 2u);
    EXPECT_EQ(heap.blocksize(young), 4096);
    // A block still handed out is never released by a purge.
    EXPECT_EQ(heap.blocksize(held), 4096);
    std::memset(held, 0, 4096);
    heap.cachefree(held);
}

TEST_F(HeapManager, AgeCountsFromTheLastHandOut)
{
    kvl_heapmanager heap;
    kvl_frameclock::millis = 1000;
    void* p = heap.cachemalloc(4096);
    heap.cachefree(p);
    kvl_frameclock::millis = 4000;
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocks(), 1u); // not earlier than the threshold
    kvl_frameclock::millis = 4001;
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocks(), 0u);

    // Freed late, handed out early: the hand-out counts.
    kvl_frameclock::millis = 1000;
    p = heap.cachemalloc(4096);
    kvl_frameclock::millis = 3999;
    heap.cachefree(p);
    kvl_frameclock::millis = 4001;
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocks(), 0u);

    // Reuse renews the age.
    kvl_frameclock::millis = 1000;
    p = heap.cachemalloc(4096);
    heap.cachefree(p);
    kvl_frameclock::millis = 3000;
    ASSERT_EQ(heap.cachemalloc(4096), p);
    heap.cachefree(p);
    kvl_frameclock::millis = 4001;
    heap.purgeHeapCache(3000);
    EXPECT_EQ(heap.blocks(), 1u);
    heap.cachefree(p);
}

TEST_F(HeapManager, DestructorGivesBackEveryCachedBlock)
{
    constexpr size_t size = 4 << 20;
    const size_t before = live_heap_bytes();
    void* kept = nullptr;
    {
        kvl_heapmanager heap;
        std::vector<void*> blocks;
        for (int i = 0; i < 4; ++i)
            blocks.push_back(heap.cachemalloc(size));
        kept = heap.cachemalloc(size);
        for (void* p : blocks)
            heap.cachefree(p);
        // Not shutting down and nothing aged: a purge would release none.
        EXPECT_GE(live_heap_bytes(), before + 5 * size);
    }
    const size_t after = live_heap_bytes();
    EXPECT_LT(after, before + 2 * size);
    EXPECT_GE(after + size / 2, before + size);
    // The block still handed out stays valid and belongs to its holder.
    std::memset(kept, 1, size);
    std::free(kept);
}

TEST_F(HeapManager, StaticFunctionsUseTheSharedHeap)
{
    kvl_singleton_ref<kvl_heapmanager> heap;
    void* p = heapmanager_static_malloc(5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap->blocksize(p), 8192);
    heapmanager_static_free(p);
    EXPECT_EQ(heap->cached_blocks(), 1u);
    EXPECT_EQ(heapmanager_static_malloc(8192), p);
    heapmanager_static_free(p);
    heapmanager_static_free(p);
    EXPECT_EQ(heap->cached_blocks(), 1u);
}

// Eight threads take, tag, check and give back frame-like buffers of a few sizes
// while purging; a shared set of live blocks shows whether one block ever had
// two holders.
TEST_F(HeapManager, ConcurrentReuseAndPurge)
{
    constexpr int threads = 8;
    constexpr int iterations = 3000;
    constexpr size_t held_max = 4;
    const size_t sizes[] = {65536, 100001, 262144, 300000};
    constexpr size_t size_classes = 4;

    kvl_heapmanager heap;
    std::mutex livemutex;
    std::set<void*> live;
    std::atomic<int> failures{0};
    std::atomic<int> shared{0};
    std::atomic<int> damaged{0};
    std::atomic<int> misaligned{0};

    auto worker = [&](int id) {
        uint32_t rng = 2463534242u + uint32_t(id) * 7919u;
        auto next = [&rng] {
            rng ^= rng << 13;
            rng ^= rng >> 17;
            rng ^= rng << 5;
            return rng;
        };
        struct held_block {
            void* p;
            size_t n;
            uint64_t tag;
        };
        std::vector<held_block> held;
        auto give_back = [&](const held_block& h) {
            uint64_t head, tail;
            std::memcpy(&head, h.p, sizeof head);
            std::memcpy(&tail, static_cast<char*>(h.p) + h.n - sizeof tail, sizeof tail);
            if (head != h.tag || tail != h.tag)
                ++damaged;
            {
                std::lock_guard<std::mutex> lock(livemutex);
                live.erase(h.p);
            }
            heap.cachefree(h.p);
        };
        for (int i = 0; i < iterations; ++i) {
            if (id == 0)
                kvl_frameclock::millis.fetch_add(1);
            const size_t n = sizes[next() % size_classes];
            void* p = heap.cachemalloc(n);
            if (!p) {
                ++failures;
                continue;
            }
            if (reinterpret_cast<uintptr_t>(p) % 64 != 0)
                ++misaligned;
            {
                std::lock_guard<std::mutex> lock(livemutex);
                if (!live.insert(p).second)
                    ++shared;
            }
            const uint64_t tag = (uint64_t(id) << 32) | uint32_t(i);
            std::memcpy(p, &tag, sizeof tag);
            std::memcpy(static_cast<char*>(p) + n - sizeof tag, &tag, sizeof tag);
            held.push_back({p, n, tag});
            if (held.size() > held_max || next() % 3 == 0) {
                const size_t k = next() % held.size();
                give_back(held[k]);
                held.erase(held.begin() + std::ptrdiff_t(k));
            }
            if (i % 16 == id % 16)
                heap.purgeHeapCache(20);
        }
        for (const held_block& h : held)
            give_back(h);
    };

    std::vector<std::thread> pool;
    for (int id = 0; id < threads; ++id)
        pool.emplace_back(worker, id);
    for (std::thread& t : pool)
        t.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(shared.load(), 0);
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(misaligned.load(), 0);
    EXPECT_TRUE(live.empty());
    EXPECT_EQ(heap.blocks(), heap.cached_blocks());
    // Per size, a new block is obtained only while none of that size is free,
    // so no size ever has more blocks than there are holders at one time.
    EXPECT_LE(heap.blocks(), size_t(threads) * (held_max + 1) * size_classes);

    kvl_frameclock::millis.fetch_add(1);
    kvl_frameclock::shuttingdown = 1;
    heap.purgeHeapCache(0);
    EXPECT_EQ(heap.blocks(), 0u);
    EXPECT_EQ(heap.cached_blocks(), 0u);
}

} // namespace
