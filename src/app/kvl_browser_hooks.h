#pragma once
// The seams of the media browser towards the objects above it, installed by the
// application in one place: the browser's window takes its slot of the
// editor's window sizer, a double-clicked ".kvl" file opens as a show through
// the main window, the editor moves the browser to the folder of a show it
// opens, and the CITP media server reads the browser's records and
// thumbnails through the input mapping's service slots (any thread). Each
// hook reads the service pointers (kvl_widget::ed, ::fb) when it is called.
// kvlApp::OnInit installs them, kvlApp::OnExit clears them in the reverse
// order. Main thread only (installing).

void kvl_install_browser_hooks();
void kvl_clear_browser_hooks();
