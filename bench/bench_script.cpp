// A script reading DMX values through the kvl object against the C++ lookup
// it stands on, in the same run: one script call runs a loop of `calls`
// kvl.dmx(0, c) reads, c walking the 512 channels of a DMX handler with a
// value on each; the baseline makes the same reads with kvl_iobase::DMX(c).
// Counters: `ratio` (script / baseline), `goal` 150 with `goal_is_min` 0, and
// `floor_ratio`: the same loop calling a bare native function of the engine
// that does the lookup and nothing else (no argument checks, no native
// object), the engine's own cost of a call.
#include <benchmark/benchmark.h>

#include <cmath>

#include <string>

#include "bench_goal.h"
#include "bench_work.h"
#include "io/kvl_iobase.h"
#include "io/kvl_iodmx.h"
#include "io/kvl_jsengine.h"
#include "support/kvl_test_services.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

constexpr int calls = 20000;
constexpr int channels = 512;
constexpr double goal_ratio = 150;

duk_ret_t bare_dmx(duk_context* ctx)
{
    duk_push_number(ctx, kvl_iobase::DMX(duk_get_int(ctx, 1)));
    return 1;
}

std::string loop_of(const char* call)
{
    return "function run() { var s = 0; for (var i = 0; i < " + std::to_string(calls) + "; i++) s += " + call +
           "(0, i & " + std::to_string(channels - 1) + "); return s; }";
}

void BM_ScriptDmxAgainstCppLookup(benchmark::State& state)
{
    kvl_singleton_ref<kvl_config> conf;
    kvl_iodmx dmx;
    kvl_test::services services;
    services.set(kvl_widget::io_dmx, &dmx);
    for (int c = 0; c < channels; ++c) {
        t_event e{};
        e.value = float(c) / channels;
        e.kind = t_event::kind_set;
        dmx.onevent(0, c, e);
    }
    duk_context* script = kvl_iobase::duk_create_scriptcontext();
    duk_context* bare = kvl_iobase::duk_create_scriptcontext();
    duk_push_c_function(bare, &bare_dmx, 2);
    duk_put_global_string(bare, "bare_dmx");
    if (!kvl_js_engine::eval(script, loop_of("kvl.dmx")).ok || !kvl_js_engine::eval(bare, loop_of("bare_dmx")).ok) {
        state.SkipWithError("the script did not compile");
        return;
    }
    kvl_bench::paired_timer timer(state);
    double floor_seconds = 0;
    double sum = 0;
    // The sums of the last round: each way read the channels' values.
    double by_script = 0, by_lookup = 0, by_bare = 0;
    for (auto _ : state) {
        timer.measured([&] { by_script = kvl_js_engine::call_global(script, "run", nullptr).number; });
        sum += by_script;
        timer.baseline([&] {
            double s = 0;
            for (int i = 0; i < calls; ++i)
                s += kvl_iobase::DMX(i & (channels - 1));
            benchmark::DoNotOptimize(s);
            by_lookup = s;
        });
        sum += by_lookup;
        const auto t0 = std::chrono::steady_clock::now();
        by_bare = kvl_js_engine::call_global(bare, "run", nullptr).number;
        sum += by_bare;
        floor_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    benchmark::DoNotOptimize(sum);
    if (!kvl_bench::work_done(state, by_script > 0, "the script read no value") ||
        !kvl_bench::work_done(state, by_lookup > 0 && std::abs(by_bare - by_lookup) <= 1e-6 * by_lookup,
                              "the lookups read no value"))
        return;
    kvl_bench::report_goal(state, timer.ratio(), goal_ratio, kvl_bench::goal_kind::at_most,
                           timer.baseline_seconds() > 0 ? floor_seconds / timer.baseline_seconds() : 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * calls);
}

} // namespace

BENCHMARK(BM_ScriptDmxAgainstCppLookup)->UseManualTime()->Unit(benchmark::kMicrosecond);
