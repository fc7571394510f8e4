// Blob attributes (LZF + Base64) and MurmurHash2 against a plain memcpy of the
// same bytes, the floor any of them could reach.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <tinyxml.h>

#include "bench_work.h"
#include "utils/kvl_hash.h"
#include "utils/kvl_xml.h"

namespace {

// Partly compressible, like a painted bitmask with soft noise: runs of a few
// levels, one byte in 29 random.
std::vector<uint8_t> mask_like(size_t n)
{
    // The seed is fixed, so a given size yields the same bytes in every run and in every benchmark
    // here, and their figures can be compared.
    std::mt19937 rng(12345);
    std::vector<uint8_t> v(n);
    uint8_t value = 255;
    for (size_t i = 0; i < n; ++i) {
        // A new level is drawn about once in 300 bytes: half the time 255, otherwise 0, 64, 128 or
        // 192.
        if (rng() % 300 == 0)
            value = (rng() & 1) ? 255 : uint8_t(rng() % 4 * 64);
        // The noise byte is written without touching the level, so the run goes on after it.
        v[i] = (rng() % 29 == 0) ? uint8_t(rng()) : value;
    }
    return v;
}

// Sizes in bytes, 64 KiB and 4 MiB, shared by all four benchmarks so that each can be set against
// the memcpy of the same size.
void set_sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(64 << 10)->Arg(4 << 20);
}

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<uint8_t> src = mask_like(size_t(state.range(0)));
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Makes the compiler treat the copied bytes as read; otherwise it could drop the copy.
        benchmark::ClobberMemory();
    }
    if (!kvl_bench::work_done(state, dst == src, "the copy differs from its source"))
        return;
    // The product is taken in 64 bits: 1024 rounds of 4 MiB already reach 2^32.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_Memcpy)->Apply(set_sizes);

void BM_BlobEncode(benchmark::State& state)
{
    const std::vector<uint8_t> src = mask_like(size_t(state.range(0)));
    TiXmlElement e("Bitmask");
    for (auto _ : state) {
        tixml_store_blob(src.size(), src.data(), "data", e);
        benchmark::DoNotOptimize(e.Attribute("data"));
    }
    std::vector<uint8_t> back(src.size());
    if (!kvl_bench::work_done(state, tixml_restore_blob(back.size(), back.data(), "data", e) == src.size() && back == src,
                              "the stored blob does not give the bytes back"))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
    // Characters stored per source byte. Base64 alone turns 3 bytes into 4 characters, about 1.33,
    // so a figure below that is what LZF saved.
    state.counters["size_ratio"] = double(std::strlen(e.Attribute("data"))) / double(src.size());
}
BENCHMARK(BM_BlobEncode)->Apply(set_sizes);

void BM_BlobDecode(benchmark::State& state)
{
    const std::vector<uint8_t> src = mask_like(size_t(state.range(0)));
    TiXmlElement e("Bitmask");
    // Stored once, ahead of the loop, so the timing covers decoding alone.
    tixml_store_blob(src.size(), src.data(), "data", e);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        const size_t n = tixml_restore_blob(dst.size(), dst.data(), "data", e);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    if (!kvl_bench::work_done(state, dst == src, "the blob did not round-trip"))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_BlobDecode)->Apply(set_sizes);

void BM_MurmurHash2(benchmark::State& state)
{
    const std::vector<uint8_t> src = mask_like(size_t(state.range(0)));
    uint32_t hash = 0;
    for (auto _ : state) {
        hash = MurmurHash2(src.data(), src.size(), 0);
        benchmark::DoNotOptimize(hash);
    }
    // A hash of every byte: the last one changed changes it.
    std::vector<uint8_t> other = src;
    // Flips one bit in the copy; length and seed stay the same, so only that byte can make the
    // hashes differ.
    other.back() ^= 1;
    if (!kvl_bench::work_done(state, MurmurHash2(other.data(), other.size(), 0) != hash, "the hash missed the last byte"))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_MurmurHash2)->Apply(set_sizes);

} // namespace
