/*
 * Opens the selected MIDI devices, sends control changes to the outputs and polls the inputs on a
 * thread of its own. A pass drains each input stream one event at a time: system exclusive
 * messages are gathered first, quarter frames and clock ticks go to the time code and clock paths,
 * and the rest becomes key pair events for batchevent. Time code collects in quarter_frames until
 * a set of eight can be decoded, and reaches the engine through the optional services callbacks.
 * The streams must be open before the thread starts and stay open until it is joined.
 */
#include "io/kvl_iomidi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include <wx/tokenzr.h>

#include "utils/kvl_config.h"
#include "utils/kvl_crashhandler.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_log.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace {

// Byte 0 is the lowest and holds the status, 1 and 2 the data: in 0x7F4090 they are 0x90, 0x40 and
// 0x7F.
constexpr uint8_t byte_at(uint32_t word, int index)
{
    return uint8_t((word >> (8 * index)) & 0xFF);
}

// Durations of 24, 25 and 30 drop-frame; every other rate is 30 non-drop.
constexpr double frame_ms[] = {1000.0 / 24.0, 40.0, 1000.0 / 29.97};
constexpr double frame_ms_30 = 1000.0 / 30.0;
// Indexed by the rate code like the durations above, with the last entry for codes beyond that
// table.
constexpr const char* format_names[] = {"24 fps", "25 fps", "30 fps (Drop-Frame)", "30 fps (Non-Drop)"};
// Time code packs the rate into bits 5 and 6 of the hours byte: 0x2A is hour 10 at code 1, which
// is 25 fps.
constexpr uint8_t rate_bits = 0x60;
constexpr int rate_shift = 5;

std::string timecode_text(unsigned hours, unsigned minutes, unsigned seconds, unsigned frames)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02i:%02i:%02i:%02i", int(hours), int(minutes), int(seconds), int(frames));
    return text;
}

void info(const char* prefix, const std::string& name)
{
    KVL_INFO(wxString(prefix) + wxString::FromUTF8(name.c_str()));
}

} // namespace

kvl_iomidi::kvl_iomidi() : kvl_iomidi(kvl_make_portmidi()) {}

kvl_iomidi::kvl_iomidi(std::unique_ptr<kvl_midiport> p)
    : kvl_iobase("midi", t_event::source_midi), port(std::move(p))
{
    open_devices();
}

kvl_iomidi::~kvl_iomidi()
{
    // The thread reads the streams: it goes before them.
    stop_polling();
    clear_stream_container(input_streams);
    clear_stream_container(output_streams);
    // Terminate answers a successful initialize only; after a failed one there is no session to
    // end.
    if (initialized && port)
        port->terminate();
    initialized = false;
    // Only a pointer to this very object is cleared, so another published handler stays in place.
    if (kvl_widget::io_mid == this)
        kvl_widget::io_mid = nullptr;
}

void kvl_iomidi::open_devices()
{
    wxArrayString selected;
    int64_t buffer = default_input_buffer;
    {
        kvl_singleton_ref<kvl_config> conf;
        selected = conf->getStringArray(devices_section, "active_midi_devices", wxArrayString());
        buffer = conf->getLong(devices_section, "inputbuffersize", default_input_buffer);
        translate_note_on_off = conf->getBool(midi_section, "translate_note_on_off", false);
        timesynctomtc = conf->getBool(midi_section, "timesynctomtc", true);
        sendtimecodetoplaylist = conf->getBool(midi_section, "sendtimecodetoplaylist", true);
    }
    buffer = std::clamp<int64_t>(buffer, 1, max_input_buffer);
    // On failure initialized stays false, which makes list_devices return an empty list and the
    // destructor skip terminate.
    if (!port || port->initialize() != kvl_midiport::no_error)
        return;
    initialized = true;

    const int count = port->count_devices();
    for (int i = 0; i < count; ++i) {
        const std::optional<kvl_midiport::t_device> d = port->device(i);
        if (!d) {
            KVL_INFO(wxString(no_info_text));
            continue;
        }
        const wxString name = wxString::FromUTF8(d->name.c_str());
        // The setting may hold the plain name or the one with the output suffix, as device_names
        // lists it; either selects the device, and case counts.
        if (selected.Index(name, true) == wxNOT_FOUND && selected.Index(name + output_suffix, true) == wxNOT_FOUND) {
            info(not_selected_text, d->name);
            continue;
        }
        info(try_open_text, d->name);
        if (d->output) {
            t_stream s = nullptr;
            if (port->open_output(&s, i, output_buffer, output_latency) != kvl_midiport::no_error) {
                info(cannot_open_out_text, d->name);
                port->close(s);
            } else {
                output_streams.push_back(s);
                info(opened_out_text, d->name);
            }
        }
        if (d->input) {
            t_stream s = nullptr;
            if (port->open_input(&s, i, int32_t(buffer)) != kvl_midiport::no_error) {
                info(cannot_open_in_text, d->name);
                port->close(s);
            } else {
                port->set_filter(s, input_filter);
                input_streams.push_back(s);
                info(opened_in_text, d->name);
            }
        }
    }
    // Started last, because the thread walks input_streams without a lock and the list must not
    // change under it. With no input open there is nothing to poll and no thread.
    if (!input_streams.empty())
        poll_thread = std::thread([this] { Entry(); });
}

