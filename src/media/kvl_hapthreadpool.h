#pragma once
// The chunk-decoding pool shared by every HAP decode of the process, and the
// chunk callback HapMTDecode that HapDecode is given. One pool (made on the
// first HapMTDecode call, thread count from "/media/hap/"
// "mt_decode_threadcount", default processors - 1, never fewer than 1) is
// used by every HAP movie's worker and by the probe at once; each call waits
// for its own chunks only. Tests make pools of their own.
//
// Threads: run() and HapMTDecode from any number of threads at once; resize()
// from one thread at a time; destruction when no run() is under way.
#include <atomic>
#include <condition_variable>
#include <deque>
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

    // Grows or shrinks the pool to clamp_thread_count(threads) workers.
    void resize(int threads);
    int thread_count() const;

    // Runs work(argument, i) for i in [0, count) on the workers and returns
    // when these `count` jobs have ended (jobs of other callers are not waited
    // for). A job that throws counts as ended; its exception goes to the
    // handler.
    void run(HapDecodeWorkFunction work, void* argument, unsigned int count);

    // Receives every exception that escapes a job (the default drops it).
    void set_exception_handler(std::function<void(std::exception_ptr)> handler);

    // Jobs pushed and not yet ended, over all callers.
    int in_flight() const { return m_in_flight.load(); }

private:
    // What one run() waits on: its own count of jobs left, and the signal of
    // the job that brings it to 0 (the caller blocks instead of polling).
    struct call {
        std::atomic<unsigned int> remaining;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    struct job {
        HapDecodeWorkFunction work;
        void* argument;
        unsigned int index;
        call* caller;
    };

    static void end_jobs(call& c, unsigned int n);

    void worker_loop();
    void wake_parked();
    bool leaving();

    std::deque<job> m_queue;
    std::mutex m_queue_mutex;
    std::vector<std::thread> m_threads;
    mutable std::mutex m_threads_mutex;
    int m_thread_count = 0;
    std::atomic<int> m_removal_count{0};
    std::vector<std::thread::id> m_removals;
    // On a line of its own: every job writes it, every worker look reads its neighbours.
    alignas(64) std::atomic<int> m_in_flight{0};
    alignas(64) std::atomic<bool> m_running{true};
    std::function<void(std::exception_ptr)> m_exception_handler;
    std::mutex m_handler_mutex;
    std::vector<Semaphore*> m_parked;
    Semaphore m_parked_lock{1};
    bool m_stopping = false;
    bool m_idle = true;
    Semaphore m_resize_lock{1};
};

} // namespace astp

// The number of workers of the shared pool: the configured
// "/media/hap/" "mt_decode_threadcount" (default processors - 1), clamped.
int kvl_hap_decode_thread_count();

// The chunk callback for HapDecode: spreads the chunks over the shared pool
// and returns when they are done. `info` is not read.
void HapMTDecode(HapDecodeWorkFunction work, void* argument, unsigned int count, void* info);
