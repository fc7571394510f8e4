#pragma once
// The output renderer's keystone seams, installed by the application in one
// place: the renderer runs the correction pass through the editor's keystone
// forwarding (the uncorrected output goes over unchanged while no editor
// exists), and asks the Capture menu whether results are taken before the
// correction. kvlApp::OnInit installs them before the engine starts,
// kvlApp::OnExit clears them after it went. Main thread only.

void kvl_install_render_hooks();
void kvl_clear_render_hooks();
