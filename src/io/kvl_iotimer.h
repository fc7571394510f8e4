#pragma once
// The timer input handler (kvl_widget::io_timer), made by the engine for the
// run: its mapping table and the mapping core; the timers themselves come
// later. Main thread only.
#include "io/kvl_iobase.h"

class kvl_iotimer : public kvl_iobase {
public:
    kvl_iotimer() : kvl_iobase("timer", t_event::source_timer) {}

    wxString get_name_of_handler() override { return "Timer"; }
    // No event texts yet: every key pair has none and no text names a key.
    wxString eventToString(int, int) override { return wxString(); }
    void stringToEvent(const wxString&, int*, int*) override {}
};
