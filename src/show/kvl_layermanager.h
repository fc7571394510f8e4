#pragma once
// The layer manager. For now the part other code reads without holding it: the
// layer-slot count, the number of layer slots per track for this run, kept as
// class-wide data so that it can be asked before any layer manager exists.
// Main thread; the first call needs the GL context current.
#include <cstdint>

#include "widgets/kvl_widget.h"

class kvl_layermanager : public kvl_widget {
public:
    kvl_layermanager();
    ~kvl_layermanager() override;

    kvl_wtype getType() override { return kvl_wt::layermanager; }

    // 8.
    static int getDefaultLayerCount();
    // The first call reads /windows/misc/ layer_count (default 8), limits it by
    // the driver (limit_layer_count) and keeps it; later calls return the same
    // number without asking the configuration or the driver again.
    static int getCurrentSessionLayerCount();
    // The count for a configured value: at least 1, at most varying floats / 4
    // and the texture image units. A driver limit of 0 or less is not known
    // (no GL context) and counts as max_unknown_limit_layer_count. A count other
    // than the configured one is reported with P002.
    static int limit_layer_count(int64_t configured, int varying_floats, int texture_image_units);

    // Without a driver's answer no more slots than this.
    static constexpr int max_unknown_limit_layer_count = 64;
    // -33 until the first getCurrentSessionLayerCount.
    static inline int session_layer_count = -33;
};
