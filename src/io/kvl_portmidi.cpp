// The MIDI port over the real PortMidi library.
#include <portmidi.h>

#include <chrono>

#include "io/kvl_midiport.h"

namespace {

// PortMidi's own default, PortTime, follows the wall clock on Linux: a step of
// it would put a step into the time stamps (the MIDI clock's tempo reads their
// differences).
PmTimestamp monotonic_ms(void*)
{
    using clock = std::chrono::steady_clock;
    // Counting from the first call keeps the numbers small. A static local is initialised once
    // even if several threads arrive together.
    static const clock::time_point start = clock::now();
    return PmTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count());
}

PortMidiStream* as_pm(kvl_midiport::t_stream s)
{
    return static_cast<PortMidiStream*>(s);
}

// Forwards to PortMidi and passes its result codes through, negative ones being errors. Both open
// calls hand over monotonic_ms, so input and output stamps share one time base.
class kvl_portmidi final : public kvl_midiport {
public:
    int initialize() override { return Pm_Initialize(); }
    void terminate() override { Pm_Terminate(); }
    int count_devices() override { return Pm_CountDevices(); }
    std::optional<t_device> device(int id) override
    {
        // PortMidi gives null for an id out of range.
        const PmDeviceInfo* info = Pm_GetDeviceInfo(id);
        if (!info || !info->name)
            return std::nullopt;
        return t_device{info->name, info->input != 0, info->output != 0};
    }
    int open_input(t_stream* stream, int id, int32_t buffer_size) override
    {
        // s starts null, so an open that fails before making a stream hands out null, which
        // close() accepts.
        PortMidiStream* s = nullptr;
        const int r = Pm_OpenInput(&s, id, nullptr, buffer_size, &monotonic_ms, nullptr);
        *stream = s;
        return r;
    }
    int open_output(t_stream* stream, int id, int32_t buffer_size, int32_t latency) override
    {
        PortMidiStream* s = nullptr;
        const int r = Pm_OpenOutput(&s, id, nullptr, buffer_size, &monotonic_ms, nullptr, latency);
        *stream = s;
        return r;
    }
    int set_filter(t_stream stream, int32_t mask) override { return Pm_SetFilter(as_pm(stream), mask); }
    int poll(t_stream stream) override { return Pm_Poll(as_pm(stream)); }
    int read(t_stream stream, t_event* events, int count) override
    {
        int n = 0;
        for (; n < count; ++n) {
            // Events are taken one by one and copied into t_event. If a later read fails, the
            // count so far is returned, since the error code would hide events already taken.
            PmEvent e{};
            const int r = Pm_Read(as_pm(stream), &e, 1);
            if (r < 0)
                return n > 0 ? n : r;
            if (r == 0)
                break;
            events[n].message = uint32_t(e.message);
            events[n].timestamp = e.timestamp;
        }
        return n;
    }
    int write_short(t_stream stream, int32_t when, uint32_t message) override
    {
        // The status is the lowest byte: note 60 at velocity 100 on channel 1 is 0x643C90. An
        // output opened with latency 0 ignores the time and sends at once.
        return Pm_WriteShort(as_pm(stream), when, PmMessage(message));
    }
    // 0 is PortMidi's pmNoError: a null stream counts as closed.
    int close(t_stream stream) override { return stream ? Pm_Close(as_pm(stream)) : 0; }
};

} // namespace

std::unique_ptr<kvl_midiport> kvl_make_portmidi()
{
    return std::make_unique<kvl_portmidi>();
}
