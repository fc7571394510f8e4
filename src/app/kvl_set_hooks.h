#pragma once
// The seams the set owns towards the application, installed in one place: its
// replace-or-new question (the replace-patch dialog on the main frame), its
// name question (the toolkit's text entry), the "show changed" mark and the
// last opened file of the application object. kvlApp::OnInit installs them, kvlApp::OnExit clears
// them in the reverse order. Main thread only.

// Puts every hook in place.
void kvl_install_set_hooks();
// Takes every hook away again, in the reverse order of installing.
void kvl_clear_set_hooks();
