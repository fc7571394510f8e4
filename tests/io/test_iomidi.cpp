// The MIDI handler through a scripted port: which devices it opens, how the
// poll thread turns messages into events, gathers system-exclusive messages
// and survives read errors, what it sends, and its key texts; and the real
// PortMidi, which finds no device here.
#include "io/kvl_iomidi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "io/midi_fixture.h"

using kvl_test::fake_midiport;
using kvl_test::midi_word;

using kvl_midi_test::MidiInput;
using kvl_midi_test::words;

// Drives kvl_iomidi through a fake port whose state the tests hold by shared pointer, so it can
// still be read after the handler is gone. Devices, selection and results must be set before
// construction, because that is when the handler opens its devices. Input passes from the port
// through the poll thread into the event queue, and process_events then turns queued events into
// last values. Output takes no such detour: send_event writes to the port itself and the tests
// look at port->writes. One test uses PortMidi in place of the fake.
TEST_F(MidiInput, OpensTheSelectedDevicesByEitherNameAndSkipsTheRest)
{
    // Input 0 and output 1 share the name Synth, and choosing it with or without "(output)" opens
    // both. Polling follows from an opened input, which is why Drums, an input only, polls as
    // well.
    const struct {
        std::vector<wxString> selected;
        std::vector<std::string> opened;
        bool polls;
    } rows[] = {
        {{}, {}, false},
        {{"Synth"}, {"open_input 0", "open_output 1"}, true},
        {{"Synth (output)"}, {"open_input 0", "open_output 1"}, true},
        {{"synth"}, {}, false}, // exact and case-sensitive
        {{"Drums"}, {"open_input 3"}, true},
    };
    for (const auto& r : rows) {
        // A new state for each row starts the list of calls empty.
        port = std::make_shared<fake_midiport::state>();
        // The entry without information still takes up number 2, so Drums is opened as device 3.
        port->devices = {kvl_midiport::t_device{"Synth", true, false}, kvl_midiport::t_device{"Synth", false, true},
                         std::nullopt, kvl_midiport::t_device{"Drums", true, false}};
        select(r.selected);
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        {
            // The inner block destroys the handler before the log and the last call are examined;
            // its terminate call would otherwise not be in the list yet.
            kvl_iomidi midi(std::make_unique<fake_midiport>(port));
            EXPECT_EQ(midi.polling(), r.polls);
            std::vector<std::string> opened;
            for (const std::string& c : port->calls)
                if (c.rfind("open_", 0) == 0)
                    opened.push_back(c);
            EXPECT_EQ(opened, r.opened);
        }
        // wxLog can hold messages back, so they are flushed before the capture is emptied.
        wxLog::FlushActive();
        const auto records = capture.take();
        // Every row has the device without information, so this message is expected whatever was
        // selected.
        EXPECT_TRUE(logged(records, kvl_iomidi::no_info_text));
        if (r.opened.empty()) {
            EXPECT_TRUE(logged(records, wxString(kvl_iomidi::not_selected_text) + "Synth"));
        }
        EXPECT_EQ(port->calls.back(), "terminate");
    }
}

TEST_F(MidiInput, WithoutPortMidiOrAnOpenableDeviceTheHandlerStillWorksWithoutThread)
{
    // When initialize fails, the handler opens nothing even though Synth is selected, and it makes
    // no further call on the port.
    port->init_result = -10000;
    port->devices = {kvl_midiport::t_device{"Synth", true, true}};
    select({"Synth"});
    {
        kvl_iomidi midi(std::make_unique<fake_midiport>(port));
        EXPECT_FALSE(midi.polling());
        EXPECT_EQ(midi.input_count() + midi.output_count(), 0u);
        EXPECT_TRUE(midi.list_devices().empty());
    }
    EXPECT_EQ(port->calls, std::vector<std::string>{"initialize"}) << "no session to end";

    port = std::make_shared<fake_midiport::state>();
    port->devices = {kvl_midiport::t_device{"Synth", true, true}};
    // Device 0 is both input and output, so refusing it fails two openings and each direction logs
    // its own message.
    port->refuse_open = {0};
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    EXPECT_FALSE(midi.polling());
    wxLog::FlushActive();
    const auto records = capture.take();
    EXPECT_TRUE(logged(records, wxString(kvl_iomidi::cannot_open_out_text) + "Synth"));
    EXPECT_TRUE(logged(records, wxString(kvl_iomidi::cannot_open_in_text) + "Synth"));
    // A device that cannot be opened is still listed, and one that goes both ways appears once,
    // under its output name.
    EXPECT_EQ(midi.list_devices(), wxArrayString(1, wxString("Synth (output)")));
}

