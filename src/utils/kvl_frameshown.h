#pragma once
// When the output showed each recent frame's pictures: the canvas stamps a
// frame (by the frame clock's counter, with the frame clock's time) after the
// output's swap, and a movie decoder holds its sound to when its pictures
// were shown. The canvas writes on the main thread; any thread reads.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

class kvl_frameshown {
public:
    kvl_frameshown() = delete;

    // Seconds on the monotonic clock the stamps are taken on: whoever sets a
    // time against them reads this one.
    static double now_s()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // The frame is shown now; frame_ms: the frame clock's time it was drawn for.
    static void note(int64_t counter, double frame_ms)
    {
        const double at_s = now_s();
        t_slot& slot = slots[size_t(counter) % slots.size()];
        slot.counter.store(-1);
        slot.at_s.store(at_s);
        slot.counter.store(counter);
        // How long after its frame clock's time a frame is shown, on the mean
        // of the last second or so (the first one as it is).
        const double lag = at_s - frame_ms / 1000.0;
        const double before = lag_s.load();
        lag_s.store(lag_known.exchange(true) ? before + lag_learning * (lag - before) : lag);
    }
    // False while the frame is not shown yet, or too long ago to be kept.
    static bool shown_at(int64_t counter, double& at_s)
    {
        if (counter < 0)
            return false;
        const t_slot& slot = slots[size_t(counter) % slots.size()];
        if (slot.counter.load() != counter)
            return false;
        at_s = slot.at_s.load();
        return slot.counter.load() == counter;
    }
    // The monotonic time (s) the output shows a frame drawn for frame clock
    // time frame_ms; false before the first frame was shown.
    static bool shown_time_of(double frame_ms, double& at_s)
    {
        if (!lag_known.load())
            return false;
        at_s = frame_ms / 1000.0 + lag_s.load();
        return true;
    }

private:
    static constexpr double lag_learning = 0.05;
    struct t_slot {
        std::atomic<int64_t> counter;
        std::atomic<double> at_s;
    };
    // Read back by the counter itself: a slot holds a frame until 16 later
    // ones were shown.
    static inline std::array<t_slot, 16> slots{};
    static inline std::atomic<double> lag_s{0.0};
    static inline std::atomic<bool> lag_known{false};
};
