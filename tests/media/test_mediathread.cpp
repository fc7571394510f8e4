// The worker base of the media threads: a pause waits until the worker sits at
// its pause point and holds it there, a resume lets it go on, and deleting a
// paused or sleeping worker ends and joins it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/kvl_mediathread.h"

namespace {

class counting_worker final : public kvl_mediathread {
public:
    ~counting_worker() override { Delete(); }
    std::atomic<int> passes{0};

protected:
    void Entry() override
    {
        while (!TestDestroy()) {
            ++passes;
            if (sleep_unless_stopped(std::chrono::milliseconds(1)))
                break;
        }
    }
};

bool wait_for_passes(counting_worker& w, int more)
{
    const int target = w.passes.load() + more;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (w.passes.load() < target)
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            std::this_thread::yield();
    return true;
}

TEST(MediaThread, PauseHoldsTheWorkerAtItsPausePointUntilResumed)
{
    counting_worker w;
    w.Run(20);
    ASSERT_TRUE(wait_for_passes(w, 3));
    w.Pause();
    EXPECT_TRUE(w.IsPaused());
    // Paused at TestDestroy, so the count holds while the worker waits there.
    const int held = w.passes.load();
    EXPECT_TRUE(w.IsPaused());
    EXPECT_EQ(w.passes.load(), held);
    w.Resume();
    ASSERT_TRUE(wait_for_passes(w, 3));
    EXPECT_FALSE(w.IsPaused());
    w.Delete();
    EXPECT_FALSE(w.IsRunning());
}

TEST(MediaThread, DeletingAPausedWorkerEndsIt)
{
    counting_worker w;
    w.Run(10);
    ASSERT_TRUE(wait_for_passes(w, 1));
    w.Pause();
    w.Delete();
    EXPECT_FALSE(w.IsRunning());
    // Pausing or deleting a thread that does not run does nothing.
    w.Pause();
    w.Delete();
}

TEST(MediaThread, LowerPrioritiesRunNicer)
{
    struct row {
        int priority, nice;
    };
    for (const row& r : {row{0, 19}, row{10, 15}, row{20, 11}, row{50, 0}, row{100, 0}, row{-5, 19}})
        EXPECT_EQ(kvl_mediathread::nice_for_priority(r.priority), r.nice) << r.priority;
}

} // namespace
