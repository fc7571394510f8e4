#include "show/kvl_set.h"

#include "show/kvl_patch.h"
#include "widgets/kvl_widgetresolver.h"

kvl_set::kvl_set() = default;

kvl_set::~kvl_set() = default;

kvl_wptr<kvl_patch> kvl_set::getPatch(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= patches.size())
        return {};
    return patches[static_cast<size_t>(index)];
}

kvl_wptr<kvl_widget> kvl_set::resolve_set(wxStringTokenizer& tokens)
{
    if (tokens.HasMoreTokens())
        return getChild(tokens.GetNextToken());
    return kvl_wptr<kvl_widget>(this);
}

kvl_wptr<kvl_widget> kvl_set::resolve_patch(wxStringTokenizer& tokens) const
{
    const int index = kvl_widgetresolver::extractIndexFrom(tokens.GetNextToken());
    if (index < 0)
        return {};
    return getPatch(index);
}
