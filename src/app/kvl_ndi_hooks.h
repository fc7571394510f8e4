#pragma once
// The output renderer's NDI seams, installed by the application in one place:
// the configured NDI sinks come from the media form's query, and the NDI
// runtime is loaded (dlopen) only when at least one sink is configured, so a
// show without NDI opens no library. Absent runtime: the renderer makes no
// sender, and a debug line says why. kvlApp::OnInit installs them before the
// engine starts, kvlApp::OnExit clears them after it went. Main thread only.

// Puts the sink query and, when sinks are configured, the loaded library in place.
void kvl_install_ndi_hooks();
// Takes both away and closes the library.
void kvl_clear_ndi_hooks();
