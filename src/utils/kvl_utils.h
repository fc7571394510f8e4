#pragma once
// The foundation's utilities in one include: reporting, conversions and paths.
#include "utils/kvl_convert.h"
#include "utils/kvl_log.h"
#include "utils/kvl_paths.h"
