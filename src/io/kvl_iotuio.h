#pragma once
// The TUIO touch input (kvl_widget::io_tuio), so far the part the OSC server
// feeds: it follows the cursors of "/tuio/2Dcur" messages ("set" moves one,
// "alive" names those still down) and queues a tap for every cursor that
// left. Main thread (the OSC server's frame end).
#include "io/kvl_iobase.h"
#include <cstdint>
#include <map>
#include <vector>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscReceivedElements.h>

class kvl_iotuio : public kvl_iobase {
public:
    // A cursor position, 0..1 of the surface.
    struct t_point {
        float x = 0;
        float y = 0;
    };

    kvl_iotuio() : kvl_iobase("tuio", t_event::source_tuio) {}

    wxString get_name_of_handler() override { return "TUIO"; }
    // No event texts yet: every key pair has none and no text names a key.
    wxString eventToString(int, int) override { return wxString(); }
    void stringToEvent(const wxString&, int*, int*) override {}

    // Takes one TUIO message; anything it cannot read is ignored (positions
    // must be finite and within 0..1).
    void handle_tuio(const osc::ReceivedMessage& m, const IpEndpointName& sender);

    const std::map<int32_t, t_point>& cursors() const { return m_cursors; }
    // The taps queued since the last take, oldest first.
    std::vector<t_point> take_taps();

private:
    std::map<int32_t, t_point> m_cursors;
    std::vector<t_point> m_taps;
};