TEST_F(MidiInput, ChannelMessagesBecomeEventsByTheTable)
{
    // The low half of the status byte becomes keyA and the first data byte keyB: 0xB2 with 7 and
    // 127 gives 2/7. Controllers 96 and 97 are steps up and down, so there the second data byte is
    // the key and no value is set. Messages with a single data byte, such as 0xC1, carry value 0,
    // and 0xFC gives 12/0.
    const struct {
        uint32_t message;
        // Translated notes move to keyA 16 to 31, channel plus 16, and carry just 1 or 0 for on
        // and off. The velocity is ignored, so a note on at velocity 0 is still 1, and raw stays
        // 0.
        bool translate;
        int keyA, keyB, kind;
        // raw is the data byte before scaling. The scale lies slightly below 1/127, so the highest
        // byte, 127, gives 0.9999993 and not quite 1.
        float value, raw;
    } rows[] = {
        {midi_word(0x90, 60, 100), false, 0, 60, t_event::kind_set, 100 * kvl_iomidi::data_scale, 100},
        {midi_word(0x90, 60, 0), true, 16, 60, t_event::kind_set, 1, 0},  // note on at velocity 0
        {midi_word(0x80, 60, 64), true, 16, 60, t_event::kind_set, 0, 0},
        {midi_word(0x9F, 61, 9), true, 31, 61, t_event::kind_set, 1, 0}, // channel 15 stays apart
        {midi_word(0xB2, 7, 127), false, 2, 7, t_event::kind_set, 0.9999993f, 127},
        {midi_word(0xB0, 96, 5), false, 0, 5, t_event::kind_increment, 0, 0},
        {midi_word(0xB0, 97, 5), false, 0, 5, t_event::kind_decrement, 0, 0},
        {midi_word(0x90, 96, 5), false, 0, 96, t_event::kind_set, 5 * kvl_iomidi::data_scale, 5}, // a note 96 is a note
        {midi_word(0xC1, 5), false, 1, 5, t_event::kind_set, 0, 0},
        {midi_word(0xD3, 40), false, 3, 40, t_event::kind_set, 0, 0},
        {midi_word(0xA0, 60, 20), false, 0, 60, t_event::kind_set, 20 * kvl_iomidi::data_scale, 20},
        {midi_word(0xE4, 0, 64), false, 4, 0, t_event::kind_set, 64 * kvl_iomidi::data_scale, 64},
        {midi_word(0xFC), false, 12, 0, t_event::kind_set, 0, 0},
    };
    for (const auto& r : rows) {
        const kvl_iomidi::t_keyed_event k = kvl_iomidi::channel_event(r.message, r.translate);
        const std::string where = std::to_string(r.message) + (r.translate ? " translated" : "");
        EXPECT_EQ(k.keyA, r.keyA) << where;
        EXPECT_EQ(k.keyB, r.keyB) << where;
        EXPECT_EQ(k.event.kind, r.kind) << where;
        // The comparison allows 4 units in the last place, about 0.0000002 just below 1, which
        // still tells 0.9999993 from 1.
        EXPECT_FLOAT_EQ(k.event.value, r.value) << where;
        EXPECT_FLOAT_EQ(k.event.raw, r.raw) << where;
        EXPECT_EQ(k.event.source, t_event::source_midi) << where;
    }
}

