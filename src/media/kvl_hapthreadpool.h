#pragma once
// The chunk-decoding pool shared by every HAP decode of the process, and the
// chunk callback HapMTDecode that HapDecode is given. One pool (made on the
// first HapMTDecode call, thread count from "/media/hap/"
// "mt_decode_threadcount", default processors - 1, never fewer than 1) is
// used by every HAP movie's worker and by the probe at once; each call waits
// for its own chunks only. Tests make pools of their own.
//
// A pool of n threads decodes a frame on n threads: the calling thread and
// n - 1 workers take the frame's chunks from one atomic counter, so handing
// out a chunk costs no lock and no system call, and a late or slow worker
// leaves its chunks to the others. Finding a frame takes a worker no lock
// either: it looks at the pool's slots; an idle worker looks again for a
// moment, then sleeps on a futex that the next hand-in wakes. A pool of one
// thread runs every chunk on the caller, in order.
//
// Threads: run() and HapMTDecode from any number of threads at once; resize()
// from one thread at a time; set_chunk_hook() while no run() is under way;
// destruction when no run() is under way.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "media/kvl_hapframe.h"

namespace astp {

class ThreadPool {
public:
    // A counting semaphore; made with count 1 it serves as a lock.
    class Semaphore {
    public:
        explicit Semaphore(int count = 0) : m_count(count) {}
        Semaphore(const Semaphore&) = delete;
        Semaphore& operator=(const Semaphore&) = delete;
        void wait();
        void post();

    private:
        int m_count;
        int m_wakeups = 0;
        std::mutex m_mutex;
        std::condition_variable m_condition;
    };

    // Thread counts outside [1, max_threads] are brought into it.
    static constexpr int max_threads = 256;
    static int clamp_thread_count(long wanted);

    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Grows or shrinks the pool to clamp_thread_count(threads) threads (the
    // caller of run() being one of them).
    void resize(int threads);
    int thread_count() const;

    // Runs work(argument, i) for i in [0, count) on the calling thread and the
    // workers and returns when these `count` jobs have ended (jobs of other
    // callers are not waited for). A job that throws counts as ended; its
    // exception goes to the handler.
    void run(HapDecodeWorkFunction work, void* argument, unsigned int count);

    // Receives every exception that escapes a job (the default drops it).
    void set_exception_handler(std::function<void(std::exception_ptr)> handler);

    // A seam for tests: called with the context and the chunk index on the
    // thread that runs the chunk, just before it runs. Null by default.
    using chunk_hook = void (*)(void* context, unsigned int index);
    void set_chunk_hook(chunk_hook hook, void* context);

    // Jobs handed in and not yet ended, over all callers; a thread counts
    // its jobs off as it leaves their run, so this is 0 whenever no run() is
    // under way.
    int in_flight() const { return m_in_flight.load(); }

private:
    // One run() under way: its chunks and the counter they are taken from.
    // Slots belong to the pool and outlive every run(), so a worker may look
    // at one whose run has ended; it takes chunks only after it has counted
    // itself in `users` and then still found the slot open, and the caller
    // hands the slot back only once `users` has come back to 0.
    struct slot {
        // On a line of its own: every chunk taken moves it.
        alignas(64) std::atomic<unsigned int> next{0};
        alignas(64) std::atomic<int> state{0}; // a slot_state
        std::atomic<int> users{0};
        std::atomic<int> caller_waiting{0};
        // Written while the slot is being filled, read once it is seen open.
        HapDecodeWorkFunction work = nullptr;
        void* argument = nullptr;
        unsigned int count = 0;
    };
    static constexpr int slot_count = 64; // run() calls shared at once; more run alone

    void worker_loop();
    bool leaving();
    // Joins every open slot in turn; true when it ran a chunk.
    bool join_open_slots();
    // Takes chunks of `s` until none is left; returns how many it ran.
    unsigned int run_chunks(slot& s);
    void run_one(const slot& s, unsigned int index);
    void leave_slot(slot& s);
    slot* claim_slot();
    // Bumps the generation and wakes up to `wanted` sleeping workers.
    void wake_workers(unsigned int wanted);

    slot m_slots[slot_count];
    // Slots [0, m_slots_used) have been claimed at some time: workers look no further.
    alignas(64) std::atomic<int> m_slots_used{0};
    // Bumped by every hand-in and every stop or shrink: a worker waits on it
    // (a futex), and looks for work again when it moves.
    alignas(64) std::atomic<std::uint32_t> m_generation{0};
    std::atomic<int> m_sleepers{0};
    std::vector<std::thread> m_threads;
    mutable std::mutex m_threads_mutex;
    int m_thread_count = 0;
    std::atomic<int> m_workers{0}; // m_threads.size(), read by run() without the lock
    std::atomic<int> m_removal_count{0};
    std::vector<std::thread::id> m_removals;
    // On a line of its own; each thread takes off the jobs it ran as it
    // leaves a slot, not one by one.
    alignas(64) std::atomic<int> m_in_flight{0};
    alignas(64) std::atomic<bool> m_running{true};
    std::function<void(std::exception_ptr)> m_exception_handler;
    std::mutex m_handler_mutex;
    chunk_hook m_chunk_hook = nullptr;
    void* m_chunk_hook_context = nullptr;
    Semaphore m_resize_lock{1};
};

} // namespace astp

// The number of threads of the shared pool: the configured
// "/media/hap/" "mt_decode_threadcount" (default processors - 1), clamped.
int kvl_hap_decode_thread_count();

// The chunk callback for HapDecode: spreads the chunks over the shared pool
// and returns when they are done. `info` is not read.
void HapMTDecode(HapDecodeWorkFunction work, void* argument, unsigned int count, void* info);
