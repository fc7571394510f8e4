#pragma once
// Canvas input as the receivers get it: key and wheel events, and permanent
// receivers that count what no exclusive receiver consumed.
#include <wx/defs.h>
#include <wx/event.h>

#include "widgets/kvl_eventreceiver.h"

namespace kvl_scenetest {

// A key of the given kind (kvl_wxkeyevent's key down, key up or character);
// codes below WXK_START carry their Unicode value as well.
inline kvl_wxkeyevent key(int code, int kind = kvl_wxkeyevent::character, bool shift = false)
{
    wxKeyEvent e(kind == kvl_wxkeyevent::character ? wxEVT_CHAR
                 : kind == kvl_wxkeyevent::key_up  ? wxEVT_KEY_UP
                                                   : wxEVT_KEY_DOWN);
    e.m_keyCode = code;
    e.m_uniChar = code < WXK_START ? wxChar(code) : wxChar(WXK_NONE);
    e.SetShiftDown(shift);
    return kvl_wxkeyevent(e, kind);
}

// A wheel turn; one notch is 120.
inline wxMouseEvent wheel(int rotation, bool shift = false)
{
    wxMouseEvent e(wxEVT_MOUSEWHEEL);
    e.m_wheelRotation = rotation;
    e.m_wheelDelta = 120;
    e.SetShiftDown(shift);
    return e;
}

// A permanent receiver: counts the events of its kind that nobody consumed.
template <class E> class leftover : public kvl_mutual_exclusive_eventreceiver<E> {
public:
    leftover() { this->permanent_receiver.insert(this); }
    t_eventreceiver_event_result event_happened(E) override
    {
        ++seen;
        return pass_on;
    }
    int seen = 0;
};

using leftover_keys = leftover<kvl_wxkeyevent>;
using leftover_mouse = leftover<wxMouseEvent>;

// Both, for controls that take keys and the wheel.
struct leftover_input {
    leftover_keys keys;
    leftover_mouse mice;
};

} // namespace kvl_scenetest
