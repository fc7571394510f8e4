#include "media/kvl_hapthreadpool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "utils/kvl_config.h"
#include "utils/kvl_singleton.h"

namespace astp {

namespace {
using idle_clock = std::chrono::steady_clock;

// A worker that found no chunks keeps looking this long (yielding) before it
// sleeps: frames decoded back to back are then taken without a wake-up, and
// an idle pool costs no more than this per frame and worker.
constexpr auto idle_spin = std::chrono::microseconds(100);
// The caller, done with its share, yields this many times for the workers'
// last chunks before it blocks until the last of them lets go.
constexpr int wait_yields = 64;
// Batches under way at once before the list has to grow (one per caller).
constexpr std::size_t expected_callers = 64;
// Chunk counts up to this leave the shared counter room for every thread's
// last look past the end.
constexpr unsigned int max_shared_count = UINT_MAX - 2u * ThreadPool::max_threads;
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
    m_batches.reserve(expected_callers);
    resize(threads);
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        m_running = false;
        ++m_generation;
    }
    m_work.notify_all();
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
        // The caller of run() is the first of the pool's threads.
        if (m_thread_count == 0)
            m_thread_count = 1;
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
        // (none: run() unpacks on the calling thread alone).
    }
    m_workers = static_cast<int>(m_threads.size());
    if (!leavers.empty()) {
        {
            std::lock_guard<std::mutex> lock(m_queue_mutex);
            ++m_generation;
        }
        m_work.notify_all();
    }
    m_resize_lock.post();
    // Joined rather than left to run on: a leaver must not outlive the pool.
    for (std::thread& t : leavers)
        t.join();
}

bool ThreadPool::leaving()
{
    if (!m_running)
        return true;
    // Looked at before every look for work: the threads mutex only when a
    // shrink is under way.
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

ThreadPool::batch* ThreadPool::open_batch_locked()
{
    for (batch* b : m_batches)
        if (b->next.load(std::memory_order_relaxed) < b->count) {
            std::lock_guard<std::mutex> lock(b->mutex);
            b->users.fetch_add(1);
            return b;
        }
    return nullptr;
}

void ThreadPool::run_one(batch& b, unsigned int index)
{
    try {
        if (m_chunk_hook)
            m_chunk_hook(m_chunk_hook_context, index);
        b.work(b.argument, index);
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_handler_mutex);
        if (m_exception_handler)
            m_exception_handler(std::current_exception());
    }
    m_in_flight.fetch_sub(1);
}

void ThreadPool::run_chunks(batch& b)
{
    for (;;) {
        const unsigned int i = b.next.fetch_add(1);
        if (i >= b.count)
            return;
        run_one(b, i);
    }
}

void ThreadPool::leave_batch(batch& b)
{
    // Under the batch's lock: the caller cannot see the count at 0 and free
    // the batch before this worker has let go of it.
    std::lock_guard<std::mutex> lock(b.mutex);
    if (b.users.fetch_sub(1) == 1 && b.caller_waiting)
        b.released.notify_one();
}

void ThreadPool::worker_loop()
{
    while (!leaving()) {
        batch* b = nullptr;
        std::uint64_t seen = 0;
        bool told_to_look = false;
        {
            std::lock_guard<std::mutex> lock(m_queue_mutex);
            b = open_batch_locked();
            // Read under the lock that every hand-in, stop and shrink bumps it
            // under: nothing asked after this look goes unseen.
            seen = m_generation.load();
            // A stop or shrink asked before it bumped the count before this
            // read: it is looked at now, not slept through.
            told_to_look = !m_running.load() || m_removal_count.load() != 0;
        }
        if (b) {
            run_chunks(*b);
            leave_batch(*b);
            continue;
        }
        if (told_to_look) {
            sched_yield();
            continue;
        }
        const auto until = idle_clock::now() + idle_spin;
        while (m_generation.load() == seen && idle_clock::now() < until)
            sched_yield();
        if (m_generation.load() != seen)
            continue;
        std::unique_lock<std::mutex> lock(m_queue_mutex);
        ++m_sleepers;
        m_work.wait(lock, [&] { return m_generation.load() != seen; });
        --m_sleepers;
    }
}

void ThreadPool::run(HapDecodeWorkFunction work, void* argument, unsigned int count)
{
    if (count == 0 || !work)
        return;
    batch b;
    b.work = work;
    b.argument = argument;
    b.count = count;
    m_in_flight.fetch_add(static_cast<int>(std::min<unsigned int>(count, INT_MAX)));
    bool shared = false;
    int sleepers = 0;
    // One chunk, or no workers: nothing to share.
    if (count > 1 && count <= max_shared_count && m_running && m_workers.load() > 0) {
        try {
            std::lock_guard<std::mutex> lock(m_queue_mutex);
            m_batches.push_back(&b);
            ++m_generation;
            sleepers = m_sleepers;
            shared = true;
        } catch (...) {
            // Out of memory for the list: every chunk runs here.
        }
    }
    if (!shared) {
        for (unsigned int i = 0; i < count; ++i)
            run_one(b, i);
        return;
    }
    // Woken after the list is let go, and no more than can find a chunk: the
    // caller takes one itself.
    const unsigned int helpers = count - 1;
    if (sleepers > 0) {
        if (helpers >= static_cast<unsigned int>(sleepers))
            m_work.notify_all();
        else
            for (unsigned int k = 0; k < helpers; ++k)
                m_work.notify_one();
    }
    run_chunks(b);
    // Every chunk is handed out: no worker is to pick the batch up again.
    {
        std::lock_guard<std::mutex> lock(m_queue_mutex);
        m_batches.erase(std::find(m_batches.begin(), m_batches.end(), &b));
    }
    for (int looks = 0; looks < wait_yields && b.users.load() != 0; ++looks)
        sched_yield();
    std::unique_lock<std::mutex> lock(b.mutex);
    b.caller_waiting = true;
    b.released.wait(lock, [&b] { return b.users.load() == 0; });
}

void ThreadPool::set_exception_handler(std::function<void(std::exception_ptr)> handler)
{
    std::lock_guard<std::mutex> lock(m_handler_mutex);
    m_exception_handler = std::move(handler);
}

void ThreadPool::set_chunk_hook(chunk_hook hook, void* context)
{
    m_chunk_hook = hook;
    m_chunk_hook_context = context;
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
