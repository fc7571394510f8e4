#pragma once
// The panel of the DMX grabber elements. So far the element panel as it is;
// the grabber's own controls come with the grabbers. Main thread only.
#include "mapping/kvl_keystone2elementcontrol.h"

class kvl_keystone2grabbercontrol_dmx : public kvl_keystone2elementcontrol {
public:
    kvl_keystone2grabbercontrol_dmx() = default;
    ~kvl_keystone2grabbercontrol_dmx() override = default;
};
