#include "show/kvl_clip.h"

#include "widgets/kvl_combo.h"

kvl_clip::kvl_clip() = default;

kvl_clip::~kvl_clip() = default;

int kvl_clip::resolve_fxindex(const wxString& slot) const
{
    long n = 0;
    long index = -33;
    if (slot.CmpNoCase("active") == 0)
        index = active_fx;
    else if (slot.ToLong(&n, 10) && n >= 1 && n <= getFXCount())
        index = n - 1;
    if (index < 0 || index >= getFXCount())
        return -33;
    return static_cast<int>(index);
}

kvl_wptr<kvl_combo> kvl_clip::getCurrentActiveFX() const
{
    if (active_fx < 0 || active_fx >= getFXCount())
        return {};
    return fx_slots[static_cast<size_t>(active_fx)].selector;
}

kvl_wptr<kvl_combo> kvl_clip::getFX(const wxString& slot) const
{
    const int i = resolve_fxindex(slot);
    if (i == -33)
        return {};
    return fx_slots[static_cast<size_t>(i)].selector;
}

kvl_wptr<kvl_widget> kvl_clip::getFXParam(const wxString& slot, int index) const
{
    const int i = resolve_fxindex(slot);
    if (i == -33)
        return {};
    return fx_slots[static_cast<size_t>(i)].params.value_at(index);
}

kvl_wptr<kvl_widget> kvl_clip::getFXColor(const wxString& slot, int index) const
{
    const int i = resolve_fxindex(slot);
    if (i == -33)
        return {};
    return fx_slots[static_cast<size_t>(i)].colors.value_at(index);
}
