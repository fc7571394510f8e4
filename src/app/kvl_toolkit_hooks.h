#pragma once
// The services the widget library reaches through seams of its own, installed
// by the application in one place: the OSC reply sink, the route maker, the
// number field's settings dialog, the curve editor's value dialog, the message
// box and the hover-help writer; and the toolkit's assertion reports, which go
// to standard error instead of a modal dialog. kvlApp::OnInit installs them before anything
// else runs, kvlApp::OnExit clears them in the reverse order. Main thread only.

// Puts every hook in place.
void kvl_install_toolkit_hooks();
// Takes every hook away again, in the reverse order of installing.
void kvl_clear_toolkit_hooks();
