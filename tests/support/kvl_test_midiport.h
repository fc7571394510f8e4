#pragma once
// A scripted MIDI port for the MIDI handler's tests, fuzz target and
// benchmark: devices of the test's choosing, inputs that deliver queued
// events (each from a given moment on), read errors, failing opens and
// writes, and a record of every write and close. The handler owns the port;
// the test keeps the shared state. Any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "io/kvl_midiport.h"

namespace kvl_test {

class fake_midiport : public kvl_midiport {
public:
    using clock = std::chrono::steady_clock;
    struct written {
        int device = -1;
        int32_t when = 0;
        uint32_t message = 0;
    };
    struct state {
        std::mutex mutex;
        int init_result = no_error;
        std::vector<std::optional<t_device>> devices;
        std::set<int> refuse_open; // device ids whose opens fail
        int write_result = no_error;
        std::vector<written> writes;
        std::vector<std::string> calls; // "open_input 1", "close_output 0", "terminate", ...
        struct item {
            t_event event;
            clock::time_point due;
            bool error = false; // read gives an error instead
        };
        std::map<int, std::deque<item>> inbox; // by input device id
        int32_t filter = 0;
        // Read without the lock, so that a waiting test does not hold up the reader.
        std::atomic<uint64_t> reads{0};
        std::atomic<uint64_t> polls{0};
        std::atomic<size_t> waiting{0}; // queued items of every input
        // Polls that found nothing due. Once it moves after a push, the
        // reader has handled every event it read before: the handler polls
        // again only after handling. On a line of its own, so a waiting test
        // does not slow the reader's counters.
        alignas(64) std::atomic<uint64_t> idle_polls{0};
    };

    explicit fake_midiport(std::shared_ptr<state> s) : m_state(std::move(s)) {}
    ~fake_midiport() override;

    // Queues events for the input of a device, delivered from `after` on.
    static void push(state& s, int device, const std::vector<t_event>& events,
                     std::chrono::milliseconds after = std::chrono::milliseconds(0));
    // A read error at this place of the device's input.
    static void push_error(state& s, int device);
    // Whether every queued event of the device was read.
    static bool drained(state& s, int device);
    // Whether every queued event of every input was read; takes no lock.
    static bool all_drained(const state& s) { return s.waiting.load() == 0; }

    int initialize() override;
    void terminate() override;
    int count_devices() override;
    std::optional<t_device> device(int id) override;
    int open_input(t_stream* stream, int id, int32_t buffer_size) override;
    int open_output(t_stream* stream, int id, int32_t buffer_size, int32_t latency) override;
    int set_filter(t_stream stream, int32_t mask) override;
    int poll(t_stream stream) override;
    int read(t_stream stream, t_event* events, int count) override;
    int write_short(t_stream stream, int32_t when, uint32_t message) override;
    int close(t_stream stream) override;

private:
    struct stream_rec {
        int device = -1;
        bool input = false;
        std::deque<state::item>* inbox = nullptr; // its device's queue (map nodes stay put)
        clock::time_point seen; // a moment already passed: items due before it need no clock read
    };
    // The front item of an input that is due; drops what the filter drops.
    state::item* due_front(stream_rec& r);
    std::shared_ptr<state> m_state;
    std::map<stream_rec*, std::unique_ptr<stream_rec>> m_streams;
};

// A MIDI byte stream as PortMidi delivers it: one event per channel or
// system-common message (running status followed), real-time bytes each on
// their own (ahead of a system-exclusive word still filling),
// system-exclusive bytes four to an event, the last word of a message cut
// off by another status padded with zeros, and a word still open at the end
// held back. Stray data bytes are dropped.
std::vector<kvl_midiport::t_event> pack_midi_bytes(const std::vector<uint8_t>& bytes, int32_t timestamp = 0);

// One short message word.
constexpr uint32_t midi_word(uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0)
{
    return uint32_t(status) | (uint32_t(d1) << 8) | (uint32_t(d2) << 16);
}

} // namespace kvl_test
