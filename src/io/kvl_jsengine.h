#pragma once
// The one script heap shared by every mapping line's script and the
// playlist's JavaScript cells, with what every call into it needs: a time
// budget per call (checked by the engine between instructions), a cap on the
// heap's memory while a call runs (our allocator refuses beyond it), the text
// form of script values, the console and status-line output, and the
// context (engine thread with its own global environment) of each script.
//
// kvl_iobase owns the heap's life (js_global_recreate_and_set_kvl_object,
// its last handler); this file holds the mechanics. Main thread only: the
// heap is never locked.
#include <chrono>
#include <cstdint>
#include <string>

#include <wx/string.h>

#include "duktape/kvl_duktape.h"

// What a protected call into a script gave.
struct kvl_js_result {
    bool ok = true;
    // The call used up its time budget and was stopped.
    bool overran = false;
    // A failure of the system's own code inside the call.
    bool native_failure = false;
    wxString error; // the error's text when not ok
    bool is_number = false;
    double number = 0;
};

class kvl_js_engine {
public:
    // Every call into the engine (a top level, an entry point, a cell's
    // script) runs at most this long; then it ends with a script error.
    static constexpr std::chrono::milliseconds call_budget{40};
    // The budget in force: call_budget, unless a test on a loaded machine
    // gives a call that waits for a peer (pjlink) more room.
    static inline std::chrono::milliseconds budget = call_budget;
    // While a call runs the heap grows to at most this many bytes; an
    // allocation beyond it is refused, which is that call's script error.
    static constexpr size_t heap_cap_bytes = size_t(128) << 20;

    // Makes a new heap (the old one must be gone) and registers every
    // script-visible name; its initial context.
    static duk_context* create_heap();
    static void destroy_heap(duk_context* heap);

    // A new script context of the heap: the heap's "kvl", "print_console"
    // and "print_statusline" copied into its global object. Kept alive by
    // the heap until released or until the heap goes.
    static duk_context* create_context(duk_context* heap);
    static void release_context(duk_context* heap, duk_context* context);

    // Runs the script text as global code of the context.
    static kvl_js_result eval(duk_context* context, const std::string& utf8_source);
    // Compiles the script text as global code of the context, without
    // running it, and leaves on top of the context's stack what the compile
    // gave: the program, or the error. Earlier entries of the stack go.
    static kvl_js_result compile(duk_context* context, const std::string& utf8_source);
    // Leaves an error value with the text on top of the context's stack, as a
    // failed compile does (the stack emptied first).
    static void put_error(duk_context* context, const std::string& utf8_text);
    // Calls what is on top of the context's stack with no arguments; the
    // top stays. A failed compile's error fails the call.
    static kvl_js_result call_top(duk_context* context);
    // Calls the context's global function `name` with one number or none.
    static kvl_js_result call_global(duk_context* context, const char* name, const double* argument);
    // Whether the context's global object holds the name (whatever its value).
    static bool has_global(duk_context* context, const char* name);

    // Time left to the running call; zero when no call runs.
    static std::chrono::steady_clock::duration remaining();
    // Bytes the heap holds now.
    static size_t heap_bytes();
};

// The text form of the value at `index` of the context's stack.
wxString stringify_dukvalue(duk_context* ctx, duk_idx_t index);
// Copies the global `name` of one context into the global object of
// another, when the first has it.
void duk_copy_element_reference(duk_context* from, duk_context* to, const char* name);
// The heap's fatal-error handler: logs and ends the process.
void duk_fatal_error_callback(void* udata, const char* message);
