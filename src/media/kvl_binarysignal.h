#pragma once
// A wake-up signal that counts at most one: a post while one is pending is
// lost, so a waiter tests its condition again after waking. The movie media's
// unpacker and decoder threads wake each other with it. Any thread may post,
// wait or test.
#include <chrono>
#include <condition_variable>
#include <mutex>

class kvl_binarysignal {
public:
    kvl_binarysignal() = default;
    kvl_binarysignal(const kvl_binarysignal&) = delete;
    kvl_binarysignal& operator=(const kvl_binarysignal&) = delete;

    void Post()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = true;
        }
        m_cv.notify_one();
    }
    // Takes a pending post without waiting; true when there was one.
    bool TryWait()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool was = m_pending;
        m_pending = false;
        return was;
    }
    // Waits up to the time for a post and takes it; false on time-out.
    bool WaitTimeout(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return m_pending; }))
            return false;
        m_pending = false;
        return true;
    }
    bool pending() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pending;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_pending = false; // under m_mutex
};
