#pragma once
// The seams the audio layer owns towards the handlers above it: the address
// of the time-sync master for the bottom-left panel's info line (OSC server),
// and the beat timeline's motor-fader values (MIDI handler). kvlApp::OnInit
// installs it, kvlApp::OnExit clears it. Main thread only.

// Puts the hooks in place.
void kvl_install_audio_hooks();
// Takes them away again.
void kvl_clear_audio_hooks();
