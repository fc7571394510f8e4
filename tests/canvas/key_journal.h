#pragma once
// The exclusive key receiver in front of the canvas, for the canvas's key
// tests: it records kind and key code of each key event it is handed and
// consumes it. Main thread; registered for its lifetime.
#include <string>
#include <vector>

#include "widgets/kvl_eventreceiver.h"

namespace kvl_test {

class key_journal : public kvl_mutual_exclusive_eventreceiver<kvl_wxkeyevent> {
public:
    key_journal() { mutual_receiver_register_for_receiving(); }
    ~key_journal() override { mutual_receiver_remove_from_receivers(); }
    key_journal(const key_journal&) = delete;
    key_journal& operator=(const key_journal&) = delete;
    t_eventreceiver_event_result event_happened(kvl_wxkeyevent e) override
    {
        got.push_back(std::to_string(e.kind) + ":" + std::to_string(e.GetKeyCode()));
        return consumed;
    }
    std::vector<std::string> got;
};

} // namespace kvl_test
