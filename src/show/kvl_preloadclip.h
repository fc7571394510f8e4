#pragma once
// The clip of one preload place. For now the part that remote-control addresses
// reach: its named children (the place's buttons and receivers) and the layer
// it drives as a fixture. Placing, triggering and the place's view come with the
// show documents.
#include <cstdint>

#include "show/kvl_clip.h"
#include "show/kvl_layer.h"

class kvl_preloadclip : public kvl_clip {
public:
    explicit kvl_preloadclip(unsigned int place_index = 0);
    ~kvl_preloadclip() override;

    kvl_wtype getType() override { return kvl_wt::preloadclip; }

    // The layer this entry drives as a fixture: the one it placed when there is
    // one, else its own template layer.
    kvl_wptr<kvl_layer> get_fixturelayer();

    // ---- the template layer, for the layers this entry placed
    float getLayerOpacity() const { return template_layer.getOpacity(); }
    void setLayerOpacity(float opacity);
    // The template layer takes the settings of layer.
    void doLayerCopyOver(kvl_layer& layer) { template_layer.copy_over(layer); }
    // The layer this entry placed is going.
    void on_created_layer_deleted() { created_layer.release(); }

    const uint32_t place_index;
    // Settings copied to every layer this entry places; its clip is this entry.
    kvl_layer template_layer;
    kvl_wptr<kvl_layer> created_layer;
};
