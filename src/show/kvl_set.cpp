#include "show/kvl_set.h"

#include "show/kvl_patch.h"

kvl_set::kvl_set() = default;

kvl_set::~kvl_set() = default;

kvl_wptr<kvl_patch> kvl_set::getPatch(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= patches.size())
        return {};
    return patches[static_cast<size_t>(index)];
}
