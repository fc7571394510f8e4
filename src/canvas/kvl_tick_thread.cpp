/*
 * Runs the step on a thread of its own against deadlines one period apart; stop(), which the
 * destructor also calls, sets a flag under the lock that ends the wait in run().
 */
#include "canvas/kvl_tick_thread.h"

#include <utility>

kvl_tick_thread::kvl_tick_thread(t_period period, std::function<void()> step)
    : m_period(period), m_step(std::move(step))
{
    m_thread = std::thread([this] { run(); });
}

kvl_tick_thread::~kvl_tick_thread()
{
    stop();
}

void kvl_tick_thread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void kvl_tick_thread::run()
{
    using clock = std::chrono::steady_clock;
    clock::time_point next = clock::now() + m_period;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // A wait on the steady clock: its deadline does not move with the wall clock.
            if (m_wake.wait_until(lock, next, [this] { return m_stop; }))
                return;
        }
        // Called with the lock released, so stop() can set its flag meanwhile.
        m_step();
        next += m_period;
        const clock::time_point now = clock::now();
        // With a 1 ms period, a step due at 10 that ends at 13 finds 11 already past, so the next
        // is due at 14.
        if (next < now)
            next = now + m_period;
    }
}
