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
// leaves its chunks to the others. A pool of one thread runs every chunk on
// the caller, in order.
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

    // Jobs handed in and not yet ended, over all callers.
    int in_flight() const { return m_in_flight.load(); }

private:
    // One run(): its chunks, the counter they are taken from, and the workers
    // that hold it (the caller frees it only once none does).
    struct batch {
        HapDecodeWorkFunction work;
        void* argument;
        unsigned int count;
        alignas(64) std::atomic<unsigned int> next{0};
        alignas(64) std::atomic<int> users{0}; // changed under `mutex`
        bool caller_waiting = false;           // under `mutex`
        std::mutex mutex;
        std::condition_variable released;
    };

    void worker_loop();
    bool leaving();
    // Takes chunks of `b` until none is left.
    void run_chunks(batch& b);
    void run_one(batch& b, unsigned int index);
    void leave_batch(batch& b);
    batch* open_batch_locked();

    std::vector<batch*> m_batches; // under m_queue_mutex
    std::mutex m_queue_mutex;
    std::condition_variable m_work;
    int m_sleepers = 0; // under m_queue_mutex
    // Bumped by every hand-in and every stop or shrink: a spinning worker
    // looks for work only when it moves.
    alignas(64) std::atomic<std::uint64_t> m_generation{0};
    std::vector<std::thread> m_threads;
    mutable std::mutex m_threads_mutex;
    int m_thread_count = 0;
    std::atomic<int> m_workers{0}; // m_threads.size(), read by run() without the lock
    std::atomic<int> m_removal_count{0};
    std::vector<std::thread::id> m_removals;
    // On a line of its own: every job writes it.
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
