#pragma once
// A timer input on a pinned zone and a hand-moved clock, for the timer and
// time-warp tests: mapping lines by event number, and the events its
// evaluation queued, read back in event order. Main thread only.
#include <optional>
#include <set>
#include <vector>

#include <tinyxml.h>

#include "io/kvl_iotimer.h"
#include "io/kvl_test_timezone.h"
#include "support/kvl_test_services.h"
#include "support/kvl_test_support.h"
#include "utils/kvl_clockseam.h"
#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"
#include "widgets/kvl_widget.h"

namespace kvl_test {

class test_timer : public kvl_iotimer {
public:
    // Lines for the given events (every event when empty).
    void map(std::set<int> events = {})
    {
        if (events.empty())
            for (int n = 0; n < event_count; ++n)
                events.insert(n);
        TiXmlElement t = getMap();
        t.Clear();
        for (const int n : events) {
            TiXmlElement l("iomapline");
            l.SetAttribute("keyA", 0);
            l.SetAttribute("keyB", n);
            l.SetAttribute("receiver", "/nowhere");
            l.SetAttribute("type", 1);
            t.InsertEndChild(l);
        }
        reload(t);
    }
    // The events waiting, in event order (one entry per queued event); the
    // queues are emptied.
    std::vector<int> take()
    {
        std::vector<int> out;
        for (int n = 0; n < event_count; ++n)
            for (size_t i = queued(0, n); i > 0; --i)
                out.push_back(n);
        kvl_iobase::on_frame_end();
        return out;
    }
    // One frame: the evaluation, then what it queued.
    std::vector<int> frame()
    {
        evaluate();
        return take();
    }
};

// A fixture's parts: a fresh home with its configuration, the zone pinned to
// Europe/Berlin, a clock that moves when told.
struct timer_world {
    void daily_trigger(const char* text)
    {
        (*conf)->setString("/windows/misc/", "timer_daily_triggertime", text);
    }
    pinned_tz tz{"Europe/Berlin"};
    temp_home home;
    std::optional<kvl_singleton_ref<kvl_config>> conf{std::in_place};
    kvl_manual_clock clock{0, 10000};
};

} // namespace kvl_test
