#include "show/kvl_layermanager.h"

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

#include <algorithm>
#include <cstdint>

kvl_layermanager::kvl_layermanager() = default;

kvl_layermanager::~kvl_layermanager() = default;

int kvl_layermanager::getCurrentSessionLayerCount()
{
    // Every track has this many slots for the whole run: read once, kept.
    static const int count = [] {
        kvl_singleton_ref<kvl_config> cfg;
        const int64_t n = cfg->getLong("/windows/misc/", "layer_count", 8);
        return static_cast<int>(std::clamp<int64_t>(n, 0, INT32_MAX));
    }();
    return count;
}
