#include "media/kvl_mediathread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

kvl_mediathread::~kvl_mediathread()
{
    // A derived object is gone by now: the owner must have stopped the thread
    // in its own destructor. This is the last guard against a running thread.
    Delete();
}

int kvl_mediathread::nice_for_priority(int priority)
{
    const int p = std::clamp(priority, 0, 100);
    // 0 -> 19 (nicest), 50 -> 0; raising priority above normal needs rights
    // the program does not have, so 50..100 stay at 0.
    return p >= 50 ? 0 : (50 - p) * 19 / 50;
}

void kvl_mediathread::Run(int priority)
{
    if (worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(statemutex);
        ended = false;
        paused = false;
        pause_requested = false;
    }
    stop.store(false);
    worker = std::thread([this, priority] { body(priority); });
}

void kvl_mediathread::body(int priority)
{
    // Per-thread niceness; failing to lower it is harmless.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_for_priority(priority));
    Entry();
    std::lock_guard<std::mutex> lock(statemutex);
    ended = true;
    statechanged.notify_all();
}

void kvl_mediathread::Delete()
{
    if (!worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(statemutex);
        stop.store(true);
        pause_requested = false;
        statechanged.notify_all();
    }
    wake_for_stop();
    worker.join();
}

void kvl_mediathread::Pause()
{
    if (!worker.joinable())
        return;
    std::unique_lock<std::mutex> lock(statemutex);
    pause_requested = true;
    statechanged.notify_all();
    statechanged.wait(lock, [this] { return paused || ended; });
}

void kvl_mediathread::Resume()
{
    std::lock_guard<std::mutex> lock(statemutex);
    pause_requested = false;
    statechanged.notify_all();
}

bool kvl_mediathread::IsPaused() const
{
    std::lock_guard<std::mutex> lock(statemutex);
    return paused;
}

bool kvl_mediathread::TestDestroy()
{
    std::unique_lock<std::mutex> lock(statemutex);
    if (pause_requested && !stop.load()) {
        paused = true;
        statechanged.notify_all();
        statechanged.wait(lock, [this] { return !pause_requested || stop.load(); });
        paused = false;
    }
    return stop.load();
}

bool kvl_mediathread::sleep_unless_stopped(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(statemutex);
    statechanged.wait_for(lock, time, [this] { return stop.load(); });
    return stop.load();
}
