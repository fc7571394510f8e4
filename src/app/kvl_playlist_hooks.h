#pragma once
// What the playlist needs of the application before the first cue list is
// built: the rows of the cell factory (kvl_register_playlistitem_kinds), and
// the playlist's services (kvl_playlist::services: the preload places' media
// sizes, a free place and loading a patch's clip into it, looked up in the
// editor's bank when called; whether the editor shows the playlist and
// showing it; all empty while there is no editor).
// kvlApp::OnInit installs them with the other hooks, kvlApp::OnExit clears
// them. Main thread only.

// Puts the entries in place.
void kvl_install_playlist_hooks();
// Takes them away again: the factory then makes no cells.
void kvl_clear_playlist_hooks();
