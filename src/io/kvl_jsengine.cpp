/*
 * Runs scripts in a Duktape heap under a time budget and a memory cap. The entry points eval,
 * compile, call_top, call_global and has_global all pass through run_call, which arms both limits
 * in the shared state that the allocator and the engine's expiry hook read. A heap is made first,
 * then contexts on it, each with its own globals but sharing the heap's kvl object and print
 * functions. A compiled function stays on its context's stack for call_top to run repeatedly.
 */
#include "io/kvl_jsengine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dialogs/kvl_IOdialog.h"
#include "io/duk_proxy_grabber.h"
#include "io/duk_proxy_kvl.h"
#include "io/duk_proxy_widget.h"
#include "io/kvl_dukbind.h"
#include "io/kvl_iobase.h"
#include "utils/kvl_log.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The heap's user data: the engine's check hook first, then our budget.
struct heap_state {
    // Has to stay the first member: call_expired gets a pointer to this part and casts it back to
    // the whole heap_state.
    kvl_duk_heap_udata hooks;
    // Bytes the engine asked for and still holds, without the size headers.
    size_t used;
    bool capped;
    // Nesting level of run_call; 0 means no budget is running.
    int depth;
    bool expired;
    clock_type::time_point deadline;
};

// The heap keeps this address as its user data, and create_heap resets the contents, so the
// accounting fits one live heap at a time.
heap_state state{};

// Expiry latches: once the deadline is seen to have passed, later checks answer 1 without reading
// the clock, until the outermost call ends. At depth 0 nothing expires, so the setup code in
// create_heap runs without a time limit.
duk_bool_t call_expired(kvl_duk_heap_udata* u)
{
    auto* s = reinterpret_cast<heap_state*>(u);
    if (s->depth == 0)
        return 0;
    if (!s->expired && clock_type::now() >= s->deadline)
        s->expired = true;
    return s->expired ? 1 : 0;
}

// Every block carries its size in front, so that the cap counts what is held.
constexpr size_t header = alignof(std::max_align_t);

// The header is as wide as the strictest alignment, so the pointer handed out stays suitably
// aligned for what the engine stores there.
void* heap_alloc(void* udata, duk_size_t size)
{
    auto* s = static_cast<heap_state*>(udata);
    if (s->capped && s->used + size > kvl_js_engine::heap_cap_bytes)
        return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(size + header));
    if (!p)
        return nullptr;
    std::memcpy(p, &size, sizeof size);
    s->used += size;
    return p + header;
}

void heap_free(void* udata, void* ptr)
{
    if (!ptr)
        return;
    auto* s = static_cast<heap_state*>(udata);
    unsigned char* p = static_cast<unsigned char*>(ptr) - header;
    size_t size = 0;
    std::memcpy(&size, p, sizeof size);
    s->used -= size;
    std::free(p);
}

// Only growth is held to the cap, by the difference: going from 100 to 160 bytes needs 60 free.
// Shrinking passes even when the count is already above the cap, which can happen because
// allocations outside a call are not capped. On failure the old block and the count stay as they
// were.
void* heap_realloc(void* udata, void* ptr, duk_size_t size)
{
    if (!ptr)
        return heap_alloc(udata, size);
    if (size == 0) {
        heap_free(udata, ptr);
        return nullptr;
    }
    auto* s = static_cast<heap_state*>(udata);
    unsigned char* p = static_cast<unsigned char*>(ptr) - header;
    size_t old = 0;
    std::memcpy(&old, p, sizeof old);
    if (s->capped && size > old && s->used + (size - old) > kvl_js_engine::heap_cap_bytes)
        return nullptr;
    auto* q = static_cast<unsigned char*>(std::realloc(p, size + header));
    if (!q)
        return nullptr;
    std::memcpy(q, &size, sizeof size);
    s->used = s->used - old + size;
    return q + header;
}

// Names the engine offers beyond the language's own: none of them is the
// scripts' (no module loader, no engine internals, no extras).
constexpr const char* extra_globals[] = {"Duktape", "CBOR", "TextEncoder", "TextDecoder", "performance"};

void remove_extras(duk_context* ctx)
{
    duk_push_global_object(ctx);
    for (const char* name : extra_globals)
        duk_del_prop_string(ctx, -1, name);
    duk_pop(ctx);
}

// The address makes the key unique among live contexts, and lets release_context rebuild it from
// the pointer alone.
std::string context_key(duk_context* context)
{
    char key[48];
    std::snprintf(key, sizeof key, "kvl_context:%p", static_cast<void*>(context));
    return key;
}

duk_ret_t print_console_body(duk_context* ctx)
{
    kvl_IOdialog::js_addconsole(stringify_dukvalue(ctx, 0) + "\n");
    return 0;
}

duk_ret_t print_statusline_body(duk_context* ctx)
{
    const wxString text = "[ " + stringify_dukvalue(ctx, 0) + " ]";
    if (kvl_iobase::services.status_line)
        kvl_iobase::services.status_line(text);
    return 0;
}

