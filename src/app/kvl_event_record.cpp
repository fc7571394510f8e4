#include "app/kvl_event_record.h"

#include "utils/kvl_frame_events.h"

#include <algorithm>

namespace {
constexpr size_t record_length = 2;
}

void kvl_record_event(std::deque<bool>& record, const wxEvent& event)
{
    record.push_back(event.GetEventType() == wxEVT_KVL_UPDATEFRAME);
    while (record.size() > record_length)
        record.pop_front();
}

bool kvl_record_has_frame_updates_only(const std::deque<bool>& record)
{
    return std::all_of(record.begin(), record.end(), [](bool frame) { return frame; });
}
