/*
 * Sets the shared runlock flag for a scope's lifetime; with hold false neither end touches it.
 */
#include "utils/kvl_runlock_scope.h"

#include "utils/kvl_frameclock.h"

kvl_runlock_scope::kvl_runlock_scope(bool hold) : m_hold(hold)
{
    if (m_hold)
        kvl_frameclock::runlock = 1;
}

kvl_runlock_scope::~kvl_runlock_scope()
{
    if (m_hold)
        kvl_frameclock::runlock = 0;
}
