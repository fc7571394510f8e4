#pragma once
// The seams the OSC server owns towards the objects above it, installed by the
// application in one place: the application log, master commands opening a
// show inside the editor's show folder, the canvas's frame schedule, the
// track manager's state values, its active track as XML, the clips the time
// signal carries, the result size, the media cache's memory and the stream
// time. Each hook reads the service pointer it needs when called, so it does
// nothing while that object does not exist. kvlApp::OnInit installs them
// before the engine is made, kvlApp::OnExit clears them after it is gone.
// Main thread only.

void kvl_install_osc_hooks();
void kvl_clear_osc_hooks();
