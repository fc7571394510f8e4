#pragma once
// The seams the movie media owns towards the objects above it, installed by
// the application in one place: an FFmpeg media (and a PDF media) finds the
// widget part of a clip, an FFmpeg media reads a clip's clock through
// kvl_syncmaster, a HAP media finds the widget part of a clip and reads a
// clip's play speed, the own output shows the renderer's screenshot, and the
// decoders make their audio emitters, read the output latency and flush and
// sign off their emitters at the audio manager. Each hook reads kvl_widget::aud
// when it is called, so it does nothing while no audio manager exists.
// kvlApp::OnInit installs them, kvlApp::OnExit clears them. Main thread only.

// Puts every hook in place.
void kvl_install_media_hooks();
// Takes every hook away again, in the reverse order of installing.
void kvl_clear_media_hooks();
