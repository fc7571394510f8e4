#pragma once
// The thread behind the frame timer's one-millisecond tick: calls its step
// once a period, paced by the monotonic clock, so that a step of the wall
// clock (NTP, an operator) neither holds the frames back nor runs them on.
// A tick that falls behind is not made up: the next comes one period after
// the late one. Owned by the frame timer's code (kvl_timer.cpp).
//
// Threads: made, stopped and destroyed on one thread (the main thread); the
// step runs on the tick's own thread. stop() wakes a waiting thread at once
// and returns once the step running, if any, has returned.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class kvl_tick_thread {
public:
    using t_period = std::chrono::steady_clock::duration;

    kvl_tick_thread(t_period period, std::function<void()> step);
    // Stops and joins.
    ~kvl_tick_thread();
    kvl_tick_thread(const kvl_tick_thread&) = delete;
    kvl_tick_thread& operator=(const kvl_tick_thread&) = delete;

    // No step starts after this returns. Not from inside the step.
    void stop();

private:
    void run();

    const t_period m_period;
    const std::function<void()> m_step;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
