#pragma once
// A MIDI handler's test fixture: a fresh home and configuration, a scripted
// port whose state the test keeps, the handler's time-code, cue and clock
// seams recorded, and helpers to select devices and deliver events through
// the poll thread. Main thread, apart from what the seams record.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/kvl_iomidi.h"
#include "support/kvl_test_log.h"
#include "support/kvl_test_midiport.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_config.h"
#include "utils/kvl_frameclock.h"
#include "utils/kvl_singleton.h"

namespace kvl_midi_test {

using kvl_test::fake_midiport;

class MidiInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        conf.emplace();
        kvl_frameclock::startingup.store(0);
        port = std::make_shared<fake_midiport::state>();
        kvl_iobase::services.mtc_set_time = [this](const std::string& t) { record("time " + t); };
        kvl_iobase::services.mtc_handle_cue = [this](const std::string& t) { record("cue " + t); };
        kvl_iobase::services.midi_clock_tick = [this](float ms) { record("tick " + std::to_string(int(ms))); };
        kvl_iobase::services.suggest_time_increase = [this](long ms) { advanced += ms; };
    }
    void TearDown() override
    {
        kvl_iobase::services = {};
        kvl_frameclock::startingup.store(1);
        conf.reset();
    }
    void record(const std::string& s)
    {
        std::lock_guard<std::mutex> lock(seen_mutex);
        seen.push_back(s);
    }
    std::vector<std::string> seen_now()
    {
        std::lock_guard<std::mutex> lock(seen_mutex);
        return seen;
    }
    void select(const std::vector<wxString>& names)
    {
        wxArrayString a;
        for (const wxString& n : names)
            a.Add(n);
        (*conf)->setStringArray(kvl_iomidi::devices_section, "active_midi_devices", a);
    }
    // One input and output pair named "Synth", selected.
    std::unique_ptr<kvl_iomidi> synth()
    {
        port->devices = {kvl_midiport::t_device{"Synth", true, false}, kvl_midiport::t_device{"Synth", false, true}};
        select({"Synth"});
        return std::make_unique<kvl_iomidi>(std::make_unique<fake_midiport>(port));
    }
    // Events for the Synth input (device 0), then waits until the thread read them.
    void deliver(const std::vector<kvl_midiport::t_event>& events)
    {
        fake_midiport::push(*port, 0, events);
        ASSERT_TRUE(kvl_test::wait_until([&] { return fake_midiport::drained(*port, 0); }));
        // The event that emptied the queue is handled before the next poll.
        const uint64_t polls = port->polls.load();
        ASSERT_TRUE(kvl_test::wait_until([&] { return port->polls.load() > polls + 1; }));
    }
    // A send that fails and reports the text.
    bool send_refused(kvl_iomidi& midi, int a, int b, float v, const wxString& text)
    {
        kvl_test::log_capture capture;
        kvl_test::log_capture::scope scope(capture);
        const bool sent = midi.send_event(a, b, v);
        wxLog::FlushActive();
        return !sent && logged(capture.take(), text);
    }
    bool logged(const std::vector<kvl_test::log_capture::record>& records, const wxString& text)
    {
        for (const auto& r : records)
            if (r.text.Contains(text))
                return true;
        return false;
    }

    kvl_test::temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf;
    std::shared_ptr<fake_midiport::state> port;
    std::mutex seen_mutex;
    std::vector<std::string> seen;
    std::atomic<long> advanced{0};
};

inline std::vector<kvl_midiport::t_event> words(std::initializer_list<uint32_t> w)
{
    std::vector<kvl_midiport::t_event> out;
    for (uint32_t m : w)
        out.push_back({m, 0});
    return out;
}

} // namespace kvl_midi_test
