#pragma once
// The few PortMidi calls the MIDI handler makes, behind an interface of ours:
// the program uses the real library (kvl_make_portmidi), tests a scripted
// stand-in. Streams are opaque handles the port hands out. The handler owns
// its port; the poll thread calls poll, read and nothing else, the main
// thread everything (write_short included), so a port needs no lock of its
// own beyond what the library has.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class kvl_midiport {
public:
    using t_stream = void*;
    // One PortMidi event: status in bits 0-7, data bytes in 8-15 and 16-23
    // (sysex: up to four bytes), timestamp in milliseconds.
    struct t_event {
        uint32_t message = 0;
        int32_t timestamp = 0;
    };
    struct t_device {
        std::string name;
        bool input = false;
        bool output = false;
    };
    // PortMidi's "no error" and "got data".
    static constexpr int no_error = 0;
    static constexpr int got_data = 1;

    kvl_midiport() = default;
    virtual ~kvl_midiport() = default;
    kvl_midiport(const kvl_midiport&) = delete;
    kvl_midiport& operator=(const kvl_midiport&) = delete;

    virtual int initialize() = 0;
    virtual void terminate() = 0;
    virtual int count_devices() = 0;
    // Nothing for a device without information.
    virtual std::optional<t_device> device(int id) = 0;
    virtual int open_input(t_stream* stream, int id, int32_t buffer_size) = 0;
    virtual int open_output(t_stream* stream, int id, int32_t buffer_size, int32_t latency) = 0;
    virtual int set_filter(t_stream stream, int32_t mask) = 0;
    // got_data, no_error (nothing waiting) or a negative error.
    virtual int poll(t_stream stream) = 0;
    // The number of events read, 0 for none, negative for an error.
    virtual int read(t_stream stream, t_event* events, int count) = 0;
    virtual int write_short(t_stream stream, int32_t when, uint32_t message) = 0;
    virtual int close(t_stream stream) = 0;
};

// The real PortMidi, its time stamps in milliseconds of the monotonic clock.
std::unique_ptr<kvl_midiport> kvl_make_portmidi();