// One protected call: the budget starts (unless an outer call runs), the
// cap holds, and what the call gave is read before the budget ends.
template <class Job>
kvl_js_result run_call(duk_context* ctx, duk_safe_call_function f, Job& job, duk_idx_t nargs = 0,
                       bool keep = false)
{
    kvl_js_result out;
    const bool outer = state.depth == 0;
    if (outer) {
        state.expired = false;
        state.deadline = clock_type::now() + kvl_js_engine::budget;
        state.capped = true;
    }
    ++state.depth;
    const uint64_t native_before = kvl_duk::native_failures();
    // Takes nargs values off the stack and leaves exactly one, the result or the error, so the
    // single pop below balances both outcomes.
    const duk_int_t rc = duk_safe_call(ctx, f, &job, nargs, 1);
    if (rc != DUK_EXEC_SUCCESS) {
        out.ok = false;
        duk_size_t n = 0;
        // Turning a thrown value into text can run a script's own toString, so it has to happen
        // while the budget and cap still hold.
        const char* text = duk_safe_to_lstring(ctx, -1, &n);
        out.error = kvl_duk::to_wx(text, n);
    } else if (duk_is_number(ctx, -1)) {
        out.is_number = true;
        out.number = duk_get_number(ctx, -1);
    }
    if (!keep)
        duk_pop(ctx);
    // True only when a check during the call saw the deadline pass. A nested call shares the outer
    // deadline and reports the same flag.
    out.overran = state.expired;
    out.native_failure = kvl_duk::native_failures() != native_before;
    --state.depth;
    if (outer) {
        state.capped = false;
        state.expired = false;
    }
    return out;
}

struct eval_job {
    const std::string* source;
};

duk_ret_t eval_safe(duk_context* ctx, void* udata)
{
    const auto* job = static_cast<eval_job*>(udata);
    duk_compile_lstring(ctx, 0, job->source->data(), job->source->size());
    duk_call(ctx, 0);
    // The script's value is dropped for undefined, so eval never reports a number.
    duk_pop(ctx);
    duk_push_undefined(ctx);
    return 1;
}

duk_ret_t compile_safe(duk_context* ctx, void* udata)
{
    const auto* job = static_cast<eval_job*>(udata);
    duk_compile_lstring(ctx, 0, job->source->data(), job->source->size());
    return 1;
}

duk_ret_t call_top_safe(duk_context* ctx, void*)
{
    duk_call(ctx, 0);
    return 1;
}

struct call_job {
    const char* name;
    const double* argument;
};

duk_ret_t call_safe(duk_context* ctx, void* udata)
{
    const auto* job = static_cast<call_job*>(udata);
    // A missing global is pushed as undefined; calling it then throws, and the caller gets an
    // ordinary failed result.
    duk_get_global_string(ctx, job->name);
    if (job->argument)
        duk_push_number(ctx, *job->argument);
    duk_call(ctx, job->argument ? 1 : 0);
    return 1;
}

struct has_job {
    const char* name;
    bool has;
};

duk_ret_t has_safe(duk_context* ctx, void* udata)
{
    auto* job = static_cast<has_job*>(udata);
    duk_push_global_object(ctx);
    job->has = duk_has_prop_string(ctx, -1, job->name) != 0;
    duk_pop(ctx);
    duk_push_undefined(ctx);
    return 1;
}

} // namespace

duk_context* kvl_js_engine::create_heap()
{
    state = heap_state{};
    // Set before the heap exists, as the engine may consult its user data from creation on.
    state.hooks.expired = &call_expired;
    kvl_duk::reset_native_failures();
    duk_context* heap = duk_create_heap(&heap_alloc, &heap_realloc, &heap_free, &state, &duk_fatal_error_callback);
    if (!heap)
        throw std::bad_alloc();
    remove_extras(heap);
    kvl_duk::register_function(heap, "print_console", &kvl_duk::guarded<&print_console_body>, 1);
    kvl_duk::register_function(heap, "print_statusline", &kvl_duk::guarded<&print_statusline_body>, 1);
    duk_proxy_kvl::register_class(heap);
    duk_proxy_widget::register_class(heap);
    duk_proxy_grabber::register_class(heap);
    // Needs the classes registered above. A failure is only logged; the heap is still returned,
    // and the pop removes either the object or the error.
    if (duk_peval_string(heap, "var kvl = new duk_proxy_kvl()") != 0)
        KVL_DEBUG("kvl_jsengine", "Duk error: %s\n", duk_safe_to_string(heap, -1));
    duk_pop(heap);
    return heap;
}

void kvl_js_engine::destroy_heap(duk_context* heap)
{
    if (!heap)
        return;
    duk_destroy_heap(heap);
    state.used = 0;
}

