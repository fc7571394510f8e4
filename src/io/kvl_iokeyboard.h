#pragma once
// The keyboard input handler (kvl_widget::io_key), made by the engine for the
// run: its mapping table and the mapping core. The canvas's keys and the key
// names come with the keyboard input. Main thread only.
#include "io/kvl_iobase.h"

class kvl_iokeyboard : public kvl_iobase {
public:
    kvl_iokeyboard() : kvl_iobase("keyboard", t_event::source_keyboard) {}

    wxString get_name_of_handler() override { return "Keyboard"; }
    // No event texts yet: every key pair has none and no text names a key.
    wxString eventToString(int, int) override { return wxString(); }
    void stringToEvent(const wxString&, int*, int*) override {}
};
