#pragma once
// The MIDI command cell (kind 10): when its row fires it sends one Control
// Change to every open MIDI output through the MIDI handler. The attribute
// names are the stored ones and differ from their meaning: "MIDIDevice" is
// the channel, "MIDIChannel" the controller number. A channel, controller or
// value outside what one message can carry (a file or a typed number may hold
// one) is refused at firing, with nothing sent. Owned like every cell by the
// core's set; main thread only.
#include <cstdint>

#include "playlist/kvl_playlistitem_shaped.h"

struct t_playlistitem_send_midi_data {
    int64_t MIDIDevice = 0;  // the channel, 0..15 (status 0xB0 + channel)
    int64_t MIDIChannel = 0; // the controller number, 0..127
    int64_t MIDIValue = 0;   // the controller value, 0..127
};

using t_playlistitem_send_midi_undoable_state =
    kvl_playlistitem_undoable_state<t_playlistitem_send_midi_data>;

class kvl_playlistitem_send_midi : public kvl_playlistitem_shaped<t_playlistitem_send_midi_data> {
public:
    static constexpr const char* load_error_text =
        "LS002: Cannot load kvl_playlistitem_send_midi element. Possibly corrupted file.";
    static constexpr const char* send_prefix = "Send MIDI: ";
    static constexpr const char* channel_range_text = "channel out of range [ 0..15 ]";
    static constexpr const char* controller_range_text = "controller out of range [ 0..127 ]";
    static constexpr const char* value_range_text = "value out of range [ 0..127 ]";
    static constexpr int64_t max_channel = 15;
    static constexpr int64_t max_data = 127;
    static const kvl_playlistitem_shape shape_row;

    kvl_playlistitem_send_midi(kvl_playlistcontainer* container, wxPoint cell);
    ~kvl_playlistitem_send_midi() override;

    void action() override;
    void post_action() override { clear_running_stuff(); }

    // The fraction handed to the MIDI handler for a value byte: the middle of
    // the byte's step, so that the handler's value x 127, cut, is the byte.
    static double fraction_of(int64_t value);

protected:
    void write_attributes(TiXmlElement& e) override;
    void read_attributes(const TiXmlElement& e) override;
    void render_fields(imgui_panel_scope& scope) override;
};