TEST_F(MidiInput, ThePollThreadQueuesMessagesAndHandsClockTicksOn)
{
    auto midi = synth();
    // The control change and the stop message 0xFC are queued, active sensing 0xFE disappears, and
    // the clock 0xF8 is seen as a tick.
    deliver(words({midi_word(0xB2, 7, 127), midi_word(0xFE), midi_word(0xFC), midi_word(0xF8)}));
    EXPECT_EQ(midi->queued(2, 7), 1u);
    EXPECT_EQ(midi->queued(12, 0), 1u) << "stop passes the filter";
    EXPECT_EQ(midi->queued(14, 0), 0u) << "active sensing is filtered";
    // The counts are checked before this call because it takes the events off the queue; the last
    // value is checked after it because it is set only then.
    kvl_iobase::process_events();
    EXPECT_FLOAT_EQ(midi->get_last_value(2, 7), 0.9999993f);
    EXPECT_EQ(seen_now(), std::vector<std::string>{"tick 0"});
    EXPECT_EQ(port->filter, kvl_iomidi::input_filter);
}

TEST_F(MidiInput, SystemExclusiveMessagesAreGatheredWhateverTheirSplit)
{
    // This is a full time code message. Its hour byte 0x21 holds the frame rate in the upper bits
    // and hour 1 in the lower five, so the cue reads 01:02:03:04.
    const std::vector<uint8_t> full = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7};
    std::vector<uint8_t> interrupted = full;
    // Position 6 lies between the hour and the minute byte. The clock must be taken neither as the
    // minute nor as the end of the message.
    interrupted.insert(interrupted.begin() + 6, 0xF8); // a clock inside the message
    // Cut off by the next message before its last word.
    std::vector<uint8_t> cut(full.begin(), full.end() - 2);
    std::vector<uint8_t> oversized = {0xF0, 0x7F, 0x7F, 0x01, 0x01};
    // The message begins and ends properly, so its length beyond the cap is the only reason to
    // discard it.
    oversized.insert(oversized.end(), kvl_iomidi::sysex_cap + 10, 0x05);
    oversized.push_back(0xF7);
    const std::vector<uint8_t> short_one = {0xF0, 0x7F, 0x7F, 0xF7};
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> seen;
    } rows[] = {
        {"whole", full, {"cue 01:02:03:04"}},
        {"clock inside", interrupted, {"cue 01:02:03:04"}},
        {"cut off", cut, {}}, // the last word never came
        {"oversized", oversized, {}},
        {"empty", short_one, {}},
    };
    for (const auto& r : rows) {
        seen.clear();
        // A handler made anew for each row keeps a half-gathered message from reaching the next
        // row.
        auto midi = synth();
        // The bytes travel four to an event: the ten of the whole message fill two events and half
        // of a third. The cut one has eight, exactly two events, so the next message arrives where
        // its third was due.
        std::vector<kvl_midiport::t_event> events = kvl_test::pack_midi_bytes(r.bytes);
        // A message after it is still read.
        events.push_back({midi_word(0xB0, 1, 2), 0});
        deliver(events);
        std::vector<std::string> got = seen_now();
        // The clock inside one of the messages makes a tick of its own, which is not what the rows
        // compare.
        std::erase_if(got, [](const std::string& s) { return s.rfind("tick", 0) == 0; });
        EXPECT_EQ(got, r.seen) << r.name;
        // The full message names a frame rate, yet it leaves the format unset.
        EXPECT_EQ(midi->getMTCFormat(), kvl_iomidi::mtc_format_unset) << r.name;
        EXPECT_EQ(midi->queued(0, 1), 1u) << r.name << ": the message after it is read";
    }
}

TEST_F(MidiInput, ALongRunOfCutOffMessagesIsReadWithoutNesting)
{
    auto midi = synth();
    // Each message begun and cut off by the next one's start.
    std::vector<kvl_midiport::t_event> events(200000, kvl_midiport::t_event{0x017F7FF0, 0});
    // The first byte sits lowest in the word, so 0x017F7FF0 reads F0 7F 7F 01, a start without an
    // end. If each new start were handled by a nested call, 200000 of them would exhaust the stack
    // before this control change was reached.
    events.push_back({midi_word(0xB0, 1, 2), 0});
    deliver(events);
    EXPECT_EQ(midi->queued(0, 1), 1u);
}

