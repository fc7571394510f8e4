// The frame timer's tick thread: its steps come until it is stopped, and a
// stop ends it at once, however long the period it waits in.
#include "canvas/kvl_tick_thread.h"

#include "support/kvl_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

using namespace std::chrono_literals;

TEST(TickThread, StepsComeUntilItIsStopped)
{
    std::atomic<int> steps{0};
    kvl_tick_thread tick(1ms, [&] { ++steps; });
    ASSERT_TRUE(kvl_test::wait_until([&] { return steps.load() >= 20; }, 10s)) << "the steps did not come";
    tick.stop();
    const int stopped_at = steps.load();
    // Joined: no step is left running or to come.
    tick.stop();
    EXPECT_EQ(steps.load(), stopped_at);
}

TEST(TickThread, AStopEndsTheWaitAtOnce)
{
    const struct {
        const char* what;
        kvl_tick_thread::t_period period;
    } rows[] = {
        {"a period of an hour", std::chrono::hours(1)},
        {"a period of a day", std::chrono::hours(24)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::atomic<int> steps{0};
        auto tick = std::make_unique<kvl_tick_thread>(row.period, [&] { ++steps; });
        auto stopped = std::async(std::launch::async, [&] { tick.reset(); });
        EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the stop waited for the period";
        stopped.wait();
        EXPECT_EQ(steps.load(), 0);
    }
}
