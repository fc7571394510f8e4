/*
 * Counts the open scopes in a thread-local depth, so may_ask needs no lock to read it.
 */
#include "media/kvl_operator_request.h"

#include <wx/thread.h>

namespace {
thread_local int t_depth = 0;
}

kvl_operator_request::kvl_operator_request()
{
    ++t_depth;
}

kvl_operator_request::~kvl_operator_request()
{
    --t_depth;
}

bool kvl_operator_request::may_ask()
{
    return t_depth > 0 && wxThread::IsMain();
}
