/*
 * A dying animateable leaves its controller's set, which holds raw pointers.
 */
#include "mapping/kvl_animateable.h"

#include "mapping/kvl_animationcontroller.h"

kvl_animateablebase::~kvl_animateablebase()
{
    if (controller)
        controller->remove_from_set(this);
}
