#pragma once
// The output renderer's keystone seams, installed by the application in one
// place: the renderer runs the correction pass through the editor's keystone
// forwarding (the uncorrected output goes over unchanged while no editor
// exists), and asks the Capture menu whether results are taken before the
// correction. kvlApp::OnInit installs them before the engine starts,
// kvlApp::OnExit clears them after it went. Main thread only.

void kvl_install_render_hooks();
// The correction hook itself: the editor's pass, or the output unchanged.
void kvl_correction_draw_through_editor(unsigned int target);
void kvl_clear_render_hooks();
