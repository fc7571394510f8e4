#pragma once
// The mask painter's host element (kind 1): an ordinary warp element whose
// mesh carries the mask, so dragging its four corners warps the whole mask.
// Never in the element list, never copied or deleted by the operator, no name
// button, outlined in black. Owned by kvl_bitmask, which makes a new one at
// every clear and frees the one it replaces; main thread only.
#include "mapping/kvl_keystone2element.h"
#include "utils/kvl_glstate.h"

class kvl_keystone2element_bitmask : public kvl_keystone2element {
public:
    kvl_keystone2element_bitmask(BBOX position_box, BBOX uv_box, int numpivots, int precision)
        : kvl_keystone2element(position_box, uv_box, numpivots, precision, kind_bitmask)
    {
    }
    void render_namebutton() override {}
    bool can_duplicate() override { return false; }
    bool can_delete() override { return false; }
    wxString getElementTypeString() const override { return "Bitmask"; }
    void set_outline_color() override { glcolor(0, 0, 0, 1).set_color(); }
};
