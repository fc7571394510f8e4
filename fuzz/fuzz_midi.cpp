// Fuzz target of the MIDI input: the input's first byte picks the switches
// (bit 0 translated notes, bit 1 time code to the playlist, bit 2 the frame
// clock), the rest is a MIDI byte stream from one device, delivered through a
// scripted port as PortMidi packs it (channel messages, system-exclusive
// bytes four to an event, real-time bytes on their own) with a read error
// wherever the stream holds 0xF4 (an undefined status no device sends). The
// handler reads it in passes as its poll thread does, and the frames drain
// the queues.
// The promises: nothing crashes or hangs; every queued event is on a channel
// key (0 to 31) with a value in 0..1; quarter frames never pile up past a set;
// every time code handed on is "hh:mm:ss:ff" of two or three digits a field;
// the rate stays a known one.
// The script heap and the mapping table are the run's: a handler of the
// target's own holds the heap (the last handler to go takes it down, which
// costs more than the handler's whole input), and the table is stored once
// in the configuration, where each new MIDI handler reads it.
// The MIDI handlers are the run's too, one for each set of switches (they are
// read when a handler is made): making one reads its whole table, most of
// an input's time. A handler keeps state of its own only from quarter
// frames (the pending set, the carried fraction, the rate), so a handler that
// was handed a quarter-frame status byte, or left bytes unread, is made anew
// at the end of the input: every input meets a handler as it was made (the
// last value it keeps of each key is read only by formulas, which no line of
// this table has).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "io/kvl_iomidi.h"
#include "kvl_fuzz_heap_keeper.h"
#include "kvl_fuzz_support.h"
#include "support/kvl_test_midiport.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

namespace {

constexpr uint8_t read_error_byte = 0xF4;
constexpr int passes = 4;
constexpr uint8_t switch_bits = 0x07;
constexpr size_t switch_sets = 8;

class checked_midi : public kvl_iomidi {
public:
    using kvl_iomidi::kvl_iomidi;
    void log_event(const t_event& e, const t_eventmap&) override
    {
        kvl_fuzz::expect(std::isfinite(e.value) && e.value >= 0 && e.value <= 1, "an event value outside 0..1");
    }
};

bool is_timecode(const std::string& t)
{
    // Four fields of two or three digits (a fuzzed frame byte reaches 255).
    int fields = 0, digits = 0;
    for (const char c : t) {
        if (c == ':') {
            if (digits < 2 || digits > 3)
                return false;
            ++fields;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return fields == 3 && digits >= 2 && digits <= 3;
}

void set_up_once()
{
    static const bool done = [] {
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setLong("/stability/", "loglevel", 0);
            wxArrayString devices;
            devices.Add("Fuzz");
            conf->setStringArray(kvl_iomidi::devices_section, "active_midi_devices", devices);
        }
        kvl_fuzz::keep_script_heap();
        // Every channel key gets lines, so that events are applied: two a key,
        // as each new handler reads every line of its table, and a table of
        // many lines would cost more than the MIDI stream it reads.
        TiXmlElement table("config0");
        for (int a = 0; a < 32; ++a)
            for (const int b : {0, 64})
                kvl_fuzz::add_map_line(table, a, b, "/kvl/fuzz/none");
        auto port = std::make_shared<kvl_test::fake_midiport::state>();
        checked_midi midi(std::make_unique<kvl_test::fake_midiport>(port));
        midi.stop_polling();
        midi.reload(table);
        return true;
    }();
    (void)done;
}

// A handler of the run with the port state it reads.
struct kept_handler {
    std::shared_ptr<kvl_test::fake_midiport::state> port;
    std::unique_ptr<checked_midi> midi;
};

kept_handler* g_handlers = nullptr;

kept_handler& handler_for(uint8_t switches)
{
    if (!g_handlers) {
        g_handlers = new kept_handler[switch_sets];
        // Taken down at exit before the script heap's keeper and the list of
        // handlers they leave at their end.
        std::atexit([] {
            delete[] g_handlers;
            g_handlers = nullptr;
        });
    }
    kept_handler& k = g_handlers[switches];
    if (!k.midi) {
        {
            kvl_singleton_ref<kvl_config> conf;
            conf->setBool(kvl_iomidi::midi_section, "translate_note_on_off", switches & 1);
            conf->setBool(kvl_iomidi::midi_section, "sendtimecodetoplaylist", switches & 2);
            conf->setBool(kvl_iomidi::midi_section, "timesynctomtc", switches & 4);
        }
        k.port = std::make_shared<kvl_test::fake_midiport::state>();
        k.port->devices = {kvl_midiport::t_device{"Fuzz", true, true}};
        k.midi = std::make_unique<checked_midi>(std::make_unique<kvl_test::fake_midiport>(k.port));
        k.midi->stop_polling();
    }
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvl_fuzz::environment();
    if (size == 0)
        return 0;
    kvl_frameclock::startingup.store(0);
    set_up_once();
    kept_handler& kept = handler_for(data[0] & switch_bits);
    const std::shared_ptr<kvl_test::fake_midiport::state>& port = kept.port;
    std::vector<std::string> texts;
    kvl_iobase::services.mtc_set_time = [&](const std::string& t) { texts.push_back(t); };
    kvl_iobase::services.mtc_handle_cue = [&](const std::string& t) { texts.push_back(t); };
    bool quarter_frames = false;
    {
        checked_midi& midi = *kept.midi;
        kvl_fuzz::expect(midi.getMTCFormat() == kvl_iomidi::mtc_format_unset && midi.pending_quarter_frames() == 0,
                         "a handler of the run kept time code of an earlier input");

        std::vector<uint8_t> run;
        auto deliver = [&] {
            kvl_test::fake_midiport::push(*port, 0, kvl_test::pack_midi_bytes(run));
            run.clear();
        };
        for (size_t i = 1; i < size; ++i) {
            if (data[i] == read_error_byte) {
                deliver();
                kvl_test::fake_midiport::push_error(*port, 0);
            } else {
                quarter_frames = quarter_frames || data[i] == kvl_iomidi::status_quarter_frame;
                run.push_back(data[i]);
            }
        }
        deliver();
        for (int p = 0; p < passes; ++p) {
            midi.read_inputs_once();
            kvl_fuzz::expect(midi.pending_quarter_frames() < kvl_iomidi::quarter_frame_set,
                             "quarter frames piled up");
        }
        // The keys next to the channel keys, where a slip of the reader would land.
        for (const int a : {-1, 32, 33, 34, 35, 36, 37, 38, 39})
            for (int b = 0; b < 128; ++b)
                kvl_fuzz::expect(midi.queued(a, b) == 0, "an event on no channel key");
        // The frames of this handler only: the run's other handlers hold
        // nothing, and each frame end of theirs would cost a drain.
        for (int64_t f = 0; f <= midi.max_queue(); ++f)
            midi.on_frame_end();
        const uint8_t rate = midi.getMTCFormat();
        kvl_fuzz::expect(rate <= 3 || rate == kvl_iomidi::mtc_format_unset, "an unknown rate");
    }
    // Made anew within the input, so that the input frees about what it
    // allocates and the fuzzer does not search the heap for a leak after it.
    if (quarter_frames || !kvl_test::fake_midiport::drained(*port, 0)) {
        kept.midi.reset();
        handler_for(data[0] & switch_bits);
    }
    kvl_iobase::services = {};
    for (const std::string& t : texts)
        kvl_fuzz::expect(is_timecode(t), "a time code text of another form");
    return 0;
}
