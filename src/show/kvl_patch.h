#pragma once
// A patch of a set: a stored snapshot of tracks and layers. For now only its
// identity as a widget of type 7, which remote-control addresses reach.
#include "widgets/kvl_widget.h"

class kvl_patch : public kvl_widget {
public:
    kvl_patch();
    ~kvl_patch() override;

    kvl_wtype getType() override { return kvl_wt::patch; }
};
