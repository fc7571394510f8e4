#pragma once
// The mask painter's host element: the mask is drawn through its mesh. It is
// never in the element list and never copied. Owned by kvl_bitmask; main
// thread only.
#include "mapping/kvl_keystone2element.h"

class kvl_keystone2element_bitmask : public kvl_keystone2element {
public:
    kvl_keystone2element_bitmask(BBOX position_box, BBOX uv_box, int numpivots, int precision)
        : kvl_keystone2element(position_box, uv_box, numpivots, precision, kind_bitmask)
    {
    }
    wxString getElementTypeString() const override { return "Bitmask"; }
    bool can_duplicate() override { return false; }
    // Not listed, so there is nothing to take it off.
    bool can_delete() override { return false; }
};
