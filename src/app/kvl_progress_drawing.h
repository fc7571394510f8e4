#pragma once
// Lets a progress box draw while the work that updates it holds the main
// thread (a show opening): the toolkit handles only its drawing, sizing and
// mapping events, never input, timers, frame ticks or other threads' events,
// so nothing else runs meanwhile. Called by the progress boxes after each
// update; main thread only.
class wxWindow;

// Repaints the shown box and handles the pending drawing of every window.
void kvl_let_progress_draw(wxWindow& box);
