#pragma once
// The "IO Map" panel drawn above the preload grid. For now an empty panel,
// minimised to nothing: its box has no height, so the grid below it takes the
// whole tab. Main thread only.
#include "widgets/kvl_widget.h"

class kvl_programmablemap : public kvl_widget {
public:
    kvl_programmablemap() { box = BBOX{0, 0, 1, 0}; }
    kvl_wtype getType() override { return kvl_wt::programmablemap; }
    void render() override {}
};
