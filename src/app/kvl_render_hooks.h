#pragma once
// The output renderer's seams, installed by the application in one place:
// the renderer runs the correction pass through the editor's keystone
// forwarding (the uncorrected output goes over unchanged while no editor
// exists), asks the Capture menu whether results are taken before the
// correction, and docks its panel where the editor's panel layout in the
// right half of the window puts it. kvlApp::OnInit installs them before the
// engine starts, kvlApp::OnExit clears them after it went. Main thread only.

#include "utils/kvl_geometry.h"

class kvl_widget;

void kvl_install_render_hooks();
// The correction hook itself: the editor's pass, or the output unchanged.
void kvl_correction_draw_through_editor(unsigned int target);
// The panel hook itself: the renderer's box in the editor's panel layout
// (GL window pixels, y up); an empty box while no editor exists.
BBOX kvl_render_panel_area_through_editor(kvl_widget& renderer);
void kvl_clear_render_hooks();
