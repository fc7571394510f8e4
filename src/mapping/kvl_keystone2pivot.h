#pragma once
// One pivot of a warp element's grid. For now only its identity as a widget of
// type 58 whose controls ("xposition", "yposition", ...) are its children.
#include "widgets/kvl_widget.h"

class kvl_keystone2pivot : public kvl_widget {
public:
    kvl_keystone2pivot();
    ~kvl_keystone2pivot() override;

    kvl_wtype getType() override { return kvl_wt::pivot; }
};
