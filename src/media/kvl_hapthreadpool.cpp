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
// last chunks before it sleeps until the last of them lets go.
constexpr int wait_yields = 64;
// Chunk counts up to this are shared: the counter has room past it for every
// thread's last look past the end, and the jobs fit the in-flight count.
constexpr unsigned int max_shared_count = INT_MAX;

// What a slot holds.
enum slot_state : int { slot_free, slot_filling, slot_open, slot_closed };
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
    wake_workers(UINT_MAX);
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
    if (!leavers.empty())
        wake_workers(UINT_MAX);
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

void ThreadPool::wake_workers(unsigned int wanted)
{
    // The bump comes before the count of sleepers is read, and a worker
    // counts itself asleep before it looks at the generation a last time:
    // one of the two always sees the other.
    m_generation.fetch_add(1);
    const int sleepers = m_sleepers.load();
    if (sleepers <= 0)
        return;
    if (wanted >= static_cast<unsigned int>(sleepers))
        m_generation.notify_all();
    else
        for (unsigned int k = 0; k < wanted; ++k)
            m_generation.notify_one();
}

void ThreadPool::run_one(const slot& s, unsigned int index)
{
    try {
        if (m_chunk_hook)
            m_chunk_hook(m_chunk_hook_context, index);
        s.work(s.argument, index);
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_handler_mutex);
        if (m_exception_handler)
            m_exception_handler(std::current_exception());
    }
}

unsigned int ThreadPool::run_chunks(slot& s)
{
    unsigned int ran = 0;
    for (;;) {
        const unsigned int i = s.next.fetch_add(1);
        if (i >= s.count)
            return ran;
        run_one(s, i);
        ++ran;
    }
}

void ThreadPool::leave_slot(slot& s)
{
    // The caller stores caller_waiting before it reads users, this thread
    // changes users before it reads caller_waiting: one sees the other.
    if (s.users.fetch_sub(1) == 1 && s.caller_waiting.load())
        s.users.notify_all();
}

// True when it ran a chunk: a worker that found only slots whose chunks are
// all taken waits for the next hand-in instead of looking again at once.
bool ThreadPool::join_open_slots()
{
    bool found = false;
    const int used = m_slots_used.load();
    for (int k = 0; k < used; ++k) {
        slot& s = m_slots[k];
        if (s.state.load() != slot_open)
            continue;
        // Counted in before the second look: once it is still open, its
        // caller cannot hand the slot back until this thread has left, and
        // its fields are those of the run that opened it.
        s.users.fetch_add(1);
        if (s.state.load() == slot_open && s.next.load(std::memory_order_relaxed) < s.count) {
            if (const unsigned int ran = run_chunks(s)) {
                m_in_flight.fetch_sub(static_cast<int>(ran));
                found = true;
            }
        }
        leave_slot(s);
    }
    return found;
}

void ThreadPool::worker_loop()
{
    for (;;) {
        // Read before the look at the stop and shrink requests and the
        // slots: whatever is asked after it moves it.
        const std::uint32_t seen = m_generation.load();
        if (leaving())
            return;
        if (join_open_slots())
            continue;
        const auto until = idle_clock::now() + idle_spin;
        while (m_generation.load() == seen && idle_clock::now() < until)
            sched_yield();
        if (m_generation.load() != seen)
            continue;
        m_sleepers.fetch_add(1);
        m_generation.wait(seen);
        m_sleepers.fetch_sub(1);
    }
}

ThreadPool::slot* ThreadPool::claim_slot()
{
    for (int k = 0; k < slot_count; ++k) {
        int expected = slot_free;
        if (m_slots[k].state.load(std::memory_order_relaxed) == slot_free &&
            m_slots[k].state.compare_exchange_strong(expected, slot_filling)) {
            int used = m_slots_used.load();
            while (used < k + 1 && !m_slots_used.compare_exchange_weak(used, k + 1)) {
            }
            return &m_slots[k];
        }
    }
    return nullptr;
}

void ThreadPool::run(HapDecodeWorkFunction work, void* argument, unsigned int count)
{
    if (count == 0 || !work)
        return;
    const int jobs = static_cast<int>(std::min<unsigned int>(count, INT_MAX));
    m_in_flight.fetch_add(jobs);
    // One chunk, no workers, or every slot taken: nothing to share.
    slot* s = count > 1 && count <= max_shared_count && m_running && m_workers.load() > 0 ? claim_slot() : nullptr;
    if (!s) {
        const slot alone{.work = work, .argument = argument, .count = count};
        for (unsigned int i = 0; i < count; ++i)
            run_one(alone, i);
        m_in_flight.fetch_sub(jobs);
        return;
    }
    s->work = work;
    s->argument = argument;
    s->count = count;
    s->next.store(0, std::memory_order_relaxed);
    s->state.store(slot_open);
    // No more woken than can find a chunk: the caller takes one itself.
    wake_workers(count - 1);
    const unsigned int ran = run_chunks(*s);
    // Every chunk is handed out: no worker is to join the slot again.
    s->state.store(slot_closed);
    for (int looks = 0; looks < wait_yields && s->users.load() != 0; ++looks)
        sched_yield();
    s->caller_waiting.store(1);
    for (int users; (users = s->users.load()) != 0;)
        s->users.wait(users);
    s->caller_waiting.store(0);
    m_in_flight.fetch_sub(static_cast<int>(ran));
    s->state.store(slot_free);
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
