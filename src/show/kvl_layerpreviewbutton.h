#pragma once
// One slot of the layer manager's strip: the hit area of a layer slot, owned
// by the layer manager, which draws it itself (its own render draws nothing).
// Main thread only.
#include "widgets/kvl_button.h"

class kvl_layerpreviewbutton : public kvl_button {
public:
    kvl_layerpreviewbutton() = default;
    ~kvl_layerpreviewbutton() override = default;
    kvl_layerpreviewbutton(const kvl_layerpreviewbutton&) = delete;
    kvl_layerpreviewbutton& operator=(const kvl_layerpreviewbutton&) = delete;

    kvl_wtype getType() override { return kvl_wt::layerpreviewbutton; }
    // The layer manager draws the slot; nothing here.
    void render() override {}
    // The slot drawn empty: the slot colour over the plain widget box.
    void render_inactive();

    static constexpr float empty_grey = 0.45f;
};
