#pragma once
// The layer manager. For now the part other code reads without holding it: the
// number of layer slots per track for this run, fixed by its first reading.
#include "widgets/kvl_widget.h"

class kvl_layermanager : public kvl_widget {
public:
    kvl_layermanager();
    ~kvl_layermanager() override;

    kvl_wtype getType() override { return kvl_wt::layermanager; }

    // The first call reads /windows/misc/ layer_count (default 8); later calls
    // return the same number.
    static int getCurrentSessionLayerCount();
};
