// Fuzz target of scripts as mapping lines and JavaScript cells hand them to
// the engine: the text run as the top level of a context of its own, then
// its entry points once each, every call under a short time budget and the heap
// cap. Whatever the script does, each call returns, the engine stays usable
// (a plain script runs after it) and the heap is back below its cap.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/kvl_iobase.h"
#include "io/kvl_iomidi.h"
#include "io/kvl_jsengine.h"
#include "io/kvl_pjlink.h"
#include "kvl_fuzz_support.h"
#include "kvl_fuzz_widget_scope.h"

namespace {

// The budget of the input's calls. The stop at the budget is what is fuzzed,
// not its length: an endless loop, which the fuzzer finds at once and again,
// would otherwise cost the whole budget of each of the four calls. The
// engine's check runs under the budget of the program.
constexpr std::chrono::milliseconds input_budget{4};
// The budget of the check that the engine is still usable: it asks whether
// the engine runs a plain script, not how fast, and on a loaded machine a
// call of the program's budget may lose it to the scheduler.
constexpr std::chrono::seconds check_budget{2};

// The handler that makes the heap, kept for the run as the engine keeps its own.
kvl_iomidi& handler()
{
    static kvl_iomidi* h = new kvl_iomidi();
    return *h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::gui_environment();
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvl_fuzz::widget_scope scope;
    handler();
    duk_context* heap = kvl_iobase::kvl_js_duk_context;
    kvl_fuzz::expect(heap != nullptr, "no heap");
    duk_context* ctx = kvl_iobase::duk_create_scriptcontext();
    kvl_js_engine::budget = input_budget;
    kvl_js_engine::eval(ctx, text);
    const double value = 0.5;
    if (kvl_js_engine::has_global(ctx, "on_trigger"))
        kvl_js_engine::call_global(ctx, "on_trigger", &value);
    if (kvl_js_engine::has_global(ctx, "on_repeat"))
        kvl_js_engine::call_global(ctx, "on_repeat", nullptr);
    if (kvl_js_engine::has_global(ctx, "on_always"))
        kvl_js_engine::call_global(ctx, "on_always", nullptr);
    kvl_js_engine::release_context(heap, ctx);
    // What the input left is collected now, so that the input frees what it
    // made, and not within the check below.
    duk_gc(heap, 0);
    duk_gc(heap, 0);

    // A context of its own for the check, made once: a new context builds
    // all of the language's objects, half of an input's time if made anew.
    static duk_context* const check = kvl_iobase::duk_create_scriptcontext();
    kvl_js_engine::budget = check_budget;
    const kvl_js_result after = kvl_js_engine::eval(check, "var n = 0; for (var i = 0; i < 10; i++) n += i; n");
    kvl_js_engine::budget = kvl_js_engine::call_budget;
    if (!after.ok)
        kvl_fuzz::fail(std::string(after.overran ? "the engine overran the check after the input: "
                                                 : "the engine was not usable after the input: ") +
                       after.error.utf8_string());
    kvl_pjlink::join_workers();
    // What the check made goes with the next input's collection.
    kvl_fuzz::expect(kvl_js_engine::heap_bytes() < kvl_js_engine::heap_cap_bytes, "the heap stayed above its cap");
    scope.end_input();
    kvl_fuzz::settle_toolkit();
    return 0;
}
