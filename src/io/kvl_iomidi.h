#pragma once
// The MIDI input handler (kvl_widget::io_mid). So far the device list that the
// IO settings offer and the part the OSC server feeds: MIDI time code received
// as "/kvl/midi". The handler with its mapping file and poller comes with the
// input mapping. Main thread only.
#include "io/kvl_iobase.h"
#include <cstdint>

#include <wx/arrstr.h>

class kvl_iomidi : public kvl_iobase {
public:
    // One time code: hours with the frame-rate bits, minutes, seconds, frames.
    struct t_mtc {
        uint32_t hours = 0;
        uint32_t minutes = 0;
        uint32_t seconds = 0;
        uint32_t frames = 0;
    };

    kvl_iomidi() : kvl_iobase("midi", t_event::source_midi) {}

    wxString get_name_of_handler() override { return "Midi"; }
    // No event texts yet: every key pair has none and no text names a key.
    wxString eventToString(int, int) override { return wxString(); }
    void stringToEvent(const wxString&, int*, int*) override {}

    // The names of the MIDI devices PortMidi knows, in its order; output
    // devices end with " (output)". Empty when PortMidi finds no MIDI system.
    static wxArrayString getDevices();

    void handle_mtc(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames)
    {
        m_last = t_mtc{hours, minutes, seconds, frames};
        ++m_count;
    }
    const t_mtc& last_mtc() const { return m_last; }
    int64_t mtc_count() const { return m_count; }

private:
    t_mtc m_last;
    int64_t m_count = 0;
};
