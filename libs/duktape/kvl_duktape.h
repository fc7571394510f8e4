#pragma once
// The embedded JavaScript engine: Debian's duktape.c, built by us with an
// interrupt counter and an execution time check (kvl_duktape.c), so that a
// looping script can be stopped. Include this header, not <duktape.h>, so
// that every user sees the engine as it is built. The heap's user data must
// be a kvl_duk_heap_udata (or null); its `expired` hook is asked between
// instructions whether the running call has used up its time. Used on the
// thread that owns the heap only.
#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) kvl_duk_exec_timeout_check(udata)

#include <duktape.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvl_duk_heap_udata {
    // Non-zero when the running call is over its time; null: never.
    duk_bool_t (*expired)(struct kvl_duk_heap_udata* self);
} kvl_duk_heap_udata;

duk_bool_t kvl_duk_exec_timeout_check(void* udata);

#ifdef __cplusplus
}
#endif
