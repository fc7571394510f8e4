#pragma once
// A black-level element (kind 3): lifts the dark parts of the result in its
// region. In this form it has its geometry and draws nothing yet. Owned like
// every element; main thread only.
#include "mapping/kvl_keystone2element.h"

class kvl_keystone2element_blacklevel : public kvl_keystone2element {
public:
    kvl_keystone2element_blacklevel(BBOX position, BBOX uv, int numpivots, int precision)
        : kvl_keystone2element(position, uv, numpivots, precision, kind_blacklevel)
    {
        keystone_element_name = getElementTypeString();
    }
    wxString getElementTypeString() const override { return "Black Level"; }
    const char* xml_tag() const override { return "Keystone2ElementBlacklevel"; }
    void draw() override {}
};
