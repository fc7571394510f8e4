#pragma once
// The one seam through which time-driven code reads the frame clock, the
// wall clock ("now") and the monotonic clock: the timer input, the time warp
// and the playlist's date and time conditions. By default it reads
// kvl_frameclock::millis, the system clock and the steady clock; a test
// installs a source of its own, so that days and years pass in milliseconds.
// Main thread only (install and reads), like the handlers that use it.
#include <cstdint>

class kvl_clocksource {
public:
    virtual ~kvl_clocksource() = default;
    // The frame clock in milliseconds.
    virtual int64_t frame_ms() = 0;
    // The wall clock in milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t now_ms() = 0;
    // A clock that no setting of the wall clock moves, in milliseconds from
    // an arbitrary start: the wall clock's steps are told against it.
    virtual int64_t steady_ms() = 0;
};

struct kvl_clockseam {
    static int64_t frame_ms();
    static int64_t now_ms();
    static int64_t steady_ms();
    // The source read from now on; nullptr puts the system clocks back.
    // Not owned.
    static void install(kvl_clocksource* source);
    static kvl_clocksource* installed();
};

// A clock that moves only when told: the clocks advance together, and the
// frame clock stands for the steady one. Installs itself for its lifetime and
// puts back what was installed before.
class kvl_manual_clock : public kvl_clocksource {
public:
    explicit kvl_manual_clock(int64_t now_ms, int64_t frame_ms = 0);
    ~kvl_manual_clock() override;
    kvl_manual_clock(const kvl_manual_clock&) = delete;
    kvl_manual_clock& operator=(const kvl_manual_clock&) = delete;

    int64_t frame_ms() override { return m_frame; }
    int64_t now_ms() override { return m_now; }
    int64_t steady_ms() override { return m_frame; }
    void advance(int64_t ms)
    {
        m_frame += ms;
        m_now += ms;
    }
    // Sets the wall clock alone, as a step of it (the frame clock keeps
    // running from where it is).
    void set_now(int64_t ms) { m_now = ms; }

private:
    int64_t m_now;
    int64_t m_frame;
    kvl_clocksource* m_previous;
};
