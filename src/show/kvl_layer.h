#pragma once
// A layer of a track. For now the part that remote-control addresses reach:
// the handle to the clip it shows (empty when it has none); its controls are
// its children. Transform, blend and wipe modes come with the compositing model.
#include "widgets/kvl_widget.h"

class kvl_clip;

class kvl_layer : public kvl_widget {
public:
    kvl_layer();
    ~kvl_layer() override;

    kvl_wtype getType() override { return kvl_wt::layer; }

    kvl_wptr<kvl_clip> clip;
};
