#include "show/kvl_track.h"

#include "show/kvl_layer.h"

kvl_track::kvl_track() = default;

kvl_track::~kvl_track() = default;

kvl_wptr<kvl_layer> kvl_track::getLayer(unsigned int index) const
{
    if (index >= layers.size())
        return {};
    return layers[index];
}

kvl_wptr<kvl_layer> kvl_track::getActiveLayer() const
{
    return getLayer(static_cast<unsigned int>(active_layer));
}
