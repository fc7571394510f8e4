#pragma once
// What the playlist needs of the application before the first cue list is
// built: the rows of the cell factory (kvl_register_playlistitem_kinds), and
// the playlist's services (kvl_playlist::services: the preload places' media
// sizes, looked up in the editor's bank when called, empty while there is no
// editor).
// kvlApp::OnInit installs them with the other hooks, kvlApp::OnExit clears
// them. Main thread only.

// Puts the entries in place.
void kvl_install_playlist_hooks();
// Takes them away again: the factory then makes no cells.
void kvl_clear_playlist_hooks();
