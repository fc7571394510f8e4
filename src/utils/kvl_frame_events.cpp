/*
 * Defines, once for the program, the event types its header declares.
 */
#include "utils/kvl_frame_events.h"

wxDEFINE_EVENT(wxEVT_KVL_UPDATEFRAME, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_KVL_MOUSEWHEEL_END, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_KVL_SOFTWARESHUTDOWN, wxCommandEvent);
