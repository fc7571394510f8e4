/*
 * Plays the part of PortMidi in tests. push and push_error put events and read errors into a queue
 * per device, and open input streams hand them out through poll and read once they come due. A
 * stream handle is the address of a record that m_streams owns, so a handle is checked by looking
 * it up there. Queues, counters, the call log and written messages sit in one state under one
 * mutex, so a test can push from one thread while another reads. pack_midi_bytes stands apart: it
 * turns a raw MIDI byte stream into message words for such events.
 */
#include "support/kvl_test_midiport.h"

namespace kvl_test {

namespace {
constexpr int no_device = -11; // what PortMidi answers for a bad device
}

fake_midiport::~fake_midiport() = default;

// The whole batch shares one due time. A queue is strictly first in, first out: an event pushed
// without delay behind one due in 50 ms waits for that one.
void fake_midiport::push(state& s, int device, const std::vector<t_event>& events, std::chrono::milliseconds after)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    const clock::time_point due = clock::now() + after;
    std::deque<state::item>& q = s.inbox[device];
    for (const t_event& e : events)
        q.push_back({e, due, false});
    s.waiting += events.size();
}

void fake_midiport::push_error(state& s, int device)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    s.inbox[device].push_back({{}, clock::now(), true});
    ++s.waiting;
}

// Events not yet due still count as undrained, and so do filtered ones until a poll or read drops
// them.
bool fake_midiport::drained(state& s, int device)
{
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.inbox.find(device);
    return it == s.inbox.end() || it->second.empty();
}

int fake_midiport::initialize()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->calls.push_back("initialize");
    return m_state->init_result;
}

void fake_midiport::terminate()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->calls.push_back("terminate");
}

int fake_midiport::count_devices()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return int(m_state->devices.size());
}

std::optional<kvl_midiport::t_device> fake_midiport::device(int id)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (id < 0 || size_t(id) >= m_state->devices.size())
        return std::nullopt;
    return m_state->devices[size_t(id)];
}

int fake_midiport::open_input(t_stream* stream, int id, int32_t)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->calls.push_back("open_input " + std::to_string(id));
    *stream = nullptr;
    if (m_state->refuse_open.count(id))
        return no_device;
    // Events pushed before the open are already in this queue and are kept. The stream points
    // straight into inbox, so the entry must not be erased while the stream is open.
    auto r = std::make_unique<stream_rec>(stream_rec{id, true, &m_state->inbox[id], {}});
    *stream = r.get();
    m_streams[r.get()] = std::move(r);
    return no_error;
}

int fake_midiport::open_output(t_stream* stream, int id, int32_t, int32_t)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->calls.push_back("open_output " + std::to_string(id));
    *stream = nullptr;
    if (m_state->refuse_open.count(id))
        return no_device;
    auto r = std::make_unique<stream_rec>(stream_rec{id, false});
    *stream = r.get();
    m_streams[r.get()] = std::move(r);
    return no_error;
}

int fake_midiport::set_filter(t_stream, int32_t mask)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->filter = mask;
    return no_error;
}

// Does not lock: the caller must hold the mutex. The item found stays in the queue, so poll can
// look without consuming.
fake_midiport::state::item* fake_midiport::due_front(stream_rec& r)
{
    std::deque<state::item>& q = *r.inbox;
    while (!q.empty()) {
        state::item& i = q.front();
        // r.seen is the stream's last clock reading; the clock is read again only when the front
        // item lies beyond it, so a backlog already due needs no further readings.
        if (i.due > r.seen) {
            r.seen = clock::now();
            if (i.due > r.seen)
                return nullptr;
        }
        const uint32_t status = i.event.message & 0xFF;
        // The filter takes system bytes by their low nibble, as PortMidi's does.
        if (!i.error && status >= 0xF8 && (m_state->filter & (1 << (status - 0xF0)))) {
            // The mask is applied on the way out, so it also hits events queued before it was set;
            // bit 14 drops 0xFE. waiting is the total over the queues, so each pop needs its
            // decrement.
            q.pop_front();
            --m_state->waiting;
            continue;
        }
        return &i;
    }
    return nullptr;
}

int fake_midiport::poll(t_stream stream)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto* r = static_cast<stream_rec*>(stream);
    if (!r || !m_streams.count(r))
        return no_device;
    ++m_state->polls;
    if (due_front(*r))
        return got_data;
    ++m_state->idle_polls;
    return no_error;
}

