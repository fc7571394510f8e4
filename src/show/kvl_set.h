#pragma once
// A set: the ordered patches of a show. For now the part that remote-control
// addresses reach: the patches (handles) and the set's own named children.
#include "widgets/kvl_widget.h"

class kvl_patch;

class kvl_set : public kvl_widget {
public:
    kvl_set();
    ~kvl_set() override;

    kvl_wtype getType() override { return kvl_wt::set; }

    // A copy of patch `index`; empty below 0 or not below the patch count.
    kvl_wptr<kvl_patch> getPatch(int index) const;

    foreach_vector<kvl_wptr<kvl_patch>> patches;
};
