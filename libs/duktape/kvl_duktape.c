/* The engine itself: Debian's duktape.c (duktape-dev installs it for
 * embedding), compiled here with the options of kvl_duktape.h, which come
 * after its duk_config.h. Nothing of it is copied into the tree. */
/* duk_config.h holds parts only the engine's own build reads. */
#define DUK_COMPILING_DUKTAPE
#include "duktape/kvl_duktape.h"

duk_bool_t kvl_duk_exec_timeout_check(void* udata)
{
    kvl_duk_heap_udata* u = (kvl_duk_heap_udata*)udata;
    return u && u->expired ? u->expired(u) : 0;
}

/* The engine asks for the time every this many instructions instead of its
 * own 256k: a loop around a slow built-in call (a long join, a big sort)
 * would otherwise run for seconds between two checks. The check's own
 * expression is the place where the engine's interrupt handler takes the
 * next interval (its local `ctr`), so the interval is set there. */
#define KVL_DUK_CHECK_INTERVAL 256
#undef DUK_USE_EXEC_TIMEOUT_CHECK
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) (ctr = KVL_DUK_CHECK_INTERVAL, kvl_duk_exec_timeout_check(udata))

#include <duktape.c>
