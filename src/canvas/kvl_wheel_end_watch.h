#pragma once
// The end of a mouse-wheel burst: the main canvas arms the watch at every
// wheel step; a short-lived worker thread, started by the first step of a
// burst, waits until the burst has been quiet for the delay and then posts
// once. The watch is owned by the canvas and its destruction stops and joins
// the worker, so nothing is posted once the owner goes.
//
// Threads: arm() and the destructor on the main thread; the worker runs
// `post` on its own thread (the canvas queues a toolkit event there).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class kvl_wheel_end_watch {
public:
    struct t_io {
        std::function<int64_t()> clock_ms; // a monotonic clock in milliseconds
        std::function<void()> post;        // called once per burst, on the worker
    };
    // A burst ends this long after its last step.
    static constexpr int64_t burst_end_delay_ms = 1000;
    // The worker looks at the clock this often.
    static constexpr int64_t poll_ms = 10;

    explicit kvl_wheel_end_watch(t_io io);
    // Tells a waiting worker to stop and joins it; its post does not run.
    ~kvl_wheel_end_watch();
    kvl_wheel_end_watch(const kvl_wheel_end_watch&) = delete;
    kvl_wheel_end_watch& operator=(const kvl_wheel_end_watch&) = delete;

    // One wheel step: the burst now ends burst_end_delay_ms from the clock's
    // present time; starts the worker when none is waiting.
    void arm();
    // Whether a worker is waiting for the end of a burst.
    bool waiting() const;
    // The time the running burst ends (0 before the first step).
    int64_t end_time() const;

private:
    void run();

    t_io m_io;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    int64_t m_end_ms = 0;
    bool m_waiting = false;
    bool m_stop = false;
    std::thread m_worker;
};
