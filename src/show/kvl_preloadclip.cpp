#include "show/kvl_preloadclip.h"

kvl_preloadclip::kvl_preloadclip(unsigned int index) : place_index(index)
{
    template_layer.clip = kvl_wptr<kvl_clip>(this);
}

kvl_preloadclip::~kvl_preloadclip() = default;

void kvl_preloadclip::setLayerOpacity(float opacity)
{
    template_layer.slider_opacity.setValue(opacity);
}

kvl_wptr<kvl_layer> kvl_preloadclip::get_fixturelayer()
{
    if (created_layer)
        return created_layer;
    return kvl_wptr<kvl_layer>(&template_layer);
}