// The flag is tested by Entry, read_stream and store_sysex, so the join need not wait for the end
// of a long system exclusive message.
void kvl_iomidi::stop_polling()
{
    stop_requested.store(true);
    if (poll_thread.joinable())
        poll_thread.join();
    // No thread reads now: a caller may make passes of its own.
    stop_requested.store(false);
}

void kvl_iomidi::clear_stream_container(std::vector<t_stream>& streams)
{
    while (!streams.empty()) {
        if (port)
            port->close(streams.back());
        streams.pop_back();
    }
}

namespace {

// Devices without information are left out, so a place in this list is not a PortMidi device
// number.
wxArrayString device_names(kvl_midiport& port)
{
    wxArrayString names;
    const int count = port.count_devices();
    for (int i = 0; i < count; ++i) {
        const std::optional<kvl_midiport::t_device> d = port.device(i);
        if (!d)
            continue;
        wxString name = wxString::FromUTF8(d->name.c_str());
        if (d->output)
            name += kvl_iomidi::output_suffix;
        names.Add(name);
    }
    return names;
}

} // namespace

wxArrayString kvl_iomidi::list_devices()
{
    return initialized ? device_names(*port) : wxArrayString();
}

wxArrayString kvl_iomidi::getDevices()
{
    // The engine's handler holds the PortMidi session; ending a second one
    // would end the handler's too.
    if (kvl_widget::io_mid)
        return kvl_widget::io_mid->list_devices();
    // With no handler published, a session is opened just for this list and ended again below.
    std::unique_ptr<kvl_midiport> pm = kvl_make_portmidi();
    if (pm->initialize() != kvl_midiport::no_error)
        return wxArrayString();
    const wxArrayString names = device_names(*pm);
    pm->terminate();
    return names;
}

// ------------------------------------------------------------------ sending

bool kvl_iomidi::send_event(int keyA, int keyB, float value)
{
    if (output_streams.empty()) {
        KVL_ERROR((wxString(send_prefix) + no_out_text).utf8_str().data());
        return false;
    }
    // Anything else would put a status byte on the wire.
    if (keyA < 0 || keyA > 15) {
        KVL_ERROR((wxString(send_prefix) + channel_range_text + wxString::Format("%d", keyA)).utf8_str().data());
        return false;
    }
    if (keyB < 0 || keyB > 127) {
        KVL_ERROR((wxString(send_prefix) + controller_range_text + wxString::Format("%d", keyB)).utf8_str().data());
        return false;
    }
    // clamp lets NaN through, and converting NaN to an integer is undefined, so it is turned away
    // here.
    if (std::isnan(value)) {
        KVL_ERROR((wxString(send_prefix) + value_invalid_text).utf8_str().data());
        return false;
    }
    // The fraction is cut off, not rounded: 0.5 gives 63.5 and is sent as 63.
    const uint32_t d2 = uint32_t(std::clamp(value, 0.0f, 1.0f) * 127.0f) & 0x7F;
    // Status, controller and value go from the lowest byte up: channel 2, controller 7 and value
    // 1.0 make 0x7F07B2.
    const uint32_t message = uint32_t(status_control_change | keyA) | (uint32_t(keyB) << 8) | (d2 << 16);
    int result = kvl_midiport::no_error;
    for (t_stream s : output_streams)
        result = port->write_short(s, 0, message);
    if (result == kvl_midiport::no_error)
        return true;
    KVL_ERROR((wxString(send_prefix) + error_code_text + wxString::Format("%d", result)).utf8_str().data());
    return false;
}

