#pragma once
// A soft-edge element (kind 2): a fade across x (or y when vertical) over the
// output where two projections overlap. In this form it has its geometry and
// draws nothing yet. Owned like every element; main thread only.
#include "mapping/kvl_keystone2element.h"

class kvl_keystone2element_softedge : public kvl_keystone2element {
public:
    kvl_keystone2element_softedge()
        : kvl_keystone2element_softedge(BBOX(-0.1f, -0.5f, 0.1f, 0.5f), BBOX(0, 0, 1, 1), 2, 16, 0)
    {
    }
    kvl_keystone2element_softedge(BBOX position, BBOX uv, int numpivots, int precision,
                                  unsigned char vertical_)
        : kvl_keystone2element(position, uv, numpivots, precision, kind_softedge), vertical(vertical_)
    {
    }
    void draw() override {}
    const char* xml_tag() const override { return "Keystone2ElementSoftedge"; }

    unsigned char vertical = 0;
};
