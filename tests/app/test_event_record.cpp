// The event record behind the frame loop's give-way rule: only frame updates
// count as such, and only the last two dispatched events are remembered.
#include "app/kvl_event_record.h"

#include "utils/kvl_frame_events.h"

#include <gtest/gtest.h>

#include <wx/event.h>

#include <string>

namespace {

TEST(EventRecord, TheLastTwoEventsDecide)
{
    // 'f' a frame update, 'k' a key, 's' a size event, 'c' another command event.
    struct row {
        const char* events;
        bool frames_only;
    };
    const row rows[] = {
        {"", true},    {"f", true},    {"k", false},   {"ff", true},  {"kf", false},  {"fk", false},
        {"kff", true}, {"ffk", false}, {"fkf", false}, {"sff", true}, {"fcf", false}, {"ffff", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("events ") + r.events);
        std::deque<bool> record;
        for (const char* c = r.events; *c; ++c) {
            switch (*c) {
            case 'f':
                kvl_record_event(record, wxCommandEvent(wxEVT_KVL_UPDATEFRAME));
                break;
            case 'k':
                kvl_record_event(record, wxKeyEvent(wxEVT_KEY_DOWN));
                break;
            case 's':
                kvl_record_event(record, wxSizeEvent(wxSize(10, 10)));
                break;
            default:
                kvl_record_event(record, wxCommandEvent(wxEVT_KVL_MOUSEWHEEL_END));
            }
        }
        EXPECT_LE(record.size(), 2u);
        EXPECT_EQ(kvl_record_has_frame_updates_only(record), r.frames_only);
    }
}

} // namespace
