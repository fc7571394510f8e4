#include "widgets/kvl_combo.h"

kvl_combo::kvl_combo() = default;

kvl_combo::~kvl_combo() = default;
