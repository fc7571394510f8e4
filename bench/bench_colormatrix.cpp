// The colour correction of the pixel grabbers, once per frame on every grabbed
// byte: put_rgba (gain tables and damping) and get_rgba (levels back to bytes)
// on one region, against a plain per-byte copy of the same buffer in the same
// run. Reported in pixels (items) and bytes per second. No display needed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_work.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "widgets/kvl_colormatrix_control.h"
#include "widgets/kvl_widgetregistry.h"

// The toolkit keeps allocations for the life of the process; in a sanitizer
// build they are not this program's leaks. Weak, so another benchmark file may
// say the same.
extern "C" __attribute__((weak)) const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

// A registry for the control's widgets (unless another benchmark put one in
// place already) and a private home for anything the code may write, kept for
// the whole run.
struct colormatrix_bench_env {
    colormatrix_bench_env()
    {
        if (kvl_widget::mr)
            return;
        registry = std::make_unique<kvl_widgetregistry>();
        services.set(kvl_widget::mr, registry.get());
    }
    ~colormatrix_bench_env()
    {
        registry.reset();
        services.restore();
    }
    colormatrix_bench_env(const colormatrix_bench_env&) = delete;
    colormatrix_bench_env& operator=(const colormatrix_bench_env&) = delete;

    kvl_test::temp_home home;
    std::unique_ptr<kvl_widgetregistry> registry;
    kvl_test::services services;
};

colormatrix_bench_env& env()
{
    static colormatrix_bench_env e;
    return e;
}

std::vector<unsigned char> grabbed_region(int w, int h)
{
    std::vector<unsigned char> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    return px;
}

void set_counters(benchmark::State& state, size_t pixels)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels) * 4);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// One grabber frame: the clock moves on by 16 ms, the region goes in and the
// corrected bytes come back into the same buffer.
void BM_ColorMatrixCorrection(benchmark::State& state)
{
    env();
    const int w = int(state.range(0)), h = int(state.range(1));
    auto control = std::make_unique<kvl_colormatrix_control>();
    // A rise that does not settle within the run, so every byte takes the
    // damping step.
    control->damp_up.setIntValue(50000);
    control->init(wxSize(w, h));
    std::vector<unsigned char> buf = grabbed_region(w, h);
    const std::vector<unsigned char> source = buf;
    // Both steps refuse a region of another size than the control's.
    int64_t corrected = 0;
    for (auto _ : state) {
        kvl_widget::millis = kvl_widget::millis + 16;
        buf = source;
        const bool in = control->put_rgba(buf.data(), buf.size());
        corrected += in && control->get_rgba(buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    if (!kvl_bench::work_done(state, corrected == int64_t(state.iterations()), "a region was refused"))
        return;
    set_counters(state, size_t(w) * size_t(h));
}

// The baseline: the same buffer copied byte by byte, plus the same refill.
void BM_PlainByteCopy(benchmark::State& state)
{
    env();
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<unsigned char> buf = grabbed_region(w, h);
    const std::vector<unsigned char> source = buf;
    std::vector<unsigned char> out(buf.size());
    for (auto _ : state) {
        buf = source;
        const unsigned char* in = buf.data();
        unsigned char* o = out.data();
        for (size_t i = 0, n = buf.size(); i < n; ++i) {
            o[i] = in[i];
            // Input only: GCC miscompiles the read-write form here, and the
            // copy then leaves `out` as it was.
            benchmark::DoNotOptimize(static_cast<const unsigned char&>(o[i]));
        }
        benchmark::ClobberMemory();
    }
    if (!kvl_bench::work_done(state, out == source, "the copy differs from its source"))
        return;
    set_counters(state, size_t(w) * size_t(h));
}

// An LED strip grab, a small matrix and a large one.
#define KVL_COLORMATRIX_SIZES Args({170, 1})->Args({64, 64})->Args({512, 512})

BENCHMARK(BM_ColorMatrixCorrection)->KVL_COLORMATRIX_SIZES;
BENCHMARK(BM_PlainByteCopy)->KVL_COLORMATRIX_SIZES;

} // namespace
