#pragma once
// The 3D projection element (kind 0), in its least form: the element keeps its
// base geometry and its node and draws nothing; the factory makes none yet.
// Its selectable groups are those of kvl_3D_selectable_group.h. Owned like
// every element; main thread only.
#include "mapping/kvl_3D_selectable_group.h"
#include "mapping/kvl_keystone2element.h"

class kvl_keystone2element_3D : public kvl_keystone2element {
public:
    kvl_keystone2element_3D()
        : kvl_keystone2element(BBOX(-0.5f, -0.5f, 0.5f, 0.5f), BBOX(0, 0, 1, 1), 2, 10, kind_element)
    {
    }
    void draw() override {}
    const char* xml_tag() const override { return "Keystone2Element3D"; }

    // Asks for monitor, render rectangle and object file; none for now.
    static kvl_keystone2element* kvl_keystone2element_3D_factory() { return nullptr; }
};
