// The selectable pivot is a template; this unit keeps its header compiling on
// its own.
#include "widgets/kvl_selectablepivot.h"
