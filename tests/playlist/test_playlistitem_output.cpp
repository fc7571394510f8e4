// The IO, DMX and MIDI command cells and the reset counter: their file form
// (one table, with the OSC command's rows), what firing their row reaches (a real keyboard handler, the DMX
// handler's output universe, the MIDI handler through a scripted port, the
// renderer's runtime counter), the refusals at firing, per-field copies to a
// mixed selection, and undo.
#include "output_cells_fixture.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "io/kvl_iodmx.h"
#include "io/kvl_iokeyboard.h"
#include "io/kvl_iomidi.h"
#include "playlist/imgui_panel_scope.h"
#include "playlist/kvl_playlistitem_io.h"
#include "playlist/kvl_playlistitem_javascript.h"
#include "playlist/kvl_playlistitem_reset_counter.h"
#include "playlist/kvl_playlistitem_send_dmx.h"
#include "playlist/kvl_playlistitem_send_midi.h"
#include "playlist/kvl_playlistitem_send_osc.h"
#include "render/kvl_render.h"
#include "support/kvl_test_imgui.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_midiport.h"
#include "utils/kvl_frameclock.h"

namespace {

using kvl_test::fake_midiport;
using kvl_test::midi_word;

using plcell_test::attribute_names;
using plcell_test::printed_without_place;

// Puts the static start-up marker back to 1 before the base is taken down, because MidiCells sets
// it to 0 and it would otherwise stay so for later tests.
class OutputCells : public plcell_test::output_cells {
protected:
    void TearDown() override
    {
        kvl_frameclock::startingup.store(1);
        plcell_test::output_cells::TearDown();
    }
};

// The attributes shared by the kinds, in the order they are written after a kind's own. The order
// is compared exactly, so a new common attribute has to be added here at its place.
const std::vector<std::string> common = {"PreviousPosCol", "PreviousPosCue", "Type", "Comment", "CellText"};

// One row serves two checks: change fills a cell that is saved and loaded again, while in and
// expected describe a second, fresh cell loaded from a partial element. The two do not affect each
// other.
struct file_case {
    t_playlist_item_type type;
    const char* element;
    std::vector<std::string> own; // the kind's attributes, in order
    std::function<void(kvl_playlistitem&)> change;
    // Attribute texts read into a fresh cell, and the fields they give.
    std::map<std::string, std::string> in;
    // Gives the kind's fields as one string, so cells of different kinds can be compared in the
    // same loop.
    std::function<std::string(kvl_playlistitem&)> fields;
    // The fields after loading in. Where in has no entries, these are the defaults of a new cell.
    std::string expected;
};

std::string dmx_fields(kvl_playlistitem& c)
{
    // A cast to a reference throws on a cell of another kind, so a wrong type fails the test and
    // does not read foreign fields.
    auto& d = dynamic_cast<kvl_playlistitem_send_dmx&>(c);
    return std::to_string(d.DMXChannel) + " " + std::to_string(d.DMXValue);
}

std::string midi_fields(kvl_playlistitem& c)
{
    auto& m = dynamic_cast<kvl_playlistitem_send_midi&>(c);
    return std::to_string(m.MIDIDevice) + " " + std::to_string(m.MIDIChannel) + " " +
           std::to_string(m.MIDIValue);
}

std::string osc_fields(kvl_playlistitem& c)
{
    auto& o = dynamic_cast<kvl_playlistitem_send_osc&>(c);
    // The order is host, pattern, values and then port, which differs from the order of the
    // attributes. The string is copied out before the temporary UTF-8 buffer goes away.
    return std::string((o.UdpHostname + "|" + o.UdpAdresspattern + "|" + o.ValueString + "|").utf8_str()) +
           std::to_string(o.UdpPort);
}

std::string io_fields(kvl_playlistitem& c)
{
    return std::string(dynamic_cast<kvl_playlistitem_io&>(c).IOCommand.utf8_str());
}

std::string js_fields(kvl_playlistitem& c)
{
    auto& j = dynamic_cast<kvl_playlistitem_javascript&>(c);
    // The bars keep the position of an unset source visible: "||post();|" means that the third of
    // the four is filled and the others are not.
    return std::string((j.JavaScriptSource + "|" + j.JavaScriptSourceDuringAction + "|" +
                        j.JavaScriptSourcePostaction + "|" + j.JavaScriptSourceOnStart)
                           .utf8_str());
}

// Picked to be hard on an XML attribute: letters outside ASCII, both kinds of quotes, tabs, a bare
// line feed as well as a carriage return with line feed, and the characters that need escaping.
const wxString script_text = wxString::FromUTF8("var s = 'Grüße, 東京';\n\tif (s) {\r\n\t\tx = \"<&>\";\n}");

const std::vector<file_case>& file_cases()
{
    // Loading is lenient about ranges and strict about form. A DMX channel "12x" leaves the
    // default 1, and a value "1.5" leaves 0, but 700 is taken over although no channel has that
    // number; the range is checked at firing. A MIDI channel of 99999999999 leaves 0.
    static const std::vector<file_case> rows = {
        {kvl_plitem_io,
         "PlaylistItemIo",
         {"IOCommand"},
         [](kvl_playlistitem& c) {
             dynamic_cast<kvl_playlistitem_io&>(c).IOCommand = "keyboard (space) 1, dmx 1/100 2";
         },
         {},
         io_fields,
         ""},
        {kvl_plitem_io,
         "PlaylistItemIo",
         {"IOCommand"},
         [](kvl_playlistitem&) {},
         {{"IOCommand", "midi 3/64 0.5\tIncrement"}},
         io_fields,
         "midi 3/64 0.5\tIncrement"},
        {kvl_plitem_send_dmx,
         "PlaylistItemSendDmx",
         {"DMXChannel", "DMXValue"},
         [](kvl_playlistitem& c) {
             auto& d = dynamic_cast<kvl_playlistitem_send_dmx&>(c);
             // The highest channel and value that firing accepts.
             d.DMXChannel = 512;
             d.DMXValue = 255;
         },
         {},
         dmx_fields,
         "1 0"},
        {kvl_plitem_send_dmx,
         "PlaylistItemSendDmx",
         {"DMXChannel", "DMXValue"},
         [](kvl_playlistitem&) {},
         {{"DMXChannel", "12x"}, {"DMXValue", "128"}},
         dmx_fields,
         "1 128"},
        {kvl_plitem_send_dmx,
         "PlaylistItemSendDmx",
         {"DMXChannel", "DMXValue"},
         [](kvl_playlistitem&) {},
         {{"DMXChannel", "700"}, {"DMXValue", "1.5"}},
         dmx_fields,
         "700 0"},
        {kvl_plitem_send_midi,
         "PlaylistItemSendMIDI",
         {"MIDIDevice", "MIDIChannel", "MIDIValue"},
         [](kvl_playlistitem& c) {
             auto& m = dynamic_cast<kvl_playlistitem_send_midi&>(c);
             m.MIDIDevice = 15;
             m.MIDIChannel = 7;
             m.MIDIValue = 127;
         },
         {},
         midi_fields,
         "0 0 0"},
        {kvl_plitem_send_midi,
         "PlaylistItemSendMIDI",
         {"MIDIDevice", "MIDIChannel", "MIDIValue"},
         [](kvl_playlistitem&) {},
         {{"MIDIValue", "64"}},
         midi_fields,
         "0 0 64"},
        {kvl_plitem_send_midi,
         "PlaylistItemSendMIDI",
         {"MIDIDevice", "MIDIChannel", "MIDIValue"},
         [](kvl_playlistitem&) {},
         {{"MIDIDevice", "x"}, {"MIDIChannel", "99999999999"}, {"MIDIValue", "200"}},
         midi_fields,
         "0 0 200"},
        {kvl_plitem_send_osc,
         "PlaylistItemSendOSC",
         {"UdpHostname", "UdpPort", "UdpAdresspattern", "ValueString"},
         [](kvl_playlistitem& c) {
             auto& o = dynamic_cast<kvl_playlistitem_send_osc&>(c);
             o.UdpHostname = "stage-left.local";
             o.UdpPort = 9001;
             o.UdpAdresspattern = wxString::FromUTF8("/kvl/größe <&>");
             // The list holds an item with nothing between its commas, which has to survive the
             // file unchanged.
             o.ValueString = wxString::FromUTF8("s,東京,i,-3,,x,f,1.500000");
         },
         {},
         osc_fields,
         "127.0.0.1|/kvl/render|f,0.5|7000"},
        {kvl_plitem_send_osc,
         "PlaylistItemSendOSC",
         {"UdpHostname", "UdpPort", "UdpAdresspattern", "ValueString"},
         [](kvl_playlistitem&) {},
         {{"UdpPort", "70x"}, {"ValueString", ""}, {"UdpAdresspattern", "/a"}},
         osc_fields,
         "127.0.0.1|/a||7000"},
        {kvl_plitem_reset_counter,
         "PlaylistItemResetCounter",
         {},
         [](kvl_playlistitem&) {},
         {},
         [](kvl_playlistitem&) { return std::string(); },
         ""},
        {kvl_plitem_javascript,
         "PlaylistItemJavaScript",
         {"JavaScriptSource", "JavaScriptSourceDuringAction", "JavaScriptSourcePostaction",
          "JavaScriptSourceOnStart"},
         [](kvl_playlistitem& c) {
             auto& j = dynamic_cast<kvl_playlistitem_javascript&>(c);
             j.JavaScriptSource = script_text;
             j.JavaScriptSourceDuringAction = "n++;";
             // Just a line break, which must come back from the attribute as it went in. The
             // source for after the action is left unset, so the round trip covers that as well.
             j.JavaScriptSourceOnStart = "\n";
         },
         {{"JavaScriptSourcePostaction", "post();"}},
         js_fields,
         "||post();|"},
    };
    return rows;
}

TEST_F(OutputCells, EachKindsElementRoundTripsAndMissingOrOddAttributesKeepTheDefaults)
{
    for (const file_case& row : file_cases()) {
        SCOPED_TRACE(row.element);
        // The three cells are created anew at the same places for each row, so nothing carries
        // over from the kind before.
        kvl_playlistitem& a = *list->grid_create_item_at({0, 1}, row.type);
        a.cell_text = wxString::FromUTF8("label é");
        row.change(a);
        const TiXmlElement e = saved(a);
        EXPECT_EQ(std::string(e.Value()), row.element);
        std::vector<std::string> order = row.own;
        order.insert(order.end(), common.begin(), common.end());
        EXPECT_EQ(attribute_names(e), order) << "the kind's attributes, then the common ones";

        // Through the file's text and back into a fresh cell: the same element.
        TiXmlPrinter printer;
        e.Accept(&printer);
        TiXmlDocument doc;
        // The encoding is given outright, so the label and script are read as UTF-8 without
        // relying on a declaration, which this text does not have.
        doc.Parse(printer.CStr(), nullptr, TIXML_ENCODING_UTF8);
        ASSERT_NE(doc.RootElement(), nullptr);
        kvl_playlistitem& b = *list->grid_create_item_at({1, 1}, row.type);
        b.load(*doc.RootElement(), 0);
        EXPECT_EQ(b.item_type, row.type);
        EXPECT_EQ(b.cell_text, a.cell_text);
        EXPECT_EQ(row.fields(b), row.fields(a));
        // The two cells lie in different columns, so the attributes for the place differ and are
        // left out of the comparison.
        EXPECT_EQ(printed_without_place(saved(b)), printed_without_place(e));

        // Only some attributes: the rest keep their defaults.
        kvl_playlistitem& c = *list->grid_create_item_at({2, 1}, row.type);
        TiXmlElement partial(row.element);
        for (const auto& [name, text] : row.in)
            partial.SetAttribute(name.c_str(), text.c_str());
        // Odd attribute texts are passed over without a message.
        EXPECT_TRUE(errors_of([&] { c.load(partial, 0); }).empty());
        EXPECT_EQ(row.fields(c), row.expected);
    }
}

TEST_F(OutputCells, AnIoCommandQueuesItsEventsForTheFramesEndAndAFaultyOneKeepsNoneBack)
{
    // The handler is not handed to the cell or to the services, yet the command finds it by the
    // word "keyboard". It has to exist for as long as the test fires.
    kvl_iokeyboard keys;
    int a = 0, b = 0;
    // Fills in the pair of numbers the handler files this key under; the queue and the last value
    // are asked for with the same pair.
    keys.stringToEvent("(space)", &a, &b);
    ASSERT_NE(a + b, 0) << "the keyboard reads its own event text";
    auto& cell = make<kvl_playlistitem_io>({0, 0}, kvl_plitem_io);

    // A new cell: nothing queued, nothing reported.
    EXPECT_TRUE(errors_of([&] { fire(0); }).empty());
    EXPECT_EQ(keys.queued(a, b), 0u);

    // A comma separates two commands. The first names a receiver that does not exist and is
    // reported by name; the second must still be queued.
    cell.IOCommand = " nosuch (space) 1 , keyboard (space) 1";
    EXPECT_EQ(errors_of([&] { fire(0); }),
              std::vector<wxString>{"simulate event: cannot read receiver nosuch"});
    EXPECT_EQ(keys.queued(a, b), 1u) << "the second event is queued";
    const float before = keys.get_last_value(a, b);
    EXPECT_NE(before, 1.0f) << "nothing applied before the frame's end";
    // Firing puts events in a queue; this call hands them over, so the key's value becomes 1 here
    // and not at firing.
    kvl_iobase::process_events();
    EXPECT_EQ(keys.get_last_value(a, b), 1.0f);

    // Blanks are an error, unlike the new cell above, which fires without a message.
    cell.IOCommand = "   ";
    EXPECT_EQ(errors_of([&] { fire(0); }), std::vector<wxString>{"simulate event: not enough arguments"});
    EXPECT_EQ(keys.queued(a, b), 0u);
}

TEST_F(OutputCells, ADmxCommandSetsItsChannelToTheByteAndRefusesTheValueFirst)
{
    kvl_iodmx dmx;
    auto& cell = make<kvl_playlistitem_send_dmx>({0, 0}, kvl_plitem_send_dmx);
    // Without a DMX handler nothing happens.
    EXPECT_TRUE(errors_of([&] { fire(0); }).empty());
    // Set after the first firing, so that one runs with no handler present.
    services.set(kvl_widget::io_dmx, &dmx);

    // Both ends of the channel range with all 256 values, so a value that lost a step on its way
    // would show. The cell counts channels from 1 and the output from 0: channel 512 is read at
    // 511.
    for (int64_t channel : {int64_t(1), int64_t(512)})
        for (int64_t v = 0; v <= 255; ++v) {
            cell.DMXChannel = channel;
            cell.DMXValue = v;
            fire(0);
            ASSERT_EQ(int(dmx.output_level(0, int(channel - 1))), int(v)) << "channel " << channel;
        }
    EXPECT_EQ(int(dmx.output_level(1, 511)), 0) << "only the first universe";

    const wxString value_text = "Send DMX: value out of range [ 0..1 ]";
    const wxString channel_text = "Send DMX: second index out of range [ 1..512 ]";
    struct refusal {
        int64_t channel, value;
        wxString text;
    };
    // The last two rows are wrong in both fields and expect the value's message, which fixes the
    // order of the checks: value first, then channel.
    for (const refusal& r :
         {refusal{0, 10, channel_text}, refusal{513, 10, channel_text}, refusal{5, 256, value_text},
          refusal{5, -1, value_text}, refusal{0, 256, value_text}, refusal{513, -1, value_text}}) {
        SCOPED_TRACE(std::to_string(r.channel) + " " + std::to_string(r.value));
        // Index 4 is channel 5, the one the rows with a bad value aim at. The 77 put there would
        // be overwritten if such a value were sent after all.
        dmx.send_event(0, 4, uint8_t(77));
        cell.DMXChannel = r.channel;
        cell.DMXValue = r.value;
        EXPECT_EQ(errors_of([&] { fire(0); }), std::vector<wxString>{r.text});
        EXPECT_EQ(int(dmx.output_level(0, 4)), 77) << "nothing sent";
    }
}

// Adds a scripted MIDI port. The test and the handler's port share one state object, through which
// the test sets devices and results and reads back what was sent.
class MidiCells : public OutputCells {
protected:
    void SetUp() override
    {
        OutputCells::SetUp();
        // Set before a test builds its handler; OutputCells::TearDown restores it.
        kvl_frameclock::startingup.store(0);
        port = std::make_shared<fake_midiport::state>();
    }
    // A handler with one output device named "Synth" open, or none.
    std::unique_ptr<kvl_iomidi> handler(bool with_output)
    {
        // Without an output the device list stays empty while "Synth" is still selected in the
        // configuration, so the handler looks for a device that is not there.
        if (with_output)
            port->devices = {kvl_midiport::t_device{"Synth", false, true}};
        wxArrayString selected;
        selected.Add("Synth");
        (*conf)->setStringArray(kvl_iomidi::devices_section, "active_midi_devices", selected);
        auto midi = std::make_unique<kvl_iomidi>(std::make_unique<fake_midiport>(port));
        // The services get a bare pointer and the caller gets the ownership, so a test has to keep
        // the returned handler for as long as it fires.
        services.set(kvl_widget::io_mid, midi.get());
        return midi;
    }
    // Takes the messages out under the port's mutex and clears them, so a call returns what was
    // sent since the one before. Calling it twice for one firing gives an empty list the second
    // time.
    std::vector<uint32_t> written()
    {
        std::lock_guard<std::mutex> l(port->mutex);
        std::vector<uint32_t> out;
        for (const auto& w : port->writes)
            out.push_back(w.message);
        port->writes.clear();
        return out;
    }
    std::shared_ptr<fake_midiport::state> port;
};

TEST_F(MidiCells, EveryValueArrivesAsItsOwnByteOnTheCellsChannelAndController)
{
    auto midi = handler(true);
    auto& cell = make<kvl_playlistitem_send_midi>({0, 0}, kvl_plitem_send_midi);
    fire(0);
    EXPECT_EQ(written(), std::vector<uint32_t>{midi_word(0xB0, 0, 0)}) << "a new cell";
    for (int64_t channel : {int64_t(0), int64_t(15)})
        for (int64_t v = 0; v <= 127; ++v) {
            // The field names mislead here: MIDIDevice carries the channel and MIDIChannel the
            // controller number. Channel 15 goes into the status byte as 0xB0 + 15 = 0xBF.
            cell.MIDIDevice = channel;
            cell.MIDIChannel = 7;
            cell.MIDIValue = v;
            fire(0);
            ASSERT_EQ(written(), std::vector<uint32_t>{midi_word(uint8_t(0xB0 + channel), 7, uint8_t(v))})
                << "channel " << channel << " value " << v;
        }
}

TEST_F(MidiCells, WhatOneMessageCannotCarryIsRefusedAtFiringWithNothingSent)
{
    auto midi = handler(true);
    auto& cell = make<kvl_playlistitem_send_midi>({0, 0}, kvl_plitem_send_midi);
    struct refusal {
        int64_t channel, controller, value;
        const char* text;
    };
    // The row with controller -1 and value 200 breaks two limits and expects the controller's
    // message, so the controller is checked before the value.
    for (const refusal& r : {refusal{16, 1, 1, "Send MIDI: channel out of range [ 0..15 ]"},
                             refusal{-1, 1, 1, "Send MIDI: channel out of range [ 0..15 ]"},
                             refusal{1, 128, 1, "Send MIDI: controller out of range [ 0..127 ]"},
                             refusal{1, -1, 200, "Send MIDI: controller out of range [ 0..127 ]"},
                             refusal{1, 1, 128, "Send MIDI: value out of range [ 0..127 ]"},
                             refusal{1, 1, -1, "Send MIDI: value out of range [ 0..127 ]"}}) {
        SCOPED_TRACE(r.text);
        cell.MIDIDevice = r.channel;
        cell.MIDIChannel = r.controller;
        cell.MIDIValue = r.value;
        EXPECT_EQ(errors_of([&] { fire(0); }), std::vector<wxString>{r.text});
        EXPECT_TRUE(written().empty());
    }
    // A write the port refuses is reported with the handler's wording.
    cell.MIDIDevice = cell.MIDIChannel = cell.MIDIValue = 1;
    // The port now fails each write with this code, and the code must appear in the message.
    port->write_result = -9999;
    EXPECT_EQ(errors_of([&] { fire(0); }), std::vector<wxString>{"Send MIDI: Portaudio Error Code -9999"});
}

TEST_F(MidiCells, WithoutAnOutputEveryFiringSaysSoAndTheCueFlowGoesOn)
{
    auto midi = handler(false);
    make<kvl_playlistitem_send_midi>({0, 0}, kvl_plitem_send_midi);
    make<kvl_playlistitem_send_midi>({0, 1}, kvl_plitem_send_midi);
    const std::vector<wxString> no_out{"Send MIDI: No Midi Out Device"};
    // The two cells sit in cues 0 and 1 of the same column. Each play_func reports the missing
    // device and still moves the active cue on, from 0 to 1 and then to 2.
    list->set_active_cue(0, false);
    EXPECT_EQ(errors_of([&] { list->play_func(0); }), no_out);
    EXPECT_EQ(list->active_cue, 1);
    EXPECT_EQ(errors_of([&] { list->play_func(0); }), no_out);
    EXPECT_EQ(list->active_cue, 2);
    EXPECT_EQ(errors_of([&] { fire(0); }), no_out) << "again at the next firing";
    EXPECT_TRUE(written().empty());
}

TEST_F(OutputCells, AFieldEditedGoesToEverySelectedCellOfItsKindOnly)
{
    auto& d1 = make<kvl_playlistitem_send_dmx>({0, 0}, kvl_plitem_send_dmx);
    auto& d2 = make<kvl_playlistitem_send_dmx>({1, 0}, kvl_plitem_send_dmx);
    auto& m1 = make<kvl_playlistitem_send_midi>({2, 0}, kvl_plitem_send_midi);
    auto& m2 = make<kvl_playlistitem_send_midi>({0, 1}, kvl_plitem_send_midi);
    auto& io1 = make<kvl_playlistitem_io>({1, 1}, kvl_plitem_io);
    // Values that differ from the defaults in fields that are not edited, so a copy of the whole
    // cell in place of one field would be noticed.
    d2.DMXChannel = 40;
    m2.MIDIValue = 9;
    select({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}});
    // A cell of the selection that is gone is passed over.
    list->selected_items.insert(kvl_wptr<kvl_playlistitem>());

