#include "media/kvl_hapthreadpool.h"

#include <sched.h>

#include <algorithm>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace astp {

namespace {
// The waiting caller first yields this many times before it blocks until its
// last job signals, so that it resumes at once after short frames.
constexpr int wait_yields = 64;
} // namespace

void ThreadPool::Semaphore::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (--m_count < 0) {
        m_condition.wait(lock, [this] { return m_wakeups > 0; });
        --m_wakeups;
    }
}

void ThreadPool::Semaphore::post()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (++m_count <= 0) {
        ++m_wakeups;
        m_condition.notify_one();
    }
}

int ThreadPool::clamp_thread_count(long wanted)
{
    return static_cast<int>(std::clamp<long>(wanted, 1, max_threads));
}

ThreadPool::ThreadPool(int threads)
{
    resize(threads);
}

ThreadPool::~ThreadPool()
{
    m_running = false;
    m_parked_lock.wait();
    m_stopping = true;
    for (Semaphore* s : m_parked)
        s->post();
    m_parked.clear();
    m_parked_lock.post();
    // Joined outside the threads mutex: a worker may be waiting for it to
    // look at the removal list.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_threads_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& t : threads)
        t.join();
}

int ThreadPool::thread_count() const
{
    std::lock_guard<std::mutex> lock(m_threads_mutex);
    return m_thread_count;
}

void ThreadPool::resize(int threads)
{
    if (!m_running)
        return;
    const int wanted = clamp_thread_count(threads);
    m_resize_lock.wait();
    std::vector<std::thread> leavers;
    try {
        std::lock_guard<std::mutex> lock(m_threads_mutex);
        while (m_thread_count < wanted) {
            m_threads.emplace_back([this] { worker_loop(); });
            ++m_thread_count;
        }
        while (m_thread_count > wanted) {
            ++m_removal_count;
            m_removals.push_back(m_threads.back().get_id());
            leavers.push_back(std::move(m_threads.back()));
            m_threads.pop_back();
            --m_thread_count;
        }
    } catch (...) {
        // No more threads can be had: the pool works on with those it has
        // (none: run() unpacks on the calling thread).
    }
    wake_parked();
    m_resize_lock.post();
    // Joined rather than left to run on: a leaver must not outlive the pool.
    for (std::thread& t : leavers)
        t.join();
}

void ThreadPool::wake_parked()
{
    m_parked_lock.wait();
    for (Semaphore* s : m_parked)
        s->post();
    m_parked.clear();
    m_parked_lock.post();
}

bool ThreadPool::leaving()
{
    if (!m_running)
        return true;
    // Looked at after every job: the threads mutex only when a shrink is under way.
    if (m_removal_count.load() == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_threads_mutex);
    if (m_removal_count == 0)
        return false;
    const auto me = std::find(m_removals.begin(), m_removals.end(), std::this_thread::get_id());
    if (me == m_removals.end())
        return false;
    m_removals.erase(me);
    --m_removal_count;
    return true;
}

void ThreadPool::worker_loop()
{
    while (!leaving()) {
        std::unique_lock<std::mutex> queue_lock(m_queue_mutex);
        if (!m_queue.empty()) {
            const job j = m_queue.front();
            m_queue.pop_front();
            m_idle = false;
            queue_lock.unlock();
            try {
                j.work(j.argument, j.index);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_handler_mutex);
                if (m_exception_handler)
                    m_exception_handler(std::current_exception());
            }
            --m_in_flight;
            end_jobs(*j.caller, 1);
            continue;
        }
        m_idle = true;
        m_parked_lock.wait();
        // A worker told to leave after a shrink may not have been parked when
        // the others were woken: it must not park now.
        if (m_stopping || m_removal_count.load() != 0) {
            m_parked_lock.post();
            continue;
        }
        Semaphore own(0);
        m_parked.push_back(&own);
        m_parked_lock.post();
        // Released only now: no push can come in between unseen.
        queue_lock.unlock();
        own.wait();
    }
}

void ThreadPool::run(HapDecodeWorkFunction work, void* argument, unsigned int count)
{
    if (count == 0 || !work)
        return;
    if (!m_running || thread_count() == 0) {
        for (unsigned i = 0; i < count; ++i)
            work(argument, i);
        return;
    }
    call c;
    c.remaining = count;
    unsigned pushed = 0;
    m_in_flight += static_cast<int>(count);
    try {
        bool wake = false;
        {
            std::lock_guard<std::mutex> lock(m_queue_mutex);
            for (; pushed < count; ++pushed)
                m_queue.push_back(job{work, argument, pushed, &c});
            wake = m_idle;
        }
        // Woken after the queue is let go, or each woken worker blocks on it
        // at once. None can park unseen meanwhile: a worker parks only after
        // finding the queue empty under its lock.
        if (wake)
            wake_parked();
    } catch (...) {
        // Out of memory for the queue: what could not be queued runs here.
        m_in_flight -= static_cast<int>(count - pushed);
        const unsigned unqueued = count - pushed;
        for (unsigned i = pushed; i < count; ++i)
            work(argument, i);
        wake_parked();
        end_jobs(c, unqueued);
    }
    for (int looks = 0; looks < wait_yields && c.remaining.load() != 0; ++looks)
        sched_yield();
    // Even when the count is seen at 0: the last job may not have let go of `c` yet.
    std::unique_lock<std::mutex> lock(c.mutex);
    c.ended.wait(lock, [&c] { return c.done; });
}

void ThreadPool::end_jobs(call& c, unsigned int n)
{
    if (n == 0 || c.remaining.fetch_sub(n) != n)
        return;
    // Signalled under the lock: the caller cannot see `done` and free `c`
    // before this job has let go of it.
    std::lock_guard<std::mutex> lock(c.mutex);
    c.done = true;
    c.ended.notify_one();
}

void ThreadPool::set_exception_handler(std::function<void(std::exception_ptr)> handler)
{
    std::lock_guard<std::mutex> lock(m_handler_mutex);
    m_exception_handler = std::move(handler);
}

} // namespace astp

int kvl_hap_decode_thread_count()
{
    const long processors = static_cast<long>(std::thread::hardware_concurrency());
    long wanted = processors - 1;
    try {
        kvl_singleton_ref<kvl_config> conf;
        wanted = static_cast<long>(conf->getLong("/media/hap/", "mt_decode_threadcount", processors - 1));
    } catch (...) {
        // The default stands.
    }
    return astp::ThreadPool::clamp_thread_count(wanted);
}

void HapMTDecode(HapDecodeWorkFunction work, void* argument, unsigned int count, void* /*info*/)
{
    try {
        static astp::ThreadPool pool(kvl_hap_decode_thread_count());
        pool.run(work, argument, count);
    } catch (...) {
        // The pool could not be made: every chunk runs here. HapDecode finds
        // out from the chunks themselves which ones ran.
        for (unsigned i = 0; i < count; ++i)
            work(argument, i);
    }
}
