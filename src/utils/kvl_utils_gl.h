#pragma once
// The foundation's GL helpers in one include: geometry and colour, state scopes
// and matrix shadows, drawing helpers, framebuffers, picking and shaders.
#include "utils/kvl_fbo.h"
#include "utils/kvl_geometry.h"
#include "utils/kvl_gldraw.h"
#include "utils/kvl_glslproxy.h"
#include "utils/kvl_glstate.h"
#include "utils/kvl_picking.h"