int fake_midiport::read(t_stream stream, t_event* events, int count)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto* r = static_cast<stream_rec*>(stream);
    if (!r || !m_streams.count(r))
        return no_device;
    ++m_state->reads;
    int n = 0;
    while (n < count) {
        state::item* i = due_front(*r);
        if (!i)
            break;
        if (i->error) {
            // Events already copied are returned first and the error stays in front. With A, B,
            // error, C queued and room for eight, three reads return 2, -1 and 1.
            if (n > 0)
                break;
            r->inbox->pop_front();
            --m_state->waiting;
            return -1;
        }
        events[n++] = i->event;
        r->inbox->pop_front();
        --m_state->waiting;
    }
    return n;
}

int fake_midiport::write_short(t_stream stream, int32_t when, uint32_t message)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto* r = static_cast<stream_rec*>(stream);
    if (!r || !m_streams.count(r))
        return no_device;
    // Recorded even when write_result is set to a failure.
    m_state->writes.push_back({r->device, when, message});
    return m_state->write_result;
}

int fake_midiport::close(t_stream stream)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    auto* r = static_cast<stream_rec*>(stream);
    auto it = m_streams.find(r);
    // Closing an unknown or already closed handle succeeds and leaves no entry in the call log.
    if (it == m_streams.end())
        return no_error;
    // Must precede the erase, which frees the record r points to.
    m_state->calls.push_back(std::string(r->input ? "close_input " : "close_output ") + std::to_string(r->device));
    m_streams.erase(it);
    return no_error;
}

// Words are filled from the low byte up. With running status, 90 3C 40 3E 40 gives 0x00403C90 and
// 0x00403E90.
std::vector<kvl_midiport::t_event> pack_midi_bytes(const std::vector<uint8_t>& bytes, int32_t timestamp)
{
    std::vector<kvl_midiport::t_event> out;
    uint8_t running = 0;
    std::vector<uint8_t> message;
    size_t need = 0;
    bool in_sysex = false;
    uint32_t chunk = 0;
    int chunk_n = 0;
    auto flush_chunk = [&] {
        // An F7 that filled the word has flushed it already; this check prevents an empty extra
        // word. F0 01 02 03 F7 gives 0x030201F0 and 0x000000F7.
        if (chunk_n > 0)
            out.push_back({chunk, timestamp});
        chunk = 0;
        chunk_n = 0;
    };
    auto sysex_byte = [&](uint8_t b) {
        chunk |= uint32_t(b) << (8 * chunk_n);
        if (++chunk_n == 4)
            flush_chunk();
    };
    auto data_count = [](uint8_t status) -> size_t {
        if (status < 0xF0)
            return (status & 0xE0) == 0xC0 ? 1 : 2;
        if (status == 0xF1 || status == 0xF3)
            return 1;
        return status == 0xF2 ? 2 : 0;
    };
    auto emit = [&] {
        uint32_t w = 0;
        for (size_t i = 0; i < message.size(); ++i)
            w |= uint32_t(message[i]) << (8 * i);
        out.push_back({w, timestamp});
        message.clear();
    };
    for (const uint8_t b : bytes) {
        // Real-time bytes come at once, ahead of a sysex word still filling.
        if (b >= 0xF8) {
            out.push_back({b, timestamp});
            continue;
        }
        if (in_sysex) {
            if (b < 0x80 || b == 0xF7) {
                sysex_byte(b);
                if (b == 0xF7) {
                    flush_chunk();
                    in_sysex = false;
                }
                continue;
            }
            // Another status byte cuts the sysex short: the partial word goes out, then the byte
            // is handled below as a fresh start.
            flush_chunk();
            in_sysex = false;
        }
        if (b == 0xF0) {
            message.clear();
            running = 0;
            in_sysex = true;
            sysex_byte(b);
            continue;
        }
        if (b >= 0x80) {
            // Replaces a message still lacking data bytes, which is lost.
            message.assign(1, b);
            need = data_count(b);
            // Only channel messages set running status; system common bytes cancel it, while
            // real-time bytes never get here and leave it alone.
            running = b < 0xF0 ? b : 0;
            if (need == 0)
                emit();
            continue;
        }
        if (message.empty()) {
            if (!running)
                continue; // a stray data byte
            message.assign(1, running);
            need = data_count(running);
        }
        message.push_back(b);
        if (message.size() == need + 1)
            emit();
    }
    // A message still open at the end is held back, as PortMidi holds a
    // word that is not full.
    return out;
}

} // namespace kvl_test
