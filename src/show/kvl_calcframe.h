#pragma once
// The play position calculator of one clip: once per frame it turns the time
// that passed on the clip's clock, the clip's speed, key points and mode and its
// media's frame count and duration into the next normalised play position, and
// writes back speed stops, reversals, the snapped mode and the wrapped flag.
// Owned by its clip, never shared; main thread only.
#include <cstdint>
#include <random>

#include <wx/arrstr.h>

class kvl_calcframe_host;

class kvl_calcframe {
public:
    // Mode indexes: the position on the "Mode" control times six.
    enum t_mode : int32_t {
        mode_stop = 0,
        mode_loop = 1,
        mode_oneshot = 2,
        mode_bounce = 3,
        mode_jitter = 4,
        mode_random = 5,
        mode_top_stop = 6, // the control's top end; also "no mode seen yet"
    };
    static constexpr int32_t mode_count = 7;
    // Jitter moves up to this many frames either way.
    static constexpr double jitter_frames = 5.0;
    // A forward one-shot ends this fraction of a frame before key-out.
    static constexpr double oneshot_end_frames = 0.001;

    kvl_calcframe();
    kvl_calcframe(const kvl_calcframe&) = delete;
    kvl_calcframe& operator=(const kvl_calcframe&) = delete;

    // One step; does nothing without a clip or without media.
    void advance();

    // The mode index a "Mode" control value names: nearest to value x 6, in
    // 0..6; a value that is not finite names "stop".
    static int32_t mode_index(double mode_value);
    // The speed a "Speed" control value gives: value x 10 - 5 in single
    // precision, cut to four decimals towards minus infinity.
    static double speed_from_value(double speed_value);

    // Makes jitter and random repeatable.
    void seed(uint32_t s) { random_source.seed(s); }

    kvl_calcframe_host* clip = nullptr; // set by the clip's full reset
    double result_position = 0;
    int32_t last_mode = mode_top_stop;
    float saved_speed_value = 0;

    // "stop", "loop", "oneshot", "bounce", "jitter", "random", "stop".
    static inline wxArrayString modename;

private:
    double random_unit(); // uniform in 0..1

    std::mt19937 random_source;
};
