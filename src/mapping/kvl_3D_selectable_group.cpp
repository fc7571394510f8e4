/*
 * Ties the mouse focus of 3D groups to the picks of their members. Construction and destruction
 * keep the static set equal to the live groups, and deselect_all uses it to reach them all.
 */
#include "mapping/kvl_3D_selectable_group.h"

#include <vector>

kvl_3D_selectable_group::kvl_3D_selectable_group()
{
    kvl_3D_selectable_group_set.insert(this);
}

kvl_3D_selectable_group::~kvl_3D_selectable_group()
{
    kvl_3D_selectable_group_set.erase(this);
}

void kvl_3D_selectable_group::on_member_selection()
{
    mutual_receiver_register_for_receiving();
}

void kvl_3D_selectable_group::on_member_deselection()
{
    mutual_receiver_unregister_for_receiving();
}

t_eventreceiver_event_result kvl_3D_selectable_group::event_happened(wxMouseEvent)
{
    return consumed;
}

void kvl_3D_selectable_group::deselect_all()
{
    // A group's deselection may end another group's life: walk a copy.
    const std::vector<kvl_3D_selectable_group*> groups(kvl_3D_selectable_group_set.begin(),
                                                       kvl_3D_selectable_group_set.end());
    // The lookup skips a group that ended during the walk, without following its pointer.
    for (kvl_3D_selectable_group* g : groups)
        if (kvl_3D_selectable_group_set.count(g))
            g->on_member_deselection();
}
