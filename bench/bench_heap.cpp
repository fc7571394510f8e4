// Frame-sized buffers from the large-buffer heap against malloc/free of the same
// size, the path the heap replaces. "touched" also writes one byte per page, so
// that memory the system maps afresh for every frame pays its page faults.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "bench_work.h"
#include "utils/kvl_heapmanager.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr int64_t hd_frame = 1920 * 1080 * 4;
constexpr int64_t uhd_frame = 3840 * 2160 * 4;

void frame_sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"bytes", "touched"});
    for (int64_t size : {hd_frame, uhd_frame})
        for (int64_t touched : {0, 1})
            b->Args({size, touched});
}

// Input-only use of the block: the read-write form of DoNotOptimize on a
// pointer is miscompiled by GCC under AddressSanitizer.
void keep(void* p)
{
    benchmark::DoNotOptimize(static_cast<const void*>(p));
}

void touch_pages(void* p, size_t n)
{
    volatile char* bytes = static_cast<char*>(p);
    for (size_t i = 0; i < n; i += 4096)
        bytes[i] = 1;
}

void BM_MallocFree(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const bool touched = state.range(1) != 0;
    int64_t given = 0;
    for (auto _ : state) {
        void* p = std::malloc(n);
        given += p != nullptr;
        keep(p);
        if (touched)
            touch_pages(p, n);
        std::free(p);
    }
    if (!kvl_bench::work_done(state, given == int64_t(state.iterations()), "a buffer was not given"))
        return;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Apply(frame_sizes);

void BM_HeapCacheMallocFree(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const bool touched = state.range(1) != 0;
    kvl_heapmanager heap;
    int64_t given = 0;
    for (auto _ : state) {
        void* p = heap.cachemalloc(n);
        given += p != nullptr;
        keep(p);
        if (touched)
            touch_pages(p, n);
        heap.cachefree(p);
    }
    if (!kvl_bench::work_done(state, given == int64_t(state.iterations()), "a buffer was not given"))
        return;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeapCacheMallocFree)->Apply(frame_sizes);

// Through the function-pointer wrappers, with the engine's long-lived reference
// held as in a running system.
void BM_HeapStaticMallocFree(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const bool touched = state.range(1) != 0;
    kvl_singleton_ref<kvl_heapmanager> engine;
    int64_t given = 0;
    for (auto _ : state) {
        void* p = heapmanager_static_malloc(n);
        given += p != nullptr;
        keep(p);
        if (touched)
            touch_pages(p, n);
        heapmanager_static_free(p);
    }
    if (!kvl_bench::work_done(state, given == int64_t(state.iterations()), "a buffer was not given"))
        return;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeapStaticMallocFree)->Apply(frame_sizes);

} // namespace
