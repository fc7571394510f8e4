#pragma once
// The program's own toolkit event types, made once at program start: a frame
// update posted by the frame timer, the end of a mouse-wheel burst, and the
// quit a shutdown cue asks of the main frame. All carry a wxCommandEvent.
// Any thread may post them; they are handled on the main thread.
#include <wx/event.h>

wxDECLARE_EVENT(wxEVT_KVL_UPDATEFRAME, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_KVL_MOUSEWHEEL_END, wxCommandEvent);
// Handled by the main frame after the frame that posted it: the exit sequence
// without its question (the password gate still applies). With the int set
// to kvl_softwareshutdown_then_poweroff, the machine's power-off follows once
// the exit has run, after the extra long's seconds.
wxDECLARE_EVENT(wxEVT_KVL_SOFTWARESHUTDOWN, wxCommandEvent);
inline constexpr int kvl_softwareshutdown_then_poweroff = 1;
