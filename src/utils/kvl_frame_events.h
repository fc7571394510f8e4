#pragma once
// The program's own toolkit event types, made once at program start: a frame
// update posted by the frame timer, and the end of a mouse-wheel burst. Both
// carry a wxCommandEvent. Any thread may post them; they are handled on the
// main thread.
#include <wx/event.h>

wxDECLARE_EVENT(wxEVT_KVL_UPDATEFRAME, wxCommandEvent);
wxDECLARE_EVENT(wxEVT_KVL_MOUSEWHEEL_END, wxCommandEvent);
