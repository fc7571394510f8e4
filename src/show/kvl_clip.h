#pragma once
// A clip: what a layer plays. For now the part that remote-control addresses
// reach: its effect slots, each with the chooser of its effect and the
// parameter and colour controls of the effect loaded there. Media, playback and
// the effect manager's own bookkeeping of the controls come with the
// compositing model; until then the clip's owner fills the slots.
#include <cstdint>
#include <vector>

#include <wx/string.h>

#include "widgets/kvl_widget.h"

class kvl_combo;

class kvl_clip : public kvl_widget {
public:
    // One effect slot: handles only, the controls belong to their makers.
    struct t_fxslot {
        kvl_wptr<kvl_combo> selector;
        foreach_vector<kvl_wptr<kvl_widget>> params;
        foreach_vector<kvl_wptr<kvl_widget>> colors;
    };

    kvl_clip();
    ~kvl_clip() override;

    kvl_wtype getType() override { return kvl_wt::clip; }

    // The slot an address names: "active" (any case) the active slot, a decimal
    // number n slot n - 1; anything else, and a slot out of range, -33.
    int resolve_fxindex(const wxString& slot) const;
    // The chooser of the active slot; empty when that slot is out of range.
    kvl_wptr<kvl_combo> getCurrentActiveFX() const;
    // The chooser of the named slot; empty when the name names none.
    kvl_wptr<kvl_combo> getFX(const wxString& slot) const;
    // Control `index` (zero-based) of the effect in the named slot; empty when
    // the slot or the control does not exist.
    kvl_wptr<kvl_widget> getFXParam(const wxString& slot, int index) const;
    kvl_wptr<kvl_widget> getFXColor(const wxString& slot, int index) const;
    int getFXCount() const { return static_cast<int>(fx_slots.size()); }

    std::vector<t_fxslot> fx_slots;
    int32_t active_fx = 0; // zero-based slot
};
