#pragma once
// Controls that take the wheel and the keys while the pointer is over them (the
// number field, the spin control): the hover makes the control the receiver of
// both, leaving gives them back. Main thread only, like the receiver lists.
#include <cstdint>

#include "widgets/kvl_widget.h"

// Handles the hover and leave pointer states through the control's
// register_for_receiving; true when the state was one of the two, so that the
// control's own handling of the other states can be skipped.
template <class Control> bool kvl_hover_takes_input(Control& control, int32_t pointer_state)
{
    if (pointer_state == kvl_zs::hover)
        control.register_for_receiving(1);
    else if (pointer_state == kvl_zs::leave)
        control.register_for_receiving(0);
    else
        return false;
    return true;
}
