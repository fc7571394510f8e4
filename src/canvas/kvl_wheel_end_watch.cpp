#include "canvas/kvl_wheel_end_watch.h"

#include <chrono>
#include <utility>

kvl_wheel_end_watch::kvl_wheel_end_watch(t_io io) : m_io(std::move(io)) {}

kvl_wheel_end_watch::~kvl_wheel_end_watch()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void kvl_wheel_end_watch::arm()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_end_ms = m_io.clock_ms() + burst_end_delay_ms;
    // The worker checks the end time, posts and clears its flag under this
    // lock: a step either moves the end of the burst it waits for, or comes
    // after its post and starts the next burst's worker.
    if (m_waiting || m_stop)
        return;
    m_waiting = true;
    lock.unlock();
    // The previous worker has posted and is on its way out.
    if (m_worker.joinable())
        m_worker.join();
    m_worker = std::thread([this] { run(); });
}

bool kvl_wheel_end_watch::waiting() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting;
}

int64_t kvl_wheel_end_watch::end_time() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_end_ms;
}

void kvl_wheel_end_watch::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop && m_io.clock_ms() < m_end_ms)
        m_wake.wait_for(lock, std::chrono::milliseconds(poll_ms));
    if (!m_stop && m_io.post)
        m_io.post();
    m_waiting = false;
}
