/*
 * Wraps spawn attributes for a child that starts with no signal blocked and with SIGPIPE and
 * SIGCHLD at their defaults.
 */
#include "utils/kvl_spawn_attributes.h"

#include <signal.h>

kvl_spawn_attributes::kvl_spawn_attributes(short extra_flags)
{
    posix_spawnattr_init(&m_attr);
    // Without these two flags the signal sets below would be ignored.
    posix_spawnattr_setflags(&m_attr, short(extra_flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    sigset_t none, deflt;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&m_attr, &none);
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGPIPE);
    sigaddset(&deflt, SIGCHLD);
    posix_spawnattr_setsigdefault(&m_attr, &deflt);
}

kvl_spawn_attributes::~kvl_spawn_attributes()
{
    posix_spawnattr_destroy(&m_attr);
}
