// One element kind's shared GL program: its making, dropping and compiling.
#include "mapping/kvl_keystone2element_kindprogram.h"

#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"

void kvl_keystone2element_kindprogram::make()
{
    proxy = std::make_shared<kvl_glslproxy>();
    // Cleared before ready(), so the new proxy gets its own build attempt.
    tried = false;
    ready();
}

void kvl_keystone2element_kindprogram::drop()
{
    proxy.reset();
}

bool kvl_keystone2element_kindprogram::ready()
{
    if (!proxy)
        return false;
    // Leaves `tried` untouched, so a later call with a context current can still compile the
    // program.
    if (!kvl_gl_context_current())
        return proxy->compiled;
    return proxy->compile_once_from_resource_path(tried, name, vertex, fragment);
}