// The new thread is reachable only from the heap's stack at first. Storing it in the heap stash
// keeps the garbage collector from freeing it once the stack is popped.
duk_context* kvl_js_engine::create_context(duk_context* heap)
{
    duk_push_thread_new_globalenv(heap);
    duk_context* context = duk_get_context(heap, -1);
    duk_push_heap_stash(heap);
    duk_dup(heap, -2);
    duk_put_prop_string(heap, -2, context_key(context).c_str());
    duk_pop_2(heap);
    // A new global environment brings its own set of built-ins, so the removal done on the heap's
    // globals does not reach it.
    remove_extras(context);
    for (const char* name : {"kvl", "print_console", "print_statusline"})
        duk_copy_element_reference(heap, context, name);
    return context;
}

// Drops the stash reference, after which the collector may free the thread; the context pointer
// must not be used again.
void kvl_js_engine::release_context(duk_context* heap, duk_context* context)
{
    if (!heap || !context)
        return;
    duk_push_heap_stash(heap);
    duk_del_prop_string(heap, -1, context_key(context).c_str());
    duk_pop(heap);
}

kvl_js_result kvl_js_engine::eval(duk_context* context, const std::string& utf8_source)
{
    eval_job job{&utf8_source};
    return run_call(context, &eval_safe, job);
}

// Clears the context's stack first, so an earlier compiled function is gone. The new function, or
// the error text if compiling failed, is left as the only value.
kvl_js_result kvl_js_engine::compile(duk_context* context, const std::string& utf8_source)
{
    duk_set_top(context, 0);
    eval_job job{&utf8_source};
    return run_call(context, &compile_safe, job, 0, true);
}

void kvl_js_engine::put_error(duk_context* context, const std::string& utf8_text)
{
    duk_set_top(context, 0);
    // The text goes through "%s" so that percent signs in it are not read as format directives.
    duk_push_error_object(context, DUK_ERR_SYNTAX_ERROR, "%s", utf8_text.c_str());
}

kvl_js_result kvl_js_engine::call_top(duk_context* context)
{
    if (duk_get_top(context) == 0)
        return kvl_js_result{false, false, false, "nothing compiled"};
    // The call consumes this copy; the original stays on the stack for the next call_top.
    duk_dup_top(context);
    int none = 0;
    return run_call(context, &call_top_safe, none, 1);
}

kvl_js_result kvl_js_engine::call_global(duk_context* context, const char* name, const double* argument)
{
    call_job job{name, argument};
    return run_call(context, &call_safe, job);
}

bool kvl_js_engine::has_global(duk_context* context, const char* name)
{
    // Protected and under the budget like a call: the global's prototype may
    // be a script's Proxy whose "has" trap runs script code.
    has_job job{name, false};
    // If the lookup throws or overruns, job.has keeps its false.
    run_call(context, &has_safe, job);
    return job.has;
}

// Zero both outside a call and once the deadline has passed, never negative.
std::chrono::steady_clock::duration kvl_js_engine::remaining()
{
    if (state.depth == 0)
        return clock_type::duration::zero();
    const auto left = state.deadline - clock_type::now();
    return left > clock_type::duration::zero() ? left : clock_type::duration::zero();
}

size_t kvl_js_engine::heap_bytes()
{
    return state.used;
}

// Looks at the type without coercing, so no script code runs. Numbers get six decimals and a point
// whatever the locale: 0.5 gives "0.500000". An invalid index gives an empty string.
wxString stringify_dukvalue(duk_context* ctx, duk_idx_t index)
{
    switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_UNDEFINED:
        return "[undefined]";
    case DUK_TYPE_NULL:
        return "[null]";
    case DUK_TYPE_BOOLEAN:
        return duk_get_boolean(ctx, index) ? "[true]" : "[false]";
    case DUK_TYPE_NUMBER:
        return wxString::FromCDouble(duk_get_number(ctx, index), 6);
    case DUK_TYPE_STRING: {
        duk_size_t n = 0;
        const char* s = duk_get_lstring(ctx, index, &n);
        return kvl_duk::to_wx(s, n);
    }
    case DUK_TYPE_OBJECT:
        return "[object]";
    case DUK_TYPE_BUFFER:
        return "[buffer]";
    case DUK_TYPE_POINTER:
        return "[pointer]";
    case DUK_TYPE_LIGHTFUNC:
        return "[func]";
    default:
        return wxString();
    }
}

void duk_copy_element_reference(duk_context* from, duk_context* to, const char* name)
{
    if (!duk_get_global_string(from, name)) {
        // The failed lookup still pushed undefined, which has to come off.
        duk_pop(from);
        return;
    }
    // Moves the value between stacks without copying an object, so both sides see the same one;
    // this requires both contexts to belong to one heap.
    duk_xmove_top(to, from, 1);
    duk_put_global_string(to, name);
}

void duk_fatal_error_callback(void*, const char* message)
{
    KVL_DEBUG("kvl_jsengine", "*** FATAL ERROR: %s\n", message ? message : "no message");
    std::fprintf(stderr, "*** FATAL ERROR: %s\n", message ? message : "no message");
    // Duktape does not allow a fatal handler to return.
    std::abort();
}
