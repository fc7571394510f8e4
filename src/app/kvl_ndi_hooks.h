#pragma once
// The NDI seams of the output renderer and the live sources, installed by the
// application in one place: the configured NDI sinks come from the media
// form's query, and the NDI runtime is loaded (dlopen) only when a sink is
// configured or finding NDI sources is switched on, so a show without NDI
// opens no library. Absent runtime: the renderer makes no
// sender, and a debug line says why. kvlApp::OnInit installs them before the
// engine starts, kvlApp::OnExit clears them after it went. Main thread only.

// Puts the sink query and, when sinks are configured, the loaded library in place.
void kvl_install_ndi_hooks();
// Takes both away and closes the library.
void kvl_clear_ndi_hooks();
