#include "show/kvl_layermanager.h"

#include <GL/glew.h>

#include <algorithm>

#include "utils/kvl_config.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"

namespace {

// One integer the driver reports; 0 when it reports nothing (no context).
int driver_limit(GLenum what)
{
    GLint v = 0;
    if (kvl_gl_context_current())
        glGetIntegerv(what, &v);
    return int(v);
}

} // namespace

kvl_layermanager::kvl_layermanager() = default;

kvl_layermanager::~kvl_layermanager() = default;

int kvl_layermanager::getDefaultLayerCount()
{
    return 8;
}

int kvl_layermanager::limit_layer_count(int64_t configured, int varying_floats, int texture_image_units)
{
    int64_t limit = max_unknown_limit_layer_count;
    if (varying_floats > 0 || texture_image_units > 0) {
        // One vec4 of varyings per slot, one texture unit per slot.
        limit = INT32_MAX;
        if (varying_floats > 0)
            limit = std::min<int64_t>(limit, varying_floats / 4);
        if (texture_image_units > 0)
            limit = std::min<int64_t>(limit, texture_image_units);
    }
    limit = std::max<int64_t>(limit, 1);
    const int64_t count = std::clamp<int64_t>(configured, 1, limit);
    if (count < configured)
        KVL_INFO("P002: Hardware limits the configured amount of layers, reduced number of layers to %d",
                 int(count));
    else if (count > configured)
        KVL_INFO("P002: Configured amount of layers below 1, number of layers set to %d", int(count));
    return int(count);
}

int kvl_layermanager::getCurrentSessionLayerCount()
{
    if (session_layer_count > -33)
        return session_layer_count;
    kvl_singleton_ref<kvl_config> cfg;
    const int64_t configured = cfg->getLong("/windows/misc/", "layer_count", getDefaultLayerCount());
    session_layer_count = limit_layer_count(configured, driver_limit(GL_MAX_VARYING_FLOATS),
                                            driver_limit(GL_MAX_TEXTURE_IMAGE_UNITS));
    return session_layer_count;
}