// ------------------------------------------------------------------ texts

wxString kvl_iomidi::eventToString(int keyA, int keyB)
{
    if (keyA == no_key && keyB == no_key)
        return "--/--";
    return wxString::Format("%d/%d", keyA, keyB);
}

// Both keys are unset first, so each early return leaves a whole unset pair: "3/7" gives 3 and 7,
// while "3", "3/7/1" and "--/--" give none.
void kvl_iomidi::stringToEvent(const wxString& text, int* keyA, int* keyB)
{
    *keyA = no_key;
    *keyB = no_key;
    wxStringTokenizer pieces(text, "/", wxTOKEN_STRTOK);
    std::vector<long> keys;
    while (pieces.HasMoreTokens()) {
        const wxString piece = pieces.GetNextToken();
        long k = 0;
        // The character test turns away the leading blanks that ToLong would accept, and the range
        // test comes before the narrowing to int, since long may be wider.
        if (keys.size() == 2 || piece.find_first_not_of("+-0123456789") != wxString::npos || !piece.ToLong(&k, 10) ||
            k < std::numeric_limits<int32_t>::min() || k > std::numeric_limits<int32_t>::max())
            return;
        keys.push_back(k);
    }
    if (keys.size() != 2)
        return;
    *keyA = int(keys[0]);
    *keyB = int(keys[1]);
}

// ------------------------------------------------------------------ input

kvl_iomidi::t_keyed_event kvl_iomidi::channel_event(uint32_t message, bool translate_notes)
{
    const uint8_t status = byte_at(message, 0);
    const int32_t n = status & 0x0F;
    const uint8_t kind = status & 0xF0;
    const uint8_t d1 = byte_at(message, 1);
    const uint8_t d2 = byte_at(message, 2);
    t_keyed_event k;
    k.event.source = t_event::source_midi;
    // Translated notes get key A moved by translated_note_offset, and their value is the kind of
    // message, 1 for on and 0 for off, not the velocity.
    if (translate_notes && (kind == status_note_off || kind == status_note_on)) {
        k.keyA = n + translated_note_offset;
        k.keyB = d1;
        k.event.kind = t_event::kind_set;
        k.event.value = kind == status_note_on ? 1.0f : 0.0f;
        return k;
    }
    // Here the data byte names the controller to step, so key B is d2 instead of d1; the direction
    // lies in the event's kind alone.
    if (kind == status_control_change && (d1 == controller_increment || d1 == controller_decrement)) {
        k.keyA = n;
        k.keyB = d2;
        k.event.kind = d1 == controller_increment ? t_event::kind_increment : t_event::kind_decrement;
        return k;
    }
    k.keyA = n;
    k.keyB = d1;
    k.event.kind = t_event::kind_set;
    k.event.value = float(d2) * data_scale;
    k.event.raw = float(d2);
    return k;
}

// Gathers a message from its fourth byte on, without the end status. A time code full frame F0 7F
// 7F 01 01 hh mm ss ff F7 arrives as three events and is kept as 01 01 hh mm ss ff.
std::vector<uint8_t> kvl_iomidi::store_sysex(t_stream stream, const t_midievent& first, bool& oversized,
                                             std::optional<t_midievent>& next_message)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(sysex_cap);
    oversized = false;
    next_message.reset();
    // Past the cap bytes are dropped but reading goes on, so that the rest of a long message is
    // still consumed and not taken for short messages.
    auto keep = [&](uint8_t b) {
        if (bytes.size() < sysex_cap)
            bytes.push_back(b);
        else
            oversized = true;
    };
    const uint8_t fourth = byte_at(first.message, 3);
    if (fourth == status_sysex_end)
        return bytes;
    if (fourth < 0x80)
        keep(fourth);
    while (!stop_requested.load()) {
        t_midievent e;
        if (port->read(stream, &e, 1) <= 0)
            break; // cut off: what was gathered counts
        const uint8_t low = byte_at(e.message, 0);
        // PortMidi gives a real-time message inside the message an event of
        // its own, and ends a cut-off message with the next message's status.
        if (low >= status_clock) {
            handle_short_message(e);
            continue;
        }
        if (low >= 0x80 && low != status_sysex_end) {
            // An event once read cannot go back into the stream, so the caller gets it to handle
            // next.
            next_message = e;
            return bytes;
        }
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = byte_at(e.message, i);
            if (b == status_sysex_end)
                return bytes;
            if (b >= 0x80)
                break;
            keep(b);
        }
    }
    return bytes;
}

