#pragma once
// The joinable worker base of the media core's two threads (compressor and
// cache loader): one thread that runs Entry until asked to stop, with the
// toolkit's manner of stop and pause tests. Owned by the global media cache,
// which starts it, may pause and resume it, and stops and joins it before
// anything the thread uses goes away.
//
// Threads: start, pause, resume and stop from the owning (main) thread; the
// tests (TestDestroy, stop_requested, sleep_unless_stopped) from the worker.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class kvl_mediathread {
public:
    kvl_mediathread() = default;
    // Stops and joins the thread when the owner did not.
    virtual ~kvl_mediathread();
    kvl_mediathread(const kvl_mediathread&) = delete;
    kvl_mediathread& operator=(const kvl_mediathread&) = delete;

    // Starts the thread with a priority on the toolkit's scale 0 (lowest) to
    // 100; 50 is normal. Nothing when it runs already.
    void Run(int priority);
    // Asks the thread to stop, wakes it and waits for it to end. A paused
    // thread is resumed so that it can end.
    void Delete();
    // Asks the thread to pause at its next pause point and waits until it is
    // there (or has ended).
    void Pause();
    void Resume();
    bool IsRunning() const { return worker.joinable(); }
    bool IsPaused() const;

    // The niceness a toolkit priority gives: lower priorities run nicer.
    static int nice_for_priority(int priority);

protected:
    // The thread body; returns when TestDestroy says so.
    virtual void Entry() = 0;
    // The pause point: waits here while paused; true when the thread is to end.
    bool TestDestroy();
    // The stop test alone, for places where the thread must not wait (it holds
    // a lock that the pausing thread may want).
    bool stop_requested() const { return stop.load(); }
    // Sleeps for the time or until a stop request; true when stopped.
    bool sleep_unless_stopped(std::chrono::milliseconds time);
    // Called by Delete once the stop is asked for, before the join: a thread
    // that waits on a signal of its own is woken through it here, so that it
    // ends at once rather than when its wait times out.
    virtual void wake_for_stop() {}

private:
    void body(int priority);

    std::thread worker;
    std::atomic<bool> stop{false};
    mutable std::mutex statemutex;
    std::condition_variable statechanged;
    bool pause_requested = false; // under statemutex
    bool paused = false;          // under statemutex
    bool ended = false;           // under statemutex
};
