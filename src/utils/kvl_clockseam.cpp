/*
 * Sends each clock reading to one shared source pointer, or to the real clocks while it is null; a
 * manual clock installs itself there when constructed and restores its predecessor when destroyed.
 */
#include "utils/kvl_clockseam.h"

#include <chrono>

#include "utils/kvl_frameclock.h"

namespace {
kvl_clocksource* g_source = nullptr;
}

int64_t kvl_clockseam::frame_ms()
{
    return g_source ? g_source->frame_ms() : kvl_frameclock::millis.load();
}

int64_t kvl_clockseam::now_ms()
{
    if (g_source)
        return g_source->now_ms();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t kvl_clockseam::steady_ms()
{
    if (g_source)
        return g_source->steady_ms();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void kvl_clockseam::install(kvl_clocksource* source)
{
    g_source = source;
}

kvl_clocksource* kvl_clockseam::installed()
{
    return g_source;
}

// m_previous is read before the body installs this clock, so it holds the earlier source, or null.
kvl_manual_clock::kvl_manual_clock(int64_t now_ms, int64_t frame_ms)
    : m_now(now_ms), m_frame(frame_ms), m_previous(kvl_clockseam::installed())
{
    kvl_clockseam::install(this);
}

kvl_manual_clock::~kvl_manual_clock()
{
    // Nested clocks must end in reverse order of construction, or a destroyed one is put back.
    kvl_clockseam::install(m_previous);
}
