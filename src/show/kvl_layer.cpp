#include "show/kvl_layer.h"

#include "show/kvl_clip.h"

kvl_layer::kvl_layer() = default;

kvl_layer::~kvl_layer() = default;
