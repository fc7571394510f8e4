#pragma once
// The MIDI input handler, the io handler "midi" (kvl_widget::io_mid, owned by
// the engine). It opens the devices selected in the configuration through a
// MIDI port (kvl_midiport.h), runs one poll thread that reads every opened
// input, turns channel messages into events on key pairs (channel, first data
// byte) for the mapping core, follows MIDI time code (quarter frames nudge
// the canvas's frame clock and give the playlist its running time, a full
// frame gives it a cue point) and MIDI clock (the bottom-left panel's tick
// list), and sends control changes to every opened output.
//
// Threads: the constructor, the destructor, send_event, the four-word
// handle_mtc (OSC dispatch) and getDevices run on the main thread; the poll
// thread reads the inputs and owns quarter_frames and the quarter-frame step.
// The rate byte is an atomic both sides write. The thread is stopped and
// joined before any stream is closed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <wx/arrstr.h>

#include "io/kvl_iobase.h"
#include "io/kvl_midiport.h"

class kvl_iomidi : public kvl_iobase {
public:
    using t_stream = kvl_midiport::t_stream;
    using t_midievent = kvl_midiport::t_event;

    // Configuration.
    static constexpr const char* devices_section = "/io/midi/devices/";
    static constexpr const char* midi_section = "/io/midi/";
    static constexpr int64_t default_input_buffer = 4096;
    // The configured input buffer is held to 1 ... this many events.
    static constexpr int64_t max_input_buffer = 65536;
    static constexpr int32_t output_buffer = 128;
    static constexpr int32_t output_latency = 0;
    // Drops tick, start, undefined, active sensing and reset; clock,
    // continue and stop pass.
    static constexpr int32_t input_filter = 0xE600;
    static constexpr const char* output_suffix = " (output)";

    // Status bytes and their parts.
    static constexpr uint8_t status_note_off = 0x80;
    static constexpr uint8_t status_note_on = 0x90;
    static constexpr uint8_t status_control_change = 0xB0;
    static constexpr uint8_t status_sysex = 0xF0;
    static constexpr uint8_t status_quarter_frame = 0xF1;
    static constexpr uint8_t status_sysex_end = 0xF7;
    static constexpr uint8_t status_clock = 0xF8;
    static constexpr uint8_t controller_increment = 96;
    static constexpr uint8_t controller_decrement = 97;
    // Translated note switches of channel n use key A n + this.
    static constexpr int32_t translated_note_offset = 16;
    static constexpr float data_scale = 0.00787401f; // about 1 / 127

    // A system-exclusive message gathers at most this many bytes; a longer
    // one is read to its end and dropped. A full-frame time code is six.
    static constexpr size_t sysex_cap = 128;
    static constexpr size_t quarter_frame_set = 8;
    static constexpr uint8_t mtc_format_unset = 0xDF;
    static constexpr size_t full_frame_bytes = 6;
    static constexpr uint8_t full_frame_id = 0x01;

    // Log lines, exactly as written.
    static constexpr const char* no_info_text = "kvl_iomidi::kvl_iomidi warning: device with no info";
    static constexpr const char* not_selected_text = "kvl_iomidi::kvl_iomidi: not selected: ";
    static constexpr const char* try_open_text = "kvl_iomidi::kvl_iomidi: try open ";
    static constexpr const char* cannot_open_out_text = "kvl_iomidi::kvl_iomidi: cannot open midi out device ";
    static constexpr const char* opened_out_text = "kvl_iomidi::kvl_iomidi: opened midi out device ";
    static constexpr const char* cannot_open_in_text = "kvl_iomidi::kvl_iomidi: cannot open midi input device ";
    static constexpr const char* opened_in_text = "kvl_iomidi::kvl_iomidi: opened midi in device ";
    static constexpr const char* overflow_text = "io warning: midi error ( overflow? )";
    static constexpr const char* send_prefix = "Send MIDI: ";
    static constexpr const char* no_out_text = "No Midi Out Device";
    // The message's wording as operators and their notes know it, though the
    // error number is PortMidi's.
    static constexpr const char* error_code_text = "Portaudio Error Code ";
    // Sends that would put a status byte where a data byte belongs.
    static constexpr const char* channel_range_text = "channel (key A) must be 0 to 15: ";
    static constexpr const char* controller_range_text = "controller (key B) must be 0 to 127: ";
    static constexpr const char* value_invalid_text = "value is not a number";
    static constexpr const char* thread_name = "kvl_iomidi::Entry";

