#pragma once
// The MIDI input handler (kvl_widget::io_mid). So far only the device list
// that the IO settings offer; the handler with its mapping file and poller
// comes with the input mapping. Main thread only.
#include <wx/arrstr.h>

class kvl_iomidi {
public:
    // The names of the MIDI devices PortMidi knows, in its order; output
    // devices end with " (output)". Empty when PortMidi finds no MIDI system.
    static wxArrayString getDevices();
};
