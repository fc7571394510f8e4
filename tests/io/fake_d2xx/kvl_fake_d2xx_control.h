#pragma once
// What a test scripts into the stand-in D2XX library and reads back from it:
// the devices it reports, how opening and the log-only calls go, the
// parameters and serial replies it queues when the Enttec greeting asks,
// the bytes waiting to be read, the whole messages written to it and how
// many purges and closes it saw. Reached through kvl_fake_d2xx_control() in
// the stand-in library; the library's callers (main thread and poller) and
// the test share it under `lock`.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

struct kvl_fake_d2xx_control {
    std::recursive_mutex lock;
    int devices = 1;
    int open_failures = 0; // FT_Open fails this many times first
    uint32_t driver_version = 0x030102;
    uint8_t latency = 16;
    bool answer_params = true; // a label-3 request queues `params` as its reply
    std::vector<uint8_t> params = {0x02, 0x01, 9, 1, 40};
    bool answer_serial = true; // a label-10 request queues `serial`
    std::vector<uint8_t> serial = {0x78, 0x56, 0x34, 0x12};
    int fail_writes = 0;                        // the next writes report an error
    std::deque<uint8_t> rx;                     // bytes waiting to be read
    std::vector<std::vector<uint8_t>> messages; // whole messages written, head to end byte
    std::vector<uint8_t> partial;               // a message being written
    int opens = 0, closes = 0, purges_rx = 0, purges_tx = 0, reads = 0, queue_asks = 0;

    // An Enttec message: 0x7E, label, length low and high, data, 0xE7.
    static std::vector<uint8_t> message(uint8_t label, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> m = {0x7E, label, uint8_t(data.size() & 0xFF), uint8_t(data.size() >> 8)};
        m.insert(m.end(), data.begin(), data.end());
        m.push_back(0xE7);
        return m;
    }
};

// The library's own entry point for tests.
extern "C" kvl_fake_d2xx_control* kvl_fake_d2xx_control_block();
