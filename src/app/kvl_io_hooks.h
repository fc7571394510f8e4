#pragma once
// The seams the input mapping owns towards the objects above it, installed by
// the application in one place: the kiosk and live-editor flags of the
// editor, the preview textures of receivers (a clip's, a patch of the set),
// the main frame's "Do only warps" item, and for scripts the status line,
// screenshots and the keystone elements with their grabs. Each slot reads the
// service pointer it needs when called, so it answers "no" while that object
// does not exist. kvlApp::OnInit installs them before the engine is made,
// kvlApp::OnExit clears them after it is gone. Main thread only.

void kvl_install_io_hooks();
void kvl_clear_io_hooks();
