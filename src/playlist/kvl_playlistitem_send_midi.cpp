/*
 * Checks a cell's channel, controller and value, then hands them to the MIDI handler, the value as
 * a fraction of 1. Editing, saving and loading do not go through that check, so firing is the
 * point where a number out of range is stopped. The panel is driven by a small table that ties
 * each label to its data member and upper limit.
 */
#include "playlist/kvl_playlistitem_send_midi.h"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "io/kvl_iobase.h"
#include "utils/kvl_log.h"
#include "utils/kvl_xml.h"
#include "widgets/kvl_imgui_helpers.h"

const kvl_playlistitem_shape kvl_playlistitem_send_midi::shape_row{kvl_plitem_send_midi,
                                                                   "MIDI Command",
                                                                   "This Item will send a MIDI Value",
                                                                   true,
                                                                   load_error_text,
                                                                   true,
                                                                   true};

kvl_playlistitem_send_midi::kvl_playlistitem_send_midi(kvl_playlistcontainer* c, wxPoint cell)
    : kvl_playlistitem_shaped(c, cell, shape_row)
{
}

kvl_playlistitem_send_midi::~kvl_playlistitem_send_midi() = default;

// The half step protects against a product that lands just under a whole number and is cut to the
// byte below. For 64 the result is 64.5 / 127, about 0.5079; times 127 that is 64.5, cut to 64.
// The caller has already refused values outside 0..127.
double kvl_playlistitem_send_midi::fraction_of(int64_t value)
{
    // 127 itself would go past 1: the handler holds the fraction to 1.
    return std::min((double(value) + 0.5) / double(max_data), 1.0);
}

void kvl_playlistitem_send_midi::action()
{
    // A byte of 128 or more is a status byte on the wire, and a channel past
    // 15 would turn the message into another kind.
    const char* refused = nullptr;
    // The first failing check picks the message, so a cell with several bad numbers logs one error
    // per firing.
    if (MIDIDevice < 0 || MIDIDevice > max_channel)
        refused = channel_range_text;
    else if (MIDIChannel < 0 || MIDIChannel > max_data)
        refused = controller_range_text;
    else if (MIDIValue < 0 || MIDIValue > max_data)
        refused = value_range_text;
    if (refused) {
        KVL_ERROR((std::string(send_prefix) + refused).c_str());
        return;
    }
    kvl_iobase::send2Midi(double(MIDIDevice), double(MIDIChannel), 0, fraction_of(MIDIValue));
}

void kvl_playlistitem_send_midi::write_attributes(TiXmlElement& e)
{
    txml(e) << tf("MIDIDevice", MIDIDevice) << tf("MIDIChannel", MIDIChannel) << tf("MIDIValue", MIDIValue);
}

void kvl_playlistitem_send_midi::read_attributes(const TiXmlElement& e)
{
    kvl_playlistitem_shape_read(e, "MIDIDevice", MIDIDevice);
    kvl_playlistitem_shape_read(e, "MIDIChannel", MIDIChannel);
    kvl_playlistitem_shape_read(e, "MIDIValue", MIDIValue);
}

void kvl_playlistitem_send_midi::render_fields(imgui_panel_scope& scope)
{
    struct field {
        const char* label;
        const char* id;
        int64_t t_playlistitem_send_midi_data::*member;
        int64_t max;
    };
    // The labels name the meaning and the members keep the stored names, so "MIDI Channel" edits
    // MIDIDevice. Swapping the members to match their names would change what existing cells send.
    static constexpr field fields[] = {
        {"MIDI Channel", "##73", &t_playlistitem_send_midi_data::MIDIDevice, max_channel},
        {"Controller Number", "##79", &t_playlistitem_send_midi_data::MIDIChannel, max_data},
        {"Control Value", "##85", &t_playlistitem_send_midi_data::MIDIValue, max_data},
    };
    ImGui::PushItemWidth(scope.one_column_width());
    auto& data = static_cast<t_playlistitem_send_midi_data&>(*this);
    for (const field& f : fields) {
        const std::string label = wxGetTranslation(f.label).utf8_string() + f.id;
        // The widget writes straight into the cell's own field; update_values is then told the
        // member and its new value.
        if (ImGui::DragInt(label.c_str(), &(data.*f.member), 1.0f, 0, int(f.max), "%d"))
            scope.update_values(f.member, data.*f.member);
    }
    ImGui::PopItemWidth();
}
