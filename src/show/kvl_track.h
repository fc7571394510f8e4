#pragma once
// A track: a stack of layer slots. For now the part that remote-control
// addresses reach: the slots (handles, a slot may be empty) and the active one.
#include <cstdint>

#include "widgets/kvl_widget.h"

class kvl_layer;

class kvl_track : public kvl_widget {
public:
    kvl_track();
    ~kvl_track() override;

    kvl_wtype getType() override { return kvl_wt::track; }

    // A copy of slot `index`; empty when the index is not below the slot count.
    kvl_wptr<kvl_layer> getLayer(unsigned int index) const;
    kvl_wptr<kvl_layer> getActiveLayer() const;
    int getActiveLayerIndex() const { return active_layer; }

    foreach_vector<kvl_wptr<kvl_layer>> layers;
    int32_t active_layer = 0;
};
