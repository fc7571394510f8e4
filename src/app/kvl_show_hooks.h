#pragma once
// The seams the compositing model owns towards the objects above it, installed
// by the application in one place: tracks make the clips of dropped files and
// played patches through the editor, the track manager asks the OSC server
// for a state update when a track changed, clips ask the DMX IO handler for the
// media library's paths and the audio manager for its output channel count,
// the layer manager stores patches through the current set, and both managers'
// windows take their boxes from the editor's track and layer-manager area,
// and the editor's kiosk button opens the kiosk chooser.
// Each hook reads the service pointer (kvl_widget::ed, ::st, ::osc, ::io_dmx,
// ::aud) when it is called, so it does nothing while that
// object does not exist. kvlApp::OnInit installs them, kvlApp::OnExit clears
// them in the reverse order. Main thread only.

// Puts every hook in place.
void kvl_install_show_hooks();
// Takes every hook away again, in the reverse order of installing.
void kvl_clear_show_hooks();
