#pragma once
// The seam the bottom-left panel owns towards the OSC server above its layer:
// the address of the time-sync master for its info line. kvlApp::OnInit
// installs it, kvlApp::OnExit clears it. Main thread only.

// Puts the hook in place.
void kvl_install_audio_hooks();
// Takes it away again.
void kvl_clear_audio_hooks();
