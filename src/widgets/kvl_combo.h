#pragma once
// A drop-down chooser. For now only its identity as a widget of type 20: the
// effect slots of a clip hand out their choosers by handle. Entries, drawing
// and pointer handling come with the UI controls.
#include "widgets/kvl_widget.h"

class kvl_combo : public virtual kvl_widget {
public:
    kvl_combo();
    ~kvl_combo() override;

    kvl_wtype getType() override { return kvl_wt::combo; }
};
