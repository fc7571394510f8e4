#pragma once
// The TUIO touch input (kvl_widget::io_tuio), owned by the engine: every value
// of a "/tuio/2Dcur" "set" message becomes an event on the key pair (tap index
// + 100 × profile number, parameter position), a tap index being the touch's
// place in the latest "alive" list. Only names and pairs of the event list
// built at construction exist: anything else has no key and queues nothing.
// Main thread (the OSC server's frame-end drain, the IO dialog, the event
// simulator); eventToString also on input threads, as it only reads maps that
// are fixed after construction.
#include <cstdint>
#include <map>

#include <oscpack/ip/IpEndpointName.h>
#include <oscpack/osc/OscReceivedElements.h>

#include "io/kvl_iobase.h"
#include "widgets/kvl_foreach_vector.h"

class kvl_iotuio : public kvl_iobase {
public:
    struct t_tuio_event_ab {
        int32_t keyA = no_key;
        int32_t keyB = no_key;
    };

    static constexpr int64_t default_max_tap_count = 5;
    // Key A holds the tap index below the profile's hundreds, so more taps
    // would run into the next profile's keys.
    static constexpr int64_t max_tap_limit = 100;
    static constexpr int32_t profile_key_step = 100;
    // What an address holds before its profile ("/tuio/").
    static constexpr size_t profile_offset = 6;

    static constexpr const char* no_command_text = "TUIO IO: no command found";
    static constexpr const char* no_index_text = "TUIO IO: set command has no index";
    static constexpr const char* index_not_number_text = "TUIO IO: set index is not a number";
    static constexpr const char* unknown_id_text = "TUIO IO: Session ID (temporary object ID) unknown";
    static constexpr const char* missing_values_text = "TUIO IO: set command missing values";
    static constexpr const char* value_not_float_text = "TUIO IO: set command value is not a float";
    static constexpr const char* tap_count_held_text = "IO070: TUIO max_tap_count held to ";

    kvl_iotuio();
    ~kvl_iotuio() override;
    kvl_iotuio(const kvl_iotuio&) = delete;
    kvl_iotuio& operator=(const kvl_iotuio&) = delete;

    // Every event name, in the order they were made.
    wxArrayString giveEventSuggestions() override { return m_suggestions; }
    wxString get_name_of_handler() override { return "TUIO"; }
    // The name of the pair; empty when the pair has none.
    wxString eventToString(int keyA, int keyB) override;
    // The pair of a known name; (no_key, no_key) for any other text.
    void stringToEvent(const wxString& text, int* keyA, int* keyB) override;

    // Takes one message whose address holds "/tuio"; the sender is not used.
    // A malformed message is reported (or ignored) and changes nothing.
    void handle_tuio(const osc::ReceivedMessage& m, const IpEndpointName& sender);

    int64_t max_tap_count() const { return m_max_tap_count; }
    // The tap index of a touch id in the latest "alive" list; -1 for none.
    int32_t tap_of(int32_t touch_id) const;

private:
    void buildEventList();
    void handle_alive(osc::ReceivedMessage::const_iterator it, osc::ReceivedMessage::const_iterator end);
    void handle_set(const osc::ReceivedMessage& m, osc::ReceivedMessage::const_iterator it);

    std::map<wxString, t_tuio_event_ab> m_keys_by_name;
    std::map<int32_t, std::map<int32_t, wxString>> m_names_by_keys;
    std::map<wxString, foreach_vector<wxString>> m_parameters;
    wxArrayString m_suggestions;
    std::map<int32_t, int32_t> m_taps;
    int64_t m_max_tap_count = default_max_tap_count;
};
