#pragma once
// The 3D projection element (kind 0) and its selectable groups, in their
// least form: the factory makes none yet, and deselecting does nothing. Main
// thread only.
#include "mapping/kvl_keystone2element.h"

class kvl_keystone2element_3D {
public:
    // Asks for monitor, render rectangle and object file; none for now.
    static kvl_keystone2element* kvl_keystone2element_3D_factory() { return nullptr; }
};

class kvl_3D_selectable_group {
public:
    static void deselect_all() {}
};
