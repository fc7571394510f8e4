#pragma once
// The layer's services (kvl_layer::services) whose owners live above the show
// library or reach the layer only through the widget base's service pointers:
// the editor's clips and preload bank, the preload places' template layers and
// the media cache; and the clip's audio level through its layers
// (kvl_clip::layer_audio_level). Each entry looks its owner up when it is
// called, so it may be installed before the editor or the media cache exist
// and does nothing (or gives its stated empty answer) while they do not.
// kvlApp::OnInit installs them with the toolkit hooks, kvlApp::OnExit clears
// them. The track and track-manager entries are the track manager's. Main
// thread only.

// Puts the entries in place.
void kvl_install_layer_hooks();
// Takes them away again.
void kvl_clear_layer_hooks();