TEST_F(MidiInput, AReadErrorDropsTheGatheredQuarterFramesAndReadingGoesOn)
{
    auto midi = synth();
    kvl_test::log_capture capture;
    kvl_test::log_capture::scope scope(capture);
    // A time code is sent as eight half bytes, the low half first: 4 frames, 3 seconds, 2 minutes,
    // then 1 and 2, which form the hour byte 0x21.
    const uint8_t pieces[8] = {4, 0, 3, 0, 2, 0, 1, 2};
    std::vector<kvl_midiport::t_event> before, after;
    // The piece number goes into the upper half of the data byte and its content into the lower,
    // so piece 6 is sent as 0x61.
    for (int i = 0; i < 8; ++i)
        (i < 4 ? before : after).push_back({midi_word(0xF1, uint8_t(i << 4 | pieces[i])), 0});
    fake_midiport::push(*port, 0, before);
    fake_midiport::push_error(*port, 0);
    after.push_back({midi_word(0xB0, 3, 4), 0});
    deliver(after);
    // Were the first four pieces kept across the error, the later four would complete the set and
    // a time would be seen.
    EXPECT_EQ(seen_now(), std::vector<std::string>{}) << "half a set on either side of the error";
    EXPECT_EQ(midi->queued(0, 3), 1u);
    wxLog::FlushActive();
    EXPECT_TRUE(logged(capture.take(), kvl_iomidi::overflow_text));
}

TEST_F(MidiInput, SendsControlChangesToEveryOutputAndRefusesWhatIsNoControlChange)
{
    port->devices = {kvl_midiport::t_device{"A", false, true}, kvl_midiport::t_device{"B", false, true}};
    select({"A", "B (output)"});
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    // Outputs alone start no thread, since there is nothing to read.
    EXPECT_FALSE(midi.polling());
    ASSERT_TRUE(midi.send_event(1, 7, 0.5f));
    ASSERT_EQ(port->writes.size(), 2u);
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(port->writes[size_t(d)].device, d);
        // 0.5 times 127 is 63.5, and the fraction is cut off: 63 is sent, not 64.
        EXPECT_EQ(port->writes[size_t(d)].message, midi_word(0xB1, 0x07, 0x3F));
        EXPECT_EQ(port->writes[size_t(d)].when, 0);
    }
    ASSERT_TRUE(midi.send_event(15, 127, 1.0f));
    EXPECT_EQ(port->writes.back().message, midi_word(0xBF, 127, 127));
    ASSERT_TRUE(midi.send_event(0, 0, 3.0f));
    EXPECT_EQ(port->writes.back().message, midi_word(0xB0, 0, 127)) << "a value above 1 sends 127";

    // Channels run from 0 to 15 and controllers from 0 to 127, so 16 and 128 are the first values
    // past the end. NaN is neither above nor below any limit, so it is refused with a text of its
    // own and not limited to 127.
    const struct {
        int a, b;
        float v;
        const char* text;
    } refused[] = {
        {16, 7, 0.5f, kvl_iomidi::channel_range_text}, {0x40, 7, 0.5f, kvl_iomidi::channel_range_text},
        {-1, 7, 0.5f, kvl_iomidi::channel_range_text}, {1, 128, 0.5f, kvl_iomidi::controller_range_text},
        {1, 7, NAN, kvl_iomidi::value_invalid_text},
    };
    const size_t writes = port->writes.size();
    for (const auto& r : refused)
        EXPECT_TRUE(send_refused(midi, r.a, r.b, r.v, wxString(kvl_iomidi::send_prefix) + r.text)) << r.a << "/" << r.b;
    // A refusal comes before the first output is written, so no device receives part of a rejected
    // send.
    EXPECT_EQ(port->writes.size(), writes);

    port->write_result = -9999;
    EXPECT_TRUE(send_refused(midi, 2, 3, 0, "Send MIDI: Portaudio Error Code -9999"));
    EXPECT_EQ(port->writes.size(), writes + 2) << "every output is still written";
}

