#pragma once
// The frame clock, the main canvas size and the engine's run-state flags, which
// all code reads without holding a widget. The main canvas owns them and sets
// them once per frame on the main thread; until then the clock reads 0 and the
// counter 100. The widget base derives from this, so kvl_widget::millis and the
// others name the same values.
#include <atomic>
#include <cstdint>

struct kvl_frameclock {
    // Frame clock in whole milliseconds, set once per frame by the canvas.
    // Worker threads read it (and the two flags below) without a lock: atomics
    // make that well-defined at no cost; a value one frame old is fine.
    static inline std::atomic<int64_t> millis{0};
    static inline double millis_double = 0;
    // Frames rendered since start; starts at 100, not 0.
    static inline int64_t framecounter = 100;
    // Main canvas size in pixels.
    static inline int64_t breite = 0;
    static inline int64_t hoehe = 0;

    static inline std::atomic<uint8_t> startingup{1}; // cleared when start-up is complete
    static inline std::atomic<uint8_t> shuttingdown{0};
    // Held during long modal work; no frame is drawn while it is set.
    static inline uint8_t runlock = 0;

protected:
    // Only a base: the values are class-wide, an object of its own means nothing.
    kvl_frameclock() = default;
};
