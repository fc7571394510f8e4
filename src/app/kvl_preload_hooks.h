#pragma once
// What the preload bank asks of the application shell, installed by the
// application in one place: the number dialog of "Add preload places", the
// "Open Media" file dialog of the import, and the load progress window of
// the preload file reader. At /stability/ loglevel 0 the two dialogs answer
// by themselves as the message box does (the number dialog its default, the
// file dialog no file), so an unattended show never waits on them.
// kvlApp::OnInit installs them, kvlApp::OnExit clears them. Main thread only.

void kvl_install_preload_hooks();
void kvl_clear_preload_hooks();
