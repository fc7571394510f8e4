#pragma once
// The application's record of the last two events the toolkit dispatched:
// for each, whether it was a frame update. A frame update draws nothing while
// other events wait and the record holds frame updates only, so input is not
// starved by frames. Main thread only (the application's event filter).
#include <deque>

class wxEvent;

// Appends whether the event is a frame update; keeps the last two entries.
void kvl_record_event(std::deque<bool>& record, const wxEvent& event);
// True when every entry is a frame update, also when the record is empty.
bool kvl_record_has_frame_updates_only(const std::deque<bool>& record);
