#pragma once
// The timer input handler (kvl_widget::io_timer), made by the engine for the
// run. So far only its mapping table as a document; the timers come with the
// input mapping. Main thread only.
#include "io/kvl_iomappingfile.h"

class kvl_iotimer : public kvl_iomappingfile {
public:
    kvl_iotimer() : kvl_iomappingfile("timer") {}
};