    // The real PortMidi.
    kvl_iomidi();
    // Another port (tests); it is initialised and its selected devices opened.
    explicit kvl_iomidi(std::unique_ptr<kvl_midiport> port);
    ~kvl_iomidi() override;
    kvl_iomidi(const kvl_iomidi&) = delete;
    kvl_iomidi& operator=(const kvl_iomidi&) = delete;

    // Every device the port describes: its name, with " (output)" for an
    // output. Through the engine's handler when there is one, else through a
    // PortMidi session of its own. Main thread.
    static wxArrayString getDevices();
    wxArrayString list_devices();

    // One control change (status 0xB0 | key A, key B, value × 127) to every
    // opened output; false, with a "Send MIDI: " error, without an output,
    // for key A outside 0-15, key B outside 0-127, a value that is no
    // number, or a failing write.
    bool send_event(int keyA, int keyB, float value) override;
    // "3/64"; "--/--" for no key.
    wxString eventToString(int keyA, int keyB) override;
    // Two decimal integers separated by "/" (empty pieces skipped); any other
    // text gives no key (-33, -33).
    void stringToEvent(const wxString& text, int* keyA, int* keyB) override;
    wxString get_mapname_default() override { return "Midimap_Standard"; }
    wxString get_name_of_handler() override { return "Midi"; }

    // The key pair and event of one channel message (also clock-free system
    // messages), by the table of the handler.
    struct t_keyed_event {
        int32_t keyA = no_key;
        int32_t keyB = no_key;
        t_event event;
    };
    static t_keyed_event channel_event(uint32_t message, bool translate_notes);

    // ---- time code and clock
    // One quarter frame (poll thread): gathered, decoded at eight, and the
    // frame clock advanced by a quarter of the frame duration, the fraction
    // carried to the next one.
    void handle_mtc_quarter_frame(const t_midievent& e);
    // Decodes the gathered quarter frames (and empties them): -1 unless they
    // are the eight pieces once each, else handle_mtc of the time.
    long read_midiclock();
    // Frames, seconds, minutes, hours with the rate in bits 5 and 6: stores
    // the rate, hands "hh:mm:ss:ff" to the playlist, returns milliseconds.
    long handle_mtc(const uint8_t bytes[4]);
    // Time code as four words of two quarter-frame data bytes each (OSC).
    long handle_mtc(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    // A gathered full-frame message (01 01 hh mm ss ff): the playlist's cue.
    long handle_mtc_cue(const std::vector<uint8_t>& bytes);
    uint8_t getMTCFormat() const { return mtc_format.load(); }
    double getMTCFormatMillisPerFrame() const;
    wxString getMTCFormatAsString() const;
    // Take ms as the canvas's frame time; what the canvas answers, or 0.
    double suggestTime(long ms);
    // Advance the canvas's frame time by ms.
    void suggestAddTime(long ms);

    // Handles one event read from the stream (poll thread; tests call it
    // on their own thread while no poll thread runs).
    void handle_midi_event(t_stream stream, const t_midievent& e);

    // One pass over every input, as the poll thread makes it; for callers
    // that run no poll thread (stopped, or none started).
    void read_inputs_once();
    size_t pending_quarter_frames() const { return quarter_frames.size(); }

    size_t input_count() const { return input_streams.size(); }
    size_t output_count() const { return output_streams.size(); }
    bool polling() const { return poll_thread.joinable(); }
    // Stops the poll thread and waits for it; nothing when none runs.
    void stop_polling();

private:
    void open_devices();
    void Entry();
    void read_stream(t_stream stream);
    // Anything but a system-exclusive message.
    void handle_short_message(const t_midievent& e);
    // The rest of a system-exclusive message begun by `first`; real-time
    // messages inside it are handled on the way, and the message whose
    // status cut it off is left in next_message.
    std::vector<uint8_t> store_sysex(t_stream stream, const t_midievent& first, bool& oversized,
                                     std::optional<t_midievent>& next_message);
    void clear_stream_container(std::vector<t_stream>& streams);

    std::unique_ptr<kvl_midiport> port;
    bool initialized = false;
    bool translate_note_on_off = false;
    std::vector<t_stream> input_streams;
    std::vector<t_stream> output_streams;
    std::atomic<uint8_t> mtc_format{mtc_format_unset};
    std::vector<t_midievent> quarter_frames;
    bool timesynctomtc = false;
    bool sendtimecodetoplaylist = false;
    double quarter_frame_carry = 0; // poll thread
    std::atomic<bool> stop_requested{false};
    std::thread poll_thread;
};
