#pragma once
// The "IO Map" panel: the minimisable panel in which the active map face of
// the input mapping is drawn. For now an empty panel; its box height is what
// its neighbours lay themselves out by. Main thread only.
#include "widgets/kvl_panel.h"

class kvl_programmablemap : public kvl_panel {
public:
    kvl_programmablemap();
    ~kvl_programmablemap() override;

    kvl_wtype getType() override { return kvl_wt::programmablemap; }
    // The panel (no map face yet).
    void render() override;
    float get_panel_h() const { return box.y2 - box.y1; }
};
