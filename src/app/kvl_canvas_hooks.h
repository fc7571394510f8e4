#pragma once
// The application's side of the main GL canvas (kvl_glcanvas_shell): the
// second start-up stage, the event record, the output window and its cursor,
// the address roots the resolver gets, and the end-of-frame work of the main
// and log windows. kvlApp::OnInit installs it before it makes the canvas,
// kvlApp::OnExit clears it. Main thread only.

// Puts the entries in place.
void kvl_install_canvas_hooks();
// Takes them away again.
void kvl_clear_canvas_hooks();