    kvl_test::imgui_scope imgui;
    ASSERT_TRUE(imgui.start_without_gl());
    // The panel scope opens an ImGui window, so it needs a frame that has begun, and its block
    // must close before EndFrame.
    ImGui::NewFrame();
    {
        imgui_panel_scope scope(list.get());
        // The value is given as the field's own type, int64_t. The struct in the member pointer
        // decides which selected cells take it, so the MIDI cells keep their values here.
        scope.update_values(&t_playlistitem_send_dmx_data::DMXValue, int64_t(200));
        scope.update_values(&t_playlistitem_send_midi_data::MIDIChannel, int64_t(33));
        scope.update_values(&t_playlistitem_io_data::IOCommand, wxString("keyboard (space)"));
    }
    ImGui::EndFrame();
    EXPECT_EQ(dmx_fields(d1), "1 200");
    EXPECT_EQ(dmx_fields(d2), "40 200") << "the channel stays";
    EXPECT_EQ(midi_fields(m1), "0 33 0");
    EXPECT_EQ(midi_fields(m2), "0 33 9");
    EXPECT_EQ(io1.IOCommand, "keyboard (space)");
}

TEST_F(OutputCells, UndoBringsEveryFieldBackAndSelectsTheCell)
{
    struct undo_case {
        t_playlist_item_type type;
        std::function<void(kvl_playlistitem&)> edit;
        std::function<std::string(kvl_playlistitem&)> fields;
    };
    const std::vector<undo_case> rows = {
        {kvl_plitem_io,
         [](kvl_playlistitem& c) { dynamic_cast<kvl_playlistitem_io&>(c).IOCommand = "dmx 1/1 1"; },
         io_fields},
        {kvl_plitem_send_dmx,
         [](kvl_playlistitem& c) {
             auto& d = dynamic_cast<kvl_playlistitem_send_dmx&>(c);
             d.DMXChannel = 3;
             d.DMXValue = 4;
         },
         dmx_fields},
        {kvl_plitem_send_midi,
         [](kvl_playlistitem& c) {
             auto& m = dynamic_cast<kvl_playlistitem_send_midi&>(c);
             m.MIDIDevice = 1;
             m.MIDIChannel = 2;
             m.MIDIValue = 3;
         },
         midi_fields},
    };
    for (const undo_case& row : rows) {
        SCOPED_TRACE(row.type);
        kvl_playlistitem& cell = *list->grid_create_item_at({1, 2}, row.type);
        // The state before and after the edit is kept as text, since the undo and redo below
        // change the cell itself.
        const std::string before = row.fields(cell);
        row.edit(cell);
        const std::string after = row.fields(cell);
        // Stores the step, and so has to come after the edit.
        cell.post_edit_base_item();
        // Another cell is made active first; otherwise the check after the undo would hold even if
        // the undo selected nothing.
        list->set_active_item_at(wxPoint(0, 0));
        cell.widget_undo();
        EXPECT_EQ(row.fields(cell), before);
        EXPECT_EQ(list->active_item.get(), &cell);
        cell.widget_redo();
        EXPECT_EQ(row.fields(cell), after);
    }
}

TEST_F(OutputCells, AResetCounterRestartsThePreviewsRuntimeAtEachFiringFrame)
{
    auto render = std::make_unique<kvl_render>();
    auto& cell = make<kvl_playlistitem_reset_counter>({0, 0}, kvl_plitem_reset_counter);
    // Without a renderer nothing happens.
    fire(0);
    services.set(kvl_widget::rm, render.get());
    // Two firings at different clock times show that the start moves each time and is not set just
    // once: first 5000, then 9250.
    for (double at : {5000.0, 9250.0}) {
        kvl_test::set_frame_clock(at);
        fire(0);
        EXPECT_EQ(render->runtime_start, int64_t(at));
    }
    // The clock moves on, but row 1 is played and the counter cell sits in row 0, so the start
    // must stay at 9250 and not become 12000.
    kvl_test::set_frame_clock(12000);
    list->set_active_cue(1, false);
    list->play_func(0);
    EXPECT_EQ(render->runtime_start, 9250) << "a later row clears only what every cell clears";
    EXPECT_EQ(cell.get_playlist_item_tooltip(),
              "This Item will Reset the Runtime Counter in the Render Preview");
    render.reset();
}

} // namespace