void kvl_iomidi::handle_midi_event(t_stream stream, const t_midievent& e)
{
    // A run of cut-off messages is taken one after another, not nested.
    std::optional<t_midievent> next = e;
    while (next && byte_at(next->message, 0) == status_sysex) {
        // A copy, because store_sysex resets next before it reads the first event's bytes.
        const t_midievent first = *next;
        bool oversized = false;
        const std::vector<uint8_t> bytes = store_sysex(stream, first, oversized, next);
        if (!oversized && bytes.size() >= 2 && bytes[0] == full_frame_id && bytes[1] == full_frame_id)
            handle_mtc_cue(bytes);
    }
    if (!next)
        return;
    handle_short_message(*next);
}

void kvl_iomidi::handle_short_message(const t_midievent& e)
{
    const uint8_t status = byte_at(e.message, 0);
    // System messages have no channel, so they must be caught before channel_event, which would
    // read the 1 of status 0xF1 as channel 1.
    if (status == status_quarter_frame) {
        handle_mtc_quarter_frame(e);
        return;
    }
    if (status == status_clock) {
        if (services.midi_clock_tick)
            services.midi_clock_tick(float(e.timestamp));
        return;
    }
    const t_keyed_event k = channel_event(e.message, translate_note_on_off);
    batchevent(k.keyA, k.keyB, k.event);
}

void kvl_iomidi::read_stream(t_stream stream)
{
    while (!stop_requested.load() && port->poll(stream) == kvl_midiport::got_data) {
        t_midievent e;
        const int r = port->read(stream, &e, 1);
        // After lost events the pieces gathered so far could be joined with those of a later time,
        // so the set starts anew.
        if (r < 0) {
            KVL_INFO(wxString(overflow_text));
            quarter_frames.clear();
            continue;
        }
        if (r == 0)
            break;
        handle_midi_event(stream, e);
    }
}

void kvl_iomidi::read_inputs_once()
{
    try {
        for (t_stream s : input_streams)
            read_stream(s);
    } catch (...) {
        // The pass ends; the next one reads every stream again.
    }
}