TEST_F(MidiInput, WithoutOutputASendFailsWithTheNoDeviceError)
{
    port->devices = {kvl_midiport::t_device{"Keys", true, false}};
    select({"Keys"});
    kvl_iomidi inputs_only(std::make_unique<fake_midiport>(port));
    // This makes sure that the port and its input are working, so the failed send can only come
    // from the lack of an output.
    ASSERT_TRUE(inputs_only.polling());
    EXPECT_TRUE(send_refused(inputs_only, 1, 7, 0.5f, "Send MIDI: No Midi Out Device"));
}

TEST_F(MidiInput, ThePollThreadStartsAndIsJoinedBeforeTheStreamsClose)
{
    // Starting and stopping a thread depends on timing, so one round would prove little.
    for (int round = 0; round < 20; ++round) {
        port = std::make_shared<fake_midiport::state>();
        {
            auto midi = synth();
            ASSERT_TRUE(midi->polling());
            // The waiting message gives the thread something to read just as the handler is being
            // stopped.
            fake_midiport::push(*port, 0, words({midi_word(0xB0, 1, uint8_t(round))}));
            // In odd rounds polling is stopped here and the destructor then meets a thread already
            // ended; in even rounds the destructor has to end it.
            if (round % 2)
                midi->stop_polling(); // stopping twice is harmless
        }
        // A read by the thread after closing began would show up among these last three calls. At
        // least three exist, since initialize and two openings came first.
        std::vector<std::string> ends(port->calls.end() - 3, port->calls.end());
        EXPECT_EQ(ends, (std::vector<std::string>{"close_input 0", "close_output 1", "terminate"}));
    }
}

TEST_F(MidiInput, TheRealLibraryFindsNoDeviceAndTheHandlerStillConstructs)
{
    // The default constructor goes to PortMidi, so the empty device list holds only on a machine
    // without MIDI devices.
    kvl_iomidi midi;
    EXPECT_FALSE(midi.polling());
    EXPECT_TRUE(kvl_iomidi::getDevices().empty());
    EXPECT_TRUE(send_refused(midi, 1, 7, 0.5f, "Send MIDI: No Midi Out Device"));
}

TEST_F(MidiInput, KeyTextsReadBackToTheirPairs)
{
    kvl_iomidi midi(std::make_unique<fake_midiport>(port));
    // Empty parts between slashes are skipped, so "/3//64/" equals "3/64". One unreadable part
    // spoils the pair: "3/x" gives -33 for both and does not keep the 3. 99999999999 does not fit
    // an int and counts as unreadable.
    const struct {
        const char* text;
        int a, b;
    } rows[] = {
        {"3/64", 3, 64}, {"/3//64/", 3, 64}, {"-33/5", -33, 5}, {"3/x", -33, -33},
        {"3", -33, -33}, {"1/2/3", -33, -33}, {"", -33, -33}, {"99999999999/1", -33, -33},
    };
    for (const auto& r : rows) {
        // The start value is 7 because -33 is the result for unreadable text here, and an output
        // left unwritten would pass as one.
        int a = 7, b = 7;
        midi.stringToEvent(r.text, &a, &b);
        EXPECT_EQ(a, r.a) << r.text;
        EXPECT_EQ(b, r.b) << r.text;
    }
    EXPECT_EQ(midi.eventToString(-33, -33), "--/--");
    // The dashes stand only for the pair with -33 in both places; a single -33 is written as a
    // number and reads back as one.
    EXPECT_EQ(midi.eventToString(-33, 5), "-33/5");
    EXPECT_EQ(midi.eventToString(3, 64), "3/64");
    EXPECT_EQ(midi.get_mapname_default(), "Midimap_Standard");
    EXPECT_EQ(midi.get_name_of_handler(), "Midi");
}
