#pragma once
// The widget base on its own, as a control of no particular kind, for the fuzz
// targets that need a plain widget (a saved "InnerWidget", a named child, an
// effect parameter). Made and deleted by the target, on the fuzzing thread.
#include "widgets/kvl_widget.h"

namespace kvl_fuzz {

class plain_control : public kvl_widget {
public:
    kvl_wtype getType() override { return kvl_wt::slider; }
};

} // namespace kvl_fuzz
