#pragma once
// A plain push button. For now the part that other code relies on: a widget of
// type 1 with value 0 that registers itself and has no parent and no
// render-list entry of its own; drawing and pointer handling come with the UI
// controls.
#include "widgets/kvl_widget.h"

class kvl_button : public virtual kvl_widget {
public:
    kvl_button();
    ~kvl_button() override;

    kvl_wtype getType() override { return kvl_wt::button; }
};