void kvl_iomidi::Entry()
{
    set_exception_handlers();
    set_thread_name(thread_name);
    while (!stop_requested.load()) {
        read_inputs_once();
        // Each pass empties the streams, so the pause costs about a millisecond of delay and keeps
        // the loop from using up a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ------------------------------------------------------------------ time code

double kvl_iomidi::getMTCFormatMillisPerFrame() const
{
    // Loaded once, so that the test and the index use the same code even if the polling thread
    // stores another in between.
    const uint8_t f = mtc_format.load();
    return f < std::size(frame_ms) ? frame_ms[f] : frame_ms_30;
}

wxString kvl_iomidi::getMTCFormatAsString() const
{
    const uint8_t f = mtc_format.load();
    return format_names[f < std::size(frame_ms) ? f : std::size(format_names) - 1];
}

void kvl_iomidi::handle_mtc_quarter_frame(const t_midievent& e)
{
    quarter_frames.push_back(e);
    // Decoded before the step below, so that a newly received rate already counts for this quarter
    // frame.
    if (quarter_frames.size() >= quarter_frame_set)
        read_midiclock();
    // A quarter of a frame, its fraction carried, so that a second of time
    // code moves the frame clock by a second.
    quarter_frame_carry += getMTCFormatMillisPerFrame() / 4.0;
    // At 24 fps a quarter frame is 10.417 ms: the first two add 10 ms each, the third 11 with 0.25
    // carried on.
    const double whole = std::floor(quarter_frame_carry);
    quarter_frame_carry -= whole;
    suggestAddTime(long(whole));
}

long kvl_iomidi::read_midiclock()
{
    if (quarter_frames.empty())
        return -1;
    uint8_t piece[quarter_frame_set] = {};
    uint8_t sum = 0;
    bool valid = quarter_frames.size() == quarter_frame_set;
    for (const t_midievent& q : quarter_frames) {
        // The data byte holds the piece number in its high half and four bits of time in its low
        // half: 0x35 is piece 3 with value 5.
        const unsigned number = (q.message >> 12) & 0x0F;
        if (number >= quarter_frame_set) {
            valid = false;
            continue;
        }
        piece[number] = uint8_t((q.message >> 8) & 0x0F);
        sum = uint8_t(sum + (1u << number));
    }
    quarter_frames.clear();
    // Eight pieces add up to 255 only if each number from 0 to 7 came once; with 3 twice and 4
    // missing the sum is 247.
    if (!valid || sum != 0xFF)
        return -1;
    // Even pieces are the low halves and odd ones the high: 11 in piece 2 and 2 in piece 3 make 43
    // seconds.
    const uint8_t bytes[4] = {uint8_t(piece[1] * 16 + piece[0]), uint8_t(piece[3] * 16 + piece[2]),
                              uint8_t(piece[5] * 16 + piece[4]), uint8_t(piece[7] * 16 + piece[6])};
    return handle_mtc(bytes);
}

long kvl_iomidi::handle_mtc(const uint8_t bytes[4])
{
    // Stored first, because the frame duration used for the result is looked up from it.
    mtc_format.store(uint8_t((bytes[3] & rate_bits) >> rate_shift));
    const unsigned hours = bytes[3] & uint8_t(~rate_bits);
    const unsigned minutes = bytes[2], seconds = bytes[1], frames = bytes[0];
    if (sendtimecodetoplaylist && !kvl_frameclock::startingup.load() && services.mtc_set_time)
        services.mtc_set_time(timecode_text(hours, minutes, seconds, frames));
    // Frames 5, seconds 3, minutes 2 and hours byte 0x21 (hour 1 at 25 fps) give 3723000 + 5 * 40
    // = 3723200 ms.
    return long((hours * 3600 + minutes * 60 + seconds) * 1000 + double(frames) * getMTCFormatMillisPerFrame());
}

// Each word carries a value's low half in bits 8 to 11 and its high bits from bit 24 up. The masks
// hold frames and hour to 31, minutes and seconds to 63, which leaves bits 5 and 6 of the hours
// byte free for the rate.
long kvl_iomidi::handle_mtc(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    auto low = [](uint32_t w) { return uint8_t((w >> 8) & 0x0F); };
    const uint8_t frames = uint8_t(low(w0) + 16 * ((w0 >> 24) & 0x01));
    const uint8_t seconds = uint8_t(low(w1) + 16 * ((w1 >> 24) & 0x03));
    const uint8_t minutes = uint8_t(low(w2) + 16 * ((w2 >> 24) & 0x03));
    const uint8_t hour = uint8_t(low(w3) + 16 * ((w3 >> 24) & 0x01));
    const uint8_t rate = uint8_t((w3 >> 25) & 0x03);
    const uint8_t bytes[4] = {frames, seconds, minutes, uint8_t(hour | (rate << rate_shift))};
    return handle_mtc(bytes);
}

long kvl_iomidi::handle_mtc_cue(const std::vector<uint8_t>& bytes)
{
    if (!sendtimecodetoplaylist || bytes.size() != full_frame_bytes)
        return 0;
    // The exact length checked above covers these indexes. Bytes 01 01 21 02 03 04 give
    // "01:02:03:04", with the rate masked out of the hours.
    if (services.mtc_handle_cue)
        services.mtc_handle_cue(timecode_text(bytes[2] & uint8_t(~rate_bits), bytes[3], bytes[4], bytes[5]));
    return 0;
}

double kvl_iomidi::suggestTime(long ms)
{
    // A result of 0 also stands for no override made, when the setting is off or no service is
    // set.
    if (!timesynctomtc || !services.suggest_time_override)
        return 0;
    return services.suggest_time_override(ms);
}

void kvl_iomidi::suggestAddTime(long ms)
{
    if (timesynctomtc && services.suggest_time_increase)
        services.suggest_time_increase(ms);
}
