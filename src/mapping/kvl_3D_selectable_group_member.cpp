/*
 * Passes a member's pick and its loss on to the group, if there is one.
 */
#include "mapping/kvl_3D_selectable_group_member.h"

#include "mapping/kvl_3D_selectable_group.h"

void kvl_3D_selectable_group_member::on_selection()
{
    if (group)
        group->on_member_selection();
}

void kvl_3D_selectable_group_member::on_deselection()
{
    if (group)
        group->on_member_deselection();
}
