#pragma once
// A selectable 3D object that belongs to a group: its pick and its loss of the
// pick are passed on to the group. The group is not owned and may be null.
// Main thread only.
#include "mapping/kvl_3D_selectable_object.h"

class kvl_3D_selectable_group;

class kvl_3D_selectable_group_member : public virtual kvl_3D_selectable_object {
public:
    explicit kvl_3D_selectable_group_member(kvl_3D_selectable_group* group_) : group(group_) {}
    ~kvl_3D_selectable_group_member() override = default;

    void on_selection() override;
    void on_deselection() override;

    kvl_3D_selectable_group* group = nullptr;
};
