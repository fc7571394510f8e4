#pragma once
// The keyboard input handler (kvl_widget::io_key), made by the engine for the
// run: every press and release of a key on the canvas becomes an event on the
// key pair (modifier set, key code). Key A is 1 for Shift plus 2 for Control;
// key B is the toolkit's key code. Events are queued through the mapping core.
// It is a permanent receiver of the canvas's key events (the canvas passes
// none on while ImGui takes text input). Main thread only; eventToString
// also on input threads (it only reads the name table, fixed at construction).
#include <cstdint>
#include <map>

#include "io/kvl_iobase.h"
#include "widgets/kvl_eventreceiver.h"

class kvl_iokeyboard : public kvl_iobase, public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    static constexpr int modifier_shift = 1;
    static constexpr int modifier_control = 2;
    static constexpr int64_t default_successive_press_ignore_ms = 500;

    kvl_iokeyboard();
    ~kvl_iokeyboard() override;

    wxString get_mapname_default() override { return "Keyboardmap_DE"; }
    // Every key name, in name order.
    wxArrayString giveEventSuggestions() override;
    wxString get_name_of_handler() override { return "Keyboard"; }
    // "(shift+)", then "(ctrl+)", then the key's name or its character;
    // "--/--" for a pair of two unset keys.
    wxString eventToString(int keyA, int keyB) override;
    // Reads the prefixes in the order eventToString writes them; every text
    // gives a key pair.
    void stringToEvent(const wxString& text, int* keyA, int* keyB) override;

    // One canvas key event: presses and releases become events; characters,
    // Shift or Control alone and everything in kiosk mode make none. A key
    // whose state did not change within the repeat window is left out, so a
    // held key makes one press and one release.
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent event) override;

    const std::map<wxString, int32_t>& names() const { return keynames; }

private:
    std::map<wxString, int32_t> keynames;
    std::map<int32_t, std::map<int32_t, float>> keystates;
    int64_t m_ignore_ms = -1; // read at the first key event
    int64_t m_previous_event = 0;
};
