#include "show/kvl_patch.h"

kvl_patch::kvl_patch() = default;

kvl_patch::~kvl_patch() = default;
